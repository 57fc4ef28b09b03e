// The main dialog's model end to end: sixteen drives on four hubs scanned, started and run by
// sixteen workers while a thread of its own plays the dialog thread (queue, timers), two drives
// with faults. Every port shows its outcome in its colours, the elapsed-time tick stops on the
// first tick after the last port, and each drive's PINF page holds its own port's firmware name.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dialog_fakes.h"
#include "hollin.h"
#include "platform/backend_registry.h"
#include "platform/device_folders.h"
#include "platform/program_folder.h"
#include "platform/testing/per_thread_clock.h"
#include "platform/testing/temp_folder.h"
#include "platform/usb_topology.h"
#include "sim/checker/drive_volume.h"
#include "sim/checker/volume_check.h"
#include "sim/station.h"
#include "station/texts/mp_error_code.h"
#include "station/ui/device_creation.h"
#include "station/ui/ostrel_dlg_model.h"
#include "station_run_support.h"
#include "worker_test_support.h"

namespace station::ui::testing {
namespace {

namespace fs = std::filesystem;

// A second part of the same shape as the simulator's, under another name: its drives get other
// execute firmware than the others.
const std::string kSecondPart =
    station_tools::testing::SmallPartVariant("H27SIM2-ADD794327658", "ADD794327658", 1);

// Drives 2 and 10 carry the second part; drives 5 and 12 fail.
constexpr uint32_t kDrives = 16;
constexpr uint32_t kEccFailDrive = 5;
constexpr uint32_t kLetterFailDrive = 12;
// Where the run information starts in the PINF page.
constexpr size_t kPinfRunInfo = sim::check::kPinfFormatKindByte - 128;
constexpr size_t kRunInfoFirmware = 176;

std::string DriveName(uint32_t drive) {
  return std::string("drive") + (drive < 10 ? "0" : "") + std::to_string(drive);
}

// The execute firmware of a part, named by the part's own pattern, in the folder its drives'
// lookup plans.
std::string LayPartFirmware(const std::string& program, void* database, const char* id) {
  station::port::FlashInfoRecord record{};
  EXPECT_NE(HLN_GetFlashInfoByID(database, id, &record), 0) << id;
  station::CProductionSetting setting;
  const FirmwareSearch search =
      PlanFirmwareSearch(program, false, "ZE270", "270", FirmwareFlavour(record), record, setting);
  std::string name = FirmwareNamePattern(record);
  for (char& c : name) {
    if (c == '*') c = 'x';
  }
  fs::copy_file(program + "bin/bin2/ZE270/" + sim::kStationFirmwareName, search.folder + name,
                fs::copy_options::overwrite_existing);
  return name;
}

class DialogEndToEndTest : public ::testing::Test {
 protected:
  platform::testing::PerThreadFakeClock clock_;
  platform::ScopedClock clock_scope_{clock_};
  platform::testing::TempFolder folder_;
};

TEST_F(DialogEndToEndTest, SixteenPortsRunWhileADialogThreadDrivesTheModel) {
  fs::create_directories(folder_.path());
  std::string reason;
  const std::string data = folder_.File("data");
  ASSERT_TRUE(station_tools::testing::MakeRunData(data, &reason)) << reason;
  std::ofstream(data + "/FlashDatabase.ini", std::ios::app) << kSecondPart;
  SetConfigKey(data, "SaveMPLog", "0");
  sim::DriveConfig second = station_tools::testing::RunDrive();
  second.flash.chip_id = {0xAD, 0xD7, 0x94, 0x32, 0x76, 0x58};
  std::vector<sim::DriveConfig> configs(8, station_tools::testing::RunDrive());
  // A firmware version of its own, so that the one kept at creation is the drive's.
  configs[0].nftl_version = {0x02, 0x07, 0x00, 0x00};
  configs[1] = second;
  sim::StationLayout layout;
  layout.hubs = 4;
  layout.ports = 4;
  layout.drives = kDrives;
  layout.model = "ZE270";
  layout.drive_configs = configs;
  layout.data_folder = data;
  const std::string station = folder_.File("station");
  ASSERT_TRUE(sim::CreateStationLayout(station, layout, &reason)) << reason;
  const std::string program = station + "/";
  std::string names[2];
  {
    void* database =
        HLN_Initialize((program + "FlashDatabase.ini").c_str(), (program + "PNIndex.ini").c_str());
    names[0] = LayPartFirmware(program, database, "ADD794327656");
    names[1] = LayPartFirmware(program, database, "ADD794327658");
    HLN_Destroy(database);
  }
  ASSERT_NE(names[0], names[1]);
  station::port::testing::ArmFault(station + "/drives/" + DriveName(kEccFailDrive),
                                   "NAND:15=error:31");
  station::port::testing::ArmFault(station + "/drives/" + DriveName(kLetterFailDrive),
                                   "op:0x1B=removed");

  std::unique_ptr<platform::UsbTopology> topology =
      platform::OpenUsbTopology(std::string(platform::kSimPathPrefix) + station);
  ASSERT_NE(topology, nullptr);
  platform::ScopedUsbTopology topology_scope(*topology);
  platform::ScopedProgramFolder program_scope(station);
  // The booted drives' letters, in the test's own volume folder.
  platform::DeviceFolders folders = platform::CurrentDeviceFolders();
  folders.volumes = station + "/volumes";
  fs::create_directories(folders.volumes);
  platform::ScopedDeviceFolders letters(folders);
  {
    // The whole run from new drives (sorting and all), no copy test.
    station::CProductionSetting setting = station_tools::testing::BaseSettings(station);
    setting.LowLevelFormat = 1;
    setting.SortingOnly = 0;
    setting.Initial_CopyTest = 0;
    std::string path = station + "/setting_file/setting.dat";
    ASSERT_EQ(setting.Save(path), 1);
  }
  FakeApplication app(station);
  FakeHost host;
  COstrelDlgModel model(app, host);

  // The dialog thread: set-up, the scan, Start, then events and the 100 ms tick until the tick
  // stops itself, then the last joins.
  uint32_t ticks = 0;
  uint32_t ticks_after_last_port = 0;
  std::string problems;
  // A worker's last act is to post its end: nothing of its port comes from a worker after it.
  std::mutex order_lock;
  std::thread::id dialog_id;
  std::array<uint32_t, kPortCount> ends{};
  std::array<uint32_t, kPortCount> after_end{};
  host.on_post = [&](const DialogEvent& event) {
    const std::lock_guard<std::mutex> held(order_lock);
    if (std::this_thread::get_id() == dialog_id || event.port >= kPortCount) return;
    if (ends[event.port] != 0) ++after_end[event.port];
    if (event.kind == DialogEvent::Kind::kWorkerEnded) ++ends[event.port];
  };
  std::thread dialog([&] {
    {
      const std::lock_guard<std::mutex> held(order_lock);
      dialog_id = std::this_thread::get_id();
    }
    model.Initialise(&problems);
    model.OnScan();
    host.Pump(model);
    model.OnStart();
    while (host.TimerArmed(kTimerElapsed)) {
      host.WaitForEvent(20);
      host.Pump(model);
      bool running = false;
      for (uint32_t port = 0; port < kPortCount; ++port) {
        const station::port::CMPDevice* device = model.Device(port);
        running |= device != nullptr && device->IsRunning();
      }
      model.OnTimer(kTimerElapsed);
      ++ticks;
      if (!running) ++ticks_after_last_port;
    }
    for (uint32_t port = 0; port < kPortCount; ++port) {
      while (model.HasWorker(port)) {
        host.WaitForEvent(1000);
        host.Pump(model);
      }
    }
    host.Pump(model);
  });
  dialog.join();
  host.on_post = nullptr;
  EXPECT_EQ(problems, "");
  for (uint32_t port = 0; port < kPortCount; ++port) {
    EXPECT_EQ(ends[port], 1u) << "port " << port + 1;
    EXPECT_EQ(after_end[port], 0u) << "port " << port + 1;
  }
  EXPECT_GT(ticks, 1u);
  EXPECT_LE(ticks_after_last_port, 1u);
  EXPECT_EQ(host.timer_log.back(), "kill 106");

  uint32_t passed = 0;
  for (uint32_t port = 0; port < kDrives; ++port) {
    const uint32_t drive = port + 1;
    const PortDisplay shown = model.Display(port);
    const station::port::CMPDevice* device = model.Device(port);
    ASSERT_NE(device, nullptr) << "port " << drive;
    EXPECT_NE(device->GetPortRecord().device_path.find(DriveName(drive)), std::string::npos);
    if (drive == kEccFailDrive || drive == kLetterFailDrive) {
      const uint32_t code = drive == kEccFailDrive ? station::texts::MP_ERR_ECC_TABLE
                                                   : station::texts::MP_ERR_DISK_LETTER;
      std::string text;
      station::texts::ErrorText(code, &text);
      const std::string number = std::to_string(station::texts::ErrorDisplayNumber(code));
      const std::string fail = "\r\nFail:" + text + "\r\n (" + number + ")";
      ASSERT_GE(shown.status_text.size(), fail.size()) << "port " << drive;
      EXPECT_EQ(shown.status_text.substr(shown.status_text.size() - fail.size()), fail)
          << "port " << drive << ": " << shown.status_text;
      EXPECT_EQ(shown.status_text_colour, kColourRed) << "port " << drive;
      continue;
    }
    EXPECT_EQ(shown.status_text.rfind("(", 0), 0u) << "port " << drive << ": " << shown.status_text;
    EXPECT_NE(shown.status_text.find(") Success,"), std::string::npos)
        << "port " << drive << ": " << shown.status_text;
    EXPECT_EQ(shown.status_text_colour, kColourBlue) << "port " << drive;
    ++passed;

    // The drive's own firmware name, read back from its PINF page.
    const std::string& own = names[drive == 2 || drive == 10 ? 1 : 0];
    EXPECT_EQ(model.Creation(port).firmware_file_name, own) << "port " << drive;
    sim::check::VolumeExpectation expect;
    sim::check::CheckReport flash;
    sim::check::VolumeReport volume;
    ASSERT_TRUE(sim::check::CheckDriveVolume(station + "/drives/" + DriveName(drive), expect,
                                             &flash, &volume, &reason))
        << reason;
    ASSERT_GE(flash.pinf_page.size(), kPinfRunInfo + 256) << "port " << drive;
    const char* stored =
        reinterpret_cast<const char*>(flash.pinf_page.data()) + kPinfRunInfo + kRunInfoFirmware;
    EXPECT_EQ(std::string(stored, strnlen(stored, 32)), own.substr(0, 32)) << "port " << drive;
  }
  EXPECT_EQ(passed, kDrives - 2);

  // Created again on the produced drive, the port keeps the capacity the drive reports and its
  // firmware version, and shows both.
  sim::check::VolumeExpectation expect;
  sim::check::CheckReport flash;
  sim::check::VolumeReport volume;
  ASSERT_TRUE(sim::check::CheckDriveVolume(station + "/drives/" + DriveName(1), expect, &flash,
                                           &volume, &reason))
      << reason;
  station::UsbPortTable table;
  model.FillPortTable(&table);
  ASSERT_EQ(model.CreateDevice(0, &table[0], true), 1);
  EXPECT_EQ(model.Creation(0).capacity, volume.sectors);
  EXPECT_EQ(model.Creation(0).nftl_version & 0xFFFF0F, 0x0702u);
  const std::string shown = model.Display(0).status_text;
  EXPECT_NE(shown.find("capacity:" + std::to_string(volume.sectors / 2048) + " MB(V2.07.00 )"),
            std::string::npos)
      << shown;
  model.Shutdown(10000);
}

}  // namespace
}  // namespace station::ui::testing
