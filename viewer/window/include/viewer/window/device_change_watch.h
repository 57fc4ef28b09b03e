#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace platform {
class UsbTopology;
}

// Arrivals and removals of storage units, watched on a thread of its own: each drain that saw one
// calls `on_change` once, on that thread (the caller posts it where it belongs).
namespace viewer::window {

class CDeviceChangeWatch {
 public:
  explicit CDeviceChangeWatch(std::function<void()> on_change);
  ~CDeviceChangeWatch();
  CDeviceChangeWatch(const CDeviceChangeWatch&) = delete;
  CDeviceChangeWatch& operator=(const CDeviceChangeWatch&) = delete;

  // Starts watching the topology, which must outlive the watch. False when the topology cannot be
  // watched or the watch is running already.
  bool Start(platform::UsbTopology& topology);
  // Ends the thread; nothing when it is not running.
  void Stop();

 private:
  std::function<void()> on_change_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int wake_[2] = {-1, -1};
};

}  // namespace viewer::window
