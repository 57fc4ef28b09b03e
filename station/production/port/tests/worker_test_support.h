#pragma once

// One port's whole run (MPThread) on a simulated drive, as the operator window starts it: the
// device opened on the drive, the flash record, run settings, port record and status callback
// given, and a window that records every message with the port's state, last error and LED at
// that moment.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/device_folders.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "sim/drive_config.h"
#include "sim/drive_faults.h"
#include "sim/drive_state.h"
#include "sim/firmware_image_writer.h"
#include "sim/testing/flow_test.h"
#include "small_part_record.h"
#include "station/port/mp_device.h"
#include "station/texts/mp_status_code.h"

namespace station::port::testing {

inline constexpr uint32_t kWorkerBlocks = kSmallPartBlocks;
inline constexpr uint32_t kWorkerPages = kSmallPartPages;
inline constexpr uint32_t kWorkerPageSize = kSmallPartPageSize;
inline constexpr uint32_t kWorkerSpareSize = kSmallPartSpareSize;

using Led = std::optional<std::array<uint8_t, 3>>;
inline constexpr std::array<uint8_t, 3> kPassLed{1, 1, 2};
inline constexpr std::array<uint8_t, 3> kFailLed{0, 0, 0};

// The drive every run starts from: one chip enable of a ZE270, its commands traced.
inline sim::DriveConfig WorkerDrive() {
  sim::DriveConfig config;
  config.model = "ZE270";
  config.flash = sim::FlashGeometry{
      1, 1, 1, 2, kWorkerBlocks, kWorkerPages, kWorkerPageSize, kWorkerSpareSize};
  config.nand.factory_bad_blocks = {{0, 0, 37}};
  config.trace = true;
  return config;
}

// A Hynix part of the drive's geometry; serials counted from a setting file.
struct WorkerInputs {
  FlashInfoRecord flash{};
  CProductionSetting settings;
  std::string counter = "100";
  uint32_t group_page_test = 0;  // the start-up configuration's flags
  uint32_t overlap_test = 0;
  bool stopped_before_start = false;  // the window's stop came before the worker ran
};

inline WorkerInputs MakeWorkerInputs() {
  WorkerInputs in;
  in.flash = SmallPartRecord();
  CProductionSetting& s = in.settings;
  s.channels = 1;
  s.banks = 1;
  s.SortingOptimum = 1;
  s.SortingMode = 1;
  s.PetternType = 3;
  s.ECCThreshold = 17;
  s.EnableScramble = 1;
  s.InitVID = "1D6B";
  s.InitPID = "0104";
  s.Manufacturer = "Station";
  s.Product = "Flash Disk";
  s.scsiInquiryVID = "STATION";
  s.SNType = 3;
  s.UserDefineSN = "LOT9-";
  s.SNStart = "100";
  s.SNEnd = "999";
  s.LabelName = "WORKER";
  s.PartitionSetting.MediaType = 0;
  s.PartitionSetting.FormatType = 1;
  return in;
}

// The LED values the drive keeps, read from its state file.
inline Led DriveLed(const std::string& folder) {
  sim::DriveState state;
  std::string reason;
  if (!sim::LoadDriveState(folder, &state, &reason)) {
    ADD_FAILURE() << reason;
    return std::nullopt;
  }
  return state.execute.led;
}

inline std::string TraceOf(const std::string& folder) {
  std::ifstream in(folder + "/" + std::string(sim::kTraceFileName));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the window saw at one message.
struct Heard {
  uint32_t code = 0;
  uint32_t fail_code = 0;  // MP_STATUS_FAIL's error code
  PortState state = PortState::kIdle;
  uint32_t last_error = 0;
  Led led;
  uint64_t time_ms = 0;  // the process clock's
};

// The window's side: records every message; may ask for a stop at one of them.
struct RecordingWindow {
  CMPDevice* device = nullptr;
  std::string folder;
  std::vector<Heard> heard;
  uint32_t stop_at = 0;
  // Runs once the window heard `on_code_at` (a fault armed for the step that starts).
  uint32_t on_code_at = 0;
  std::function<void()> on_code;

  static int Callback(uint32_t code, void* data, CPortRecord*, void* context) {
    auto* window = static_cast<RecordingWindow*>(context);
    Heard h;
    h.code = code;
    if (code == texts::MP_STATUS_FAIL && data != nullptr) {
      std::memcpy(&h.fail_code, data, sizeof h.fail_code);
    }
    // The window reads the state first, then the last error.
    h.state = window->device->GetState();
    h.last_error = window->device->GetLastError();
    h.led = DriveLed(window->folder);
    h.time_ms = platform::TickCountMs();
    window->heard.push_back(h);
    if (window->stop_at != 0 && code == window->stop_at) window->device->RequestStop();
    if (window->on_code && code == window->on_code_at) window->on_code();
    return 1;
  }
  const Heard* Find(uint32_t code) const {
    for (const Heard& h : heard) {
      if (h.code == code) return &h;
    }
    return nullptr;
  }
  size_t Count(uint32_t code) const {
    size_t n = 0;
    for (const Heard& h : heard) n += h.code == code ? 1 : 0;
    return n;
  }
};

struct WorkerRun {
  uint32_t result = 0;
  PortState state = PortState::kIdle;
  uint32_t last_error = 0;
  uint32_t plm_value = 0;
  CPortRecord port;
  std::string cause;  // GetFailureCause
};

// Where a port's run keeps its files: the program folder (setting file, register file, logs), the
// firmware image package and the volume folder of drive letters.
struct WorkerPlace {
  std::string program;
  std::string firmware;
  std::string volumes;
  std::string semaphores;
};

// Makes the port's device on the drive in `folder` as the window does before it starts the port,
// in the program folder in force. Null (with a test failure) when the drive does not open.
// `counter` is the serial counter the port shares with the others; null: the inputs' own.
inline std::unique_ptr<CMPDevice> PreparePort(const WorkerPlace& place, const std::string& folder,
                                              WorkerInputs& in, RecordingWindow* window,
                                              uint8_t port_index, std::string* counter = nullptr) {
  auto device = std::make_unique<CMPDevice>();
  HANDLE drive = platform::OpenDrive(("sim:" + folder).c_str());
  if (drive == nullptr || !device->Open(drive, false)) {
    ADD_FAILURE() << "the device does not open on " << folder;
    return nullptr;
  }
  device->SetFlashInfo(&in.flash);
  device->SetRunSettings(&in.settings);
  CPortRecord port;
  port.port_index = port_index;
  port.device_path = "sim:" + folder;
  port.drive_type = 2;
  device->SetPortRecord(&port);
  device->SetSerialCounter(counter != nullptr ? counter : &in.counter);
  device->SetTitle("270");
  device->SetRealEcc(1);
  device->SetGroupPageTest(in.group_page_test);
  device->SetOverlapTest(in.overlap_test);
  device->SetSemaphoreFolder(place.semaphores);
  device->SetImagePackagePath(place.firmware);
  device->SetFirmwareFilePath(place.firmware.c_str());
  // The window reads the drive's device map when it makes the port's device: the drive runs the
  // execute firmware from then on.
  EXPECT_EQ(device->GetDeviceMapEx([](const ZeDeviceMap*, void*) {}, nullptr), 1);
  const std::string registers = place.program + "/registers.bin";
  std::ofstream(registers, std::ios::binary) << std::string(16, '\x5A');
  EXPECT_TRUE(device->LoadRegisterFile(registers.c_str()));
  if (window != nullptr) {
    window->device = device.get();
    window->folder = folder;
    device->SetStatusCallback(&RecordingWindow::Callback, window);
  }
  // The window's start: the port runs from here on.
  device->SetRunning();
  if (in.stopped_before_start) device->RequestStop();
  return device;
}

// The setting file the serial counter comes from, in the program folder.
inline bool SaveSettingFile(const WorkerPlace& place, WorkerInputs& in) {
  std::string settings_file = place.program + "/setting.dat";
  in.settings.serialNumber = in.counter;
  const bool saved = in.settings.SaveSerialNumber(settings_file) != 0;
  EXPECT_TRUE(saved) << "cannot write " << settings_file;
  return saved;
}

// The worker's run on a prepared device, and what it left.
inline WorkerRun RunPort(CMPDevice& device) {
  WorkerRun run;
  run.result = CMPDevice::MPThread(&device);
  run.state = device.GetState();
  run.last_error = device.GetLastError();
  run.plm_value = device.GetPlmValue();
  run.port = device.GetPortRecord();
  run.cause = device.GetFailureCause();
  device.Close();
  return run;
}

// Runs MPThread on the drive in `folder` as the window starts it. `window` null: no callback.
inline WorkerRun RunWorker(const WorkerPlace& place, const std::string& folder, WorkerInputs& in,
                           RecordingWindow* window, uint8_t port_index = 0) {
  platform::ScopedProgramFolder program(place.program);
  if (!SaveSettingFile(place, in)) return {};
  std::unique_ptr<CMPDevice> device = PreparePort(place, folder, in, window, port_index);
  return device != nullptr ? RunPort(*device) : WorkerRun{};
}

}  // namespace station::port::testing

namespace station::port::testing {

// Arms a fault rule (the sim tool's notation, e.g. "NAND:15=error:121") on a drive, also while
// it is in use (from the window's callback).
inline void ArmFault(const std::string& folder, const std::string& text) {
  sim::FaultRule rule;
  std::string reason;
  ASSERT_TRUE(sim::ParseFaultRule(text, &rule, &reason)) << reason;
  ASSERT_TRUE(sim::AddFaultRule(folder, rule, &reason)) << reason;
}

}  // namespace station::port::testing

namespace station::port::testing {

// A suite of runs on copies of one drive that the worker itself sorted once for the suite: a
// sorting-only run, which passes right after the device library's run and lights the pass LED.
// The suite keeps what that first run showed.
class WorkerSuite : public sim::testing::FlowTest {
 protected:
  static void SetUpTestSuite() {
    base_ = std::make_unique<platform::testing::TempFolder>();
    std::filesystem::create_directories(base_->path());
    std::string reason;
    place_.program = base_->File("program");
    place_.firmware = base_->File("firmware.bin");
    place_.volumes = base_->File("volumes");
    place_.semaphores = base_->File("semaphores");
    for (const std::string& folder : {place_.program, place_.volumes, place_.semaphores}) {
      std::filesystem::create_directories(folder);
    }
    ASSERT_TRUE(sim::WriteProductionImage(place_.firmware, &reason)) << reason;
    const std::string drive = base_->File("drive");
    ASSERT_TRUE(sim::CreateDrive(drive, WorkerDrive(), &reason)) << reason;
    platform::testing::InstalledFakeClock clock;
    platform::ScopedDeviceFolders folders(Folders());
    WorkerInputs in = MakeWorkerInputs();
    in.settings.LowLevelFormat = 1;
    in.settings.SortingOnly = 1;
    early_window_ = std::make_unique<RecordingWindow>();
    early_ = RunWorker(place_, drive, in, early_window_.get());
    early_trace_ = TraceOf(drive);
    early_led_ = DriveLed(drive);
    std::filesystem::remove(drive + "/" + std::string(sim::kTraceFileName));
    // The copies run without a trace.
    ASSERT_TRUE(sim::UpdateDriveConfig(
        drive,
        [](sim::DriveConfig& config, std::string*) {
          config.trace = false;
          return true;
        },
        &reason))
        << reason;
  }
  static void TearDownTestSuite() {
    early_window_.reset();
    base_.reset();
  }
  static platform::DeviceFolders Folders() {
    platform::DeviceFolders folders;
    folders.volumes = place_.volumes;
    return folders;
  }

  // Each test starts with a volume folder of no letters.
  void SetUp() override { ClearLetters(); }
  void ClearLetters() {
    // The scope before restores the folders it replaced when it goes: it goes first.
    folders_.reset();
    folders_ = std::make_unique<platform::ScopedDeviceFolders>(Folders());
    for (const auto& entry : std::filesystem::directory_iterator(place_.volumes)) {
      std::filesystem::remove(entry.path());
    }
  }

  // A copy of the sorted drive, held to the refusal rule.
  std::string SortedDrive() {
    const std::string folder = NewFolder() + "/drive";
    std::filesystem::create_directories(folder);
    std::filesystem::copy(base_->File("drive"), folder, std::filesystem::copy_options::recursive);
    Refusals(folder, sim::testing::WatchFrom::kNow);
    return folder;
  }

  WorkerRun Run(const std::string& folder, WorkerInputs& in, RecordingWindow* window,
                uint8_t port_index = 0) {
    return RunWorker(place_, folder, in, window, port_index);
  }

  platform::testing::InstalledFakeClock clock_;
  std::unique_ptr<platform::ScopedDeviceFolders> folders_;
  static inline std::unique_ptr<platform::testing::TempFolder> base_;
  static inline WorkerPlace place_;
  static inline WorkerRun early_;
  static inline std::unique_ptr<RecordingWindow> early_window_;
  static inline std::string early_trace_;
  static inline Led early_led_;
};

}  // namespace station::port::testing
