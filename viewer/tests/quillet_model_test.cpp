/*
 * These tests run CQuilletModel against a made-up drive list and against copies of a
 * simulator-produced drive, then check its report, its messages and the files it leaves in the
 * viewer folder. A test that reads a drive builds the model, scans to fill the drive list, starts
 * the read and waits for it before looking at results, because the read works on a thread of its
 * own. The fixture's counter and message list record what the model's callbacks did. Where a test
 * needs a certain overlap of the two threads, it holds or uses the worker inside the report
 * callback and lets calls on the test thread pass.
 */
#include "viewer/quillet_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/drive_power.h"
#include "station/device/file_helpers.h"
#include "viewer_drive_support.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;
using testing::ProducedDriveTest;

class QuilletModelTest : public ProducedDriveTest {
 protected:
  // A source that lists the given drives, each with its letter.
  QuilletDriveSource Source(std::vector<std::pair<std::string, char>> drives) {
    QuilletDriveSource source;
    // The list is captured by value because the source outlives this call. The fixture is captured
    // by pointer, which holds as each model is a local of a test body and goes before the fixture
    // does.
    source.fill = [this, drives](station::UsbPortTable* table) {
      // Counts the scans that really reached the port table, so a test can tell a postponed scan
      // from one that ran.
      ++fills_;
      uint32_t n = 0;
      for (const auto& [path, letter] : drives) {
        (*table)[n].valid = 1;
        (*table)[n].device_path = path;
        (*table)[n].port_trace = std::string(1, letter);
        ++n;
      }
      return n;
    };
    // The letter travels in port_trace, where fill put it. A "-" there stands for a drive without
    // a letter, and the false result keeps that drive out of the list.
    source.letter_of = [](const station::UsbPortRecord& slot, char* letter) {
      if (slot.port_trace == "-") return false;
      *letter = slot.port_trace[0];
      return true;
    };
    return source;
  }
  std::unique_ptr<CQuilletModel> Model(std::vector<std::pair<std::string, char>> drives) {
    auto model =
        std::make_unique<CQuilletModel>(Source(std::move(drives)), viewer_folder_.path() + "/");
    // A message is kept as caption, colon, text, so an empty caption gives ": Done". The list has
    // no lock, so a test that starts a read looks at it after WaitForRead().
    model->SetMessageCallback([this](const std::string& text, const std::string& caption) {
      messages_.push_back(caption + ": " + text);
    });
    return model;
  }

  int fills_ = 0;
  std::vector<std::string> messages_;
};

// The three checks cover bin/ alone, both together, and the settings file alone; neither is enough
// by itself.
TEST_F(QuilletModelTest, RunsOnlyBesideItsBinFolderAndSettings) {
  const std::string folder = viewer_folder_.path() + "/";
  EXPECT_FALSE(CQuilletModel::CanRunIn(folder)) << "bin/ is there, SETTING.SET is not";
  std::ofstream(folder + "SETTING.SET") << "[Config]\n";
  EXPECT_TRUE(CQuilletModel::CanRunIn(folder));
  fs::remove_all(folder + "bin");
  EXPECT_FALSE(CQuilletModel::CanRunIn(folder));
}

TEST_F(QuilletModelTest, ReadsItsThreeSettings) {
  auto model = Model({});
  model->LoadSettings();
  EXPECT_EQ(model->settings().encryption, "");
  EXPECT_FALSE(model->settings().show_bad_block);
  // The temporary stream is destroyed at the end of the statement, so the file is complete before
  // LoadSettings() opens it. ShowBadBlock=2 checks that a switch is on for a value other than 1
  // too.
  std::ofstream(ViewerFile("SETTING.SET"))
      << "[Config]\nEncryption=AES256\nScanSoftECC=1\nShowBadBlock=2\n";
  model->LoadSettings();
  EXPECT_EQ(model->settings().encryption, "AES256");
  EXPECT_TRUE(model->settings().scan_soft_ecc);
  EXPECT_TRUE(model->settings().show_bad_block);
}

TEST_F(QuilletModelTest, ScanListsTheDrivesThatHaveALetter) {
  auto model = Model({{"sim:/a", 'E'}, {"sim:/b", '-'}, {"sim:/c", 'G'}});
  model->Scan();
  EXPECT_EQ(model->combo_items(), (std::vector<std::string>{"E:\\", "G:\\"}));
  EXPECT_EQ(model->selected(), 0u);
  // Item numbers count the listed drives, not the table slots: three slots were filled, but the
  // one without a letter was dropped, which leaves items 0 and 1.
  EXPECT_FALSE(model->Read(2)) << "no third item";
}

TEST_F(QuilletModelTest, ReadReportsTheDriveAndDropsTheDump) {
  const std::string drive = CopyOfProducedDrive();
  auto model = Model({{"sim:" + drive, 'E'}});
  model->Scan();
  ASSERT_TRUE(model->Read(0));
  model->WaitForRead();
  // The streamed front() is evaluated only when the check fails, that is when the list has an
  // element, so it is not called on an empty list.
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  const std::string report = model->report();
  // rfind with start position 0 can match only at the very beginning, so this checks that the
  // report opens with the flash ID line.
  EXPECT_EQ(report.rfind("Flash ID\t\t\t: 5E-D7-94-32-76-56 \r\n", 0), 0u) << report;
  EXPECT_NE(
      report.find("Device total capacity\t: " + CapacityText(run().read_capacity_blocks) + " \r\n"),
      std::string::npos)
      << report;
  EXPECT_NE(report.find("\r\n**** CH 0 , CE 0 , DIE 0****\r\nSorting Version\t\t: V"),
            std::string::npos)
      << report;
  EXPECT_FALSE(fs::exists(ViewerFile(kIdbtDumpFileName))) << "the dump goes without Ctrl";
  // The first read has just removed its dump, so a file found after the second read must come from
  // that second read.
  model->KeepDump();
  ASSERT_TRUE(model->Read(0));
  model->WaitForRead();
  EXPECT_TRUE(fs::exists(ViewerFile(kIdbtDumpFileName))) << "Ctrl keeps it";
}

TEST_F(QuilletModelTest, CtrlPressedDuringAReadKeepsThatReadsDump) {
  const std::string drive = CopyOfProducedDrive();
  auto model = Model({{"sim:" + drive, 'E'}});
  model->Scan();
  // The worker's report waits until Ctrl was pressed; the flag it waits on orders nothing else
  // (relaxed), so the press and the worker's look at the keep-dump flag stay two threads'
  // unordered accesses, as they are in the window.
  std::atomic<bool> pressed{false};
  const std::thread::id test_thread = std::this_thread::get_id();
  model->SetReportCallback([&] {
    // A report made on the test thread must not wait here: the store that ends the wait comes
    // later on that same thread, so the test would hang.
    if (std::this_thread::get_id() == test_thread) return;
    while (!pressed.load(std::memory_order_relaxed)) std::this_thread::yield();
  });
  ASSERT_TRUE(model->Read(0));
  model->KeepDump();
  pressed.store(true, std::memory_order_relaxed);
  model->WaitForRead();
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_TRUE(fs::exists(ViewerFile(kIdbtDumpFileName)));
}

TEST_F(QuilletModelTest, AFailedOrStoppedReadKeepsTheDump) {
  const std::string drive = CopyOfProducedDrive();
  // Two slots of one letter: the first reads the drive (and dumps its tables), the second fails.
  const struct {
    const char* name;
    std::string second;
    bool stop_after_first;
    const char* message;
  } cases[] = {
      {"failed", "sim:" + viewer_folder_.File("nothing"), false, "ERROR: Open Disk Fail"},
      {"stopped", "sim:" + drive, true, "ERROR: Stop Reading"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    // The viewer folder is shared by both cases. Without this, a dump left by the first case would
    // satisfy the check in the second.
    station::DeleteFileIfExists(ViewerFile(kIdbtDumpFileName));
    auto model = Model({{"sim:" + drive, 'E'}, {c.second, 'E'}});
    model->Scan();
    // Both slots carry the letter E and stay separate items. Reading item 0 still goes through
    // both slots, which is how the second one gets to fail or be stopped.
    ASSERT_EQ(model->combo_items().size(), 2u);
    const std::thread::id test_thread = std::this_thread::get_id();
    // Stop is pressed when the first drive's report is in.
    model->SetReportCallback([&] {
      // Stop() is called on the worker itself, after the first drive has reported and before the
      // second is done, so the stop always falls inside the read.
      if (std::this_thread::get_id() != test_thread && c.stop_after_first) model->Stop();
    });
    ASSERT_TRUE(model->Read(0));
    model->WaitForRead();
    EXPECT_EQ(messages_, (std::vector<std::string>{c.message}));
    EXPECT_NE(model->report().find("Flash ID\t\t\t: "), std::string::npos)
        << "the first read reported";
    EXPECT_TRUE(fs::exists(ViewerFile(kIdbtDumpFileName))) << "the dump stays without Ctrl";
    // With the flag still off, the dump can only have stayed because the read did not end well.
    EXPECT_FALSE(model->keep_dump());
  }
}

TEST_F(QuilletModelTest, AFailedDieTableNamesTheDieAndLeavesNoMarker) {
  const std::string drive = CopyOfProducedDrive();
  // The system blocks stay, every table block goes: no die has its IDBT.
  for (const auto& entry : fs::directory_iterator(drive + "/nand")) {
    if (entry.path().extension() != ".blk") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // Closed before the removal below, since some platforms refuse to delete a file that is still
    // open.
    file.close();
    // Blocks are told apart by their content rather than by file name, so the test holds wherever
    // the run placed its system blocks.
    if (bytes.find("LINF") == std::string::npos && bytes.find("PINF") == std::string::npos) {
      fs::remove(entry.path());
    }
  }
  // Without its tables the drive cannot boot back to its disk.
  Refusals(drive).Expect("TEPF/0", 1);
  auto model = Model({{"sim:" + drive, 'F'}});
  model->Scan();
  ASSERT_TRUE(model->Read(0));
  model->WaitForRead();
  const std::string report = model->report();
  EXPECT_NE(report.find("\r\n**** CH 0 , CE 0 ****\r\nCheck IDBT fail\r\n"), std::string::npos)
      << report;
  EXPECT_EQ(report.find("Sorting Version"), std::string::npos);
  // The reader on its own leaves this marker after a failed die table; once a read through the
  // model is over, it has to be gone.
  EXPECT_FALSE(station::FileExists(ViewerFile(kIdbtFailMarkerName)));
}

TEST_F(QuilletModelTest, ABootCodeDriveGetsTheRomCodeLineAndItsSortingLines) {
  const std::string drive = CopyOfProducedDrive();
  std::string reason;
  ASSERT_TRUE(sim::PowerCycleDrive(drive, &reason)) << reason;
  Refusals(drive).Expect("op 0x25", 1);
  auto model = Model({{"sim:" + drive, 'E'}});
  model->Scan();
  ASSERT_TRUE(model->Read(0));
  model->WaitForRead();
  // The match runs from the start of the report to the first die heading, so it also proves that
  // no flash ID or capacity line stands between them.
  EXPECT_EQ(
      model->report().rfind("Device Type\t\t: RomCode \r\n\r\n**** CH 0 , CE 0 , DIE 0****", 0), 0u)
      << model->report();
}

TEST_F(QuilletModelTest, FailuresAreToldWithTheReadersText) {
  auto model = Model({{"sim:" + viewer_folder_.File("nothing"), 'E'}});
  model->Scan();
  ASSERT_TRUE(model->Read(0));
  model->WaitForRead();
  EXPECT_EQ(messages_, (std::vector<std::string>{"ERROR: Open Disk Fail"}));
  // The drive never opened, so there is nothing to report, and the failure reaches the operator
  // through the message alone.
  EXPECT_EQ(model->report(), "");
}

TEST_F(QuilletModelTest, ADeviceChangeDuringAReadWaitsForIt) {
  const std::string drive = CopyOfProducedDrive();
  auto model = Model({{"sim:" + drive, 'E'}});
  model->Scan();
  // The worker's first report line waits until the test has sent the device change.
  std::mutex mutex;
  std::condition_variable changed;
  bool sent = false;
  const std::thread::id test_thread = std::this_thread::get_id();
  model->SetReportCallback([&] {
    // The test thread passes straight through. If it waited here it could not go on to set the
    // flag that ends the wait.
    if (std::this_thread::get_id() == test_thread) return;
    std::unique_lock lock(mutex);
    // The predicate covers both orders: if the flag is already set when the worker arrives, it
    // does not sleep and cannot miss the notification.
    changed.wait(lock, [&] { return sent; });
  });
  ASSERT_TRUE(model->Read(0));
  ASSERT_TRUE(model->reading());
  // Taken after Scan() and Read(), so any rise from here on belongs to the device change.
  const int fills = fills_;
  model->OnDeviceChange();
  EXPECT_EQ(fills_, fills) << "no scan under a running read";
  {
    std::lock_guard lock(mutex);
    sent = true;
  }
  changed.notify_all();
  // The worker is free again, and by the time this returns the postponed scan has run too, exactly
  // once.
  model->WaitForRead();
  EXPECT_EQ(fills_, fills + 1) << "the queued scan ran after the read";
  EXPECT_FALSE(model->reading());
}

TEST_F(QuilletModelTest, SaveAsInfoWritesTheBlocksFirst2048Bytes) {
  const std::string drive = CopyOfProducedDrive();
  auto model = Model({{"sim:" + drive, 'E'}});
  model->Scan();
  const std::string path = viewer_folder_.File("info.bin");
  ASSERT_TRUE(model->SaveAsInfo(0, path));
  EXPECT_EQ(messages_, (std::vector<std::string>{": Done"}));
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), kSaveInfoLength) << "4096 bytes read, 2048 kept";
  EXPECT_EQ(std::string(bytes.data(), 4), "PINF");
  messages_.clear();
  // The target folder does not exist and is not created, so the failure lies in writing the file,
  // not in reading the drive, which has just worked.
  EXPECT_FALSE(model->SaveAsInfo(0, viewer_folder_.File("no-folder/info.bin")));
  EXPECT_EQ(messages_, (std::vector<std::string>{"ERROR: Save fail !"}));
}

}  // namespace
}  // namespace viewer
