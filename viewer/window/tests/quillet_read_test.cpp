// The window reads a drive the station's production run produced: the report the operator sees,
// the dump file the Ctrl key keeps, and the messages of a failed read, which come from the read's
// worker and are shown on the main thread.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/program_folder.h"
#include "platform/testing/per_thread_clock.h"
#include "platform/usb_topology.h"
#include "quillet_window_fixture.h"
#include "setting_run.h"
#include "sim/station.h"
#include "sim/viewer_firmware.h"
#include "station/port/mp_device.h"
#include "station_run.h"
#include "station_run_support.h"

namespace viewer::window::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::PerThreadFakeClock;

// A read of the small part's drive takes well under a second; the bound only ends a hung one.
constexpr long kReadLimitMs = 30000;

void Click(wxWindow* window, int id) {
  wxWindow* button = window->FindWindow(id);
  ASSERT_NE(button, nullptr) << id;
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(button);
  button->ProcessWindowEvent(event);
}

// The edit's text with the report's line ends.
std::string Shown(CQuilletDlg& window) {
  std::string lines;
  for (char c : static_cast<wxTextCtrl*>(window.FindWindow(kIdReport))->GetValue().utf8_string()) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

class ProducedDriveWindowTest : public QuilletWindowTest {
 protected:
  // One ZE270 drive of the small part, produced by the station's run as the operator starts it.
  static void SetUpTestSuite() {
    PerThreadFakeClock clock;
    platform::ScopedClock scope(clock);
    base_ = std::make_unique<platform::testing::TempFolder>();
    fs::create_directories(base_->path());
    std::string reason;
    ASSERT_TRUE(station_tools::testing::MakeRunData(base_->File("data"), &reason)) << reason;
    const std::string station = base_->File("station");
    ASSERT_TRUE(station_tools::testing::MakeStation(station, 1, 1, &reason)) << reason;
    station::CProductionSetting s = station_tools::testing::BaseSettings(base_->File("data"));
    s.LowLevelFormat = 1;
    s.Initial_CopyTest = 0;
    s.serialNumber = "0000000100";
    station_tools::StationRunOptions options;
    options.station = station;
    options.data = base_->File("data");
    station::port::StationRunInfo info{};
    std::memcpy(info.bytes + 32, "V2.3.1.7", 8);
    std::memcpy(info.bytes + 48, "Dec 13 2026", 11);
    std::memcpy(info.bytes + 176, "ZE_MP_FW_0042.BIN", 17);
    options.run_info = info;
    std::vector<station_tools::PortRun> runs;
    ASSERT_TRUE(
        station_tools::testing::RunWithSettings(options, s, base_->File("work"), &runs, &reason))
        << reason;
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].passed) << runs[0].error_text;
    serial_ = runs[0].serial;
    sim::Station layout;
    ASSERT_TRUE(sim::LoadStation(station, &layout, &reason)) << reason;
    drive_ = sim::StationDriveFolder(station, layout.drives[0]);
  }
  static void TearDownTestSuite() { base_.reset(); }

  void SetUp() override {
    ASSERT_NE(base_, nullptr);
    ASSERT_FALSE(serial_.empty());
    QuilletWindowTest::SetUp();
    // The reader finds its execute firmware and part database beside the program.
    std::string reason;
    ASSERT_TRUE(sim::WriteViewerFirmwareFiles(folder_->path(), &reason)) << reason;
    fs::copy_file(SIM_FLASH_PART_FILE, folder_->File("FlashDatabase.ini"));
    program_ = std::make_unique<platform::ScopedProgramFolder>(folder_->path());
  }
  void TearDown() override {
    QuilletWindowTest::TearDown();
    program_.reset();
  }

  // The produced drive as drive E.
  static QuilletDriveSource ProducedDrive(const std::string& device_path) {
    QuilletDriveSource source;
    source.fill = [device_path](station::UsbPortTable* slots) {
      (*slots)[0].valid = 1;
      (*slots)[0].device_path = device_path;
      return 1u;
    };
    source.letter_of = [](const station::UsbPortRecord&, char* letter) {
      *letter = 'E';
      return true;
    };
    return source;
  }

  // SCAN, then READ, until the window has taken the read's end.
  void ScanAndRead(CQuilletDlg& window) {
    Click(&window, kIdScan);
    auto* drives = static_cast<wxComboBox*>(window.FindWindow(kIdDrives));
    ASSERT_EQ(drives->GetCount(), 1u);
    EXPECT_EQ(drives->GetStringSelection().utf8_string(), "E:\\");
    Click(&window, kIdRead);
    EXPECT_TRUE(window.ReadRunning());
    EXPECT_FALSE(window.FindWindow(kIdRead)->IsEnabled()) << "a second read waits for the first";
    EXPECT_FALSE(window.FindWindow(kIdScan)->IsEnabled());
    EXPECT_TRUE(window.FindWindow(kIdStop)->IsEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !window.ReadRunning(); }, kReadLimitMs));
    Settle(&window);
    EXPECT_TRUE(window.FindWindow(kIdRead)->IsEnabled());
  }

  PerThreadFakeClock clock_;
  platform::ScopedClock clock_scope_{clock_};
  std::unique_ptr<platform::ScopedProgramFolder> program_;
  static inline std::unique_ptr<platform::testing::TempFolder> base_;
  static inline std::string drive_;
  static inline std::string serial_;
};

TEST_F(ProducedDriveWindowTest, ShowsTheRecordCtrlKeepsTheDump) {
  CQuilletDlg& window = Open(ProducedDrive("sim:" + drive_));
  ScanAndRead(window);
  EXPECT_EQ(messages_, std::vector<std::string>{});
  const std::string report = Shown(window);
  EXPECT_EQ(report, window.Model().report());
  EXPECT_NE(report.find("Flash ID\t\t\t: AD-D7-94-32-76-56 \r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("FirmwareFileName\t\t: ZE_MP_FW_0042.BIN \r\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("Device Serial Number\t: " + serial_ + " \r\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("**** CH 0 , CE 0 , DIE 0****"), std::string::npos) << report;
  SaveScreenshot(GrabScreen(&window), "quillet_window_read");
  EXPECT_FALSE(fs::exists(folder_->File(kIdbtDumpFileName)));

  // Ctrl, pressed once, keeps the dump of every later read.
  window.FindWindow(kIdReport)->SetFocus();
  PumpUntil([&] { return wxWindow::FindFocus() == window.FindWindow(kIdReport); });
  wxUIActionSimulator input;
  input.KeyDown(WXK_CONTROL);
  input.KeyUp(WXK_CONTROL);
  ASSERT_TRUE(PumpUntil([&] { return window.Model().keep_dump(); }));
  ScanAndRead(window);
  EXPECT_EQ(Shown(window), report);
  EXPECT_TRUE(fs::exists(folder_->File(kIdbtDumpFileName)));
  EXPECT_EQ(messages_, std::vector<std::string>{});
}

TEST_F(ProducedDriveWindowTest, AFailedOpenIsShownOnTheMainThreadAndTheReportStaysEmpty) {
  CQuilletDlg& window = Open(ProducedDrive("sim:" + folder_->File("no-such-drive")));
  ScanAndRead(window);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind("ERROR: ", 0), 0u) << messages_[0];
  EXPECT_GT(messages_[0].size(), std::strlen("ERROR: ")) << "the reader's error text is missing";
  EXPECT_EQ(Shown(window), "");
}

// Save As Info, hidden but built: the drive's 2048-byte information block in the chosen file.
TEST_F(ProducedDriveWindowTest, SaveAsInfoWritesTheInformationBlock) {
  CQuilletDlg& window = Open(ProducedDrive("sim:" + drive_));
  Click(&window, kIdScan);
  const std::string path = folder_->File("info.bin");
  // The operator cancels first: nothing is read or written.
  bool cancel = true;
  window.SetSavePathPrompt([&] { return cancel ? std::string() : path; });
  window.OnSaveAsInfo();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(messages_, std::vector<std::string>{});
  cancel = false;
  window.OnSaveAsInfo();
  EXPECT_EQ(messages_, std::vector<std::string>{": Done"});
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 2048u);
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find(serial_), std::string::npos) << "the block holds the drive's serial";
}

// A drive that leaves or comes is a scan on the main thread; nothing else.
TEST_F(QuilletWindowTest, DeviceChangesOfTheTopologyRescan) {
  const std::string station = folder_->File("station");
  std::string reason;
  ASSERT_TRUE(station_tools::testing::MakeStation(station, 1, 1, &reason)) << reason;
  std::unique_ptr<platform::UsbTopology> topology = platform::OpenUsbTopology("sim:" + station);
  ASSERT_NE(topology, nullptr);
  int scans = 0;
  QuilletDriveSource source = NoDrives();
  source.fill = [&scans](station::UsbPortTable*) {
    // The scans of device changes run where the controls are.
    EXPECT_TRUE(wxIsMainThread());
    ++scans;
    return 0u;
  };
  CQuilletDlg& window = Open(std::move(source));
  ASSERT_TRUE(window.WatchDevices(*topology));
  EXPECT_EQ(scans, 0) << "no scan before the first change";
  ASSERT_TRUE(sim::UnplugDrive(station, "1", 1, &reason)) << reason;
  EXPECT_TRUE(PumpUntil([&] { return scans == 1; }, 10000));
  ASSERT_TRUE(sim::PlugDrive(station, "1", 1, &reason)) << reason;
  EXPECT_TRUE(PumpUntil([&] { return scans == 2; }, 10000));
  Settle(&window);
  EXPECT_EQ(scans, 2);
  TearDown();
  window_ = nullptr;
}

}  // namespace
}  // namespace viewer::window::testing
