// The device map a drive's controller reports, as the operator port's identification reads it.
// Input: channels, chip enables, ID length, the map's byte count (16 bits), then the map bytes.
// Invariants: a map whose counts reach past its bytes is refused; an accepted map's texts end
// at or before the limit, with its counts in the last three bytes; an identity is upper-case
// hex of the part's ID and its counts never exceed the map's.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "station/settings/flash_ini_database.h"
#include "station/ui/device_creation.h"

namespace {

const station::CFlashIniDatabase& Database() {
  static station::CFlashIniDatabase* database = [] {
    const std::string path = fuzz::Scratch::Get().Path("FlashDatabase.ini");
    const std::string text =
        "[A-ADD794]\nVendor=Hynix\n[B-98DE]\nVendor=Toshiba\n[C-98DE98]\nVendor=Toshiba\n";
    fuzz::WriteFile(
        path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    auto* loaded = new station::CFlashIniDatabase();
    loaded->Load(path.c_str());
    return loaded;
  }();
  return *database;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  ZeDeviceMap map{};
  map.channels = input.U8();
  map.banks = input.U8();
  map.third = input.U8();
  map.size = input.U16();
  std::span<const uint8_t> rest = input.Rest();
  // The bytes in a buffer of their own size, so that a read past them is caught.
  std::vector<uint8_t> bytes(rest.begin(), rest.end());
  map.map = bytes.empty() ? nullptr : bytes.data();
  // The library's byte count is the truth about its buffer; the counts may claim more.
  map.size = static_cast<uint16_t>(std::min<size_t>(map.size, bytes.size()));

  char buffer[station::ui::kIdMapBufferSize];
  std::memset(buffer, '#', sizeof buffer);
  if (station::ui::RawIdFromMap(&map, buffer)) {
    FUZZ_CHECK(std::strlen(buffer) <= station::ui::kIdMapTextLimit);
    FUZZ_CHECK(static_cast<uint8_t>(buffer[station::ui::kIdMapChannelsByte]) == map.channels);
    FUZZ_CHECK(static_cast<uint8_t>(buffer[station::ui::kIdMapLengthByte]) == 2 * map.third);
  }
  station::ui::FlashMapIdentity identity;
  if (station::ui::IdentifyFromMap(&map, &identity, Database())) {
    FUZZ_CHECK(identity.channels >= 1 && identity.channels <= map.channels);
    FUZZ_CHECK(identity.ces >= 1 && identity.ces <= map.banks);
    const std::string id = identity.id_text;
    FUZZ_CHECK(id == "ADD794" || id == "98DE" || id == "98DE98");
  }
  return 0;
}
