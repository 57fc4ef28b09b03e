#pragma once

// A simulated station that is also the program folder of the main dialog's model: the station
// data with the simulator's small part, the execute firmware, ZE270 drives on hubs. Made once
// per suite and copied per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "dialog_fakes.h"
#include "platform/backend_registry.h"
#include "platform/clock.h"
#include "platform/device_folders.h"
#include "platform/program_folder.h"
#include "platform/testing/per_thread_clock.h"
#include "platform/testing/temp_folder.h"
#include "platform/usb_topology.h"
#include "sim/station.h"
#include "sim/testing/flow_test.h"
#include "station_run_support.h"

namespace station::ui::testing {

namespace fs = std::filesystem;

// The clock of the tests: each thread's waits on its own time (the ports' workers), the dialog
// thread's waits recorded, the local time fixed at 2024-05-06 07:08.
class DialogClock final : public platform::Clock {
 public:
  uint64_t NowMs() override { return threads_.NowMs(); }
  void SleepMs(uint32_t ms) override {
    if (std::this_thread::get_id() == dialog_thread_) {
      const std::lock_guard<std::mutex> held(lock_);
      dialog_sleeps_.push_back(ms);
    }
    threads_.SleepMs(ms);
  }
  bool PauseForOthersMs(uint32_t ms) override { return threads_.PauseForOthersMs(ms); }
  platform::LocalDateTime LocalNow() override {
    platform::LocalDateTime local = threads_.LocalNow();
    local.tm.tm_hour = 7;
    local.tm.tm_min = 8;
    return local;
  }
  std::vector<uint32_t> DialogSleeps() {
    const std::lock_guard<std::mutex> held(lock_);
    return dialog_sleeps_;
  }

 private:
  platform::testing::PerThreadFakeClock threads_;
  std::thread::id dialog_thread_ = std::this_thread::get_id();
  std::mutex lock_;
  std::vector<uint32_t> dialog_sleeps_;
};

// The suite's station in `base`/station: the run data (without MP logs) and `drives` ZE270
// drives on `hubs` hubs of four ports.
inline void MakeSuiteStation(platform::testing::TempFolder& base, uint32_t hubs, uint32_t drives) {
  fs::create_directories(base.path());
  std::string reason;
  const std::string data = base.File("data");
  ASSERT_TRUE(station_tools::testing::MakeRunData(data, &reason)) << reason;
  SetConfigKey(data, "SaveMPLog", "0");
  sim::StationLayout layout;
  layout.hubs = hubs;
  layout.ports = 4;
  layout.drives = drives;
  layout.model = "ZE270";
  layout.drive_configs = {station_tools::testing::RunDrive()};
  layout.data_folder = data;
  ASSERT_TRUE(sim::CreateStationLayout(base.File("station"), layout, &reason)) << reason;
}

// The process's USB topology, program folder and volume folder pointed at a station.
class StationScopes {
 public:
  // False when the station's topology cannot be opened.
  bool Enter(const std::string& station) {
    topology_ = platform::OpenUsbTopology(std::string(platform::kSimPathPrefix) + station);
    if (topology_ == nullptr) return false;
    topology_scope_.emplace(*topology_);
    program_scope_.emplace(station);
    platform::DeviceFolders folders = platform::CurrentDeviceFolders();
    folders.volumes = station + "/volumes";
    fs::create_directories(folders.volumes);
    letters_scope_.emplace(folders);
    return true;
  }

 private:
  std::unique_ptr<platform::UsbTopology> topology_;
  std::optional<platform::ScopedUsbTopology> topology_scope_;
  std::optional<platform::ScopedProgramFolder> program_scope_;
  std::optional<platform::ScopedDeviceFolders> letters_scope_;
};

class DialogStationTest : public sim::testing::FlowTest {
 protected:
  // Drives of the suite's station, on one hub of four ports.
  static constexpr uint32_t kSuiteDrives = 3;

  static void SetUpTestSuite() {
    base_ = std::make_unique<platform::testing::TempFolder>();
    MakeSuiteStation(*base_, 1, kSuiteDrives);
  }
  static void TearDownTestSuite() { base_.reset(); }

  void SetUp() override {
    station_ = NewFolder();
    fs::copy(base_->File("station"), station_, fs::copy_options::recursive);
    WatchStation(station_);
    ASSERT_TRUE(scopes_.Enter(station_)) << station_;
    app_ = std::make_unique<FakeApplication>(station_);
  }

  void CloseDrives() override {
    if (model_ != nullptr) model_->Shutdown(10000);
    model_.reset();
  }

  COstrelDlgModel& Model() {
    if (model_ == nullptr) {
      model_ = std::make_unique<COstrelDlgModel>(*app_, host_);
      std::string problems;
      EXPECT_TRUE(model_->Initialise(&problems)) << problems;
    }
    return *model_;
  }

  // Creates the devices of every drive the way a rescan does.
  void Rescan() {
    Model().HubManager().Refresh();
    Model().OnRescanPorts();
    host_.Pump(Model());
  }

  // A drive in its boot code answers no READ CAPACITY: each creation of its device meets one
  // refusal.
  void ExpectCreations(uint32_t port, uint64_t count) {
    Refusals(DriveFolder(port)).Expect("op 0x25", count);
  }
  void ExpectCreations(uint64_t count) {
    for (uint32_t port = 0; port < kSuiteDrives; ++port) ExpectCreations(port, count);
  }

  std::string DriveFolder(uint32_t port) const {
    return station_ + "/drives/drive" + (port < 9 ? "0" : "") + std::to_string(port + 1);
  }

  // Plays the dialog thread until the port's worker has been joined.
  void RunUntilJoined(uint32_t port) {
    while (Model().HasWorker(port) || Model().IsParked(port)) {
      host_.WaitForEvent(1000);
      host_.Pump(Model());
    }
  }

  static inline std::unique_ptr<platform::testing::TempFolder> base_;
  DialogClock clock_;
  platform::ScopedClock clock_scope_{clock_};
  std::string station_;
  StationScopes scopes_;
  std::unique_ptr<FakeApplication> app_;
  FakeHost host_;
  std::unique_ptr<COstrelDlgModel> model_;
};

}  // namespace station::ui::testing
