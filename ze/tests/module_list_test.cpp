/*
 * Checks the parser for module list replies and the inquiry command that passes the parsed view to
 * a callback. Reply and FullReplyWithCounts build the input: the first is exactly as long as its
 * fields, the second has the full length with chosen counts. The parser tests cover field
 * positions, tag lookup and the limits at which a count runs past the buffer. The command tests
 * queue answers on a recording drive and check what the callback receives, whose result is
 * returned and what happens when the command fails.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commands/command_module.h"
#include "commands/vendor_module_list.h"
#include "platform/error_codes.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/recording_device.h"

namespace ze {
namespace {

using platform::testing::RecordingDevice;
using platform::testing::ScriptedAnswer;
using Bytes = std::vector<uint8_t>;

// A module list reply laid out field by field, exactly as long as its fields (no padding).
struct ReplyParts {
  std::vector<std::string> tags;
  std::string vendor = "Kestrova";
  std::string model = "ZE210D";
  std::string trailing = "v1";
};

// Texts are inserted as given, without padding or cutting. Tags must therefore have four
// characters and the vendor eight, or all later fields shift away from where the parser looks for
// them.
Bytes Reply(const ReplyParts& parts) {
  Bytes reply = {0x11, 0x22, 0xEE, 0x33, 0x44, static_cast<uint8_t>(parts.tags.size())};
  for (const std::string& tag : parts.tags) reply.insert(reply.end(), tag.begin(), tag.end());
  reply.insert(reply.end(), parts.vendor.begin(), parts.vendor.end());
  reply.push_back(static_cast<uint8_t>(parts.model.size()));
  reply.insert(reply.end(), parts.model.begin(), parts.model.end());
  reply.push_back(static_cast<uint8_t>(parts.trailing.size()));
  reply.insert(reply.end(), parts.trailing.begin(), parts.trailing.end());
  return reply;
}

// Zeros are added at the end only, so the field positions stay the same.
Bytes Padded(Bytes reply) {
  reply.resize(kInquiryReplyLength, 0);
  return reply;
}

// The length must be given because the texts in a reply have no terminator. Zero bytes within that
// length are kept.
std::string Text(const uint8_t* bytes, size_t length) {
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Three tags fill bytes 6 to 17 and the vendor 18 to 25. The model length is at 26 with its text
// from 27, and the trailing length is at 33 with its text from 34.
TEST(VendorModuleListTest, ReadsEveryField) {
  const Bytes reply = Padded(Reply({{"INQU", "NAND", "SORT"}, "Kestrova", "ZE210D", "v1"}));

  const std::optional<VendorModuleListView> view = ParseVendorModuleList(reply);

  ASSERT_TRUE(view);
  // Byte 2 is not part of the identification.
  EXPECT_EQ(view->id[0], 0x11);
  EXPECT_EQ(view->id[1], 0x22);
  EXPECT_EQ(view->id[2], 0x33);
  EXPECT_EQ(view->id[3], 0x44);
  EXPECT_EQ(view->tag_count, 3);
  EXPECT_EQ(Text(view->tags, 12), "INQUNANDSORT");
  EXPECT_EQ(Text(view->vendor, kVendorTextLength), "Kestrova");
  EXPECT_EQ(view->model_length, 6);
  EXPECT_EQ(Text(view->model, view->model_length), "ZE210D");
  EXPECT_EQ(view->trailing_length, 2);
  EXPECT_EQ(Text(view->trailing, view->trailing_length), "v1");
  EXPECT_EQ(FindModuleTag(*view, "INQU"), 0);
  EXPECT_EQ(FindModuleTag(*view, "SORT"), 2);
  EXPECT_EQ(FindModuleTag(*view, "EXEC"), std::nullopt);
}

// NAND is at positions 1 and 2, and the lookup must give 1.
TEST(VendorModuleListTest, FirstOfTwoEqualTagsWins) {
  const Bytes reply = Padded(Reply({{"LEDC", "NAND", "NAND"}}));
  const std::optional<VendorModuleListView> view = ParseVendorModuleList(reply);
  ASSERT_TRUE(view);
  EXPECT_EQ(FindModuleTag(*view, "NAND"), 1);
}

// A count of zero is a valid list, not a refused one. The vendor text then starts directly at byte
// 6.
TEST(VendorModuleListTest, ListWithoutModulesStillHasItsTexts) {
  const Bytes reply = Padded(Reply({{}, "Kestrova", "ZE270", ""}));

  const std::optional<VendorModuleListView> view = ParseVendorModuleList(reply);

  ASSERT_TRUE(view);
  EXPECT_EQ(view->tag_count, 0);
  EXPECT_EQ(Text(view->vendor, kVendorTextLength), "Kestrova");
  EXPECT_EQ(Text(view->model, view->model_length), "ZE270");
  EXPECT_EQ(view->trailing_length, 0);
  EXPECT_EQ(FindModuleTag(*view, "INQU"), std::nullopt);
}

struct BoundsCase {
  std::string name;
  Bytes reply;
  bool accepted;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in place of
// all the reply bytes.
void PrintTo(const BoundsCase& c, std::ostream* os) {
  *os << c.name;
}

// A reply of the full length with the given N, L and M and nothing else of interest.
Bytes FullReplyWithCounts(uint8_t tags, uint8_t model_length, uint8_t trailing_length) {
  Bytes reply(kInquiryReplyLength, 0);
  reply[5] = tags;
  // With 120 tags this is 6 + 480 + 8 = 494, the place of the model length.
  const size_t model_at = 6 + 4 * size_t{tags} + kVendorTextLength;
  // With 127 tags the position would be 522, outside the buffer, so the length is not written. The
  // tag count alone has to cause the refusal.
  if (model_at < reply.size()) reply[model_at] = model_length;
  // For 120 tags and a model length of 16 this is 494 + 1 + 16 = 511, the last byte. A length of
  // 17 gives 512, and nothing is written.
  const size_t trailing_at = model_at + 1 + model_length;
  if (trailing_at < reply.size()) reply[trailing_at] = trailing_length;
  return reply;
}

std::vector<BoundsCase> BoundsCases() {
  // This reply has 6 + 8 + 8 + 1 + 5 + 1 + 2 = 31 bytes, with none to spare.
  const Bytes exact = Reply({{"INQU", "NAND"}, "Kestrova", "ZE210", "AB"});
  Bytes cut = exact;
  // The length byte still says 2 while only one byte of the trailing text is left.
  cut.pop_back();
  Bytes no_trailing_length = exact;
  no_trailing_length.resize(exact.size() - 3);  // ends with the model text
  return {
      {"ExactFit", exact, true},
      {"TrailingTextCutByOne", cut, false},
      {"TrailingLengthMissing", no_trailing_length, false},
      {"NoVendorText", Bytes{1, 2, 3, 4, 5, 0}, false},
      {"ShorterThanTheHeader", Bytes{1, 2, 3, 4, 5}, false},
      {"Empty", Bytes{}, false},
      // 6 + 4 x 127 = 514: the tags alone overrun 512 bytes.
      {"TagsRunPast", FullReplyWithCounts(127, 0, 0), false},
      // 6 + 4 x 126 = 510: the tags fit, the vendor text does not.
      {"TagsLeaveNoRoomForVendor", FullReplyWithCounts(126, 0, 0), false},
      // 16 + 255 + 241 = 512 ends on the last byte; one more overruns.
      {"LongestTextsEndOnTheLastByte", FullReplyWithCounts(0, 255, 241), true},
      {"TrailingRunsPast", FullReplyWithCounts(0, 255, 242), false},
      // With 120 tags the model text starts at 495: 16 bytes of it leave the last byte for M,
      // 17 do not.
      {"ModelRunsPast", FullReplyWithCounts(120, 17, 0), false},
      {"ModelEndsBeforeTrailingLength", FullReplyWithCounts(120, 16, 0), true},
  };
}

class VendorModuleListBoundsTest : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(VendorModuleListBoundsTest, RefusesCountsThatRunPastTheReply) {
  // The view points into this reply, so the case is held by reference and outlives the view.
  const BoundsCase& c = GetParam();
  const std::optional<VendorModuleListView> view = ParseVendorModuleList(c.reply);
  ASSERT_EQ(view.has_value(), c.accepted);
  if (view) {
    // Every part the view points to lies inside the reply.
    const uint8_t* end = c.reply.data() + c.reply.size();
    // The end itself is allowed, because a part may be empty or finish exactly with the reply.
    EXPECT_LE(view->tags + 4 * size_t{view->tag_count}, end);
    EXPECT_LE(view->vendor + kVendorTextLength, end);
    EXPECT_LE(view->model + view->model_length, end);
    EXPECT_LE(view->trailing + view->trailing_length, end);
  }
}

// The case names become test names, so they must be unique and contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Replies, VendorModuleListBoundsTest, ::testing::ValuesIn(BoundsCases()),
                         [](const auto& info) { return info.param.name; });

// The inquiry command hands the module list to its callback.
class InquiryCommandTest : public ::testing::Test {
 protected:
  // Opening the drive also sets state_, which must already be constructed by then. Members are
  // initialised in declaration order, so state_ has to stay declared before drive_.
  InquiryCommandTest() : drive_(platform::testing::OpenRecordingDrive(state_)) {}
  ~InquiryCommandTest() override { platform::CloseDrive(drive_); }

  // Answers are used in the order they are queued, one for each command.
  void Answer(const Bytes& reply) { state_->script.push_back(ScriptedAnswer{0, 0, reply}); }

  platform::testing::InstalledFakeClock clock_;
  std::shared_ptr<RecordingDevice::State> state_;
  HANDLE drive_;
  CZeInquModule inqu_;
};

// The same good reply is sent for both verdicts, so only the callback's return value can explain
// the different results.
TEST_F(InquiryCommandTest, CallbackGetsTheListAndDecidesTheResult) {
  for (bool verdict : {true, false}) {
    Answer(Padded(Reply({{"INQU", "TEPF", "NAND"}})));
    // Empty again in each round, so the value 2 shows that the callback ran this time.
    std::optional<uint8_t> nand;
    ZeCommandStatus status;
    // 55 is an arbitrary mark: finding it unchanged shows that a successful command does not write
    // this field.
    status.windows_error = 55;

    const bool result = inqu_.Inquiry(
        drive_,
        [&](const VendorModuleListView* view) {
          if (view != nullptr) nand = FindModuleTag(*view, "NAND");
          return verdict;
        },
        &status);

    EXPECT_EQ(result, verdict);
    EXPECT_EQ(nand, 2);
    EXPECT_EQ(uint32_t{status.windows_error}, 55u);  // the command itself succeeded
  }
}

// 127 tags end at byte 514, so the parser refuses the reply. The callback must still run exactly
// once, with null in place of a view.
TEST_F(InquiryCommandTest, RefusedReplyReachesTheCallbackAsNull) {
  Answer(FullReplyWithCounts(127, 0, 0));
  int calls = 0;
  bool got_null = false;

  // The callback may accept even that: the result is its own.
  EXPECT_TRUE(inqu_.Inquiry(
      drive_,
      [&](const VendorModuleListView* view) {
        ++calls;
        got_null = view == nullptr;
        return true;
      },
      nullptr));

  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(got_null);
}

// The second answer has only six bytes, and the rest must read as zero. If bytes of the first
// reply remained, the vendor at byte 6 would read "INQUNAND", the old tags.
TEST_F(InquiryCommandTest, ShortAnswerLeavesNothingOfTheEarlierReply) {
  Answer(Padded(Reply({{"INQU", "NAND"}, "Kestrova", "ZE210D", "v1"})));
  Answer(Bytes{0x11, 0x22, 0, 0x33, 0x44, 0});  // N = 0 and then nothing
  ASSERT_TRUE(inqu_.Inquiry(
      drive_, [](const VendorModuleListView* v) { return v != nullptr; }, nullptr));

  // Start values that differ from the expected results, so both texts must have been assigned by
  // the callback.
  std::string vendor = "unset";
  std::string model = "unset";
  ASSERT_TRUE(inqu_.Inquiry(
      drive_,
      [&](const VendorModuleListView* view) {
        if (view == nullptr) return false;
        vendor = Text(view->vendor, kVendorTextLength);
        model = Text(view->model, view->model_length);
        return true;
      },
      nullptr));

  // Eight zero bytes, not an empty string: the vendor text has a fixed length.
  EXPECT_EQ(vendor, std::string(kVendorTextLength, '\0'));
  EXPECT_EQ(model, "");
}

// A refused reply reaches the callback as null, but a failed command skips it. The error is
// reported through the status, and the single recorded request shows that Inquiry does not retry
// by itself.
TEST_F(InquiryCommandTest, FailedCommandDoesNotCallBack) {
  // Nothing is scripted in this test, so the fallback answers.
  state_->fallback = ScriptedAnswer{platform::error::kSemTimeout, 0, {}};
  bool called = false;
  ZeCommandStatus status;

  EXPECT_FALSE(inqu_.Inquiry(
      drive_,
      [&](const VendorModuleListView*) {
        called = true;
        return true;
      },
      &status));

  EXPECT_FALSE(called);
  EXPECT_EQ(uint32_t{status.windows_error}, platform::error::kSemTimeout);
  EXPECT_EQ(state_->requests.size(), 1u);
}

}  // namespace
}  // namespace ze
