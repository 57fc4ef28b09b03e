#pragma once

// Holds a port's worker at its first redraw request until released: a drive that does not get on.
// A redraw request is posted with no lock of the port held, so the dialog thread goes on.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "dialog_fakes.h"

namespace station::ui::testing {

class FirstRedrawHold {
 public:
  FirstRedrawHold(FakeHost& host, uint32_t port) : host_(host), port_(port) {
    host.on_post = [this](const DialogEvent& event) { OnPost(event); };
  }
  ~FirstRedrawHold() {
    Release();
    host_.on_post = nullptr;
  }
  bool Held() {
    const std::lock_guard<std::mutex> guard(lock_);
    return held_;
  }
  void Release() {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      released_ = true;
    }
    wake_.notify_all();
  }

 private:
  void OnPost(const DialogEvent& event) {
    if (std::this_thread::get_id() == dialog_ || event.port != port_ ||
        event.kind != DialogEvent::Kind::kPortChanged) {
      return;
    }
    std::unique_lock<std::mutex> guard(lock_);
    if (held_) return;
    held_ = true;
    wake_.wait(guard, [&] { return released_; });
  }

  FakeHost& host_;
  uint32_t port_;
  const std::thread::id dialog_ = std::this_thread::get_id();
  std::mutex lock_;
  std::condition_variable wake_;
  bool held_ = false;
  bool released_ = false;
};

}  // namespace station::ui::testing
