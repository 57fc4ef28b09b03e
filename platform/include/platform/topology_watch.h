#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/api.h"
#include "platform/usb_topology.h"

namespace platform {

// Drains a topology's arrivals and removals on a thread of its own and hands each batch to a
// callback, on that thread: a window posts from there to its own thread. Stop (or the
// destructor) wakes the thread and waits for it.
class PLATFORM_API TopologyWatchThread {
 public:
  using Callback = std::function<void(const std::vector<TopologyEvent>& events)>;

  TopologyWatchThread() = default;
  ~TopologyWatchThread();
  TopologyWatchThread(const TopologyWatchThread&) = delete;
  TopologyWatchThread& operator=(const TopologyWatchThread&) = delete;

  // False when the topology gives no events or no wake-up pipe can be made; true when started
  // or already running.
  bool Start(UsbTopology& topology, Callback callback);
  void Stop();
  bool running() const { return thread_.joinable(); }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int wake_[2] = {-1, -1};
};

}  // namespace platform
