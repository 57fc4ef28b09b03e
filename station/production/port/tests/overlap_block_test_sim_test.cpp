// The overlap block test on simulated drives whose chips have fewer, or as many, blocks as the
// part database lists: block numbers past the real count wrap onto lower blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_firmware_drive.h"

namespace station::port {
namespace {

using testing::FlashRecord;
using testing::SmallChips;

constexpr uint32_t kPages = 16;

class OverlapBlockTest : public testing::TestFirmwareDriveTest {};

TEST_F(OverlapBlockTest, CountsTheBlocksThatReallyExist) {
  struct Case {
    uint32_t real;
    uint32_t listed;
    uint32_t found;
  };
  const Case cases[] = {{2048, 2058, 2048}, {2058, 2058, 2058}, {1030, 1030, 1030}};
  for (const Case& c : cases) {
    Prepare(SmallChips(1, 1, c.real, kPages),
            FlashRecord("Micron", "2C84643CA9", static_cast<uint16_t>(c.listed), kPages, 0));
    EXPECT_EQ(device_->RunOverlapBlockTest(), 1) << c.real;
    EXPECT_EQ(device_->GetFlashInfo()->blocks, c.found) << c.real;
    EXPECT_EQ(codes_, std::vector<uint32_t>{texts::MP_STATUS_OVERLAP_TEST});
    EXPECT_TRUE(Logged("TestRealBlock :" + std::to_string(c.found) +
                       " , DBBlocks : " + std::to_string(c.listed)))
        << LogText();
  }
}

// A count of whole 1024s has nothing above them to test, and below 1024 no block has one 1024
// lower: both pass with the count kept, without a command (no drive is behind the path).
TEST_F(OverlapBlockTest, NothingToTestSendsNoCommand) {
  struct Case {
    uint16_t listed;
    const char* line;
  };
  const Case cases[] = {{2048, "Match 1024"}, {1000, "Below 1024 blocks"}, {0, "Match 1024"}};
  for (const Case& c : cases) {
    PrepareDevice("sim:" + NewFolder() + "/none", FlashRecord("Micron", "ID", c.listed, kPages, 0),
                  1, 1);
    EXPECT_EQ(device_->RunOverlapBlockTest(), 1) << c.listed;
    EXPECT_EQ(device_->GetFlashInfo()->blocks, c.listed);
    EXPECT_TRUE(Logged(c.line)) << c.listed;
  }
}

TEST_F(OverlapBlockTest, TlcFlashAndOtherModelsPassAtOnce) {
  HLN_FLASH_INFO tlc = FlashRecord("Micron", "ID", 2058, kPages, 0);
  tlc.cellType = 2;
  PrepareDevice("sim:" + NewFolder() + "/none", tlc, 1, 1);
  EXPECT_EQ(device_->RunOverlapBlockTest(), 1);
  EXPECT_EQ(device_->GetFlashInfo()->blocks, 2058);
  EXPECT_TRUE(Logged("TLC not support OverLap Block test"));
  PrepareDevice("sim:" + NewFolder() + "/none", FlashRecord("Micron", "ID", 2058, kPages, 0), 1, 1,
                "ZE170");
  EXPECT_EQ(device_->RunOverlapBlockTest(), 1);
  EXPECT_EQ(device_->GetFlashInfo()->blocks, 2058);
}

// A failure keeps the database's count.
TEST_F(OverlapBlockTest, AFailureLeavesTheFlashRecordAlone) {
  const testing::FailingStep cases[] = {
      {"MPSV", 17, 0, "Erase Fail 1"}, {"MPSV", 19, 1, "Read Fail 1"},
      {"MPSV", 18, 0, "Write Fail 1"}, {"MPSV", 19, 3, "Read Fail 2"},
      {"MPSV", 17, 3, "Erase Fail 2"}, {"EXEC", 0, 0, "Execute MPSV Fail"},
  };
  for (const testing::FailingStep& c : cases) {
    sim::DriveConfig config = SmallChips(1, 1, 2048, kPages);
    config.faults.push_back(testing::FailsOnce(c.tag, c.function, c.skip));
    Prepare(config, FlashRecord("Micron", "ID", 2058, kPages, 0));
    EXPECT_EQ(device_->RunOverlapBlockTest(), 0) << c.line;
    EXPECT_EQ(device_->GetFlashInfo()->blocks, 2058) << c.line;
    EXPECT_TRUE(Logged(std::string(c.line) + "\n")) << c.line << "\n" << LogText();
  }
  Prepare(SmallChips(1, 1, 2048, kPages), FlashRecord("Micron", "ID", 2058, kPages, 0));
  device_->RequestStop();
  EXPECT_EQ(device_->RunOverlapBlockTest(), 0);
  EXPECT_EQ(device_->GetFlashInfo()->blocks, 2058);
}

}  // namespace
}  // namespace station::port
