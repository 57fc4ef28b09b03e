// Exit and the dialog's end: the serial counter written back, the question while ports run, the
// bounded wait for workers that were asked to stop, the hub map reset when asked for.
#include <cstdio>

#include "platform/clock.h"
#include "station/device/auto_lock.h"
#include "station/port/serial_number_lock.h"
#include "station/ui/ostrel_dlg_model.h"

// Leak-checked builds are told about the one device left to a worker that outlives the dialog.
#if defined(__SANITIZE_ADDRESS__)
#define STATION_UI_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define STATION_UI_LEAK_CHECKED 1
#endif
#endif
#ifdef STATION_UI_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace station::ui {

using station::port::CMPDevice;

namespace {

constexpr uint32_t kParkedPollMs = 50;

}  // namespace

bool COstrelDlgModel::OnCancel() {
  {
    const station::CAutoLock held(&station::port::SerialNumberLock());
    setting_.serialNumber = link_->serial_counter;
    std::string path = app_.SettingFilePath();
    setting_.SaveSerialNumber(path);
  }
  bool running = false;
  for (const Port& state : ports_) {
    if (state.device != nullptr && state.device->IsRunning()) running = true;
  }
  if (!running) return true;
  return host_.AskYesNo("There are devices still running, are you sure to exit?", "Warning");
}

void COstrelDlgModel::Shutdown(uint32_t wait_ms) {
  if (shut_down_) return;
  shut_down_ = true;
  StopTopologyWatch();
  // No link event arrives while the ports go.
  CloseLinks();
  for (uint32_t port = 0; port < kPortCount; ++port) StopDevice(port);
  const uint64_t deadline = platform::TickCountMs() + wait_ms;
  for (;;) {
    bool waiting = false;
    for (uint32_t port = 0; port < kPortCount; ++port) {
      Worker& worker = ports_[port].parked.worker;
      if (!worker.thread.joinable()) continue;
      if (worker.ended == nullptr || worker.ended->load()) {
        OnWorkerEnded(port);
      } else {
        waiting = true;
      }
    }
    if (!waiting || platform::TickCountMs() >= deadline) break;
    platform::PauseForOthers(kParkedPollMs);
  }
  for (uint32_t port = 0; port < kPortCount; ++port) {
    Parked& parked = ports_[port].parked;
    if (!parked.worker.thread.joinable()) continue;
    // Its device and the link stay for the worker's lifetime: nothing it reaches is freed.
    std::fprintf(stderr, "port %u: its worker did not end in %u ms after the stop; left running\n",
                 port + 1, wait_ms);
    parked.worker.thread.detach();
    CMPDevice* left = parked.device.release();
#ifdef STATION_UI_LEAK_CHECKED
    // Deliberately never freed: the detached worker may use it until the process ends, so no
    // owner may delete it. The leak checker would report it (and all it holds) at exit.
    __lsan_ignore_object(left);
#else
    (void)left;
#endif
    parked.worker.ended.reset();
  }
  // The operator asked for a fresh hub map at every close ("Reset when close MP").
  if (app_.Values().ResetConfigHub != 0) ResetHubMap();
}

}  // namespace station::ui
