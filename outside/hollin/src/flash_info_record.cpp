#include "flash_info_record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/profile.h"

namespace hollin {

namespace {

// Where each numeric key of a part lands in the record, and in how many bytes (little-endian).
struct NumberField {
  const char* key;
  size_t offset;
  size_t width;
};

constexpr NumberField kNumberFields[] = {
    {"CacheSupport", 58, 4},     {"CopyBackSupport", 62, 4},
    {"MultiPlane", 66, 4},       {"Blocks", 70, 2},
    {"PageSize", 72, 2},         {"Sparesize", 74, 2},
    {"Pagesperblock", 76, 2},    {"Die", 78, 1},
    {"Planes", 92, 1},           {"MLC", 80, 1},
    {"ColumnAddrCycles", 81, 1}, {"RowAddrCycles", 82, 1},
    {"Interface", 85, 1},        {"PLM", 87, 1},
};

// Where the items of the "INT" list (counted from 1) land, one byte each. Item 2 (the part's
// family number of the station's part filter) and item 13 (its multi-die bad-column flag) are
// read by the station from the file itself and have no byte here.
struct ListField {
  int item;
  size_t offset;
};

constexpr ListField kListFields[] = {
    {1, 88}, {3, 89}, {4, 91},   {5, 93},   {6, 95},   {7, 97},
    {8, 98}, {9, 99}, {10, 100}, {11, 101}, {12, 102}, {14, 90},
};

constexpr size_t kDieOffset = 78;
constexpr size_t kPlanesOffset = 92;
constexpr size_t kPlaneCountOffset = 79;
constexpr uint32_t kListTextSize = 256;

void PutNumber(uint8_t* record, const NumberField& field, uint32_t value) {
  if (field.width == 4) {
    platform::PutLe32(record + field.offset, value);
  } else if (field.width == 2) {
    platform::PutLe16(record + field.offset, static_cast<uint16_t>(value));
  } else {
    record[field.offset] = static_cast<uint8_t>(value);
  }
}

// A text key into a fixed field, cut to leave its terminating zero.
void PutText(const std::string& path, const std::string& section, const char* key, char* field,
             size_t size) {
  platform::GetPrivateProfileString(section.c_str(), key, "", field, static_cast<uint32_t>(size),
                                    path.c_str());
}

}  // namespace

void FillFlashInfo(const std::string& database_path, const FlashDbSection& section,
                   HLN_FLASH_INFO* info) {
  std::memset(info, 0, sizeof(*info));
  uint8_t* record = reinterpret_cast<uint8_t*>(info);
  const char* path = database_path.c_str();
  const char* name = section.name.c_str();

  PutText(database_path, section.name, "Vendor", info->vendor, sizeof(info->vendor));
  PutText(database_path, section.name, "FlashID", info->flashId, sizeof(info->flashId));
  if (info->flashId[0] == '\0') {
    section.id.copy(info->flashId, sizeof(info->flashId) - 1);
  }
  std::string_view part = FlashDbPartName(section.name);
  part.copy(info->partText, sizeof(info->partText) - 1);

  for (const NumberField& field : kNumberFields) {
    PutNumber(record, field, platform::GetPrivateProfileInt(name, field.key, 0, path));
  }
  if (record[kDieOffset] == 0) record[kDieOffset] = 1;
  record[kPlaneCountOffset] = record[kPlanesOffset] & 0x0F;

  char list[kListTextSize] = {};
  platform::GetPrivateProfileString(name, "INT", "", list, sizeof(list), path);
  for (const ListField& field : kListFields) {
    std::optional<int64_t> value = FlashDbListItem(list, field.item);
    if (value) record[field.offset] = static_cast<uint8_t>(*value);
  }
}

}  // namespace hollin
