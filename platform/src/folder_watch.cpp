/*
 * Turns changes in one folder into a descriptor a waiting loop can poll: the returned source owns
 * an inotify instance, and clearing it discards the queued events unread.
 */
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "platform/backend/wake_sources.h"

namespace platform {

namespace {

class FolderWatch final : public WakeSource {
 public:
  explicit FolderWatch(int fd) : fd_(fd) {}
  ~FolderWatch() override { close(fd_); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  int fd() const override { return fd_; }
  void Clear() override {
    alignas(inotify_event) char buffer[4096];
    while (read(fd_, buffer, sizeof buffer) > 0 || errno == EINTR) {
    }
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<WakeSource> WatchFolder(const std::string& folder) {
  // Clear reads until nothing is queued, so with a blocking descriptor its last read would wait
  // for the next event.
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  if (inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE) <
      0) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<FolderWatch>(fd);
}

}  // namespace platform
