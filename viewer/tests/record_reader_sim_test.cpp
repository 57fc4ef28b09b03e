// The production-record reader against a drive the device library produced.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "sim/drive_power.h"
#include "sim/drive_state.h"
#include "station/device/file_helpers.h"
#include "viewer/mp_record_reader.h"
#include "viewer_drive_support.h"

namespace viewer {
namespace {

using testing::ProducedDriveTest;

class RecordReaderSimTest : public ProducedDriveTest {
 protected:
  bool OpenAndRead(const std::string& folder) {
    if (!reader_.Open(("sim:" + folder).c_str())) return false;
    return reader_.Read(work_, &list_, "", false, &values_);
  }
  std::string State(const std::string& folder) {
    sim::DriveState state;
    std::string reason;
    EXPECT_TRUE(sim::LoadDriveState(folder, &state, &reason)) << reason;
    return std::string(sim::ControllerStateName(state.controller_state));
  }

  CMPRecordReader reader_;
  uint8_t work_[kWorkBufferSize] = {};
  SortingRecordList list_;
  ReportValues values_;
  std::vector<std::string> notices_;
};

// The read and the report of a produced drive. The PINF parse needs the device library to write
// list B type first in every slot.
TEST_F(RecordReaderSimTest, ReadsBackWhatTheRunLeftAndHandsTheDriveBack) {
  const std::string folder = CopyOfProducedDrive();
  reader_.SetNoticeCallback([this](const std::string& text) { notices_.push_back(text); });
  ASSERT_TRUE(OpenAndRead(folder)) << reader_.error_code() << " " << reader_.error_text();
  EXPECT_EQ(reader_.controller_code(), kCodeE270);
  EXPECT_FALSE(values_.rom_code);
  EXPECT_EQ(values_.firmware_version, "1.00");
  EXPECT_EQ(values_.flash_id, "5E-D7-94-32-76-56");
  EXPECT_EQ(values_.capacity, CapacityText(run().read_capacity_blocks));
  EXPECT_EQ(values_.interface_mode, "ASYNC") << "the station's PINF has no organisation entry";
  EXPECT_EQ(values_.memory_cell, "SLC");
  EXPECT_EQ(reader_.channel_count(), 1);
  EXPECT_EQ(reader_.chip_enable_count(), 1);
  ASSERT_EQ(list_.size(), 1u);
  EXPECT_EQ(list_.begin()->first, "**** CH 0 , CE 0 , DIE 0****\r\n");
  const auto& record = list_.begin()->second.bytes;
  const int good = record[12] << 8 | record[13];
  const int bad = record[14] << 8 | record[15];
  EXPECT_EQ(good + bad, static_cast<int>(ze::testing::kE2eBlocks));
  EXPECT_GE(bad, 2) << "the factory bad block and the block whose erases fail";
  EXPECT_TRUE(notices_.empty());
  // The dump: the head of the die's table, then the decoded page.
  std::ifstream dump(ViewerFile(kIdbtDumpFileName), std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(dump)), {});
  ASSERT_GE(bytes.size(), 16u + 4096u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 20), "IDBT");
  ASSERT_TRUE(reader_.RunTepf()) << reader_.error_text();
  reader_.Close();
  EXPECT_EQ(State(folder), "booted") << "the drive boots back into its own firmware";
}

TEST_F(RecordReaderSimTest, TheBadBlockListsGoToTheReportLog) {
  const std::string folder = CopyOfProducedDrive();
  reader_.SetShowBadBlock(true);
  reader_.log().SetLogPreHeader("E_Report_");
  reader_.log().SetSubPath("MPLog");
  reader_.log().EnableLLog(true);
  ASSERT_TRUE(reader_.Open(("sim:" + folder).c_str())) << reader_.error_text();
  ASSERT_TRUE(reader_.DumpIdbt(&list_)) << reader_.error_text();
  const std::string path = reader_.log().CurrentFilePath();
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(ViewerFile("MPLog")));
  EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("E_Report_", 0), 0u);
  std::ifstream in(path);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("**** CH 0 , CE 0 , DIE 0****"), std::string::npos);
  // The configuration's bad blocks, known from outside the run.
  EXPECT_NE(log.find("Bad :37 "), std::string::npos) << log;
  EXPECT_NE(log.find("Bad :90 "), std::string::npos) << log;
  EXPECT_EQ(log.find("Bad :38 "), std::string::npos);
  EXPECT_TRUE(reader_.RunTepf());
}

TEST_F(RecordReaderSimTest, ADriveInItsBootCodeReportsRomCodeAndStillDumpsItsTables) {
  const std::string folder = CopyOfProducedDrive();
  std::string reason;
  ASSERT_TRUE(sim::PowerCycleDrive(folder, &reason)) << reason;
  // The boot code has no disk to report.
  Refusals(folder).Expect("op 0x25", 1);
  ASSERT_TRUE(OpenAndRead(folder)) << reader_.error_text();
  EXPECT_TRUE(values_.rom_code);
  EXPECT_EQ(ProductionInfoReport(values_), "Device Type\t\t: RomCode \r\n");
  ASSERT_EQ(list_.size(), 1u);
  EXPECT_EQ(list_.begin()->first, "**** CH 0 , CE 0 , DIE 0****\r\n");
  EXPECT_TRUE(reader_.RunTepf());
  reader_.Close();
  EXPECT_EQ(State(folder), "booted");
}

TEST_F(RecordReaderSimTest, AStopRequestEndsTheRead) {
  const std::string folder = CopyOfProducedDrive();
  std::atomic<bool> stop{true};
  reader_.SetStopFlag(&stop);
  ASSERT_TRUE(reader_.Open(("sim:" + folder).c_str()));
  EXPECT_FALSE(reader_.DumpIdbt(&list_));
  EXPECT_EQ(reader_.error_code(), kErrorStop);
  EXPECT_EQ(reader_.error_text(), "Stop Reading");
  EXPECT_TRUE(list_.empty());
}

struct FaultCase {
  const char* name;
  std::function<void(const std::string& viewer, const std::string& drive)> fault;
  int code;
  const char* text;
};

TEST_F(RecordReaderSimTest, EveryFailureStoresItsCodeAndText) {
  namespace fs = std::filesystem;
  const FaultCase cases[] = {
      {"no execute firmware",
       [](const std::string& viewer, const std::string&) { fs::remove_all(viewer + "/bin"); },
       kErrorExecFilePath, "Can't Find Exec File Path"},
      {"an image without a NAND module",
       [](const std::string& viewer, const std::string&) {
         sim::FirmwareImageLayout layout;
         std::string reason;
         ASSERT_TRUE(sim::MakeSyntheticSection(0x40, {{"NFTL"}}, 7, 0x3000, {},
                                               &layout.sections.emplace_back(), &reason));
         ASSERT_TRUE(
             sim::WriteFirmwareImage(viewer + "/bin/bin2/ZE270/viewer270.bin", layout, &reason));
       },
       kErrorExec, "Exec Fail"},
      {"a part database without the flash",
       [](const std::string& viewer, const std::string&) {
         fs::remove(viewer + "/FlashDatabase.ini");
       },
       kErrorPinf, "Can't Find PINF"},
      {"no LINF on the flash",
       [](const std::string&, const std::string& drive) {
         // Wherever the run put its system blocks: every block file holding a LINF page goes.
         size_t removed = 0;
         for (const fs::directory_entry& entry : fs::directory_iterator(drive + "/nand")) {
           if (entry.path().extension() != ".blk") continue;
           std::ifstream file(entry.path(), std::ios::binary);
           const std::string bytes{std::istreambuf_iterator<char>(file), {}};
           if (bytes.find("LINF") == std::string::npos) continue;
           file.close();
           fs::remove(entry.path());
           ++removed;
         }
         ASSERT_GT(removed, 0u) << "the produced drive holds no LINF page";
       },
       kErrorLinf, "Can't Find LINF"},
  };
  for (const FaultCase& c : cases) {
    CMPRecordReader reader;
    const std::string drive = CopyOfProducedDrive();
    c.fault(viewer_folder_.path(), drive);
    SortingRecordList list;
    ReportValues values;
    ASSERT_TRUE(reader.Open(("sim:" + drive).c_str())) << c.name;
    EXPECT_FALSE(reader.Read(work_, &list, "", false, &values)) << c.name;
    EXPECT_EQ(reader.error_code(), c.code) << c.name;
    EXPECT_EQ(reader.error_text(), c.text) << c.name;
    testing::WriteViewerFirmware(viewer_folder_.path());
    std::ofstream(ViewerFile("FlashDatabase.ini")) << testing::kSimPartDatabase;
  }
}

TEST_F(RecordReaderSimTest, AFailedDieTableLeavesTheMarkerAndTheErrorRecord) {
  const std::string folder = CopyOfProducedDrive();
  // Only the system blocks are left: no block of the die holds its table.
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/nand")) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".blk" && name != "c0-e0-b0.blk" && name != "c0-e0-b2.blk") {
      std::filesystem::remove(entry.path());
    }
  }
  ASSERT_TRUE(reader_.Open(("sim:" + folder).c_str()));
  EXPECT_TRUE(reader_.DumpIdbt(&list_)) << "the dump goes on past a die without its table";
  EXPECT_EQ(reader_.error_code(), kErrorIdbt);
  EXPECT_EQ(reader_.error_text(), "Check IDBT fail");
  ASSERT_EQ(list_.size(), 1u);
  EXPECT_EQ(list_.begin()->first, "**** CH 0 , CE 0 ****\r\nCheck IDBT fail\r\n");
  EXPECT_TRUE(station::FileExists(ViewerFile(kIdbtFailMarkerName)));
}

TEST_F(RecordReaderSimTest, CallsOutOfOrderAndUnknownModels) {
  EXPECT_FALSE(reader_.Read(work_, &list_, "", false, &values_));
  EXPECT_EQ(reader_.error_text(), "Please Do Open Function First");
  uint8_t small[1024];
  EXPECT_FALSE(reader_.ReadInfoBlock(small, sizeof small));
  EXPECT_EQ(reader_.error_text(), "Please Check buf or size(need more than 2048) of input");
  EXPECT_FALSE(reader_.RunTepf());
  EXPECT_EQ(reader_.error_code(), kErrorNotOpen);
  EXPECT_FALSE(reader_.Open(("sim:" + viewer_folder_.File("no-drive")).c_str()));
  EXPECT_EQ(reader_.error_text(), "Open Disk Fail");
  sim::DriveConfig config;
  config.model = "ZE130";
  const std::string folder = CreateDrive(config);
  EXPECT_FALSE(reader_.Open(("sim:" + folder).c_str()));
  EXPECT_EQ(reader_.error_code(), kErrorOpenDisk) << "a model the viewer does not read";
}

}  // namespace
}  // namespace viewer

namespace viewer {
namespace {

// One produced drive of each model: the reader finds its PINF block where the device library's
// writer put it.
class RecordReaderModelsTest : public testing::ProducedDriveTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(RecordReaderModelsTest, FindsThePinfBlockTheWriterPlaced) {
  const char* model = GetParam();
  const std::string folder = CopyOfProducedDrive(model);
  CMPRecordReader reader;
  std::vector<std::string> notices;
  reader.SetNoticeCallback([&](const std::string& text) { notices.push_back(text); });
  ASSERT_TRUE(reader.Open(("sim:" + folder).c_str())) << reader.error_text();
  std::vector<uint8_t> block(4096);
  EXPECT_TRUE(reader.ReadInfoBlock(block.data(), block.size()))
      << reader.error_code() << " " << reader.error_text()
      << (notices.empty() ? "" : " / " + notices.front());
  EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "PINF");
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(reader.RunTepf());
}

TEST_P(RecordReaderModelsTest, AnInvertedLinfIsTakenByTheNewerModelsOnly) {
  const std::string model = GetParam();
  const std::string folder = CopyOfProducedDrive(GetParam());
  testing::InvertLinfPages(folder);
  CMPRecordReader reader;
  ASSERT_TRUE(reader.Open(("sim:" + folder).c_str())) << reader.error_text();
  std::vector<uint8_t> block(4096);
  const bool takes = model == "ZE260EN" || model == "ZE170" || model == "ZE270";
  EXPECT_EQ(reader.ReadInfoBlock(block.data(), block.size()), takes) << reader.error_text();
  // The downgrade model has no LINF probe: it misses the PINF block.
  if (!takes) {
    EXPECT_EQ(reader.error_text(), model == "ZE210D" ? "Can't Find PINF" : "Can't Find LINF");
  }
}

INSTANTIATE_TEST_SUITE_P(Models, RecordReaderModelsTest,
                         ::testing::Values("ZE210D", "ZE210", "ZE260", "ZE230", "ZE260EN", "ZE170",
                                           "ZE270"));

}  // namespace
}  // namespace viewer
