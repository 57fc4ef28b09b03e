// The sorting firmware of the simulated controller at the command level: how a drive comes to
// list it, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nand_test_support.h"
#include "platform/byte_order.h"
#include "sim/device_choices.h"
#include "sim/firmware_image_writer.h"
#include "sim/module_image.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::Block;

constexpr uint8_t kSortIndex = 1;  // INQU 0, SORT 1

Block SortBlock(uint8_t function, std::initializer_list<std::pair<size_t, uint8_t>> params = {}) {
  return testing::VendorBlock(kSortIndex, function, "SORT", params);
}

Block Operation(uint8_t units, uint8_t operation, uint16_t start, uint16_t count,
                uint16_t record_mode = 0) {
  Block block = SortBlock(vendor::sort::kSortingOperation, {{3, units}, {6, operation}});
  platform::PutBe16(&block[4], record_mode);
  platform::PutBe16(&block[8], count);
  platform::PutBe16(&block[10], start);
  return block;
}

Block WithLength(Block block, size_t length) {
  platform::PutBe16(&block[8], static_cast<uint16_t>(length));
  return block;
}

// A drive whose controller starts in its sorting firmware: 1 channel, 2 chip enables, 1 die of
// 16 blocks of 4 pages of 2048 + 64 bytes.
class SortingFirmwareTest : public testing::DriveFolderTest {
 protected:
  void SetUp() override {
    config_.initial_state = ControllerState::kSortingFirmware;
    config_.flash = FlashGeometry{1, 2, 1, 2, 16, 4, 2048, 64};
  }
  testing::RefusalRecord& Refused() { return Refusals(drive_path_); }

  Answer Out(const Block& block, std::vector<uint8_t> data) {
    return testing::Run(*drive_, WithLength(block, data.size()), DataDirection::kOut, data);
  }
  Answer None(const Block& block) { return testing::Run(*drive_, block, DataDirection::kNone); }

  // Page 2048 in four 512-byte code words with 14 bytes of parity, 8 bytes of user data: the
  // whole raw page.
  void Prepare() {
    ASSERT_EQ(Out(SortBlock(vendor::sort::kSetParameter),
                  {0x08, 0x40, 0x02, 0x0E, 0x08, 0x00, 0x00, 0x08, 0, 0, 10, 6, 4, 4, 0, 0})
                  .scsi_status,
              0);
    ASSERT_EQ(
        Out(SortBlock(vendor::sort::kSetPattern), std::vector<uint8_t>(4096, 0x5A)).scsi_status, 0);
  }

  DriveConfig config_;
};

// The host downloads a module that offers SORT, as it does any module firmware: the download
// starts it, and the drive then lists SORT and answers it.
TEST_F(SortingFirmwareTest, StartedModuleOfferingSortIsTheSortingFirmware) {
  config_.initial_state = ControllerState::kBootCode;
  Make(config_);
  std::vector<uint8_t> image;
  std::string reason;
  // The module of a firmware image entry that serves SORT (simfw --section SORT:...).
  ASSERT_TRUE(MakeModuleImage(OfferedTagsFor({"SORT"}), 1, 1024, &image, &reason)) << reason;
  // The host's order: TEPF 0 first (the boot code stays ready for a download), then the download,
  // which starts the module.
  ASSERT_EQ(testing::Run(*drive_, testing::TepfSwitchBlock(2, vendor::tepf::kRunDownloadedModule),
                         DataDirection::kNone)
                .scsi_status,
            0);
  Block download = testing::VendorBlock(1, vendor::exec::kDownload, "EXEC");
  platform::PutBe32(&download[6], static_cast<uint32_t>(image.size()));
  ASSERT_EQ(testing::Run(*drive_, download, DataDirection::kOut, image).scsi_status, 0);
  EXPECT_EQ(testing::ListedModules(*drive_),
            (std::vector<std::string>{"INQU", "SORT", "EXEC", "TEPF"}));
  std::vector<uint8_t> version(4);
  ASSERT_EQ(testing::Run(*drive_, SortBlock(vendor::sort::kGetVersion), DataDirection::kIn, version)
                .scsi_status,
            0);
  EXPECT_EQ(version, std::vector<uint8_t>(choice::kSortFirmwareVersion.begin(),
                                          choice::kSortFirmwareVersion.end()));
}

// Every check of the sorting module, with the block byte its refusal points at.
TEST_F(SortingFirmwareTest, MalformedCommandsAreRefusedAtTheirField) {
  Make(config_);
  // Before Set Parameter and Set Pattern there is nothing to write with.
  EXPECT_EQ(testing::RefusedField(None(Operation(0x11, choice::kSortOperationWrite, 0, 1))), 6);
  Prepare();
  struct Case {
    const char* what;
    Answer answer;
    int field;
  };
  const Case cases[] = {
      {"unknown operation", None(Operation(0x11, 4, 0, 1)), 6},
      {"no unit", None(Operation(0x00, choice::kSortOperationErase, 0, 1)), 3},
      {"absent channel", None(Operation(0x12, choice::kSortOperationErase, 0, 1)), 3},
      {"absent bank", None(Operation(0x41, choice::kSortOperationErase, 0, 1)), 3},
      {"no block", None(Operation(0x11, choice::kSortOperationErase, 0, 0)), 8},
      {"past the table", None(Operation(0x11, choice::kSortOperationErase, 10, 7)), 8},
      {"record mode", None(Operation(0x11, choice::kSortOperationReadCompare, 0, 1, 48)), 4},
      {"table kind", Out(SortBlock(vendor::sort::kSetTable, {{11, 2}}), {0, 0}), 11},
      {"pattern channel", Out(SortBlock(vendor::sort::kSetPattern, {{3, 1}}), {1, 2}), 3},
      {"control sub-code", None(SortBlock(vendor::sort::kControl, {{3, 2}})), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(testing::RefusedField(c.answer), c.field) << c.what;
  std::vector<uint8_t> result(16);
  EXPECT_EQ(testing::RefusedField(testing::Run(
                *drive_, WithLength(SortBlock(vendor::sort::kGetResult, {{10, 2}}), result.size()),
                DataDirection::kIn, result)),
            10);
  std::vector<uint8_t> pattern(8);
  EXPECT_EQ(testing::RefusedField(testing::Run(*drive_,
                                               WithLength(SortBlock(vendor::sort::kSetPattern), 9),
                                               DataDirection::kOut, pattern)),
            8);
  Refused()
      .Expect("SORT/0", 8)
      .Expect("SORT/13", 1)
      .Expect("SORT/4", 2)
      .Expect("SORT/2", 1)
      .Expect("SORT/6", 1);
}

// With the flash powered off the sorting operations answer NOT READY; power on ends it.
TEST_F(SortingFirmwareTest, FlashPowerOffMakesOperationsNotReady) {
  Make(config_);
  Prepare();
  ASSERT_EQ(None(SortBlock(vendor::sort::kControl, {{3, 1}, {4, 0}})).scsi_status, 0);
  const Answer off = None(Operation(0x11, choice::kSortOperationErase, 0, 1));
  EXPECT_EQ(testing::SenseOf(off), (testing::Sense{0x02, 0x04, 0x00}));
  ASSERT_EQ(None(SortBlock(vendor::sort::kControl, {{3, 1}, {4, 1}})).scsi_status, 0);
  EXPECT_EQ(None(Operation(0x11, choice::kSortOperationErase, 0, 1)).scsi_status, 0);
}

// A sorting write over pages written since their erase breaks the flash's rules: the write is
// refused as a program refusal, and the refusal is logged.
TEST_F(SortingFirmwareTest, WriteWithoutEraseIsAProgramRefusal) {
  Make(config_);
  Prepare();
  ASSERT_EQ(None(Operation(0x11, choice::kSortOperationErase, 0, 2)).scsi_status, 0);
  ASSERT_EQ(None(Operation(0x11, choice::kSortOperationWrite, 0, 2)).scsi_status, 0);
  EXPECT_EQ(testing::SenseOf(None(Operation(0x11, choice::kSortOperationWrite, 1, 1))),
            testing::kProgramRefused);
  Refused().Expect("SORT/0", 1);
}

}  // namespace
}  // namespace sim
