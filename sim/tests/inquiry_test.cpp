#include <gtest/gtest.h>

#include <algorithm>

#include "sim/drive_config.h"
#include "sim/inquiry_reply.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::Bytes;
using testing::InquiryBlock;
using testing::TempFolder;

constexpr uint8_t kUntouched = 0xEE;

// The expected reply: the given leading bytes, zeros up to 512.
std::vector<uint8_t> Reply(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> reply;
  for (const std::vector<uint8_t>& part : parts)
    reply.insert(reply.end(), part.begin(), part.end());
  reply.resize(kInquiryReplySize, 0);
  return reply;
}

class SimInquiryTest : public testing::DriveFolderTest {
 protected:
  std::vector<uint8_t> Inquire(Drive& drive, size_t transfer_length) {
    std::vector<uint8_t> data(transfer_length, kUntouched);
    Answer answer = testing::Run(drive, InquiryBlock(), DataDirection::kIn, data);
    EXPECT_EQ(answer.kind, AnswerKind::kDone);
    EXPECT_EQ(answer.scsi_status, 0);
    EXPECT_TRUE(answer.sense.empty());
    return data;
  }
};

TEST_F(SimInquiryTest, BootCodeReplyWithExtraTagsIsLaidOutByteForByte) {
  DriveConfig config;
  config.id = {0x12, 0x34, 0x56, 0x78};
  config.reply_byte_2 = 0x9A;
  config.model = "ZE260";
  config.trailing = "V1.2";
  config.extra_modules = {"SORT", "ZEFE"};
  std::shared_ptr<Drive> drive = Make(config);
  ASSERT_NE(drive, nullptr);

  EXPECT_EQ(Inquire(*drive, 512), Reply({{0x12, 0x34, 0x9A, 0x56, 0x78, 0x05},
                                         Bytes("INQUEXECTEPFSORTZEFE"),
                                         Bytes("Kestrova"),
                                         {0x05},
                                         Bytes("ZE260"),
                                         {0x04},
                                         Bytes("V1.2")}));
}

// The sorting firmware lists the inquiry and its own module; a short vendor text is padded and
// an empty model text still gives its length byte.
TEST_F(SimInquiryTest, SortingFirmwareListsItsModuleWithPaddedVendor) {
  DriveConfig config;
  config.initial_state = ControllerState::kSortingFirmware;
  config.vendor = "ABC";
  config.model = "";
  config.id = {1, 2, 3, 4};
  std::shared_ptr<Drive> drive = Make(config);
  ASSERT_NE(drive, nullptr);

  // TEPF too: the LED step of a sorting-only run switches to a download from here.
  EXPECT_EQ(Inquire(*drive, 512), Reply({{0x01, 0x02, 0x00, 0x03, 0x04, 0x03},
                                         Bytes("INQUSORTTEPF"),
                                         Bytes("ABC     "),
                                         {0x00},
                                         {0x00}}));
}

// Byte 8 = 1, as the program side asks for 262 bytes: the tags and the vendor text read as one
// text up to a zero byte, with nothing after them.
TEST_F(SimInquiryTest, ModuleListFormEndsAfterTheVendorText) {
  DriveConfig config;
  config.vendor = "Kestrova";
  config.model = "ZE210D";
  config.trailing = "rest";
  config.id = {1, 2, 3, 4};
  config.reply_byte_2 = 9;
  std::shared_ptr<Drive> drive = Make(config);
  ASSERT_NE(drive, nullptr);
  std::vector<uint8_t> data(262, kUntouched);
  testing::Block block = InquiryBlock();
  block[8] = 0x01;
  ASSERT_EQ(testing::Run(*drive, block, DataDirection::kIn, data).scsi_status, 0);
  // Byte 0 with bit 0 clear: the boot code runs no firmware.
  std::vector<uint8_t> expected = {0x00, 0x02, 0x09, 0x03, 0x04, 0x03};
  for (uint8_t c : std::string("INQUEXECTEPFKestrova")) expected.push_back(c);
  expected.resize(262, 0);
  EXPECT_EQ(data, expected);
  // Byte 8 = 2 gives the whole reply the device library reads.
  EXPECT_EQ(Inquire(*drive, 262)[26], 6);  // the model length after the vendor text
}

// The block always says 256 bytes; the host's transfer length decides what comes back.
class SimInquiryTransferLengthTest : public SimInquiryTest,
                                     public ::testing::WithParamInterface<size_t> {};

TEST_P(SimInquiryTransferLengthTest, ReplyIsCutOrZeroFilledToTheTransferAndStaysInsideIt) {
  DriveConfig config;
  config.model = "ZE210D";
  config.trailing = std::string(255, 'T');  // the reply's content ends at byte 292
  config.extra_modules = {"LEDC"};
  std::shared_ptr<Drive> drive = Make(config);
  ASSERT_NE(drive, nullptr);
  InquiryReplyBytes full;
  ASSERT_TRUE(EncodeInquiryReply(InquiryReplyOf(config, ControllerState::kBootCode),
                                 InquiryForm::kWhole, &full, nullptr));
  // The content runs past 262 bytes, so the shorter transfers show the cut.
  ASSERT_EQ(full[292], 'T');
  ASSERT_EQ(full[293], 0);

  const size_t length = GetParam();
  constexpr size_t kGuard = 16;
  std::vector<uint8_t> buffer(length + kGuard, kUntouched);
  testing::Block block = InquiryBlock();
  Answer answer =
      testing::Run(*drive, block, DataDirection::kIn, std::span<uint8_t>(buffer.data(), length));
  ASSERT_EQ(answer.kind, AnswerKind::kDone);
  ASSERT_EQ(answer.scsi_status, 0);

  size_t copied = std::min(length, kInquiryReplySize);
  EXPECT_TRUE(std::equal(full.begin(), full.begin() + copied, buffer.begin()));
  EXPECT_TRUE(std::all_of(buffer.begin() + copied, buffer.begin() + length,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(buffer.begin() + length, buffer.end(),
                          [](uint8_t b) { return b == kUntouched; }));
}

INSTANTIATE_TEST_SUITE_P(SimLengths, SimInquiryTransferLengthTest,
                         ::testing::Values(size_t{256}, size_t{262}, size_t{512}, size_t{600}));

// Replies whose lengths run past what was read are refused, not read beyond their end.
TEST(SimInquiryDecodeTest, RefusesFieldsRunningPastTheReceivedBytes) {
  DriveConfig config;
  config.model = "ZE270";
  config.trailing = "XY";
  InquiryReplyBytes bytes;
  ASSERT_TRUE(
      EncodeInquiryReply(InquiryReplyOf(config, ControllerState::kBootCode), &bytes, nullptr));
  const size_t end_of_fields = 6 + 12 + 8 + 1 + 5 + 1 + 2;  // 35

  InquiryReply decoded;
  ASSERT_TRUE(DecodeInquiryReply(std::span(bytes.data(), end_of_fields), &decoded, nullptr));
  EXPECT_EQ(decoded, InquiryReplyOf(config, ControllerState::kBootCode));

  struct Case {
    const char* name;
    size_t received;
    size_t patch_offset;  // a length byte set to an impossible value, or 0 for none
    uint8_t patch_value;
  };
  const Case cases[] = {
      {"cut inside the trailing text", end_of_fields - 1, 0, 0},
      {"cut inside the identification", 5, 0, 0},
      {"N runs past the reply", 512, 5, 200},
      {"L runs past the bytes received", 100, 26, 255},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, kInquiryReplySize> patched = bytes;
    if (c.patch_offset != 0) patched[c.patch_offset] = c.patch_value;
    std::string reason;
    EXPECT_FALSE(DecodeInquiryReply(std::span(patched.data(), c.received), &decoded, &reason))
        << c.name;
    EXPECT_NE(reason.find("runs past"), std::string::npos) << c.name << ": " << reason;
  }
}

}  // namespace
}  // namespace sim
