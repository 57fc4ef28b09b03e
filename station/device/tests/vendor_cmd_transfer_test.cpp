/*
 * Runs the data-carrying vendor commands against a recording drive and checks what went out: the
 * 16-byte command block, the transfer length and the payload. Each test starts with the full
 * module list already learned, so the index in byte 1 of a block is the module's place in that
 * list. A test sets addresses, chip or counts on the device, issues a command, then reads the
 * record. The record grows with each request, so loops over cases clear it before a call and other
 * tests pick requests by position. Refused calls are proved by an empty record, and replies and
 * failures are queued before the call that consumes them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "vendor_cmd_test_support.h"

namespace station::testing {
namespace {

// A drive that lists every module, NAND at index 1.
class TransferTest : public VendorDeviceTest {
 protected:
  // The base set-up must come first, since learning the modules sends an inquiry through the
  // device it initializes. That inquiry is dropped from the record afterwards, so a test counts
  // its own requests from zero.
  void SetUp() override {
    VendorDeviceTest::SetUp();
    LearnModules(AllModules());
  }
  // Bytes step by 13 modulo 256 from 1: 1, 14, 27 and so on. As 13 is odd, a value returns only
  // after 256 bytes, so data that is shifted or cut short within that span shows up in a
  // comparison.
  std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
    return data;
  }
};

// Bytes 3 to 6 hold the two address format values, byte 7 the extra address, and bytes 8 and 9 the
// sector count, 4096 / 512 = 8. Byte 10 is chip enable 1 in the high nibble and channel 2 in the
// low one, 0x12. Byte 11 is the call's last argument, and the tag closes the block.
TEST_F(TransferTest, NandReadBlockIsByteForByte) {
  device_.SetAddressFormat(0x0102, 0x0304);
  device_.SetExtraAddress(5);
  device_.SetChipTarget(2, 1);
  std::vector<uint8_t> page(4096);
  ASSERT_TRUE(device_.NandRead(page.data(), 4096, 0x40));
  EXPECT_EQ(Hex(OnlyRequest().cdb), "FC 01 09 01 02 03 04 05 00 08 12 40 4E 41 4E 44 ");
  EXPECT_EQ(OnlyRequest().transfer_length, 4096u);
}

// Bytes 8 and 9 are the sector count, high byte first.
struct SectorCase {
  uint32_t length;
  uint8_t byte8;
  uint8_t byte9;
};

// Only whole 512-byte sectors count; the full length still travels.
TEST_F(TransferTest, SectorsLengthCountsWholeSectors) {
  // The count rounds down: 1535 bytes are two sectors and 511 over, and 511 bytes count as none.
  // 0x20000 bytes are 256 sectors, the first count to need byte 8, and 0x1FFFE00 bytes are 65535,
  // the most that two bytes can hold.
  const SectorCase cases[] = {
      {1024, 0x00, 0x02}, {511, 0x00, 0x00},     {512, 0x00, 0x01},
      {1535, 0x00, 0x02}, {0x20000, 0x01, 0x00}, {0x1FFFE00, 0xFF, 0xFF},
  };
  // Sized for the longest case, so every shorter one can use the same buffer.
  std::vector<uint8_t> buffer(0x1FFFE00);
  for (const SectorCase& c : cases) {
    state_->requests.clear();
    ASSERT_TRUE(device_.NandRead(buffer.data(), c.length, 0)) << c.length;
    EXPECT_EQ(OnlyRequest().cdb[8], c.byte8) << c.length;
    EXPECT_EQ(OnlyRequest().cdb[9], c.byte9) << c.length;
    EXPECT_EQ(OnlyRequest().transfer_length, c.length);
  }
}

// Channel 0x13 and chip enable 2: the masked chip select drops the channel's high nibble, the
// unmasked one lets it carry into the chip enable's nibble.
TEST_F(TransferTest, ChipSelectMaskedAndUnmasked) {
  device_.SetChipTarget(0x13, 0x2);
  EXPECT_EQ(device_.ChipSelect(), 0x23);
  EXPECT_EQ(device_.ChipSelectUnmasked(), 0x33);
  std::array<uint8_t, 512> buffer{};
  ASSERT_TRUE(device_.NandRead(buffer.data(), 512, 0));
  ASSERT_TRUE(device_.NandWrite(buffer.data(), 512, 0));
  ASSERT_TRUE(device_.NandSetRegister(buffer.data(), 2, 0xA0));
  ASSERT_TRUE(device_.NandGetRegister(buffer.data(), 2, 0xA0));
  ASSERT_TRUE(device_.NandFn20Read(buffer.data(), 16, 17, 0));
  ASSERT_TRUE(device_.NandFn20ReadEx(buffer.data(), 16, 17, 0));
  // In the order of the calls above: plain read and write use the masked byte, while the register
  // and function 20 commands use the unmasked one.
  const uint8_t expected[] = {0x23, 0x23, 0x33, 0x33, 0x33, 0x33};
  ASSERT_EQ(requests().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(requests()[i].cdb[10], expected[i]);

  // A chip enable of 0x10 and up: its high bits leave the masked byte, wrap out of the other.
  device_.SetChipTarget(0xF1, 0x1F);
  // 0x1F shifted up four bits is 0x1F0, of which a byte keeps 0xF0; the channel adds only its low
  // nibble, 1.
  EXPECT_EQ(device_.ChipSelect(), 0xF1);
  // The sum 0x1F0 + 0xF1 is 0x2E1, cut to 0xE1. This case tells adding from OR-ing, which would
  // give 0xF1; the first pair gives 0x33 either way.
  EXPECT_EQ(device_.ChipSelectUnmasked(), 0xE1);
}

// The expected k is also byte 9 of the block.
struct MpsvCase {
  uint32_t length;
  uint8_t k;
};

// k = length / 1024 + 1 kilobytes go out: the data, then zeros.
TEST_F(TransferTest, MpsvWriteBlockSendsWholeKilobytes) {
  // A length of 0 still sends one kilobyte of zeros, and an exact 1024 sends a second one that is
  // all padding. 255 * 1024 - 1 is the longest length accepted, with 254 + 1 = 255.
  const MpsvCase cases[] = {{0, 1}, {100, 1}, {1023, 1}, {1024, 2}, {255 * 1024 - 1, 255}};
  const std::vector<uint8_t> data = Pattern(255 * 1024);
  for (const MpsvCase& c : cases) {
    state_->requests.clear();
    ASSERT_TRUE(device_.MpsvWriteBlock(data.data(), c.length)) << c.length;
    const RecordedRequest& request = OnlyRequest();
    EXPECT_EQ(request.cdb[9], c.k) << c.length;
    ASSERT_EQ(request.transfer_length, c.k * 1024u) << c.length;
    std::vector<uint8_t> expected(c.k * 1024u, 0);
    std::copy_n(data.begin(), c.length, expected.begin());
    EXPECT_EQ(request.data_out, expected) << c.length;
  }
}

// 255 whole kilobytes would need k = 256, which one byte cannot hold.
TEST_F(TransferTest, MpsvBlocksRefuseACountBeyondOneByte) {
  std::vector<uint8_t> data(255 * 1024 + 1);
  EXPECT_FALSE(device_.MpsvWriteBlock(data.data(), 255 * 1024));
  EXPECT_FALSE(device_.MpsvReadBlock(data.data(), 255 * 1024));
  // Here k would be 0x400000, whose low byte is 0, so the limit has to be checked on the full
  // number before it is narrowed to a byte.
  EXPECT_FALSE(device_.MpsvWriteBlock(data.data(), 0xFFFFFFFF));
  EXPECT_TRUE(requests().empty());
}

// Asking for 1000 bytes moves a whole kilobyte, so 24 bytes arrive that the caller has no room
// promised for. The 0xEE fill past byte 1000 shows that they stay out of the caller's buffer.
TEST_F(TransferTest, MpsvReadBlockCopiesOnlyWhatWasAskedForAndOnlyOnSuccess) {
  AnswerNextRequest(Pattern(2048));
  std::vector<uint8_t> buffer(1500, 0xEE);
  ASSERT_TRUE(device_.MpsvReadBlock(buffer.data(), 1000));
  EXPECT_EQ(OnlyRequest().transfer_length, 1024u);
  const std::vector<uint8_t> pattern = Pattern(1000);
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), buffer.begin()));
  EXPECT_TRUE(
      std::all_of(buffer.begin() + 1000, buffer.end(), [](uint8_t b) { return b == 0xEE; }));

  // The first read overwrote 1000 bytes, so the fill is renewed before checking that a failed read
  // changes nothing.
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  FailNextRequest(platform::error::kSemTimeout);
  EXPECT_FALSE(device_.MpsvReadBlock(buffer.data(), 1000));
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xEE; }));
}

// The sector count covers the whole 8192-byte buffer, 16 or 0x10, and not the 100 bytes given.
// Byte 7 stays zero although an extra address is set.
TEST_F(TransferTest, BufferedWriteSendsTheWholeTransferBufferPaddedWith5A) {
  device_.SetAddressFormat(0x0102, 0x0304);
  device_.SetExtraAddress(5);  // not part of this command
  device_.SetChipTarget(2, 1);
  const std::vector<uint8_t> data = Pattern(100);
  ASSERT_TRUE(device_.NandWriteBuffered(data.data(), 100, 0x42));
  const RecordedRequest& request = OnlyRequest();
  EXPECT_EQ(Hex(request.cdb),
            Hex(VendorCdb(kNandIndex, 10, "NAND",
                          {{3, 1}, {4, 2}, {5, 3}, {6, 4}, {9, 0x10}, {10, 0x12}, {11, 0x42}})));
  ASSERT_EQ(request.transfer_length, 8192u);
  std::vector<uint8_t> expected(8192, 0x5A);
  std::copy(data.begin(), data.end(), expected.begin());
  EXPECT_EQ(request.data_out, expected);
}

// One byte over the default size is refused outright; nothing is truncated or split into two
// requests.
TEST_F(TransferTest, BufferedWriteRefusesMoreThanTheBuffer) {
  const std::vector<uint8_t> data = Pattern(8193);
  EXPECT_FALSE(device_.NandWriteBuffered(data.data(), 8193, 0));
  EXPECT_TRUE(requests().empty());
}

// A larger transfer buffer is a real buffer of that size: the whole of it goes out.
TEST_F(TransferTest, TransferBufferGrowsWithItsSize) {
  // 16384 bytes are 32 sectors, 0x20 in byte 9, and they fill the buffer exactly, so no padding is
  // expected.
  ASSERT_TRUE(device_.SetTransferBufferSize(16384));
  const std::vector<uint8_t> data = Pattern(16384);
  ASSERT_TRUE(device_.NandWriteBuffered(data.data(), 16384, 0));
  EXPECT_EQ(OnlyRequest().cdb[8], 0x00);
  EXPECT_EQ(OnlyRequest().cdb[9], 0x20);
  EXPECT_EQ(OnlyRequest().data_out, data);

  // Back to a smaller size: the padding starts after the data again.
  ASSERT_TRUE(device_.SetTransferBufferSize(1024));
  // Only 10 bytes are new, so anything left in the buffer by the 16384-byte write would show up in
  // place of 0x5A.
  ASSERT_TRUE(device_.NandWriteBuffered(data.data(), 10, 0));
  ASSERT_EQ(requests().size(), 2u);
  std::vector<uint8_t> expected(1024, 0x5A);
  std::copy_n(data.begin(), 10, expected.begin());
  EXPECT_EQ(requests()[1].data_out, expected);
}

// A refused size leaves the current one in force, and the maximum itself is allowed.
TEST_F(TransferTest, TransferBufferSizeKeepsZeroAndOversizedOut) {
  EXPECT_FALSE(device_.SetTransferBufferSize(0));
  EXPECT_EQ(device_.transfer_buffer_size(), kDefaultTransferBufferSize);
  EXPECT_FALSE(device_.SetTransferBufferSize(kMaxTransferBufferSize + 1));
  EXPECT_EQ(device_.transfer_buffer_size(), kDefaultTransferBufferSize);
  EXPECT_TRUE(device_.SetTransferBufferSize(kMaxTransferBufferSize));
  EXPECT_EQ(device_.transfer_buffer_size(), kMaxTransferBufferSize);
}

// The closing byte after the three parts is zero, whatever ran through the device before.
TEST_F(TransferTest, SequenceEndsWithAZeroByte) {
  device_.SetChipTarget(1, 3);
  // The first sequence puts 0xFF at every position the second one uses, so a closing byte left
  // over from it could not pass for zero.
  const std::vector<uint8_t> filler(200, 0xFF);
  ASSERT_TRUE(device_.NandSendSequence(filler, filler, filler, false));
  const uint8_t commands[] = {0xEC};
  const uint8_t addresses[] = {0x40};
  const uint8_t data[] = {0xAB, 0xCD, 0xEF};
  ASSERT_TRUE(device_.NandSendSequence(commands, addresses, data, false));
  ASSERT_EQ(requests().size(), 2u);
  const RecordedRequest& request = requests()[1];
  // Byte 6 counts the commands, byte 7 the addresses and bytes 8 and 9 the data. Byte 10 is chip
  // enable 3 over channel 1.
  EXPECT_EQ(Hex(request.cdb),
            Hex(VendorCdb(kNandIndex, 25, "NAND", {{6, 1}, {7, 1}, {9, 3}, {10, 0x31}})));
  EXPECT_EQ(request.data_out, (std::vector<uint8_t>{0xEC, 0x40, 0xAB, 0xCD, 0xEF, 0x00}));
}

// Commands and addresses have one count byte each and data has two, so the limits are 255, 255 and
// 65535. Each refused call breaks just one of them, by a single byte.
TEST_F(TransferTest, SequenceRefusesPartsLongerThanTheirCounts) {
  const std::vector<uint8_t> cycles(256, 1);
  const std::vector<uint8_t> data(0x10000, 2);
  EXPECT_FALSE(device_.NandSendSequence(cycles, {}, {}, false));
  EXPECT_FALSE(device_.NandSendSequence({}, cycles, {}, false));
  EXPECT_FALSE(device_.NandSendSequence({}, {}, data, false));
  EXPECT_TRUE(requests().empty());
  const std::vector<uint8_t> most(255, 1);
  const std::vector<uint8_t> most_data(0xFFFF, 2);
  ASSERT_TRUE(device_.NandSendSequence(most, most, most_data, true));
  EXPECT_EQ(OnlyRequest().cdb[6], 0xFF);
  EXPECT_EQ(OnlyRequest().cdb[7], 0xFF);
  EXPECT_EQ(OnlyRequest().cdb[8], 0xFF);
  EXPECT_EQ(OnlyRequest().cdb[9], 0xFF);
  EXPECT_EQ(OnlyRequest().transfer_length, 255u + 255u + 0xFFFFu + 1u);
}

// The first two fields are the counts set on the device; the sent ones are what bytes 10 and 11
// must carry, which differ when a count is zero.
struct BitmapCase {
  uint8_t channels;
  uint8_t chip_enables;
  uint32_t length;
  uint16_t blocks;  // expected block count
  uint8_t sent_channels;
  uint8_t sent_chip_enables;
};

// One bit per block and chip: every chip count gets every block the bitmap holds.
TEST_F(TransferTest, BlockBitmapCountsBlocksForEveryChipCount) {
  // Blocks are length * 8 / (channels * chip enables), rounded down: 512 bytes on 3 chips give
  // 4096 / 3 = 1365. Zero counts are taken and sent as 1, so nothing is divided by zero.
  const BitmapCase cases[] = {
      {2, 2, 512, 1024, 2, 2}, {0, 0, 512, 4096, 1, 1}, {3, 1, 512, 1365, 3, 1},
      {3, 3, 9, 8, 3, 3},      {5, 2, 100, 80, 5, 2},   {1, 1, 8191, 65528, 1, 1},
  };
  const std::vector<uint8_t> bitmap = Pattern(8192);
  for (const BitmapCase& c : cases) {
    state_->requests.clear();
    device_.SetChipCounts(c.channels, c.chip_enables);
    ASSERT_TRUE(device_.NandSendBlockBitmap(bitmap.data(), c.length, false));
    const RecordedRequest& request = OnlyRequest();
    EXPECT_EQ(platform::GetBe16(request.cdb.data() + 8), c.blocks)
        << int{c.channels} << "x" << int{c.chip_enables} << " " << c.length;
    EXPECT_EQ(request.cdb[10], c.sent_channels);
    EXPECT_EQ(request.cdb[11], c.sent_chip_enables);
    EXPECT_EQ(request.transfer_length, c.length);
  }
}

// 8192 bytes for a single chip are 65536 blocks, one more than the field holds; 8191 bytes, 65528
// blocks, still fit.
TEST_F(TransferTest, BlockBitmapRefusesACountBeyondSixteenBits) {
  device_.SetChipCounts(1, 1);
  const std::vector<uint8_t> bitmap(8192);
  EXPECT_FALSE(device_.NandSendBlockBitmap(bitmap.data(), 8192, false));
  EXPECT_TRUE(requests().empty());
}

TEST_F(TransferTest, BlockMapOptionTakesItsLowBitsAndZeroCountsAsOne) {
  const std::vector<uint8_t> bitmap(16);
  // Byte 4 keeps the two low bits, so 7 becomes 3, and a zero option is sent as 1. The first
  // argument is 0xFF to show that none of its bits reach this byte.
  const std::pair<uint8_t, uint8_t> cases[] = {{0, 0x01}, {1, 0x01}, {2, 0x02}, {7, 0x03}};
  for (auto [option, byte4] : cases) {
    state_->requests.clear();
    device_.SetBlockMapOption(0xFF, option);
    ASSERT_TRUE(device_.NandSendBlockBitmap(bitmap.data(), 16, false));
    EXPECT_EQ(OnlyRequest().cdb[4], byte4) << int{option};
  }
}

struct BitCase {
  uint8_t channels;
  uint8_t channel;
  uint8_t chip_enable;
  std::vector<uint8_t> data;  // empty: refused
};

TEST_F(TransferTest, BlockBitMarksTheSelectedChip) {
  // The bit is channels * chip enable + channel, counted from the low bit of the first byte. For 4
  // channels, channel 2 and chip enable 3 that is 14: bit 6 of the second byte, 0x40.
  const BitCase cases[] = {
      {2, 1, 1, {0x08, 0x00}},  // bit 3
      {0, 0, 0, {0x01, 0x00}},  // no channel count: bit 0
      {4, 2, 3, {0x00, 0x40}},  // bit 14
      {4, 3, 3, {0x00, 0x80}},  // bit 15, the last one
      {4, 0, 4, {}},            // bit 16 lies beyond the two bytes
  };
  for (const BitCase& c : cases) {
    state_->requests.clear();
    // The chip enable count stays 2 while cases select up to 4: it plays no part in the bit's
    // position, and only the two-byte room limits the selection.
    device_.SetChipCounts(c.channels, 2);
    device_.SetChipTarget(c.channel, c.chip_enable);
    EXPECT_EQ(device_.NandSendBlockBit(true), !c.data.empty());
    if (c.data.empty()) {
      EXPECT_TRUE(requests().empty());
      continue;
    }
    EXPECT_EQ(OnlyRequest().data_out, c.data);
    EXPECT_EQ(OnlyRequest().cdb[9], 1) << "one block";
  }
}

// The LBA 0x10203 ends in byte 7 as 01 02 03, followed by a count of one sector in bytes 8 and 9.
TEST_F(TransferTest, PmSectorCommandsCarryTheLbaBigEndian) {
  std::vector<uint8_t> sector = Pattern(512);
  ASSERT_TRUE(device_.PmWriteSectors(sector.data(), 512, 0, 0x10203));
  EXPECT_EQ(Hex(OnlyRequest().cdb), "FC 06 00 00 00 01 02 03 00 01 00 00 50 2E 4D 2E ");
  EXPECT_EQ(OnlyRequest().data_out, sector);
}

TEST_F(TransferTest, PmWriteEntriesRefusesMoreEntriesThanGiven) {
  const std::vector<uint8_t> entries(2 * kPmEntryLength);
  EXPECT_FALSE(device_.PmWriteEntries(entries, 3));
  // An entry is 16 bytes, so this count times 16 wraps to 0 in 32 bits and would seem to fit; it
  // must be refused all the same.
  EXPECT_FALSE(device_.PmWriteEntries(entries, 0x80000000u));
  EXPECT_TRUE(requests().empty());
  ASSERT_TRUE(device_.PmWriteEntries(entries, 2));
  EXPECT_EQ(OnlyRequest().transfer_length, 32u);
}

// In the reply's first byte, bit 7 means busy and bit 6 failed. NAND is ready only with both
// clear, while the ZEFE queries look at one bit each. The value is bytes 2 and 3, high byte first.
struct StatusCase {
  std::vector<uint8_t> reply;
  bool nand_ready;
  uint16_t nand_value;
  bool zefe_ok;
  bool zefe_ready;
};

// The reply buffer starts as 80 00 00 00: a drive that writes nothing reads as busy.
TEST_F(TransferTest, StatusRepliesAreRead) {
  const StatusCase cases[] = {
      {{0x00, 0x00, 0x12, 0x34}, true, 0x1234, true, true},
      {{0x80, 0x00, 0x00, 0x07}, false, 0x0007, true, false},
      {{0x40, 0x00, 0xFF, 0xFF}, false, 0xFFFF, false, true},
      {{}, false, 0x0000, true, false},
  };
  for (const StatusCase& c : cases) {
    // Outputs start as the opposite of what is expected, so a query that returns true without
    // writing them fails the test.
    bool ready = !c.nand_ready;
    uint16_t value = 0xBEEF;
    // One scripted reply serves one request, so it is queued again before each of the four
    // queries.
    AnswerNextRequest(c.reply);
    ASSERT_TRUE(device_.NandGetStatus(&ready, &value));
    EXPECT_EQ(ready, c.nand_ready);
    EXPECT_EQ(value, c.nand_value);
    ready = !c.nand_ready;
    AnswerNextRequest(c.reply);
    ASSERT_TRUE(device_.NandIsReady(&ready));
    EXPECT_EQ(ready, c.nand_ready);
    bool ok = !c.zefe_ok;
    AnswerNextRequest(c.reply);
    ASSERT_TRUE(device_.ZefeGetFailStatus(&ok));
    EXPECT_EQ(ok, c.zefe_ok);
    ready = !c.zefe_ready;
    AnswerNextRequest(c.reply);
    ASSERT_TRUE(device_.ZefeIsReady(&ready));
    EXPECT_EQ(ready, c.zefe_ready);
  }
}

TEST_F(TransferTest, AFailedStatusQueryLeavesTheOutputs) {
  bool ready = true;
  uint16_t value = 0xBEEF;
  FailNextRequest(platform::error::kSemTimeout);
  EXPECT_FALSE(device_.NandGetStatus(&ready, &value));
  EXPECT_TRUE(ready);
  EXPECT_EQ(value, 0xBEEF);
  EXPECT_FALSE(device_.NandIsReady(nullptr));
  // The one request is the query that failed; the call with a null output was refused without
  // sending anything.
  EXPECT_EQ(requests().size(), 1u);
}

// A data phase without a buffer is refused before it reaches the transport.
TEST_F(TransferTest, NoBufferForALengthSendsNothing) {
  EXPECT_FALSE(device_.NandRead(nullptr, 512, 0));
  EXPECT_FALSE(device_.NandWrite(nullptr, 512, 0));
  EXPECT_FALSE(device_.NandWriteBuffered(nullptr, 100, 0));
  EXPECT_FALSE(device_.MpsvWriteBlock(nullptr, 100));
  EXPECT_FALSE(device_.MpsvReadBlock(nullptr, 100));
  EXPECT_FALSE(device_.ExecCommand(nullptr, 4));
  // One check covers all six calls, since a request from any of them would still be in the record.
  EXPECT_TRUE(requests().empty());
}

}  // namespace
}  // namespace station::testing
