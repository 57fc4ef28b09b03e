// What the execute firmware answers the record viewer: its read-ID form, its block-state read and
// its configuration records.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "nand_test_support.h"
#include "sim/device_choices.h"

namespace sim {
namespace {

using platform::DataDirection;

class ViewerFormsTest : public testing::NandDriveTest {
 protected:
  std::vector<uint8_t> ReadIn(const testing::Block& block, size_t length) {
    std::vector<uint8_t> data(length, 0xEE);
    EXPECT_EQ(testing::Run(*drive_, block, DataDirection::kIn, data).scsi_status, 0);
    return data;
  }
  Answer Send(uint8_t sub_code, std::vector<uint8_t> record) {
    testing::Block block = testing::VendorBlock(testing::kNandIndex, 2, "NAND", {{3, sub_code}});
    platform::PutBe16(&block[8], static_cast<uint16_t>(record.size()));
    return testing::Run(*drive_, block, DataDirection::kOut, record);
  }
};

TEST_F(ViewerFormsTest, ReadIdOption5Has16ByteRecordsAndChipMarksOf3) {
  Open();
  const std::vector<uint8_t> reply =
      ReadIn(testing::VendorBlock(testing::kNandIndex, 1, "NAND", {{11, 5}}), 512);
  // Two channels, four slots, two chip enables of the small drive.
  EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 7),
            (std::vector<uint8_t>{2, 4, 16, 3, 3, 0, 0}));
  // Channel 0 of chip enable 0 at 7, channel 1 at 23: the whole 16-byte ID.
  EXPECT_TRUE(
      std::equal(choice::kNandChipId.begin(), choice::kNandChipId.end(), reply.begin() + 7));
  EXPECT_TRUE(
      std::equal(choice::kNandChipId.begin(), choice::kNandChipId.end(), reply.begin() + 23));
  // Any other length keeps the map query's own marks.
  const std::vector<uint8_t> map =
      ReadIn(testing::VendorBlock(testing::kNandIndex, 1, "NAND", {{11, 16}}), 512);
  EXPECT_EQ(map[3], 1);
}

// Each model's viewer firmware lays the ID records in its own order: the E210 and E230 ones with
// room for two channels whatever the drive has, the others one chip after another.
struct RecordOrderCase {
  const char* model;
  uint32_t channels;
  uint32_t chip_enables;
  std::vector<size_t> records_with_an_id;  // of the first four
};

class ViewerRecordOrderTest : public ViewerFormsTest,
                              public ::testing::WithParamInterface<RecordOrderCase> {};

TEST_P(ViewerRecordOrderTest, ReadIdRecordsLieInTheModelsOrder) {
  const RecordOrderCase& c = GetParam();
  config_.model = c.model;
  config_.flash.channels = c.channels;
  config_.flash.chip_enables = c.chip_enables;
  Open();
  const std::vector<uint8_t> reply =
      ReadIn(testing::VendorBlock(testing::kNandIndex, 1, "NAND", {{11, 5}}), 512);
  EXPECT_EQ(reply[0], c.channels);
  for (size_t record = 0; record < 4; ++record) {
    const auto at = reply.begin() + 7 + static_cast<std::ptrdiff_t>(16 * record);
    const bool listed = std::find(c.records_with_an_id.begin(), c.records_with_an_id.end(),
                                  record) != c.records_with_an_id.end();
    EXPECT_EQ(std::equal(choice::kNandChipId.begin(), choice::kNandChipId.end(), at), listed)
        << "record " << record;
    if (!listed) {
      EXPECT_TRUE(std::all_of(at, at + 16, [](uint8_t b) { return b == 0; }))
          << "record " << record;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ViewerRecordOrderTest,
                         ::testing::Values(RecordOrderCase{"ZE210", 1, 2, {0, 2}},
                                           RecordOrderCase{"ZE210D", 1, 2, {0, 2}},
                                           RecordOrderCase{"ZE230", 1, 2, {0, 2}},
                                           RecordOrderCase{"ZE210", 2, 1, {0, 1}},
                                           RecordOrderCase{"ZE270", 1, 2, {0, 1}},
                                           RecordOrderCase{"ZE260", 2, 1, {0, 1}},
                                           RecordOrderCase{"ZE170", 2, 2, {0, 1, 2, 3}}),
                         [](const ::testing::TestParamInfo<RecordOrderCase>& info) {
                           return std::string(info.param.model) + "_" +
                                  std::to_string(info.param.channels) + "ch" +
                                  std::to_string(info.param.chip_enables) + "ce";
                         });

// After its read-ID, a firmware that counts the chips in order names chip k as chip enable k of
// channel 0, also after its program-side ID reads, until the drive is closed; a paired one keeps
// channel and chip enable.
TEST_F(ViewerFormsTest, ChipsInOrderNumberTheChipsAsTheirRecords) {
  config_.model = "ZE270";
  config_.flash.chip_enables = 1;  // two channels of one chip enable each
  config_.flash.pages_per_block = 32;
  Open();
  // The viewer's dump organisation of one channel of two chip enables (2048-byte pages, 64
  // spare bytes, 2 planes, 32 pages a block, 16 blocks a chip enable).
  const std::vector<uint8_t> one_channel = {18, 1, 0,    1, 0, 8, 64,   0, 2,
                                            0,  0, 0x21, 0, 0, 0, 0x20, 0, 16};
  EXPECT_EQ(testing::SenseOf(Send(0, one_channel))[1], 0x26) << "before the viewer's read-ID";
  // The raw page (2048 + 64 bytes) of a 5-sector transfer; the rest reads as 0xFF.
  std::vector<uint8_t> mark = testing::Pattern(2560, 0x5A);
  std::fill(mark.begin() + 2112, mark.end(), uint8_t{0xFF});
  ASSERT_EQ(Write(5, 0, mark, 0, testing::Target(1, 0)).scsi_status, 0);
  ReadIn(testing::VendorBlock(testing::kNandIndex, 1, "NAND", {{11, 5}}), 512);
  ReadIn(testing::VendorBlock(testing::kNandIndex, 1, "NAND", {{11, 16}}), 512);
  const auto [answer, page] = Read(5, 0, 5, 0, testing::Target(0, 1));
  ASSERT_EQ(answer.scsi_status, 0);
  EXPECT_EQ(page, mark);
  // Channel 1 is no chip target of this numbering.
  EXPECT_EQ(testing::RefusedField(Read(5, 0, 5, 0, testing::Target(1, 0)).first), 10);
  EXPECT_EQ(Send(0, one_channel).scsi_status, 0);
  // Closed and opened again, the drive numbers by channel and chip enable.
  Reopen();
  EXPECT_EQ(Read(5, 0, 5, 0, testing::Target(1, 0)).second, mark);
  EXPECT_EQ(testing::RefusedField(Read(5, 0, 5, 0, testing::Target(0, 1)).first), 10);
  Refused().Expect("NAND/9", 2).Expect("NAND/2", 1);
}

TEST_F(ViewerFormsTest, BlockStatesMarkSystemAndBadBlocks) {
  config_.nand.factory_bad_blocks = {{0, 1, 3}};
  Open();
  std::vector<uint8_t> linf(2560, 0xFF);
  std::copy_n("LINF", 4, linf.begin());
  ASSERT_EQ(Write(5, 0, linf, 0, testing::Target(0, 1), 0).scsi_status, 0);
  auto states = [&](uint8_t channel, uint8_t chip_enable) {
    testing::Block block =
        testing::VendorBlock(testing::kNandIndex, 5, "NAND", {{3, channel}, {10, chip_enable}});
    platform::PutBe16(&block[8], 512);
    return ReadIn(block, 512);
  };
  const std::vector<uint8_t> chip = states(0, 1);
  ASSERT_EQ(chip.size(), 512u);
  for (size_t b = 0; b < 16; ++b) {
    const uint8_t expected = b == 3 ? 0x00 : b == 5 ? 0x7F : 0xFF;
    EXPECT_EQ(chip[b], expected) << "block " << b;
  }
  EXPECT_EQ(chip[16], 0x00) << "past the chip's 16 blocks";
  EXPECT_EQ(states(1, 0)[5], 0xFF) << "another chip";
  // A window read of another address or length is still the window.
  testing::Block window = testing::VendorBlock(testing::kNandIndex, 5, "NAND", {{7, 0x10}});
  EXPECT_EQ(ReadIn(window, 512), std::vector<uint8_t>(512, 0));
}

TEST_F(ViewerFormsTest, TheViewersRecordsAreAcceptedAndKeepNothing) {
  Open();
  const std::vector<uint8_t> search = {0x12, 0x01, 0x0C, 0x08, 0x40, 0x40, 0x00, 0x32, 0x01,
                                       0x06, 0x50, 0x21, 0x00, 0x00, 0x00, 0x40, 0x00, 0x20};
  EXPECT_EQ(Send(0, search).scsi_status, 0);
  // The dump's organisation of this drive: 2048-byte pages, 64 spare bytes, 2 planes, 2 chip
  // enables of 2 channels, 4 pages a block (no code: 32 is the smallest), so it is refused.
  std::vector<uint8_t> dump = {18, 1, 0, 1, 0x10, 8, 64, 0x32, 2, 5, 0, 0x22, 0, 0, 0, 0x20, 0, 16};
  EXPECT_EQ(testing::SenseOf(Send(0, dump))[1], 0x26);
  std::vector<uint8_t> project(198, 0);
  project[0] = 4;
  project[1] = 18;
  EXPECT_EQ(Send(6, project).scsi_status, 0);
  project[1] = 19;
  EXPECT_EQ(testing::SenseOf(Send(6, project))[1], 0x26);
  std::vector<uint8_t> wrong_search = search;
  wrong_search[5] = 0x20;
  EXPECT_EQ(testing::SenseOf(Send(0, wrong_search))[1], 0x26);
  Refused().Expect("NAND/2", 3);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("nand/config-0.bin")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("nand/config-6.bin")));
}

}  // namespace
}  // namespace sim
