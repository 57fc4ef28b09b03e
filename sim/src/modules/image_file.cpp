/*
 * Replaces a file's contents through raw POSIX calls and turns the errno of a failed open or write
 * into the caller's reason text.
 */
#include "image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_descriptor.h"

namespace sim {

bool WriteImageFile(const std::string& path, std::span<const uint8_t> bytes, std::string* reason) {
  auto fail = [&](int error) {
    *reason = "cannot write " + path + ": " + std::strerror(error);
    return false;
  };
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fail(errno);
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t done = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (done < 0 && errno == EINTR) continue;
    // A write that returns zero sets no errno, so it is reported as EIO; retrying it could loop
    // forever.
    if (done <= 0) return fail(done < 0 ? errno : EIO);
    written += static_cast<size_t>(done);
  }
  return true;
}

}  // namespace sim
