/*
 * Gives port status tests one ready-made port and a log of what the status code posts for it.
 * PortScene points the environment and slot at its own clock, config, event recorder and device,
 * and Call feeds a status message through HandlePortStatus. Posts land in RecordingEvents, where a
 * test drains them with Take to compare with expected Posted values.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "station/settings/station_config.h"
#include "station/ui/port_status_display.h"

namespace station::ui::testing {

// What the status calls posted to the dialog thread, in order.
struct Posted {
  enum Kind { kChanged, kStatusText, kStatusBack, kResultText } kind;
  uint32_t port;
  // 0 for kChanged, which carries no colour, so an expected value must hold 0 there too.
  uint32_t colour;
  bool operator==(const Posted& other) const {
    return kind == other.kind && port == other.port && colour == other.colour;
  }
};

class RecordingEvents final : public IPortEvents {
 public:
  void PostPortChanged(uint32_t port) override { Add({Posted::kChanged, port, 0}); }
  void PostColour(ColourTarget target, uint32_t port, uint32_t colorref) override {
    const Posted::Kind kind = target == ColourTarget::kStatusText   ? Posted::kStatusText
                              : target == ColourTarget::kStatusBack ? Posted::kStatusBack
                                                                    : Posted::kResultText;
    Add({kind, port, colorref});
  }
  // Moves the log out under the lock and leaves it empty, so each call returns only the posts
  // since the last one.
  std::vector<Posted> Take() {
    const std::lock_guard<std::mutex> held(lock_);
    return std::move(posted_);
  }

 private:
  void Add(Posted post) {
    const std::lock_guard<std::mutex> held(lock_);
    posted_.push_back(post);
  }
  std::mutex lock_;
  std::vector<Posted> posted_;
};

// One port of the dialog with its device, a program folder holding SETTING.SET and a fixed
// clock.
struct PortScene {
  static constexpr uint32_t kPort = 5;
  static constexpr int64_t kStartSeconds = 1000;

  platform::testing::TempFolder folder;
  platform::testing::FakeClock clock;
  RecordingEvents events;
  std::shared_ptr<station::CProductionSetting> setting =
      std::make_shared<station::CProductionSetting>();
  std::unique_ptr<station::CStationConfig> config;
  station::port::CMPDevice device;
  PortSlot slot;
  PortStatusEnvironment env;

  PortScene() {
    config = std::make_unique<station::CStationConfig>(folder.path() + "/" +
                                                       station::kStationConfigFileName);
    env.setting = setting;
    env.config = config.get();
    env.title = "270";
    env.program_folder = folder.path() + "/";
    env.clock = &clock;
    env.events = &events;
    device.GetPortRecord().port_index = kPort;
    slot.device = &device;
    slot.progress.start_time = kStartSeconds;
    SetElapsed(125);
  }
  // Advance takes a difference, so the current time is subtracted: 125 lands on (1000 + 125) *
  // 1000 = 1,125,000 ms whatever the clock read before.
  void SetElapsed(int64_t seconds) {
    clock.Advance((kStartSeconds + seconds) * 1000 - clock.NowMs());
  }
  void WriteConfig(const std::string& text) {
    std::filesystem::create_directories(folder.path());
    // The temporary stream closes with this statement, so the text, replacing any earlier content,
    // is written before returning.
    std::ofstream(folder.path() + "/" + station::kStationConfigFileName) << text;
  }
  // Takes the record from the scene's device, not through slot.device, so reports can still be
  // made after the slot is emptied.
  int Call(uint32_t code, void* data) {
    return HandlePortStatus(env, slot, code, data, &device.GetPortRecord());
  }
};

}  // namespace station::ui::testing
