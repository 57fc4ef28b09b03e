// The topology watch: a thread of its own drains arrivals and removals and posts them to the
// dialog thread, which does all the work.
#include <poll.h>
#include <unistd.h>

#include "platform/usb_topology.h"
#include "station/ui/ostrel_dlg_model.h"

namespace station::ui {

namespace {

// When the topology has no handle to wait on, it is drained this often.
constexpr int kDrainIntervalMs = 200;

}  // namespace

bool COstrelDlgModel::StartTopologyWatch() {
  if (watch_thread_.joinable()) return true;
  std::unique_ptr<platform::TopologyEvents> events = platform::CurrentUsbTopology().Watch();
  if (events == nullptr) return false;
  if (pipe(watch_wake_) != 0) return false;
  watch_stop_ = false;
  watch_thread_ = std::thread([this, watch = std::move(events)]() mutable {
    pollfd waits[2] = {{watch_wake_[0], POLLIN, 0}, {watch->WaitHandle(), POLLIN, 0}};
    const nfds_t count = waits[1].fd >= 0 ? 2 : 1;
    while (!watch_stop_.load()) {
      poll(waits, count, count == 2 ? -1 : kDrainIntervalMs);
      if (watch_stop_.load()) break;
      bool arrival = false;
      bool removal = false;
      for (const platform::TopologyEvent& event : watch->Drain()) {
        if (event.kind != platform::NodeKind::kDisk) continue;
        (event.change == platform::TopologyChange::kArrival ? arrival : removal) = true;
      }
      if (removal) host_.Post({DialogEvent::Kind::kDeviceRemoval, 0, 0});
      if (arrival) host_.Post({DialogEvent::Kind::kDeviceArrival, 0, 0});
    }
  });
  return true;
}

void COstrelDlgModel::StopTopologyWatch() {
  if (!watch_thread_.joinable()) return;
  watch_stop_ = true;
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = write(watch_wake_[1], &wake, 1);
  watch_thread_.join();
  close(watch_wake_[0]);
  close(watch_wake_[1]);
  watch_wake_[0] = watch_wake_[1] = -1;
}

}  // namespace station::ui
