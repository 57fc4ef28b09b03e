/*
 * Tests how a reply of raw flash IDs becomes a chip ID, a channel count and a chip-enable count.
 * Reply builds a 512-byte answer with an accepted head, and the tests place IDs in its records or
 * alter head bytes before parsing. The controller code picks the rules: short-record codes trim
 * the ID and count by record position, long-record codes keep twelve bytes and count consecutive
 * records, and E230 compares channels.
 */
#include "viewer/flash_id_reply.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "viewer/controller_code.h"

namespace viewer {
namespace {

// A reply of the execute firmware: C channels, 4 slots, records of 16 bytes from byte 7.
struct Reply {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(512, 0);
  Reply() {
    bytes[0] = 1;
    // Moves the records: they start at 3 plus this byte, so 4 gives byte 7 and 255 gives byte 258.
    bytes[1] = 4;
    bytes[2] = 16;
    bytes[3] = 3;
  }
  // Writes at the fixed layout of 16-byte records from byte 7, whatever the head says, and returns
  // the reply so calls can be chained.
  Reply& Id(size_t record, std::vector<uint8_t> id) {
    std::copy(id.begin(), id.end(), bytes.begin() + 7 + 16 * record);
    return *this;
  }
};

// The sixth byte repeats the first here and in kToshiba, which is what the digit-dropping rule
// looks for; kHynix ends differently.
const std::vector<uint8_t> kMicron = {0x89, 0xD5, 0xD1, 0x2E, 0x68, 0x89};
const std::vector<uint8_t> kToshiba = {0x98, 0xDE, 0x94, 0x93, 0x76, 0x98};
const std::vector<uint8_t> kHynix = {0xAD, 0xDE, 0x94, 0xDA, 0x74, 0xC4};

TEST(FlashIdReplyTest, AcceptsOnlyThePlausibleHead) {
  Reply r;
  EXPECT_TRUE(IsAcceptedIdReply(r.bytes));
  for (size_t byte : {0, 1, 2, 3}) {
    Reply bad;
    // 7 differs from all four accepted head values, and a fresh reply per round means one wrong
    // byte alone is enough to refuse it.
    bad.bytes[byte] = 7;
    EXPECT_FALSE(IsAcceptedIdReply(bad.bytes)) << byte;
  }
}

TEST(FlashIdReplyTest, ShortRecordCodesCutAndCount) {
  FlashIdResult result;
  // A part whose answer is cut to ten digits wherever it appears.
  Reply micron;
  micron.Id(0, kMicron).Id(1, kMicron).Id(2, kMicron);
  ASSERT_TRUE(ParseFlashIdReply(kCodeE210, micron.bytes, &result));
  EXPECT_EQ(result.chip_id, "89D5D12E68");
  EXPECT_EQ(result.channels, 2) << "records 0 and 1";
  EXPECT_EQ(result.chip_enables, 2) << "even records 0 and 2";

  // Digits 10..11 equal to 0..1 are dropped, and every later ID is cut the same way.
  Reply toshiba;
  // The second ID ends in 51 instead of 98, yet it counts as the same part because it is cut to
  // ten digits before comparing.
  toshiba.Id(0, kToshiba).Id(2, {0x98, 0xDE, 0x94, 0x93, 0x76, 0x51});
  ASSERT_TRUE(ParseFlashIdReply(kCodeE210Downgrade, toshiba.bytes, &result));
  EXPECT_EQ(result.chip_id, "98DE949376");
  EXPECT_EQ(result.chip_enables, 2);

  // "00" is dropped too; an all-zero record is empty.
  Reply zero_tail;
  zero_tail.Id(0, {0xAD, 0xDE, 0x94, 0xDA, 0x74, 0x00}).Id(1, std::vector<uint8_t>(6, 0));
  ASSERT_TRUE(ParseFlashIdReply(kCodeE210, zero_tail.bytes, &result));
  EXPECT_EQ(result.chip_id, "ADDE94DA74");
  EXPECT_EQ(result.channels, 1);

  Reply empty;
  // A reply without IDs still parses. The result object is reused, so the values of the previous
  // parse must be overwritten.
  ASSERT_TRUE(ParseFlashIdReply(kCodeE210, empty.bytes, &result));
  EXPECT_EQ(result.chip_id, "");
  EXPECT_EQ(result.chip_enables, 0);

  // A companion chip counts as a chip enable without making the flash mixed.
  Reply companion;
  companion.Id(0, kMicron).Id(2, {0x89, 0x68, 0x24, 0x46, 0xA9, 0x00});
  ASSERT_TRUE(ParseFlashIdReply(kCodeE210, companion.bytes, &result));
  EXPECT_EQ(result.chip_enables, 2);
}

TEST(FlashIdReplyTest, MixedFlashFails) {
  FlashIdResult result;
  Reply mixed;
  // Record 1 stays empty, so even the codes whose count stops at the first empty record have to
  // compare the IDs behind the gap.
  mixed.Id(0, kHynix).Id(2, kToshiba);
  for (int code : {kCodeE210, kCodeE210Downgrade, kCodeE260, kCodeE260En, kCodeE270, kCodeE170}) {
    EXPECT_FALSE(ParseFlashIdReply(code, mixed.bytes, &result)) << code;
  }
  Reply eight;
  // The IDs differ only in their fifth byte, which runs from 1 to 8.
  for (size_t i = 0; i < 8; ++i)
    eight.Id(i, {0x2C, 0x64, 0x44, 0x4B, static_cast<uint8_t>(i + 1), 0xA9});
  EXPECT_FALSE(ParseFlashIdReply(kCodeE210, eight.bytes, &result)) << "eight records that disagree";
}

TEST(FlashIdReplyTest, LongRecordCodesTakeTheFullIdAndAnEvenChipEnableCount) {
  // The sixth byte is 00, so the chip ID ends after five bytes while the full ID keeps all twelve.
  const std::vector<uint8_t> full = {0x2C, 0x84, 0x64, 0x54, 0xA9, 0x00,
                                     0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  for (int code : {kCodeE260, kCodeE260En, kCodeE270, kCodeE170}) {
    FlashIdResult result;
    Reply one;
    one.Id(0, full);
    ASSERT_TRUE(ParseFlashIdReply(code, one.bytes, &result)) << code;
    EXPECT_EQ(result.full_id, "2C846454A900010203040506") << "the first record, not the head";
    EXPECT_EQ(result.chip_id, "2C846454A9");
    EXPECT_EQ(result.channels, 1);
    EXPECT_EQ(result.chip_enables, 1);
    Reply two = one;
    two.Id(1, full);
    ASSERT_TRUE(ParseFlashIdReply(code, two.bytes, &result));
    EXPECT_EQ(result.chip_enables, 2);
    // Built up from the replies before it: one and two records pass, three do not.
    Reply three = two;
    three.Id(2, full);
    EXPECT_FALSE(ParseFlashIdReply(code, three.bytes, &result)) << code << ": 3 chip enables";
    Reply gap = one;
    gap.Id(2, full);
    ASSERT_TRUE(ParseFlashIdReply(code, gap.bytes, &result));
    EXPECT_EQ(result.chip_enables, 1) << "the count stops at the first empty record";
  }
}

TEST(FlashIdReplyTest, E230ChannelsMustAgree) {
  // ID length 4: channel c's ID k at 7 + c x 4 + k x 8.
  auto reply = [](std::vector<std::pair<size_t, std::vector<uint8_t>>> ids) {
    Reply r;
    // The head now announces 4-byte IDs, so the offsets given by the callers count from byte 7 in
    // steps of 4.
    r.bytes[2] = 4;
    for (auto& [at, id] : ids) std::copy(id.begin(), id.end(), r.bytes.begin() + 7 + at);
    return r.bytes;
  };
  const std::vector<uint8_t> id = {0xEC, 0xD7, 0x94, 0x72};
  FlashIdResult result;
  // Offsets 0 and 8 belong to channel 0, 4 and 12 to channel 1, giving two matching IDs each.
  ASSERT_TRUE(ParseFlashIdReply(kCodeE230, reply({{0, id}, {8, id}, {4, id}, {12, id}}), &result));
  EXPECT_EQ(result.chip_id, "ECD79472");
  EXPECT_EQ(result.channels, 2);
  EXPECT_EQ(result.chip_enables, 2);
  EXPECT_FALSE(ParseFlashIdReply(kCodeE230, reply({{0, id}, {8, id}, {4, id}}), &result))
      << "channel 1 shows fewer IDs";
  EXPECT_FALSE(ParseFlashIdReply(kCodeE230, reply({{4, id}}), &result)) << "channel 0 empty";
  // Here the IDs disagree within channel 0 itself.
  EXPECT_FALSE(ParseFlashIdReply(kCodeE230, reply({{0, id}, {8, {1, 2, 3, 4}}}), &result));
}

TEST(FlashIdReplyTest, RecordsPlacedPastTheReplyFail) {
  FlashIdResult result;
  Reply far;
  // Eight records of 16 bytes end at 258 + 128 = 386.
  far.bytes[1] = 255;  // records from 258: the eighth still ends inside the 512 bytes
  EXPECT_TRUE(ParseFlashIdReply(kCodeE210, far.bytes, &result));
  Reply wide;
  wide.bytes[1] = 255;
  // The first ID would end at 458, but a second one would run to 658, past the 512 bytes.
  wide.bytes[2] = 200;  // E230: 200-byte IDs from 258
  EXPECT_FALSE(ParseFlashIdReply(kCodeE230, wide.bytes, &result));
  EXPECT_FALSE(ParseFlashIdReply(kCodeE270, std::vector<uint8_t>(10, 0), &result));
  // Records would start at 258, which leaves only 7 of the 12 bytes needed.
  std::vector<uint8_t> cut(265, 0);
  cut[1] = 255;
  EXPECT_FALSE(ParseFlashIdReply(kCodeE270, cut, &result))
      << "a reply cut before the first record's twelve bytes";
  EXPECT_TRUE(ParseFlashIdReply(106, far.bytes, &result)) << "other codes take the read's result";
}

}  // namespace
}  // namespace viewer
