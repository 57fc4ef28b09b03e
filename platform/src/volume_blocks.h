#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volume_identity.h"
#include "win_types.h"

// The volume of a drive letter as blocks on its drive: its handle, where it lies and what file
// system its first sector names. Shared by the file sessions and the free-space query.
namespace platform {

class LetterBlocks {
 public:
  // Opens "\\.\<letter>:" and reads the volume's place and boot sector; null with `*error`.
  static std::unique_ptr<LetterBlocks> Open(char letter, std::string* error);
  ~LetterBlocks();
  LetterBlocks(const LetterBlocks&) = delete;
  LetterBlocks& operator=(const LetterBlocks&) = delete;

  // `count` 512-byte sectors from `sector` of the volume; false with the last error set.
  bool Read(uint64_t sector, uint32_t count, std::vector<uint8_t>& out);
  // TEST UNIT READY: the drive is there and answers GOOD; then, when the drive's backend wants to
  // be told of file operations (backend_registry.h), its word on `operation`.
  bool Ready(std::string_view operation);
  // The backend's check of file operations; set by the file session that works on the drive's
  // block file.
  void CheckFileOperations(std::function<bool(std::string_view, uint32_t&)> check) {
    check_ = std::move(check);
  }

  HANDLE handle() const { return handle_; }
  uint64_t first_sector() const { return first_sector_; }
  uint64_t sectors() const { return sectors_; }
  FileSystemName file_system() const { return file_system_; }
  const std::vector<uint8_t>& boot_sector() const { return boot_sector_; }

 private:
  explicit LetterBlocks(HANDLE handle) : handle_(handle) {}

  HANDLE handle_;
  uint64_t first_sector_ = 0;
  uint64_t sectors_ = 0;
  FileSystemName file_system_ = FileSystemName::kNone;
  std::vector<uint8_t> boot_sector_;
  std::function<bool(std::string_view, uint32_t&)> check_;
};

}  // namespace platform
