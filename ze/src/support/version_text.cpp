#include "support/version_text.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/byte_order.h"

namespace ze {

namespace {

// The version record: u16 record length, u16 value length (52), u16 type (0), the key
// "VS_VERSION_INFO" in UTF-16 with its terminator, zero padding to a 4-byte boundary, then the
// fixed version block: little-endian 32-bit words, the signature first, then the block's own
// version, the file version (most and least significant), the product version and the flags.
// The key ahead of the block keeps a stray signature in code or data from being taken for it.
constexpr char kKey[] = "VS_VERSION_INFO";
constexpr size_t kKeyBytes = sizeof(kKey) * 2;  // UTF-16, the terminator included
constexpr size_t kKeyOffset = 6;
constexpr size_t kValueOffset = (kKeyOffset + kKeyBytes + 3) / 4 * 4;
constexpr uint32_t kSignature = 0xFEEF04BD;
constexpr uint32_t kBlockVersion = 0x00010000;
constexpr size_t kBlockSize = 52;
constexpr size_t kRecordSize = kValueOffset + kBlockSize;
constexpr size_t kValueLengthOffset = 2;
constexpr size_t kBlockVersionOffset = 4;
constexpr size_t kFileVersionMsOffset = 8;
constexpr size_t kFileVersionLsOffset = 12;
constexpr size_t kProductVersionMsOffset = 16;
constexpr size_t kProductVersionLsOffset = 20;
static_assert(kValueOffset == 40 && kRecordSize == 92);
// A module file larger than this is not read whole.
constexpr std::streamoff kMaxFileSize = 256 * 1024 * 1024;

// The device library's own version: 1.0.0.0.
constexpr uint32_t kLibraryVersionMs = 0x00010000;
constexpr uint32_t kLibraryVersionLs = 0x00000000;

constexpr std::array<uint8_t, kRecordSize> LibraryVersionRecord() {
  std::array<uint8_t, kRecordSize> record{};
  platform::PutLe16(&record[0], static_cast<uint16_t>(kRecordSize));
  platform::PutLe16(&record[kValueLengthOffset], static_cast<uint16_t>(kBlockSize));
  for (size_t i = 0; i + 1 < sizeof(kKey); ++i) {
    record[kKeyOffset + 2 * i] = static_cast<uint8_t>(kKey[i]);
  }
  uint8_t* block = &record[kValueOffset];
  platform::PutLe32(block, kSignature);
  platform::PutLe32(block + kBlockVersionOffset, kBlockVersion);
  platform::PutLe32(block + kFileVersionMsOffset, kLibraryVersionMs);
  platform::PutLe32(block + kFileVersionLsOffset, kLibraryVersionLs);
  platform::PutLe32(block + kProductVersionMsOffset, kLibraryVersionMs);
  platform::PutLe32(block + kProductVersionLsOffset, kLibraryVersionLs);
  return record;
}

// Kept in the library file, where GetFileVersionText finds it.
[[gnu::used]] constexpr std::array<uint8_t, kRecordSize> kLibraryVersionRecord =
    LibraryVersionRecord();

// Whether a version record starts at `record` (with kRecordSize bytes after it).
bool IsVersionRecord(const uint8_t* record) {
  for (size_t i = 0; i < sizeof(kKey); ++i) {
    if (record[kKeyOffset + 2 * i] != static_cast<uint8_t>(kKey[i]) ||
        record[kKeyOffset + 2 * i + 1] != 0) {
      return false;
    }
  }
  const uint8_t* block = record + kValueOffset;
  return platform::GetLe16(record + kValueLengthOffset) == kBlockSize &&
         platform::GetLe32(block) == kSignature &&
         platform::GetLe32(block + kBlockVersionOffset) == kBlockVersion;
}

std::string VersionText(uint32_t ms, uint32_t ls) {
  char text[48];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
  return text;
}

}  // namespace

int GetFileVersionText(const char* path, std::string* text) {
  if (path == nullptr || text == nullptr) return 0;
  *text = VersionText(0, 0);
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return 1;
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > kMaxFileSize) return 1;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return 1;
  for (size_t at = 0; at + kRecordSize <= bytes.size(); ++at) {
    if (IsVersionRecord(&bytes[at])) {
      const uint8_t* block = &bytes[at + kValueOffset];
      *text = VersionText(platform::GetLe32(block + kFileVersionMsOffset),
                          platform::GetLe32(block + kFileVersionLsOffset));
      break;
    }
  }
  return 1;
}

std::string LibraryFilePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&LibraryFilePath), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  return info.dli_fname;
}

}  // namespace ze
