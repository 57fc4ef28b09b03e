// The exported functions: each checks its handle against the live ones before it reads a file.
#include <cstring>
#include <string>

#include "database.h"
#include "handle_table.h"
#include "hollin.h"

namespace {

using hollin::Database;
using hollin::HandleTable;

std::shared_ptr<const Database> Find(HLN_HANDLE handle) {
  return HandleTable::Instance().Find(handle);
}

// Shared body of the two part-number exports. An ID text from the caller takes precedence over the
// one in the record, while the record, when given, still supplies the fallback name; so either may
// be null, but not both. A result of 0 leaves part_number unwritten. Exceptions pass through to
// the exports, which turn them into 0.
int WritePartNumber(HLN_HANDLE handle, const HLN_FLASH_INFO* info, const char* flash_id,
                    unsigned ces_per_channel, char* part_number) {
  auto database = Find(handle);
  if (database == nullptr || part_number == nullptr || (info == nullptr && flash_id == nullptr)) {
    return 0;
  }
  // The record's texts are read only within their fields: a caller's record need not hold a zero.
  std::string id = flash_id != nullptr
                       ? std::string(flash_id)
                       : std::string(info->flashId, strnlen(info->flashId, sizeof(info->flashId)));
  std::string fallback =
      info == nullptr
          ? std::string()
          : std::string(info->partText, strnlen(info->partText, sizeof(info->partText)));
  std::string number = database->PartNumber(id, ces_per_channel, fallback);
  if (number.empty()) return 0;
  std::memcpy(part_number, number.c_str(), number.size() + 1);
  return 1;
}

}  // namespace

extern "C" {

// Null paths become empty strings, since a std::string must not be built from null. No exception
// may cross the C boundary, so a failure to build or register the database is reported as a null
// handle.
HLN_HANDLE HLN_Initialize(const char* database_path, const char* pn_index_path) {
  try {
    return HandleTable::Instance().Open(
        std::make_unique<Database>(database_path != nullptr ? database_path : "",
                                   pn_index_path != nullptr ? pn_index_path : ""));
  } catch (...) {
    return nullptr;
  }
}

int HLN_GetFlashInfoByID(HLN_HANDLE handle, const char* flash_id, HLN_FLASH_INFO* info) {
  auto database = Find(handle);
  if (database == nullptr || flash_id == nullptr || info == nullptr) return 0;
  // Cleared before the lookup, so an unknown ID leaves a zeroed record; the argument checks above
  // return without touching it.
  std::memset(info, 0, sizeof(*info));
  try {
    return database->GetFlashInfo(flash_id, info) ? 1 : 0;
  } catch (...) {
    // The exception may have struck after some fields were filled, so they are cleared again.
    std::memset(info, 0, sizeof(*info));
    return 0;
  }
}

int HLN_GetFlashPartNumberByID(HLN_HANDLE handle, const HLN_FLASH_INFO* info, const char* flash_id,
                               char* part_number) {
  try {
    return WritePartNumber(handle, info, flash_id, 0, part_number);
  } catch (...) {
    return 0;
  }
}

int HLN_GetFlashPartNumberByIDEx(HLN_HANDLE handle, const HLN_FLASH_INFO* info,
                                 const char* flash_id, uint8_t ces_per_channel, char* part_number) {
  try {
    return WritePartNumber(handle, info, flash_id, ces_per_channel, part_number);
  } catch (...) {
    return 0;
  }
}

// The result tells whether the enumeration ran, not whether it found anything: it is 1 for a
// vendor without parts and when the callback stops early by returning 0. The names are collected
// before the first callback, and the text passed to it lives only until this function returns.
int HLN_EnumFlashByVendor(HLN_HANDLE handle, const char* vendor, HLN_ENUM_CALLBACK callback,
                          void* context) {
  auto database = Find(handle);
  if (database == nullptr || vendor == nullptr || callback == nullptr) return 0;
  try {
    std::vector<std::string> parts = database->VendorParts(vendor);
    for (size_t i = 0; i < parts.size(); ++i) {
      if (callback(static_cast<int>(i), parts[i].c_str(), context) == 0) break;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

int HLN_Destroy(HLN_HANDLE handle) {
  return HandleTable::Instance().Close(handle) ? 1 : 0;
}

}  // extern "C"
