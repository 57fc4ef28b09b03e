#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error_codes.h"
#include "sim/drive_config.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::Block;
using testing::TempFolder;
using testing::VendorBlock;

// Fixed-format sense, ILLEGAL REQUEST, with the given ASC; for 0x24 the field pointer names the
// refused block byte.
std::vector<uint8_t> InvalidOperationCode() {
  return {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00, 0, 0x00, 0x00, 0x00};
}
std::vector<uint8_t> InvalidField(uint8_t field) {
  return {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00, 0, 0xC0, 0x00, field};
}

struct RefusalCase {
  const char* name;
  std::vector<uint8_t> block;
  DataDirection direction;
  std::vector<uint8_t> sense;
  const char* refused;  // how the refusal log names the command
  const char* why;      // what the refusal log says of it
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<uint8_t> ToVector(const Block& block) {
  return {block.begin(), block.end()};
}

// A drive in its boot code (INQU 0, EXEC 1, TEPF 2) with LEDC appended at index 3, and no
// firmware on the flash.
class SimDispatchTest : public testing::DriveFolderTest,
                        public ::testing::WithParamInterface<RefusalCase> {
 protected:
  void SetUp() override {
    DriveConfig config;
    config.extra_modules = {"LEDC"};
    ASSERT_NE(Make(config), nullptr);
  }
};

TEST_P(SimDispatchTest, RefusedWithCheckConditionAndNoData) {
  const RefusalCase& c = GetParam();
  // Each case is a block a real controller refuses too; why stands beside the case.
  Refusals(drive_path_).Expect(c.refused, 1);
  std::vector<uint8_t> data(64, 0xEE);
  Answer answer = drive_->Execute(c.block, c.direction, data);
  EXPECT_EQ(answer.kind, AnswerKind::kDone);
  EXPECT_EQ(answer.scsi_status, 0x02);
  EXPECT_EQ(answer.sense, c.sense);
  EXPECT_EQ(data, std::vector<uint8_t>(64, 0xEE));
  // The refusal log says why, as the controller decided it.
  EXPECT_THAT(testing::ReadFile(drive_path_ + "/refusals.log"),
              ::testing::HasSubstr(std::string(c.refused) + "\t" + c.why));
  // The refusal changed nothing: the boot code still lists its modules.
  EXPECT_EQ(testing::ListedModules(*drive_),
            (std::vector<std::string>{"INQU", "EXEC", "TEPF", "LEDC"}));
}

std::vector<uint8_t> WithOperationCode(uint8_t code) {
  std::vector<uint8_t> block = ToVector(testing::InquiryBlock());
  block[0] = code;
  return block;
}

INSTANTIATE_TEST_SUITE_P(
    SimRefusals, SimDispatchTest,
    ::testing::Values(
        // The controller answers vendor blocks (0xFC) only.
        RefusalCase{"OperationCodeNotFC", WithOperationCode(0xFD), DataDirection::kIn,
                    InvalidOperationCode(), "op 0xFD",
                    "a standard command in the boot state: only the booted firmware"},
        // Its boot code has no standard SCSI set, not even INQUIRY.
        RefusalCase{"StandardInquiry",
                    {0x12, 0, 0, 0, 36, 0},
                    DataDirection::kIn,
                    InvalidOperationCode(),
                    "op 0x12",
                    "a standard command in the boot state"},
        // A vendor block without its tag bytes cannot be routed to a module.
        RefusalCase{"VendorBlockOfTwelveBytes",
                    {0xFC, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0},
                    DataDirection::kIn,
                    InvalidField(12),
                    "op 0xFC",
                    "a vendor block of 12 bytes, not 16"},
        // The boot code has no NAND module.
        RefusalCase{"UnknownTag", ToVector(VendorBlock(1, 0, "NAND")), DataDirection::kIn,
                    InvalidField(12), "NAND/0",
                    "module NAND is not in the boot state's module list"},
        // NFTL belongs to the flash firmware, not to the boot code.
        RefusalCase{"TagOfAnotherState", ToVector(testing::NftlVersionBlock(1)), DataDirection::kIn,
                    InvalidField(12), "NFTL/254",
                    "module NFTL is not in the boot state's module list"},
        // The module list puts TEPF at index 2; the index must match the tag.
        RefusalCase{"TagAtWrongIndex", ToVector(testing::TepfSwitchBlock(1, 1)), DataDirection::kIn,
                    InvalidField(1), "TEPF/0",
                    "module TEPF is not at index 1 of the boot state's list"},
        // INQU sits at index 0 only.
        RefusalCase{"InquiryAtWrongIndex", ToVector(VendorBlock(2, 0, "INQU", {{8, 2}})),
                    DataDirection::kIn, InvalidField(1), "INQU/0", "module INQU is not at index 2"},
        // The boot code's INQU answers function 0 alone.
        RefusalCase{"InquiryFunctionNotAnswered", ToVector(VendorBlock(0, 1, "INQU", {{3, 1}})),
                    DataDirection::kIn, InvalidField(2), "INQU/1",
                    "module INQU does not answer function 1 in the boot state"},
        // A download whose stated length differs from the transfer would be cut or overrun.
        RefusalCase{"ExecDownloadLengthOtherThanTheTransfer",
                    ToVector(VendorBlock(1, 0, "EXEC", {{6, 0}, {7, 0}, {8, 0x40}, {9, 0}})),
                    DataDirection::kOut, InvalidField(6), "EXEC/0",
                    "invalid field in the command block, byte 6 (sense 05/24/00)"},
        // A listed module the simulator does not model answers no function.
        RefusalCase{"ExtraTagAnswersNoFunction", ToVector(VendorBlock(3, 0, "LEDC")),
                    DataDirection::kIn, InvalidField(2), "LEDC/0",
                    "module LEDC does not answer function 0 in the boot state"},
        // The flash holds no firmware to start.
        RefusalCase{"TepfStartFlashFirmwareWithNoneStored",
                    ToVector(testing::TepfSwitchBlock(2, 1)), DataDirection::kOut, InvalidField(11),
                    "TEPF/0", "boot from the system block: no LINF page"},
        // Switch values other than 0 and 1 mean nothing to the boot code.
        RefusalCase{"TepfUnknownSwitchValue", ToVector(testing::TepfSwitchBlock(2, 2)),
                    DataDirection::kIn, InvalidField(11), "TEPF/0",
                    "invalid field in the command block, byte 11"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(SimDispatchDirectionTest, DataOutToTheInquiryFailsOnTheWay) {
  TempFolder folder;
  ASSERT_TRUE(sim::CreateDrive(folder.path(), DriveConfig{}, nullptr));
  testing::RefusalRule refusals;
  refusals.Watch(folder.path(), testing::WatchFrom::kFirstCommand);
  std::shared_ptr<Drive> drive = Drive::Open(folder.path(), nullptr);
  ASSERT_NE(drive, nullptr);
  std::vector<uint8_t> data(512, 0xEE);
  Answer answer = testing::Run(*drive, testing::InquiryBlock(), DataDirection::kOut, data);
  EXPECT_EQ(answer.kind, AnswerKind::kOsError);
  EXPECT_EQ(answer.os_error, platform::error::kIoDevice);
  EXPECT_EQ(data, std::vector<uint8_t>(512, 0xEE));
  refusals.Check();
}

}  // namespace
}  // namespace sim
