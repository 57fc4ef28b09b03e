#include "platform/folder_write_check.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

std::string FolderWriteProblem(const std::string& folder) {
  std::string probe = folder + "/.write-check-XXXXXX";
  const int descriptor = ::mkstemp(probe.data());
  if (descriptor < 0) return std::strerror(errno);
  // One byte, so that a disk without room for a block says so here rather than later.
  const char byte = 0;
  ssize_t written = 0;
  do {
    written = ::write(descriptor, &byte, 1);
  } while (written < 0 && errno == EINTR);
  const int error = written == 1 ? 0 : (written < 0 ? errno : ENOSPC);
  ::close(descriptor);
  ::unlink(probe.c_str());
  return error == 0 ? std::string() : std::strerror(error);
}

}  // namespace platform
