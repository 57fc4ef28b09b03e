#include "platform/file_version.h"

#include <dlfcn.h>

#include <fstream>
#include <vector>

namespace platform {

namespace {

constexpr std::streamoff kMaxFileSize = 256 * 1024 * 1024;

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
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
  for (size_t at = 0; at + kRecordSize <= bytes.size(); ++at) {
    if (IsVersionRecord(&bytes[at])) {
      const uint8_t* block = &bytes[at + kValueOffset];
      version->most = GetLe32(block + kFileVersionMsOffset);
      version->least = GetLe32(block + kFileVersionLsOffset);
      return true;
    }
  }
  return false;
}

std::string ModuleFilePath(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

}  // namespace platform
