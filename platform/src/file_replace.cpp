/*
 * Replaces the content of a file in one step, so that a reader sees either the old content or the
 * new, not a mixture. The content goes to a temporary file beside the target, is flushed to disk
 * and is then renamed over it. On failure the temporary file is removed and the last error set.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/error_codes.h"
#include "platform/last_error.h"

namespace platform {

namespace {

uint32_t WriteErrorOf(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return error::kPathNotFound;
    case ENOSPC:
    case EDQUOT:
      return error::kDiskFull;
    default:
      return error::kAccessDenied;
  }
}

// Writes every byte; false with errno set when a write fails.
bool WriteAll(int fd, std::string_view content) {
  for (size_t done = 0; done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    // A call interrupted by a signal before it wrote anything is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool ReplaceFileContent(const std::string& path, std::string_view content) {
  if (path.empty()) {
    SetLastError(error::kInvalidParameter);
    return false;
  }
  std::string target = path;
  std::error_code ec;
  // A rename onto a symbolic link would replace the link, so the file it points to becomes the
  // target.
  if (std::filesystem::is_symlink(target, ec)) {
    std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
    if (!ec) target = resolved.string();
  }
  static std::atomic<uint32_t> counter{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    // The temporary file shares the target's folder because rename does not work across file
    // systems. The process id separates processes and the counter separates threads; O_EXCL
    // catches a leftover file of the same name, and the next attempt takes a new number.
    temporary = target + ".~" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    SetLastError(WriteErrorOf(errno));
    return false;
  }
  // The replacement keeps the permissions of the file it replaces.
  struct stat old_file;
  if (::stat(target.c_str(), &old_file) == 0) ::fchmod(fd, old_file.st_mode & 07777);
  bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
  // errno is saved at once, as close and unlink may change it.
  int error_number = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error_number = errno;
  }
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    error_number = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    SetLastError(WriteErrorOf(error_number));
    return false;
  }
  SetLastError(error::kSuccess);
  return true;
}

}  // namespace platform
