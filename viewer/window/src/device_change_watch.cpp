/*
 * Runs a thread that waits on a topology's events and calls back when a disk or CD-ROM unit is
 * among them. Start hands the event source to that thread; Stop ends it through a flag and a pipe,
 * whose write breaks a wait that has no timeout. No lock guards the thread handle or the pipe
 * ends, so Start and Stop belong on one thread.
 */
#include "viewer/window/device_change_watch.h"

#include <poll.h>
#include <unistd.h>

#include "platform/usb_topology.h"

namespace viewer::window {

namespace {

// When the topology has no handle to wait on, it is drained this often.
constexpr int kDrainIntervalMs = 200;

bool IsStorageUnit(platform::NodeKind kind) {
  return kind == platform::NodeKind::kDisk || kind == platform::NodeKind::kCdrom;
}

}  // namespace

CDeviceChangeWatch::CDeviceChangeWatch(std::function<void()> on_change)
    : on_change_(std::move(on_change)) {}

CDeviceChangeWatch::~CDeviceChangeWatch() {
  Stop();
}

bool CDeviceChangeWatch::Start(platform::UsbTopology& topology) {
  if (thread_.joinable()) return false;
  std::unique_ptr<platform::TopologyEvents> events = topology.Watch();
  if (events == nullptr) return false;
  if (pipe(wake_) != 0) return false;
  stop_ = false;
  thread_ = std::thread([this, watch = std::move(events)]() mutable {
    pollfd waits[2] = {{wake_[0], POLLIN, 0}, {watch->WaitHandle(), POLLIN, 0}};
    // A negative handle leaves the count at 1: poll then watches the pipe alone and its timeout
    // paces the drains.
    const nfds_t count = waits[1].fd >= 0 ? 2 : 1;
    while (!stop_.load()) {
      poll(waits, count, count == 2 ? -1 : kDrainIntervalMs);
      if (stop_.load()) break;
      bool changed = false;
      for (const platform::TopologyEvent& event : watch->Drain()) {
        changed = changed || IsStorageUnit(event.kind);
      }
      if (changed && on_change_) on_change_();
    }
  });
  return true;
}

void CDeviceChangeWatch::Stop() {
  if (!thread_.joinable()) return;
  // Set before the write, so the woken thread finds the flag and leaves without another drain.
  stop_ = true;
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = write(wake_[1], &wake, 1);
  thread_.join();
  // Closed only after the join, because the thread polls the read end until it leaves.
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

}  // namespace viewer::window
