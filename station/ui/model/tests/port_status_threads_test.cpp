#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "port_status_test_support.h"
#include "station/texts/mp_status_code.h"
#include "station/ui/port_status_display.h"
#include "ze_api.h"

namespace station::ui::testing {
namespace {

// A port's worker reports while the dialog thread's tick refreshes the same port: every write
// goes through the port's lock (ThreadSanitizer checks it), and once the dialog thread takes the
// device out of the slot the worker's late reports change nothing.
TEST(PortStatusThreadsTest, WorkerAndTickShareOnePortWithoutRacing) {
  PortScene scene;
  scene.device.SetRunning();
  constexpr int kReports = 1000;
  std::atomic<bool> reported{false};
  std::atomic<bool> emptied{false};
  int late_answers = 0;

  std::thread worker([&] {
    std::array<uint8_t, 16> erase{};
    erase[2] = 100;  // 100 blocks in all
    for (int i = 0; i < kReports; ++i) {
      if (i % 2 == 0) {
        EXPECT_EQ(scene.Call(ZE_MSG_BOOT, nullptr), 1);
      } else {
        erase[0] = static_cast<uint8_t>(i % 100);
        EXPECT_EQ(scene.Call(ZE_MSG_ERASE, erase.data()), 1);
      }
    }
    EXPECT_EQ(scene.Call(station::texts::MP_STATUS_FORMAT, nullptr), 1);
    reported = true;
    while (!emptied) std::this_thread::yield();
    for (int i = 0; i < 100; ++i) late_answers += scene.Call(ZE_MSG_PREFORMAT, nullptr);
  });

  int ticks = 0;
  do {
    ticks += TickPortStatus(scene.env, scene.slot) ? 1 : 0;
  } while (!reported);
  {
    const std::lock_guard<std::mutex> held(scene.slot.lock);
    scene.slot.device = nullptr;
  }
  emptied = true;
  EXPECT_FALSE(TickPortStatus(scene.env, scene.slot));
  worker.join();

  EXPECT_GT(ticks, 0);
  EXPECT_EQ(late_answers, 0);
  EXPECT_EQ(scene.slot.step_text, "Format");
  EXPECT_EQ(scene.slot.display.status_text, "Format(00:02:05)");
}

}  // namespace
}  // namespace station::ui::testing
