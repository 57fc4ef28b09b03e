/*
 * Runs a thread that drains topology events and passes each non-empty batch to a callback on that
 * thread. It sleeps in poll on a stop pipe and, where there is one, the topology's wait handle.
 */
#include "platform/topology_watch.h"

#include <poll.h>
#include <unistd.h>

#include <memory>

namespace platform {

namespace {

// When the topology has no handle to wait on, it is drained this often.
constexpr int kDrainIntervalMs = 200;

}  // namespace

TopologyWatchThread::~TopologyWatchThread() {
  Stop();
}

bool TopologyWatchThread::Start(UsbTopology& topology, Callback callback) {
  if (thread_.joinable()) return true;
  std::unique_ptr<TopologyEvents> events = topology.Watch();
  if (events == nullptr) return false;
  if (pipe(wake_) != 0) return false;
  stop_ = false;
  thread_ = std::thread([this, watch = std::move(events), callback = std::move(callback)] {
    pollfd waits[2] = {{wake_[0], POLLIN, 0}, {watch->WaitHandle(), POLLIN, 0}};
    const nfds_t count = waits[1].fd >= 0 ? 2 : 1;
    while (!stop_.load()) {
      poll(waits, count, count == 2 ? -1 : kDrainIntervalMs);
      if (stop_.load()) break;
      const std::vector<TopologyEvent> drained = watch->Drain();
      if (!drained.empty()) callback(drained);
    }
  });
  return true;
}

// Must not be called from the callback, since it joins the thread that runs it. The flag is set
// before the pipe is written, so the woken thread sees it.
void TopologyWatchThread::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = write(wake_[1], &wake, 1);
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

}  // namespace platform
