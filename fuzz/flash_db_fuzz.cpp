// The part database file and the read-ID records a drive answers, through the shared section
// reader, the station's INI reader and the flash-part database library. Input: a 16-bit length
// n, n bytes of database file, then the device's read-ID record.
// Invariants: every part has a non-empty, unique ID prefix that ends its section name; both
// readers find each part's own prefix, or a longer one; the record's texts end inside their
// fields; a match reads only the record's bytes and names a part of the file.
#include <cstring>
#include <set>
#include <string>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "hollin.h"
#include "hollin/flash_db_index.h"
#include "station/settings/flash_ini_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const size_t text_length = input.U16();
  std::span<const uint8_t> text = input.Take(text_length);
  // The record in a buffer of its own size, so that a read past it is caught.
  std::span<const uint8_t> rest = input.Rest();
  std::vector<uint8_t> record(rest.begin(), rest.end());

  const std::string_view file_text(reinterpret_cast<const char*>(text.data()), text.size());
  std::vector<hollin::FlashDbSection> sections = hollin::ParseFlashDbSections(file_text);
  std::set<std::string> ids;
  for (const hollin::FlashDbSection& section : sections) {
    FUZZ_CHECK(!section.id.empty());
    FUZZ_CHECK(ids.insert(section.id).second);
    FUZZ_CHECK(section.name.find('\n') == std::string::npos);
    FUZZ_CHECK(section.name.find('\0') == std::string::npos);
    FUZZ_CHECK(section.name.size() > section.id.size());
  }
  hollin::FlashDbIndex index(sections);

  fuzz::Scratch& scratch = fuzz::Scratch::Get();
  const std::string database = scratch.Path("FlashDatabase.ini");
  fuzz::WriteFile(database, text);
  station::CFlashIniDatabase ini;
  FUZZ_CHECK(ini.Load(database.c_str()));
  HLN_HANDLE hollin = HLN_Initialize(database.c_str(), scratch.Path("PNIndex.ini").c_str());
  FUZZ_CHECK(hollin != nullptr);

  for (const hollin::FlashDbSection& section : sections) {
    const hollin::FlashDbSection* found = index.FindByFlashId(section.id);
    FUZZ_CHECK(found != nullptr && found->id.size() >= section.id.size());
    brisa::fifobuffer id;
    FUZZ_CHECK(ini.FindId(section.id.c_str(), &id));
    FUZZ_CHECK(id.view() == found->id);
    HLN_FLASH_INFO info;
    const bool no_flash = section.id.find_first_not_of('0') == std::string::npos;
    FUZZ_CHECK(HLN_GetFlashInfoByID(hollin, section.id.c_str(), &info) == (no_flash ? 0 : 1));
    FUZZ_CHECK(memchr(info.vendor, 0, sizeof info.vendor) != nullptr);
    FUZZ_CHECK(memchr(info.flashId, 0, sizeof info.flashId) != nullptr);
    FUZZ_CHECK(memchr(info.partText, 0, sizeof info.partText) != nullptr);
    FUZZ_CHECK(info.dieCount != 0 || no_flash);
  }

  brisa::fifobuffer part;
  int chips = -1;
  int groups = -1;
  if (ini.MatchFlashId(record.data(), record.size(), &part, &chips, &groups)) {
    FUZZ_CHECK(chips > 0 && groups > 0);
    FUZZ_CHECK(ids.count(std::string(part.view())) == 1);
  } else {
    FUZZ_CHECK(chips >= 0 && groups >= 0);
  }
  // The record read as a list text.
  std::string list(record.begin(), record.end());
  int64_t item = 0;
  ini.GetListItem(list.c_str(), record.empty() ? 1 : record[0] % 16, &item);
  HLN_Destroy(hollin);
  return 0;
}
