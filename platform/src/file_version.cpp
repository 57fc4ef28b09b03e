#include "platform/file_version.h"

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace platform {

namespace {

constexpr std::streamoff kMaxFileSize = 256 * 1024 * 1024;
constexpr size_t kChunkSize = 1 << 20;

// The record's key as the file holds it: UTF-16 little-endian, its terminator included.
constexpr std::array<char, version_record::kKeyBytes> Utf16Key() {
  std::array<char, version_record::kKeyBytes> key{};
  for (size_t i = 0; i < sizeof(version_record::kKey); ++i) key[2 * i] = version_record::kKey[i];
  return key;
}
constexpr std::array<char, version_record::kKeyBytes> kUtf16Key = Utf16Key();

bool IsVersionRecord(const uint8_t* record) {
  using namespace version_record;
  for (size_t i = 0; i < sizeof(kKey); ++i) {
    if (record[kKeyOffset + 2 * i] != static_cast<uint8_t>(kKey[i]) ||
        record[kKeyOffset + 2 * i + 1] != 0) {
      return false;
    }
  }
  const uint8_t* block = record + kValueOffset;
  return GetLe16(record + kValueLengthOffset) == kBlockSize && GetLe32(block) == kSignature &&
         GetLe32(block + kBlockVersionOffset) == kBlockVersion;
}

}  // namespace

bool ReadFileVersion(const char* path, FileVersion* version) {
  using namespace version_record;
  if (path == nullptr || version == nullptr) return false;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > kMaxFileSize) return false;
  in.seekg(0);
  // A library file is megabytes, read once a drive: it is read a chunk at a time and searched
  // for the key rather than tried at every byte. The last kRecordSize - 1 bytes of a chunk, where
  // a record may start that the chunk does not hold whole, go ahead of the next one.
  const std::string_view key(kUtf16Key.data(), kUtf16Key.size());
  std::vector<char> buffer(kChunkSize + kRecordSize);
  size_t held = 0;
  while (in) {
    in.read(buffer.data() + held, static_cast<std::streamsize>(buffer.size() - held));
    held += static_cast<size_t>(in.gcount());
    if (held < kRecordSize) return false;
    const std::string_view text(buffer.data(), held);
    const size_t last_start = held - kRecordSize;
    for (size_t at = text.find(key, kKeyOffset); at != std::string_view::npos;
         at = text.find(key, at + 1)) {
      const size_t start = at - kKeyOffset;
      if (start > last_start) break;
      const auto* record = reinterpret_cast<const uint8_t*>(buffer.data() + start);
      if (IsVersionRecord(record)) {
        const uint8_t* block = record + kValueOffset;
        version->most = GetLe32(block + kFileVersionMsOffset);
        version->least = GetLe32(block + kFileVersionLsOffset);
        return true;
      }
    }
    const size_t keep = kRecordSize - 1;
    std::memmove(buffer.data(), buffer.data() + held - keep, keep);
    held = keep;
  }
  return false;
}

std::string ModuleFilePath(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

}  // namespace platform
