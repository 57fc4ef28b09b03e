// The firmware-side tests leave the factory bad blocks of the ranges they erase as they found
// them: the device library's run that follows them on the same drive still lists them bad.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/storage_io.h"
#include "sim/firmware_image_writer.h"
#include "sorting_api.h"
#include "test_firmware_drive.h"
#include "ze_api.h"
#include "ze_mp_records.h"

namespace station::port {
namespace {

// Pages of 8 KiB in blocks of 128 (group page type 5), 1,030 blocks: the overlap test tries the
// six above 1024, the group page test starts its walk at block 400, which is bad, and ends it on
// the next.
constexpr uint32_t kBlocks = 1030;
constexpr uint32_t kPages = 128;
constexpr uint32_t kPageSize = 8192;
constexpr uint32_t kSpareSize = 1024;
constexpr uint32_t kWalkedBadBlock = 400;
constexpr uint32_t kOverlapBadBlock = 1026;

// The bad blocks each sorting unit's defect table lists, by channel.
struct IdbtListener {
  std::vector<std::vector<uint32_t>> bad_blocks;

  static int Listen(int code, const void* payload, int, void* context) {
    auto* self = static_cast<IdbtListener*>(context);
    if (code != SORTING_STATUS_IDBT_RESULT || payload == nullptr) return 1;
    const auto* record = static_cast<const SortingStatusRecord*>(payload);
    const auto* result = static_cast<const SortingIDBTResult*>(record->pointer);
    std::vector<uint32_t> bad;
    for (uint32_t block = 0; result->blockList != nullptr && block < result->totalBlocks; ++block) {
      if ((result->blockList[block / 8] >> (block % 8) & 1) != 0) bad.push_back(block);
    }
    self->bad_blocks.push_back(bad);
    return 1;
  }
};

class FactoryMarksTest : public testing::TestFirmwareDriveTest {
 protected:
  void CloseDrives() override {
    if (library_ != nullptr) ZE_CloseDevice(library_);
    library_ = nullptr;
    if (drive_ != nullptr) platform::CloseDrive(drive_);
    drive_ = nullptr;
    TestFirmwareDriveTest::CloseDrives();
  }

  std::string WriteFirmwareImage() {
    const std::string path = NewFolder() + "/firmware.bin";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    sim::FirmwareImageLayout layout;
    std::string reason;
    EXPECT_TRUE(sim::MakeSyntheticSection(0x41, {{"SORT", "NAND"}, {"NAND", "NFTL"}}, 3, 6000, {},
                                          &layout.sections.emplace_back(), &reason))
        << reason;
    EXPECT_TRUE(sim::WriteFirmwareImage(path, layout, &reason)) << reason;
    return path;
  }

  // The device library's scan of the factory marks alone (no sorting passes, no production
  // steps), reading page 0's first spare byte.
  int Sort(const std::string& folder, IdbtListener* listener) {
    drive_ = platform::OpenDrive(("sim:" + folder).c_str());
    EXPECT_NE(drive_, nullptr);
    library_ = ZE_OpenDowngradeDevice(drive_);
    EXPECT_NE(library_, nullptr);
    if (library_ == nullptr) return 0;
    EXPECT_EQ(ZE_SetFirmwareFilePath(library_, WriteFirmwareImage().c_str()), 1);
    ZE_RegisterDeviceMessageHandler(library_, &IdbtListener::Listen, listener);
    ZeMpParameters p{};
    ZeSortingOptions options{};
    ZeDeviceInfo info{};
    p.length = ZE_MP_PARAMETERS_LENGTH;
    p.version = ZE_MP_PARAMETERS_VERSION;
    std::memcpy(p.flash_id, "5ED79432765608", 14);
    p.flash_vendor = ZE_FLASH_VENDOR_HYNIX;
    p.channels = 1;
    p.banks = 1;
    p.dies = 1;
    p.planes = 2;
    p.ecc_base = 1;
    p.blocks_per_die = kBlocks;
    p.pages_per_block = kPages;
    p.page_size = kPageSize;
    p.spare_size = kSpareSize;
    p.sorting_switch = 1;
    p.sorting_options = &options;
    p.sorting_values[0] = testing::kScanFirstPageSpare;
    options.length = sizeof(ZeSortingOptions);
    options.kind = 16;
    options.level = ZE_SORTING_LEVEL_SCAN_INITIAL_DEFECT;
    options.mode = SORTING_MODE_BLOCK;
    options.pattern = 3;
    options.ecc = 17;
    options.plane_option = 1;
    info.length = ZE_DEVICE_INFO_LENGTH;
    const int result = ZE_Preformat(library_, &p, &info);
    EXPECT_EQ(result, 1) << std::hex << ZE_GetLastError(library_);
    ZE_CloseDevice(library_);
    library_ = nullptr;
    platform::CloseDrive(drive_);
    drive_ = nullptr;
    return result;
  }

  HANDLE drive_ = nullptr;
  ZE_HANDLE library_ = nullptr;
};

// The scan lists more than the factory bad blocks (the blocks its tables take): a drive that met
// no test gives the list the tested drive must give. Two scans of 1,030 blocks take about a second
// under the sanitizers; the overlap test needs a chip of more than 1024 blocks.
TEST_F(FactoryMarksTest, TheSortingRunAfterBothTestsStillFindsThem) {
  sim::DriveConfig config = testing::SmallChips(1, 1, kBlocks, kPages);
  config.flash.planes = 2;
  config.flash.page_size = kPageSize;
  config.flash.spare_size = kSpareSize;
  config.nand.group_page_type = 5;
  config.nand.factory_bad_blocks = {{0, 0, kWalkedBadBlock}, {0, 0, kOverlapBadBlock}};
  IdbtListener untested;
  ASSERT_EQ(Sort(CreateDrive(config), &untested), 1);
  ASSERT_EQ(untested.bad_blocks.size(), 1u);
  for (uint32_t block : {kWalkedBadBlock, kOverlapBadBlock}) {
    EXPECT_NE(std::find(untested.bad_blocks[0].begin(), untested.bad_blocks[0].end(), block),
              untested.bad_blocks[0].end())
        << block;
  }

  HLN_FLASH_INFO flash = testing::FlashRecord("Micron", "2C84643CA9", kBlocks, kPages, 5);
  flash.pageSize = kPageSize;
  flash.spareSize = kSpareSize;
  Prepare(config, flash);
  ASSERT_EQ(device_->RunOverlapBlockTest(), 1) << LogText();
  EXPECT_EQ(device_->GetFlashInfo()->blocks, kBlocks);
  ZeMpParameters params{};
  ASSERT_EQ(device_->RunGroupPageTest(params), 1) << LogText();
  EXPECT_TRUE(Logged("Block test :401, PLM Number Result :5")) << LogText();

  IdbtListener tested;
  ASSERT_EQ(Sort(folder_, &tested), 1);
  EXPECT_EQ(tested.bad_blocks, untested.bad_blocks);
}

}  // namespace
}  // namespace station::port
