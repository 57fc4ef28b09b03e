/*
 * Runs the multi-step device procedures against scripted replies and checks the commands sent, the
 * pauses taken and the verdict returned. Replies are queued in the order the procedure will ask
 * for them, and state_->fallback answers once the queue is empty, so a wrong order in a test hands
 * a reply to the wrong step. Sent commands collect in requests(), while the fake clock records
 * sleeps and moves its time forward without real waiting. The chip ID and chip-enable map
 * functions are static and work on a table alone, so their tests send nothing.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "platform/testing/fake_clock.h"
#include "vendor_cmd_test_support.h"

// The composite procedures at the command level: what they send and how they judge the replies.
namespace station::testing {
namespace {

// Command codes expected in byte 2 of the command block, for instance 10 for a page write.
constexpr uint8_t kMapQuery = 1;
constexpr uint8_t kStatusQuery = 8;
constexpr uint8_t kFeatureWrite = 16;
constexpr uint8_t kFeatureRead = 17;
constexpr uint8_t kPageWrite = 10;

// An ID table: C channels, E chip-enable slots, 16-byte IDs; `ids` gives the first ID byte of
// (channel, chip enable) in chip-enable-major order, 0 for an empty one.
// A failure the transport does not retry.
constexpr uint32_t kLostRequest = platform::error::kSemTimeout;
// The IDs start after the three header bytes and one byte per chip enable, which stays zero here.
// With 4 chip enables, entry 3 is at 3 + 4 + 3 x 16 = 55. Twelve bytes of an ID are filled and the
// last four remain zero.
std::vector<uint8_t> IdTable(uint8_t channels, uint8_t chip_enables,
                             const std::vector<uint8_t>& ids) {
  std::vector<uint8_t> table(kIdTableLength, 0);
  table[0] = channels;
  table[1] = chip_enables;
  table[2] = 16;
  for (size_t k = 0; k < ids.size(); ++k) {
    const size_t at = 3 + chip_enables + k * 16;
    if (ids[k] == 0) continue;
    const std::array<uint8_t, 12> id = {ids[k], 0xD7, 0x94, 0x32, 0x76, 0x56,
                                        0x08,   0x00, 0x5E, 0x1A, 0x00, 0x01};
    std::copy(id.begin(), id.end(), table.begin() + static_cast<long>(at));
  }
  return table;
}

class ProceduresTest : public VendorDeviceTest {
 protected:
  void SetUp() override {
    VendorDeviceTest::SetUp();
    LearnModules(AllModules());
  }
  platform::testing::InstalledFakeClock clock_;
};

TEST_F(ProceduresTest, IdTableHeaderAcceptedAtOnceOrRefusedAfterTenSends) {
  std::vector<uint8_t> table;
  AnswerNextRequest(IdTable(2, 8, {0x98}));
  ASSERT_TRUE(device_.ReadIdBuffer(&table));
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(Hex(requests()[0].cdb),
            Hex(VendorCdb(kNandIndex, kMapQuery, "NAND", {{8, 0x02}, {9, 0x00}, {11, 0x10}})));
  EXPECT_EQ(requests()[0].transfer_length, kIdTableLength);
  EXPECT_EQ(table.size(), kIdTableLength);
  EXPECT_EQ(table[3 + 8], 0x98);

  state_->requests.clear();
  // Three channels are not accepted, so the same bad header comes back on each send until the
  // tenth. It stays as the fallback below, where a lost send must end the reading without trying
  // again.
  state_->fallback = {0, 0, IdTable(3, 8, {0x98})};
  EXPECT_FALSE(device_.ReadIdBuffer(&table));
  EXPECT_EQ(requests().size(), 10u);

  // A failed send ends the reading at once.
  state_->requests.clear();
  FailNextRequest(kLostRequest);
  EXPECT_FALSE(device_.ReadIdBuffer(&table));
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(ProceduresTest, ChipIdTextsAndTheReferenceId) {
  // One channel, four chip enables, chips at 1 and 3.
  const std::vector<uint8_t> table = IdTable(1, 4, {0, 0xAD, 0, 0xAD});
  std::string text;
  ASSERT_TRUE(CVendorCmdDevice::FormatChipId(&table, 0, 1, &text));
  EXPECT_EQ(text, "ADD79432765608005E1A000100000000");
  ASSERT_TRUE(CVendorCmdDevice::FormatChipId(&table, 0, 0, &text));
  EXPECT_EQ(text, std::string(32, '0'));
  ASSERT_TRUE(CVendorCmdDevice::FindReferenceId(&table, &text));
  EXPECT_EQ(text, "ADD79432765608005E1A000100000000");

  const std::vector<uint8_t> blank = IdTable(1, 4, {});
  EXPECT_FALSE(CVendorCmdDevice::FindReferenceId(&blank, &text));
  // Filled with ones, so that it is not refused merely for being blank.
  const std::vector<uint8_t> short_table(511, 1);
  EXPECT_FALSE(CVendorCmdDevice::FindReferenceId(&short_table, &text));
  EXPECT_FALSE(CVendorCmdDevice::FormatChipId(nullptr, 0, 0, &text));
  // Positions outside C x E, and IDs that would lie past the table, are refused.
  EXPECT_FALSE(CVendorCmdDevice::FormatChipId(&table, 1, 0, &text));
  EXPECT_FALSE(CVendorCmdDevice::FormatChipId(&table, 0, 4, &text));
  std::vector<uint8_t> long_ids = IdTable(2, 8, {});
  // With IDs of 255 bytes, channel 1 at chip enable 7 is entry 7 x 2 + 1 = 15 and would start at 3
  // + 8 + 15 x 255 = 3836, far past the table.
  long_ids[2] = 255;
  EXPECT_FALSE(CVendorCmdDevice::FormatChipId(&long_ids, 1, 7, &text));
}

TEST_F(ProceduresTest, ChipEnableMaps) {
  // A map byte holds two places, low nibble first, so 0x10 0x32 0x54 0x76 is the identity. The
  // logical map reads as if the chips found were swapped to the front in turn: chips at 1 and 3
  // give the order 1, 3, 2, 0, written 0x31 0x02. For the same chips the physical map is the
  // inverse, the place where each chip enable went: 3, 0, 2, 1, written 0x03 0x12.
  struct Case {
    const char* name;
    std::vector<uint8_t> table;
    uint8_t channel;
    ChipEnableMap logical;   // BuildChipEnableMap
    ChipEnableMap physical;  // BuildChannelChipEnableMap
  };
  const std::vector<Case> cases = {
      {"chips at 0 and 2",
       IdTable(1, 4, {0xAD, 0, 0xAD, 0}),
       0,
       {0x20, 0x31, 0x54, 0x76},
       {0x20, 0x31, 0x54, 0x76}},
      {"chips at 1 and 3",
       IdTable(1, 4, {0, 0xAD, 0, 0xAD}),
       0,
       {0x31, 0x02, 0x54, 0x76},
       {0x03, 0x12, 0x54, 0x76}},
      {"all four",
       IdTable(1, 4, {0xAD, 0xAD, 0xAD, 0xAD}),
       0,
       {0x10, 0x32, 0x54, 0x76},
       {0x10, 0x32, 0x54, 0x76}},
      // Channel 1 of two: chip enable e of channel c is at e x C + c.
      {"second channel",
       IdTable(2, 4, {0xAD, 0xAD, 0, 0, 0, 0, 0, 0xAD}),
       1,
       {0x30, 0x12, 0x54, 0x76},
       {0x30, 0x12, 0x54, 0x76}},
      // Another chip's ID: not the reference, but a chip for the channel map.
      {"other chip at 2",
       IdTable(1, 4, {0xAD, 0, 0xEC, 0}),
       0,
       {0x10, 0x32, 0x54, 0x76},
       {0x20, 0x31, 0x54, 0x76}},
  };
  for (const Case& c : cases) {
    ChipEnableMap map{};
    ASSERT_TRUE(CVendorCmdDevice::BuildChipEnableMap(&c.table, c.channel, &map)) << c.name;
    EXPECT_EQ(map, c.logical) << c.name;
    ASSERT_TRUE(CVendorCmdDevice::BuildChannelChipEnableMap(&c.table, c.channel, &map)) << c.name;
    EXPECT_EQ(map, c.physical) << c.name;
  }
}

TEST_F(ProceduresTest, ChipEnableMapOfAMissingChannelOrTable) {
  const ChipEnableMap identity = {0x10, 0x32, 0x54, 0x76};
  const std::vector<uint8_t> table = IdTable(1, 4, {0xAD, 0, 0xAD, 0});
  ChipEnableMap map{};
  EXPECT_TRUE(CVendorCmdDevice::BuildChipEnableMap(&table, 1, &map));
  EXPECT_EQ(map, identity);
  // Cleared before the call, so that an identity map afterwards must have been written by the call
  // itself, even when it returns false.
  map = {};
  EXPECT_FALSE(CVendorCmdDevice::BuildChipEnableMap(nullptr, 0, &map));
  EXPECT_EQ(map, identity);
  const std::vector<uint8_t> blank = IdTable(1, 4, {});
  map = {};
  EXPECT_FALSE(CVendorCmdDevice::BuildChannelChipEnableMap(&blank, 0, &map));
  EXPECT_EQ(map, identity);
}

// Status replies: byte 0 is 0 when the flash is ready.
const std::vector<uint8_t> kBusy = {1, 0, 0, 0};
const std::vector<uint8_t> kReady = {0, 0, 0, 0};

TEST_F(ProceduresTest, WaitNandReadyRunsOutAfterItsTime) {
  state_->fallback = {0, 0, kBusy};
  const uint64_t start = clock_->NowMs();
  EXPECT_FALSE(device_.WaitNandReady(0.5f));
  const uint64_t waited = clock_->NowMs() - start;
  // A pause of 10 ms comes before the first query and one of 100 ms after a busy answer, so five
  // busy answers reach 510 ms. The upper limit leaves room for one more pause, 610 ms.
  EXPECT_GE(waited, 500u);
  EXPECT_LT(waited, 620u);
  for (const RecordedRequest& request : requests()) {
    EXPECT_EQ(request.cdb[2], kStatusQuery);
  }
}

TEST_F(ProceduresTest, WaitNandReadyGivesUpOnTheThirdFailedQuery) {
  state_->fallback = {kLostRequest};
  EXPECT_FALSE(device_.WaitNandReady(0.5f));
  EXPECT_EQ(requests().size(), 3u);
  // The pauses add up to 410 ms, less than the 500 allowed, so it is the third failure that ends
  // the wait and not the time. The pause grows from 150 to 250 ms after the second failure.
  EXPECT_EQ(clock_->sleeps(), (std::vector<uint32_t>{10, 150, 250}));
}

TEST_F(ProceduresTest, WaitNandReadyOutlastsTwoFailedQueries) {
  AnswerNextRequest(kBusy);
  FailNextRequest(kLostRequest);
  FailNextRequest(kLostRequest);
  AnswerNextRequest(kReady);
  EXPECT_TRUE(device_.WaitNandReady(2.0f));
  EXPECT_EQ(requests().size(), 4u);
  EXPECT_EQ(clock_->sleeps(), (std::vector<uint32_t>{10, 100, 150, 250}));
}

TEST_F(ProceduresTest, WaitZefeReadyWaitsTwoHundredBeforeTheThirdQuery) {
  state_->fallback = {kLostRequest};
  EXPECT_FALSE(device_.WaitZefeReady(0.5f));
  EXPECT_EQ(clock_->sleeps(), (std::vector<uint32_t>{10, 150, 200}));
  ASSERT_EQ(requests().size(), 3u);
  EXPECT_EQ(requests()[0].cdb[1], kZefeIndex);
}

TEST_F(ProceduresTest, VerifiedWritesCompareWhatWasReadBack) {
  const std::vector<uint8_t> data(1024, 0x6B);
  // P.M.: write, 50 ms, read back of the same area and sector.
  AnswerNextRequest({});
  AnswerNextRequest(data);
  EXPECT_TRUE(device_.PmWriteVerify(data.data(), 1024, 5, 0x80));
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(requests()[0].cdb[2], 0);  // write sectors
  EXPECT_EQ(requests()[1].cdb[2], 3);  // read sectors
  EXPECT_EQ(requests()[1].cdb[3], 5);
  EXPECT_EQ(requests()[1].cdb[7], 0x80);
  EXPECT_EQ(clock_->sleeps(), std::vector<uint32_t>{50});

  std::vector<uint8_t> other = data;
  // The changed bit is in the second of the two sectors, so a comparison of the first sector alone
  // would miss it.
  other[1000] ^= 1;
  AnswerNextRequest({});
  AnswerNextRequest(other);
  EXPECT_FALSE(device_.PmWriteVerify(data.data(), 1024, 5, 0x80));
  AnswerNextRequest({});
  AnswerNextRequest(other);
  EXPECT_FALSE(device_.NandWriteVerify(data.data(), 1024, 0));
  AnswerNextRequest({});
  AnswerNextRequest(data);
  EXPECT_TRUE(device_.NandWriteVerify(data.data(), 1024, 0));
}

TEST_F(ProceduresTest, ShiftedWriteMovesTheRegistersAroundThePageWrite) {
  // This setting adds 10 to the registers, so 0x10 becomes 0x1A. The requests run as 4 reads (0 to
  // 3), 4 shifted writes (4 to 7), 4 read-backs (8 to 11), the page write (12), 4 restoring writes
  // (13 to 16) and 4 read-backs (17 to 20), 21 in all. The answers must be queued in that order.
  device_.SetRegisterShift(2, 0);
  // Registers A0, A1, B0, B1 read 0x10, 0x20, 0x30, 0x40; the read-back after the shift and
  // after the restore answer what was written.
  for (uint8_t value : {0x10, 0x20, 0x30, 0x40}) AnswerNextRequest({value, 0});
  for (int i = 0; i < 4; ++i) AnswerNextRequest({});
  for (uint8_t value : {0x1A, 0x2A, 0x3A, 0x4A}) AnswerNextRequest({value, 0});
  AnswerNextRequest({});
  for (int i = 0; i < 4; ++i) AnswerNextRequest({});
  for (uint8_t value : {0x10, 0x20, 0x30, 0x40}) AnswerNextRequest({value, 0});
  const std::vector<uint8_t> page(512, 0x77);
  EXPECT_EQ(device_.NandWriteShifted(page.data(), 512, 0), 1);
  ASSERT_EQ(requests().size(), 21u);
  EXPECT_EQ(requests()[4].cdb[2], kFeatureWrite);
  EXPECT_EQ(requests()[4].cdb[3], 0xA0);
  EXPECT_EQ(requests()[4].data_out, (std::vector<uint8_t>{0x1A, 0}));
  EXPECT_EQ(requests()[12].cdb[2], kPageWrite);
  EXPECT_EQ(requests()[13].data_out, (std::vector<uint8_t>{0x10, 0}));
}

TEST_F(ProceduresTest, ShiftedWriteResults) {
  const std::vector<uint8_t> page(512, 0x77);
  // No register set: a plain page write.
  device_.SetRegisterShift(0, 0);
  EXPECT_EQ(device_.NandWriteShifted(page.data(), 512, 0), 1);
  FailNextRequest(kLostRequest);
  EXPECT_EQ(device_.NandWriteShifted(page.data(), 512, 0), 0);

  // 0xFA + 10 wraps to 0x04 on the wire and can never read back as 0x104.
  state_->requests.clear();
  device_.SetRegisterShift(2, 0);
  for (uint8_t value : {0xFA, 0x20, 0x30, 0x40}) AnswerNextRequest({value, 0});
  for (int i = 0; i < 4; ++i) AnswerNextRequest({});
  AnswerNextRequest({0x04, 0});
  EXPECT_EQ(device_.NandWriteShifted(page.data(), 512, 0), -1);
  EXPECT_EQ(requests()[4].data_out, (std::vector<uint8_t>{0x04, 0}));
  // Four reads, four writes and the first read-back, which does not match: the result is -1 and
  // the page write is not sent. A result of 0 means that the page write itself failed.
  EXPECT_EQ(requests().size(), 9u);
}

TEST_F(ProceduresTest, VersionTextFromTheInquiry) {
  struct Case {
    uint8_t byte3;
    const char* text;
  };
  // Bits 1 and 2 of byte 3 choose the text, so 0x0B (binary 1011) counts as 0x02 and gives "2.0".
  // With both bits set, as in 0x06, the call still succeeds but leaves the caller's text as it
  // was.
  for (const Case& c : {Case{0x00, "1.0"}, Case{0x02, "2.0"}, Case{0x04, "3.0"}, Case{0x06, "left"},
                        Case{0x0B, "2.0"}}) {
    std::vector<uint8_t> reply(kInquiryReplyLength, 0);
    reply[3] = c.byte3;
    AnswerNextRequest(reply);
    std::string text = "left";
    ASSERT_TRUE(device_.GetVersionText(&text));
    EXPECT_EQ(text, c.text) << int{c.byte3};
  }
  EXPECT_FALSE(device_.GetVersionText(nullptr));
}

TEST_F(ProceduresTest, InvertedMarksAreTheComplementsOfTheFirstBytes) {
  for (uint8_t first : {0x00, 0xFF, 0x5A}) {
    std::vector<uint8_t> page(512, 0);
    page[0] = first;
    AnswerNextRequest(page);
  }
  // The rest of a page is zero, so the marks can come only from byte 0: 0x5A gives 0xA5.
  std::array<uint8_t, 3> marks{};
  ASSERT_TRUE(device_.ReadInvertedMarks(marks.data(), 3, true));
  EXPECT_EQ(marks, (std::array<uint8_t, 3>{0xFF, 0x00, 0xA5}));
  EXPECT_EQ(requests()[2].cdb[3], 0);
  EXPECT_EQ(requests()[2].cdb[4], 2);  // page address word A of the third read
  EXPECT_EQ(requests()[2].cdb[11], 0x42);
}

TEST_F(ProceduresTest, RedundantTableNeedsAValidCopyOfEveryEntry) {
  std::vector<uint8_t> reply(0x402, 0);
  // Copy 0 holds entries 0..31 intact, copy 5 entries 32..63; every other pair is broken.
  for (size_t i = 0; i < 64; ++i) {
    // A copy takes 128 bytes, 64 values followed by their 64 complements. Entry 40 of copy 5 is at
    // 5 x 128 + 40 = 680 and its complement at 744. The pairs left as 0 and 0 are not complements,
    // so they count as broken, and the table has to be put together from two copies.
    const size_t copy = i < 32 ? 0 : 5;
    reply[copy * 128 + i] = static_cast<uint8_t>(i * 3);
    reply[copy * 128 + i + 64] = static_cast<uint8_t>(~(i * 3));
  }
  AnswerNextRequest(reply);
  std::array<uint8_t, 64> table{};
  ASSERT_TRUE(device_.ReadRedundantTable(17, &table));
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(table[i], static_cast<uint8_t>(i * 3)) << i;

  // Entry 40 has no intact copy: the table is not read.
  reply[5 * 128 + 40 + 64] ^= 1;
  AnswerNextRequest(reply);
  // Entry 0 is still intact in copy 0, so finding 0xEE there afterwards shows that a failed read
  // does not hand out even its good entries.
  table.fill(0xEE);
  EXPECT_FALSE(device_.ReadRedundantTable(17, &table));
  EXPECT_EQ(table[0], 0xEE);
}

}  // namespace
}  // namespace station::testing
