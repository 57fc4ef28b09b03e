/*
 * Checks how model text is mapped to a controller kind and how CZeDevice takes in, keeps or
 * refuses an inquiry reply. The fixture opens a recording drive, installs a reply built by
 * InquiryReply and runs the device against it. Tests then read the device's kind, identification,
 * module indexes and last error, and the requests and sleeps that were recorded. Several tests
 * first complete a good inquiry, because only then can they show that a later bad one leaves the
 * earlier state in place.
 */
#include "device/inquiry.h"

#include <gtest/gtest.h>

#include <memory>

#include "device/controller_kind.h"
#include "device/device.h"
#include "inquiry_reply.h"
#include "platform/error_codes.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/recording_device.h"
#include "ze_api.h"

namespace ze {
namespace {

using platform::testing::InstalledFakeClock;
using platform::testing::OpenRecordingDrive;
using platform::testing::RecordingDevice;
using testing::AnswerInquiries;
using testing::InquiryReply;

// Only the pointer type changes; the text is not copied.
const uint8_t* Tag(const char* text) {
  return reinterpret_cast<const uint8_t*>(text);
}

struct ModelCase {
  const char* model;
  ControllerKind kind;
};

// Matching is by prefix and case-sensitive. "ZE210D" also begins with "ZE210" but must give the
// more specific kind, while "ZE210X" falls back to kZe210. "201" is enough for kZe170, and "20" is
// not.
TEST(ControllerKindTest, ModelTableLaterMatchesWin) {
  const ModelCase cases[] = {
      {"ZE110", ControllerKind::kZe110},     {"ZE120", ControllerKind::kZe120},
      {"ZE130", ControllerKind::kUnknown},   {"ZE150", ControllerKind::kUnknown},
      {"ZE210", ControllerKind::kZe210},     {"ZE210D", ControllerKind::kZe210D},
      {"ZE210E", ControllerKind::kZe210E},   {"ZE210X", ControllerKind::kZe210},
      {"ZE230", ControllerKind::kZe230},     {"ZE260", ControllerKind::kZe260},
      {"ZE2601", ControllerKind::kZe260},    {"ZE260EN", ControllerKind::kZe260En},
      {"ZE260PL", ControllerKind::kZe260En}, {"ZE270", ControllerKind::kZe270},
      {"ZE170", ControllerKind::kZe170},     {"2019A", ControllerKind::kZe170},
      {"201", ControllerKind::kZe170},       {"20", ControllerKind::kUnknown},
      {"ZE21", ControllerKind::kUnknown},    {"ZE26", ControllerKind::kUnknown},
      {"ze260", ControllerKind::kUnknown},   {"", ControllerKind::kUnknown},
      {"XZE260", ControllerKind::kUnknown},
  };
  for (const ModelCase& c : cases) {
    const std::string model = c.model;
    // The length is passed separately, so the empty model arrives as length 0.
    EXPECT_EQ(KindFromModel(reinterpret_cast<const uint8_t*>(model.data()), model.size()), c.kind)
        << "model \"" << model << "\"";
  }
  // A length shorter than the text stops the comparison there.
  EXPECT_EQ(KindFromModel(reinterpret_cast<const uint8_t*>("ZE210D"), 5), ControllerKind::kZe210);
}

class InquiryTest : public ::testing::Test {
 protected:
  // state_ is null until this call sets it, so replies can be installed only afterwards.
  void SetUp() override { drive_ = OpenRecordingDrive(state_); }
  void TearDown() override { platform::CloseDrive(drive_); }

  // A device object answering the given reply.
  std::unique_ptr<CZeDevice> DeviceAnswering(const InquiryReply& reply) {
    // The reply is installed before the device exists, so it is in place for whatever the device
    // sends first. Tests hold the device in a local variable, which is destroyed before TearDown
    // closes the drive.
    AnswerInquiries(*state_, reply);
    return std::make_unique<CZeDevice>(drive_);
  }

  // Records the waits between attempts, so a test can compare them as numbers.
  InstalledFakeClock clock_;
  std::shared_ptr<RecordingDevice::State> state_;
  HANDLE drive_ = nullptr;
};

// An index is the tag's position in the reply, so EXEC, fifth in the list, gets 4. LEDC and PINF
// are in the reply too, yet they are expected to be reported as absent without setting an error.
// SORT is not in the reply at all.
TEST_F(InquiryTest, SuccessfulInquiryKeepsIdentificationIndexesAndKind) {
  InquiryReply reply;
  reply.tags = {"INQU", "NFTL", "TEPF", "NAND", "EXEC", "LEDC", "P.M.", "PINF"};
  reply.model = "ZE260PL";
  auto device = DeviceAnswering(reply);
  ASSERT_TRUE(device->InquireWithRetry());
  EXPECT_EQ(device->kind(), ControllerKind::kZe260En);
  EXPECT_EQ(device->last_error(), 0u);
  const Identification& id = device->identification();
  EXPECT_EQ(std::vector<uint8_t>(id.id, id.id + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(id.vendor, "Kestrova");
  EXPECT_EQ(id.model, "ZE260PL");
  EXPECT_EQ(id.trailing, "v1.00");
  const struct {
    const char* tag;
    bool present;
    uint8_t index;
  } expected[] = {{"INQU", true, 0}, {"NFTL", true, 1},  {"TEPF", true, 2},  {"NAND", true, 3},
                  {"EXEC", true, 4}, {"LEDC", false, 0}, {"PINF", false, 0}, {"SORT", false, 0}};
  for (const auto& e : expected) {
    // A start value that no expected index equals, so that INQU's index 0 counts only if it was
    // really written.
    uint8_t index = 0xAB;
    EXPECT_EQ(device->GetModuleIndex(Tag(e.tag), &index), e.present) << e.tag;
    if (e.present) {
      EXPECT_EQ(index, e.index) << e.tag;
    }
  }
  ASSERT_EQ(state_->requests.size(), 1u);
  EXPECT_EQ(state_->requests[0].transfer_length, 512u);
  EXPECT_EQ(state_->requests[0].timeout_seconds, 3u);
}

// The foreign vendor differs only in its last letter, so a comparison that stopped early would
// accept it. Its model and tags differ as well, which would reveal a partial update: NAND must
// keep index 1 and TEPF must stay absent.
TEST_F(InquiryTest, WrongVendorLeavesErrorAndChangesNothingElse) {
  InquiryReply good;
  good.tags = {"INQU", "NAND"};
  good.model = "ZE210D";
  auto device = DeviceAnswering(good);
  ASSERT_TRUE(device->InquireWithRetry());

  InquiryReply foreign = good;
  foreign.vendor = "Kestrovb";
  foreign.model = "ZE270";
  foreign.tags = {"INQU", "TEPF", "EXEC"};
  AnswerInquiries(*state_, foreign);
  EXPECT_FALSE(device->InquireWithRetry());
  EXPECT_EQ(device->last_error(), ZE_ERROR_VENDOR_MISMATCH);
  EXPECT_EQ(device->kind(), ControllerKind::kZe210D);
  EXPECT_EQ(device->identification().model, "ZE210D");
  uint8_t index = 0;
  EXPECT_TRUE(device->GetModuleIndex(Tag("NAND"), &index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(device->GetModuleIndex(Tag("TEPF")));
  // Three attempts, 100 ms after each failed one.
  EXPECT_EQ(state_->requests.size(), 4u);
  EXPECT_EQ(clock_->sleeps(), (std::vector<uint32_t>{100, 100, 100}));
}

// An unrecognised tag still takes up a position: NAND follows INQU and SORT and so gets 2, not 1.
TEST_F(InquiryTest, UnknownTagsLeaveErrorButInquirySucceeds) {
  InquiryReply reply;
  reply.tags = {"INQU", "SORT", "NAND", "ZEFE"};
  auto device = DeviceAnswering(reply);
  EXPECT_TRUE(device->InquireWithRetry());
  EXPECT_EQ(device->last_error(), ZE_ERROR_UNKNOWN_MODULE);
  uint8_t index = 0;
  EXPECT_TRUE(device->GetModuleIndex(Tag("NAND"), &index));
  EXPECT_EQ(index, 2);
}

// The second reply lists no tags, so TEPF and NAND must not survive from the first, while INQU
// stays available without being listed.
TEST_F(InquiryTest, EmptyModuleListClearsEveryIndexButInqu) {
  InquiryReply reply;
  reply.tags = {"INQU", "TEPF", "NAND"};
  auto device = DeviceAnswering(reply);
  ASSERT_TRUE(device->InquireWithRetry());
  reply.tags = {};
  reply.model = "ZE170";
  // The responder holds its own copy of the bytes, so the changed reply has to be installed again.
  AnswerInquiries(*state_, reply);
  ASSERT_TRUE(device->InquireWithRetry());
  EXPECT_TRUE(device->GetModuleIndex(Tag("INQU")));
  EXPECT_FALSE(device->GetModuleIndex(Tag("TEPF")));
  EXPECT_FALSE(device->GetModuleIndex(Tag("NAND")));
  EXPECT_EQ(device->identification().model, "ZE170");
}

TEST_F(InquiryTest, ReplyRunningPastItsEndIsRefused) {
  InquiryReply good;
  good.model = "ZE230";
  auto device = DeviceAnswering(good);
  ASSERT_TRUE(device->InquireWithRetry());

  // A tag count that runs past the 512 bytes read.
  std::vector<uint8_t> bytes = good.Bytes();
  // 200 tags of four bytes would end at 6 + 800 = 806.
  bytes[5] = 200;
  // The responder is removed so that the fallback supplies the answer.
  state_->responder = nullptr;
  state_->fallback.reply = bytes;
  EXPECT_FALSE(device->InquireWithRetry());
  EXPECT_EQ(device->kind(), ControllerKind::kZe230);
  EXPECT_EQ(device->last_error(), 0u);
}

// A failure of the command itself leaves last_error at 0, unlike a vendor mismatch, and keeps the
// kind learned before.
TEST_F(InquiryTest, FailedCommandKeepsEarlierState) {
  InquiryReply reply;
  reply.model = "ZE270";
  auto device = DeviceAnswering(reply);
  ASSERT_TRUE(device->InquireWithRetry());
  state_->responder = nullptr;
  state_->fallback.os_error = platform::error::kGenFailure;
  EXPECT_FALSE(device->InquireWithRetry());
  EXPECT_EQ(device->kind(), ControllerKind::kZe270);
  EXPECT_EQ(device->last_error(), 0u);
}

// The second byte of the command block carries the index of INQU. The first inquiry learns that it
// is 1, the next one sends 1, and InquireOnce goes back to 0.
TEST_F(InquiryTest, InquireOnceStartsFromIndexZero) {
  InquiryReply reply;
  reply.tags = {"TEPF", "INQU"};
  auto device = DeviceAnswering(reply);
  ASSERT_TRUE(device->InquireWithRetry());
  uint8_t index = 0;
  ASSERT_TRUE(device->GetModuleIndex(Tag("INQU"), &index));
  EXPECT_EQ(index, 1);
  // The result is not checked here, since only the request that was sent matters.
  device->InquireWithRetry();
  EXPECT_EQ(state_->requests.back().cdb[1], 1);  // the retried inquiry keeps the index
  device->InquireOnce();
  EXPECT_EQ(state_->requests.back().cdb[1], 0);
}

}  // namespace
}  // namespace ze
