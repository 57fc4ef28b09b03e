/*
 * Tests whether a path names something other than a folder, and copies the program's folder into a
 * caller's buffer.
 */
#include "brisa/file_util.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/program_folder.h"

namespace brisa {

bool FileExist(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

bool GetExecutablePath(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return false;
  buffer[0] = '\0';
  const std::string folder = platform::ProgramFolder();
  if (folder.empty()) return false;
  // The closing zero needs its place too; a short buffer gets an empty string, not a cut path.
  if (folder.size() + 1 > size) return false;
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return true;
}

}  // namespace brisa
