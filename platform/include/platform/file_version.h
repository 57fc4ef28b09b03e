#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/api.h"
#include "platform/byte_order.h"

// The file version a library carries in its own file, in place of the resource a module of the
// original platform has: a version record that a reader finds by scanning the file.
//
// The record: u16 record length, u16 value length (52), u16 type (0), the key "VS_VERSION_INFO"
// in UTF-16 with its terminator, zero padding to a 4-byte boundary, then the fixed version block:
// little-endian 32-bit words, the signature first, then the block's own version, the file version
// (most and least significant), the product version and the flags. The key ahead of the block
// keeps a stray signature in code or data from being taken for it.
namespace platform {

struct FileVersion {
  uint32_t most = 0;   // high word a, low word b of version a.b.c.d
  uint32_t least = 0;  // high word c, low word d
};

namespace version_record {
inline constexpr char kKey[] = "VS_VERSION_INFO";
inline constexpr size_t kKeyBytes = sizeof(kKey) * 2;  // UTF-16, the terminator included
inline constexpr size_t kKeyOffset = 6;
inline constexpr size_t kValueOffset = (kKeyOffset + kKeyBytes + 3) / 4 * 4;
inline constexpr uint32_t kSignature = 0xFEEF04BD;
inline constexpr uint32_t kBlockVersion = 0x00010000;
inline constexpr size_t kBlockSize = 52;
inline constexpr size_t kRecordSize = kValueOffset + kBlockSize;
inline constexpr size_t kValueLengthOffset = 2;
inline constexpr size_t kBlockVersionOffset = 4;
inline constexpr size_t kFileVersionMsOffset = 8;
inline constexpr size_t kFileVersionLsOffset = 12;
inline constexpr size_t kProductVersionMsOffset = 16;
inline constexpr size_t kProductVersionLsOffset = 20;
static_assert(kValueOffset == 40 && kRecordSize == 92);
}  // namespace version_record

// The record of `version` (file and product version alike), to be kept in a library's file:
//   [[gnu::used]] constexpr auto kRecord = platform::MakeVersionRecord({0x00010000, 0});
constexpr std::array<uint8_t, version_record::kRecordSize> MakeVersionRecord(FileVersion version) {
  using namespace version_record;
  std::array<uint8_t, kRecordSize> record{};
  PutLe16(&record[0], static_cast<uint16_t>(kRecordSize));
  PutLe16(&record[kValueLengthOffset], static_cast<uint16_t>(kBlockSize));
  for (size_t i = 0; i + 1 < sizeof(kKey); ++i) {
    record[kKeyOffset + 2 * i] = static_cast<uint8_t>(kKey[i]);
  }
  uint8_t* block = &record[kValueOffset];
  PutLe32(block, kSignature);
  PutLe32(block + kBlockVersionOffset, kBlockVersion);
  PutLe32(block + kFileVersionMsOffset, version.most);
  PutLe32(block + kFileVersionLsOffset, version.least);
  PutLe32(block + kProductVersionMsOffset, version.most);
  PutLe32(block + kProductVersionLsOffset, version.least);
  return record;
}

// The file version of the first version record in the file at `path`. False (and `version` left
// as it was) for a null argument, a file that cannot be read or is larger than 256 MiB, or a file
// without a record.
PLATFORM_API bool ReadFileVersion(const char* path, FileVersion* version);

// The file of the loaded module that holds `address`; empty when the system cannot tell.
PLATFORM_API std::string ModuleFilePath(const void* address);

}  // namespace platform
