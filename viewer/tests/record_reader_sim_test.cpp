// The production-record reader against a drive the device library produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "formats/idbt_page.h"
#include "formats/idbt_table_reader.h"
#include "formats/soft_ecc_pages.h"
#include "nand_array.h"
#include "sim/drive_config.h"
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
  // False means that either step failed; the cause is then in reader_. The results land in the
  // fixture's list_ and values_.
  bool OpenAndRead(const std::string& folder) {
    if (!reader_.Open(("sim:" + folder).c_str())) return false;
    return reader_.Read(work_, &list_, "", false, &values_);
  }
  // Gives the controller state as saved in the drive's folder. Both callers close the reader
  // first, so they see the state it finally left behind.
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
  // Set before the read, so the empty list checked below means that nothing was told to the
  // operator while it ran.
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
  // Each count is two bytes with the high one first: 0x03 and 0xE8 would give 3 * 256 + 232 =
  // 1000. The sum is checked against the number of blocks, so no block may be missing from both
  // counts or stand in both.
  const int good = record[12] << 8 | record[13];
  const int bad = record[14] << 8 | record[15];
  EXPECT_EQ(good + bad, static_cast<int>(ze::testing::kE2eBlocks));
  EXPECT_GE(bad, 2) << "the factory bad block and the block whose erases fail";
  EXPECT_TRUE(notices_.empty());
  // The dump: the head of the die's table, then the decoded page.
  std::ifstream dump(ViewerFile(kIdbtDumpFileName), std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(dump)), {});
  // A 16-byte head and a 4096-byte page are the least one table takes; the checks below index into
  // both parts, so a shorter dump must end the test here.
  ASSERT_GE(bytes.size(), 16u + 4096u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 20), "IDBT");
  // RunTepf() needs an open drive, so it comes before Close().
  ASSERT_TRUE(reader_.RunTepf()) << reader_.error_text();
  reader_.Close();
  EXPECT_EQ(State(folder), "booted") << "the drive boots back into its own firmware";
}

TEST_F(RecordReaderSimTest, TheBadBlockListsGoToTheReportLog) {
  const std::string folder = CopyOfProducedDrive();
  // Turned on before the dump, since the lists are written to the log while the tables are being
  // read.
  reader_.SetShowBadBlock(true);
  reader_.log().SetLogPreHeader("E_Report_");
  reader_.log().SetSubPath("MPLog");
  reader_.log().EnableLLog(true);
  ASSERT_TRUE(reader_.Open(("sim:" + folder).c_str())) << reader_.error_text();
  ASSERT_TRUE(reader_.DumpIdbt(&list_)) << reader_.error_text();
  const std::string path = reader_.log().CurrentFilePath();
  // The log's file name is left to the log, apart from its folder and its beginning, which must
  // follow the sub path and the header set above.
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(ViewerFile("MPLog")));
  EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("E_Report_", 0), 0u);
  std::ifstream in(path);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("**** CH 0 , CE 0 , DIE 0****"), std::string::npos);
  // The configuration's bad blocks, known from outside the run.
  EXPECT_NE(log.find("Bad :37 "), std::string::npos) << log;
  // The space after the number ends it: without it, "Bad :90" would also match a line for block
  // 900.
  EXPECT_NE(log.find("Bad :90 "), std::string::npos) << log;
  // A neighbour of a bad block must not be listed, which catches a list that is off by one or
  // simply names every block.
  EXPECT_EQ(log.find("Bad :38 "), std::string::npos);
  EXPECT_TRUE(reader_.RunTepf());
}

// What the dump file holds: per found table its 16-byte head and the decoded page (then the
// pages the table lists, as many as the head's count says, each of `page_bytes`).
struct DumpedTable {
  uint16_t block;
  std::vector<uint8_t> page;
};
// Splits the dump file into its tables. A file that is absent or empty gives an empty list, and a
// tail too short for a head and a page is left out. page_bytes must be the length the reader used
// for the listed pages, or every table after the first is looked for in the wrong place.
std::vector<DumpedTable> DumpedTables(const std::string& path, size_t page_bytes) {
  std::ifstream dump(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(dump)), {});
  std::vector<DumpedTable> tables;
  for (size_t at = 0; at + 16 + 4096 <= bytes.size();) {
    const uint8_t* head = bytes.data() + at;
    // The block number lies in head bytes 3 and 4, high byte first: 0x01 and 0x2C give 300.
    tables.push_back({static_cast<uint16_t>(head[3] << 8 | head[4]),
                      std::vector<uint8_t>(head + 16, head + 16 + 4096)});
    // Steps over the listed pages, which are not kept. With a count of 2 and pages of 8704 bytes
    // the next head lies 16 + 4096 + 17408 = 21520 bytes further on.
    at += 16 + 4096 + head[5] * page_bytes;
  }
  return tables;
}

// The dump reads soft-ECC code words only: plain and inverted, each table found is dumped and
// the last one gives the die's record. A page that reads "IDBT" as it lies is the 1P block the
// device library's search reads, not a table of the dump.
TEST_F(RecordReaderSimTest, TheDumpTakesEachDecodedFormAndPassesOverAPlainPage) {
  const std::string folder = CopyOfProducedDrive();
  sim::DriveConfig config;
  std::string reason;
  ASSERT_TRUE(sim::LoadDriveConfig(folder, &config, &reason)) << reason;
  const sim::FlashGeometry& flash = config.flash;
  const uint32_t raw_page = flash.page_size + flash.spare_size;
  // The code length rounded up to whole 512-byte units: 4500 would become 5011 / 512 = 9 units,
  // 4608 bytes. The same length is used later to split the dump.
  const size_t read_length = (ze::TablePageCodeLength() + 511) / 512 * 512;
  // The table the sorting run left, from its soft-ECC block.
  std::array<uint8_t, 4096> table{};
  uint32_t table_block = 0;
  {
    auto array = sim::NandArray::Open(folder, flash, config.nand, &reason);
    ASSERT_NE(array, nullptr) << reason;
    std::vector<uint8_t> raw(read_length);
    std::vector<uint32_t> failed;
    // Runs from the last block down to block 1 and stops at the first table, so the highest one is
    // taken. Block 0 is left out, which lets the value 0 mean that none was found.
    for (uint32_t b = flash.blocks; b-- > 1 && table_block == 0;) {
      // A block whose page cannot be read is passed over, as the search has to get past bad
      // blocks.
      if (array->Read({{0, 0, b}, 0}, 0, true, raw, &failed) != sim::NandOutcome::kDone) continue;
      if (auto page = ze::DecodeSoftEccTablePage(raw, formats::kIdbtReportSeed, false)) {
        table = *page;
        table_block = b;
      }
    }
  }
  ASSERT_NE(table_block, 0u) << "the produced drive holds a soft-ECC table";
  // Two tables told apart by their sorting level byte (28), in code words of both forms.
  auto variant = [&](uint8_t level) {
    // Works on a copy, so the table taken from the drive stays as it was for the comparison in the
    // first case.
    std::vector<uint8_t> page(table.begin(), table.end());
    page[28] = level;
    return page;
  };
  auto code_word = [&](const std::vector<uint8_t>& page, bool inverted) {
    ze::SoftEccPageRequest request;
    request.page_size = static_cast<uint16_t>(flash.page_size);
    request.spare_size = static_cast<uint16_t>(flash.spare_size);
    request.seed = formats::kIdbtReportSeed;
    request.data = page.data();
    request.data_length = static_cast<uint32_t>(page.size());
    std::vector<uint8_t> raw;
    std::string why;
    EXPECT_TRUE(ze::BuildSoftEccPage(request, &raw, &why)) << why;
    // Filled up to a whole raw page, since that is the unit programmed below. It comes before the
    // inversion, so in an inverted page the filling turns from 0xFF to 0x00 along with the code
    // word.
    raw.resize(raw_page, 0xFF);
    if (inverted) {
      for (uint8_t& byte : raw) byte = static_cast<uint8_t>(~byte);
    }
    return raw;
  };
  // The table's bytes with no code word around them, so the page begins with "IDBT" just as it
  // lies on the flash.
  std::vector<uint8_t> as_written = variant(0x5A);
  as_written.resize(raw_page, 0xFF);
  const struct {
    const char* name;
    std::vector<std::vector<uint8_t>> pages;  // pages 0, 1, ... of a block above the table's
    std::vector<uint8_t> dumped_levels;       // empty: the run's own table is found
  } cases[] = {
      {"a plain page above", {as_written}, {}},
      {"both forms above",
       {code_word(variant(0x61), false), code_word(variant(0x62), true)},
       {0x61, 0x62}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string drive = CopyOfProducedDrive();
    uint32_t planted = 0;
    {
      // The inner scope destroys the array before the reader opens the same drive.
      auto array = sim::NandArray::Open(drive, flash, config.nand, &reason);
      ASSERT_NE(array, nullptr) << reason;
      // Looks from the top for a block that erases, staying above the run's table: with 100 blocks
      // and the table in block 95 it tries 99 down to 96. A block that fails to erase is skipped,
      // and 0 again means none.
      for (uint32_t b = flash.blocks; b-- > table_block + 1 && planted == 0;) {
        if (array->Erase({0, 0, b}) == sim::NandOutcome::kDone) planted = b;
      }
      ASSERT_NE(planted, 0u);
      // The pages are programmed in rising order into the block just erased, which is also the
      // order in which the levels are expected in the dump.
      for (uint32_t p = 0; p < c.pages.size(); ++p) {
        ASSERT_EQ(array->Program({{0, 0, planted}, p}, 0, c.pages[p]), sim::NandOutcome::kDone);
      }
    }
    CMPRecordReader reader;
    reader.SetFolder(viewer_folder_.path() + "/");
    SortingRecordList list;
    ASSERT_TRUE(reader.Open(("sim:" + drive).c_str())) << reader.error_text();
    ASSERT_TRUE(reader.DumpIdbt(&list)) << reader.error_text();
    const std::vector<DumpedTable> dumped =
        DumpedTables(ViewerFile(kIdbtDumpFileName), read_length);
    ASSERT_EQ(list.size(), 1u);
    const auto& record = list.begin()->second.bytes;
    // The plain page was passed over, so the search went on down to the run's own block; the block
    // number tells the two apart.
    if (c.dumped_levels.empty()) {
      ASSERT_EQ(dumped.size(), 1u);
      EXPECT_EQ(dumped[0].block, table_block);
      EXPECT_TRUE(std::equal(table.begin(), table.end(), dumped[0].page.begin()));
      EXPECT_EQ(record[28], table[28]);
      continue;
    }
    // The count also shows that the search ended with the planted block: the run's own table
    // further down is not in the dump.
    ASSERT_EQ(dumped.size(), c.dumped_levels.size());
    for (size_t i = 0; i < dumped.size(); ++i) {
      EXPECT_EQ(dumped[i].block, planted);
      EXPECT_EQ(dumped[i].page[28], c.dumped_levels[i]);
    }
    // Pages 0 and 1 carry 0x61 and 0x62, and the die's record must show 0x62.
    EXPECT_EQ(record[28], c.dumped_levels.back()) << "the last table found gives the record";
  }
}

TEST_F(RecordReaderSimTest, ADriveInItsBootCodeReportsRomCodeAndStillDumpsItsTables) {
  const std::string folder = CopyOfProducedDrive();
  std::string reason;
  // The power cycle leaves the drive in its boot code, which is the starting point of this test.
  ASSERT_TRUE(sim::PowerCycleDrive(folder, &reason)) << reason;
  // The boot code has no disk to report.
  Refusals(folder).Expect("op 0x25", 1);
  ASSERT_TRUE(OpenAndRead(folder)) << reader_.error_text();
  EXPECT_TRUE(values_.rom_code);
  // The whole text is compared, so neither a flash ID nor a capacity line may follow for such a
  // drive.
  EXPECT_EQ(ProductionInfoReport(values_), "Device Type\t\t: RomCode \r\n");
  ASSERT_EQ(list_.size(), 1u);
  EXPECT_EQ(list_.begin()->first, "**** CH 0 , CE 0 , DIE 0****\r\n");
  // The hand-back has to work from the boot code as well: the drive was not in its own firmware
  // when the read began, and is afterwards.
  EXPECT_TRUE(reader_.RunTepf());
  reader_.Close();
  EXPECT_EQ(State(folder), "booted");
}

TEST_F(RecordReaderSimTest, AStopRequestEndsTheRead) {
  const std::string folder = CopyOfProducedDrive();
  // Raised before anything starts. Open() still succeeds, so the request takes effect in the dump,
  // which ends before any die is added to the list.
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
  // Applied after the drive is copied and before it is opened. It gets both folders, as some
  // failures lie in the viewer's files and others on the flash.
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
         // An ASSERT inside this lambda returns from the lambda alone: the failure is recorded,
         // and the loop over the cases goes on.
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
    // A new reader for each case, so that no error code or text is carried over from the case
    // before.
    CMPRecordReader reader;
    const std::string drive = CopyOfProducedDrive();
    c.fault(viewer_folder_.path(), drive);
    SortingRecordList list;
    ReportValues values;
    // Opening works in all four cases, even without the firmware folder; the failure shows in the
    // read.
    ASSERT_TRUE(reader.Open(("sim:" + drive).c_str())) << c.name;
    EXPECT_FALSE(reader.Read(work_, &list, "", false, &values)) << c.name;
    EXPECT_EQ(reader.error_code(), c.code) << c.name;
    EXPECT_EQ(reader.error_text(), c.text) << c.name;
    // Puts back the firmware and the part database that a case may have removed or replaced, as
    // the next case uses the same viewer folder.
    testing::WriteViewerFirmware(viewer_folder_.path());
    std::ofstream(ViewerFile("FlashDatabase.ini")) << testing::kSimPartDatabase;
  }
}

TEST_F(RecordReaderSimTest, AFailedDieTableLeavesTheMarkerAndTheErrorRecord) {
  const std::string folder = CopyOfProducedDrive();
  // Only the system blocks are left: no block of the die holds its table.
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/nand")) {
    const std::string name = entry.path().filename().string();
    // The two files kept are named outright: blocks 0 and 2 of the first chip, where the system
    // blocks of this drive lie.
    if (entry.path().extension() == ".blk" && name != "c0-e0-b0.blk" && name != "c0-e0-b2.blk") {
      std::filesystem::remove(entry.path());
    }
  }
  ASSERT_TRUE(reader_.Open(("sim:" + folder).c_str()));
  EXPECT_TRUE(reader_.DumpIdbt(&list_)) << "the dump goes on past a die without its table";
  // The dump returned true, so its result alone does not tell of the failed die; the code and the
  // text do.
  EXPECT_EQ(reader_.error_code(), kErrorIdbt);
  EXPECT_EQ(reader_.error_text(), "Check IDBT fail");
  ASSERT_EQ(list_.size(), 1u);
  // A failed die still gets an entry. Its heading names no die and carries the failure text
  // itself.
  EXPECT_EQ(list_.begin()->first, "**** CH 0 , CE 0 ****\r\nCheck IDBT fail\r\n");
  EXPECT_TRUE(station::FileExists(ViewerFile(kIdbtFailMarkerName)));
}

TEST_F(RecordReaderSimTest, CallsOutOfOrderAndUnknownModels) {
  // Nothing has been opened yet, so the read is refused before it touches the buffer or the list.
  EXPECT_FALSE(reader_.Read(work_, &list_, "", false, &values_));
  EXPECT_EQ(reader_.error_text(), "Please Do Open Function First");
  // Smaller than the 2048 bytes the message asks for. The reader is not open either, and the
  // buffer is what it complains about, so the size is checked first.
  uint8_t small[1024];
  EXPECT_FALSE(reader_.ReadInfoBlock(small, sizeof small));
  EXPECT_EQ(reader_.error_text(), "Please Check buf or size(need more than 2048) of input");
  EXPECT_FALSE(reader_.RunTepf());
  EXPECT_EQ(reader_.error_code(), kErrorNotOpen);
  EXPECT_FALSE(reader_.Open(("sim:" + viewer_folder_.File("no-drive")).c_str()));
  EXPECT_EQ(reader_.error_text(), "Open Disk Fail");
  sim::DriveConfig config;
  config.model = "ZE130";
  // The folder holds a real drive this time, yet an unknown model gives the same error code as a
  // drive that is not there.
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

// Runs once for each model listed at the end. The comparison of the first four bytes shows that
// the right block was read, not just that the call reported success.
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
  // The older models tell the operator about failures in their search, so an empty list means the
  // block was found without one.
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
  // These three also accept a LINF page whose bytes are inverted. For the other four the read must
  // fail, and ZE210D does so with a different text.
  const bool takes = model == "ZE260EN" || model == "ZE170" || model == "ZE270";
  EXPECT_EQ(reader.ReadInfoBlock(block.data(), block.size()), takes) << reader.error_text();
  // The downgrade model has no LINF probe: it misses the PINF block.
  if (!takes) {
    EXPECT_EQ(reader.error_text(), model == "ZE210D" ? "Can't Find PINF" : "Can't Find LINF");
  }
}

// A model added here is expected to refuse an inverted LINF unless it is also named in the test
// above.
INSTANTIATE_TEST_SUITE_P(Models, RecordReaderModelsTest,
                         ::testing::Values("ZE210D", "ZE210", "ZE260", "ZE230", "ZE260EN", "ZE170",
                                           "ZE270"));

}  // namespace
}  // namespace viewer
