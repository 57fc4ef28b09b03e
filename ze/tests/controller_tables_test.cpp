// The controller tables (slots 27 to 30), the sorting engine's register commands and its switch to
// module NAND, command by command against a recording drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "device/production_devices.h"
#include "formats/seed_table.h"
#include "nand_test_fixture.h"
#include "platform/byte_order.h"
#include "tables/firmware_text_patch.h"

namespace ze {
namespace {

using platform::DataDirection;
using testing::Failed;
using testing::Parameters;
using testing::RecordedRequest;
using testing::ScriptedAnswer;

// Runs device methods against a recording drive and checks each command's function number,
// parameter bytes and data, plus the return value and last error. Replies come from `answer_`, a
// callback that picks an answer by looking at the request. Requests pile up in `state_->requests`,
// so a test clears them before each part it counts. Subclasses of the downgrade device replace
// single virtual steps where a test needs a table or a failure of its own. The last test needs no
// drive and patches text in a byte buffer.
class ControllerTablesTest : public testing::NandCommandTest {};

// The flash here meets the other conditions of the register table read (TLC type 2, one die, one
// chip enable), so the empty request list comes from the clear flag. Both calls still return 1:
// skipping counts as success.
TEST_F(ControllerTablesTest, RegisterTableFlagClearSendsNothing) {
  auto device = Device(ControllerKind::kZe270);
  ZeMpParameters flash{};
  flash.tlc_type = 2;
  flash.dies = 1;
  flash.banks = 1;
  device->set_run_parameters(flash);
  ASSERT_FALSE(device->register_table_flag());
  EXPECT_EQ(device->ReadRegisterTable(), 1);
  EXPECT_EQ(device->WriteRegisterTable(), 1);
  EXPECT_TRUE(requests().empty());
}

// Pieces answer with a count of 3 and the words 0x0102, 0x0304, 0x0506 (big-endian), then 0xEE.
ScriptedAnswer Pieces(const RecordedRequest& request) {
  // The opening command has function 18, so it gets the default answer, which the device takes as
  // success.
  if (!testing::IsNand(request, 19)) return ScriptedAnswer{};
  // The 0xEE filler shows which bytes of a piece were left as read, and tells them from the zeros
  // of the buffer that was never filled.
  std::vector<uint8_t> piece(512, 0xEE);
  const uint8_t head[] = {0x00, 0x03, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  std::copy(std::begin(head), std::end(head), piece.begin());
  return ScriptedAnswer{0, 0, piece};
}

// Pins the read sequence: one opening command, then four 512-byte reads for each chip enable,
// stored 1,024 bytes apart.
TEST_F(ControllerTablesTest, RegisterTableReadOpensThenReadsEachPieceOfTlcTypeTwo) {
  auto device = Device(ControllerKind::kZe170);
  ZeMpParameters flash{};
  flash.dies = 1;
  flash.banks = 2;
  device->set_run_parameters(flash);
  // Without TLC type 2 only the opening command goes out.
  ASSERT_EQ(device->ReadRegisterTable(), 1);
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_TRUE(testing::IsNand(requests()[0], 18));
  EXPECT_EQ(testing::ParametersOf(requests()[0]), Parameters{});
  EXPECT_EQ(requests()[0].transfer_length, 0u);

  flash.tlc_type = 2;
  device->set_run_parameters(flash);
  answer_ = Pieces;
  state_->requests.clear();
  ASSERT_EQ(device->ReadRegisterTable(), 1);
  // One opening command plus 1 die x 2 chip enables x 4 pieces makes 9.
  ASSERT_EQ(requests().size(), 9u);
  for (size_t j = 0; j < 2; ++j) {
    for (size_t k = 0; k < 4; ++k) {
      const RecordedRequest& read = requests()[1 + j * 4 + k];
      EXPECT_TRUE(testing::IsNand(read, 19));
      // Bytes 5 and 6 are the big-endian transfer length, 0x0200 = 512. The chip enable sits in
      // the high nibble of byte 7 and the piece in byte 8, whose high nibble is the die, here 0.
      EXPECT_EQ(testing::ParametersOf(read),
                (Parameters{0, 0, 0, 0, 0, 0x02, 0x00, uint8_t(j << 4), uint8_t(k)}));
      // Each chip enable owns 4,096 bytes of the buffer and each piece 1,024, so chip enable 1,
      // piece 2 starts at 4096 + 2048 = 6144.
      const uint8_t* piece = device->register_table().data() + j * 4096 + k * 1024;
      // The count stays big-endian, its three words turn little-endian, the rest is as read.
      const uint8_t expected[] = {0x00, 0x03, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0xEE};
      EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), piece)) << j << k;
      EXPECT_EQ(piece[511], 0xEE);
      EXPECT_EQ(piece[512], 0x00);  // the second half of the piece is not read
    }
  }
}

TEST_F(ControllerTablesTest, RegisterTableReadRefusesWhatTheBufferCannotHold) {
  auto device = Device(ControllerKind::kZe170);
  ZeMpParameters flash{};
  flash.tlc_type = 2;
  flash.dies = 1;
  flash.banks = 1;
  device->set_run_parameters(flash);
  // A count past the 512 bytes read.
  answer_ = [](const RecordedRequest& request) {
    std::vector<uint8_t> piece(512, 0x11);
    // 256 words need 2 + 256 x 2 = 514 bytes with the count in front, two more than were read; 255
    // words would just fit.
    platform::PutBe16(piece.data(), 256);
    return testing::IsNand(request, 19) ? ScriptedAnswer{0, 0, piece} : ScriptedAnswer{};
  };
  EXPECT_EQ(device->ReadRegisterTable(), 0);
  EXPECT_EQ(device->last_error(), ZE_ERROR_REGISTER_READ);
  EXPECT_EQ(device->register_table()[2], 0x11);  // nothing turned

  // More dies than the 32 KB buffer holds, or more than four chip enables: nothing is read.
  EXPECT_EQ(device->register_table().size(), 32u * 1024);
  // A die takes 4 chip enables x 4,096 = 16 KB, so the buffer holds two dies. Five chip enables of
  // one die would need just 20 KB, but the fifth would start at offset 16384, where the second
  // die's area begins, so it is refused too.
  for (auto [dies, banks] : {std::pair{3, 1}, std::pair{1, 5}, std::pair{3, 4}}) {
    flash.dies = static_cast<uint8_t>(dies);
    flash.banks = static_cast<uint8_t>(banks);
    device->set_run_parameters(flash);
    state_->requests.clear();
    // Reset for each case, so that an error code left by the previous one cannot satisfy the check
    // below.
    device->set_last_error(0);
    EXPECT_EQ(device->ReadRegisterTable(), 0);
    EXPECT_EQ(device->last_error(), ZE_ERROR_REGISTER_READ);
    EXPECT_EQ(requests().size(), 1u);  // the opening command only
  }
  // The loop leaves 3 dies and 4 chip enables set. Getting the open error rather than the read
  // error shows that a failed opening command ends the read before the geometry is checked.
  answer_ = Failed;
  EXPECT_EQ(device->ReadRegisterTable(), 0);
  EXPECT_EQ(device->last_error(), ZE_ERROR_REGISTER_READ_OPEN);
}

// Checks both directions with two dies: every piece must land at its own offset on the read, and
// the write must take it from there again.
TEST_F(ControllerTablesTest, RegisterTableOfTwoDiesFillsTheSecondDiesSixteenKilobytes) {
  auto device = Device(ControllerKind::kZe170);
  ZeMpParameters flash{};
  flash.tlc_type = 2;
  flash.dies = 2;
  flash.banks = 4;
  flash.planes = 1;  // two pieces written per chip enable
  device->set_run_parameters(flash);
  // Each piece answers with its own die, chip enable and piece in its one word.
  answer_ = [](const RecordedRequest& request) {
    if (!testing::IsNand(request, 19)) return ScriptedAnswer{};
    std::vector<uint8_t> piece(512, 0);
    // The big-endian count is 1, so bytes 2 and 3 form the single word that the device turns.
    piece[1] = 1;
    piece[2] = request.cdb[11];  // die << 4 | piece
    piece[3] = request.cdb[10];  // chip enable << 4
    return ScriptedAnswer{0, 0, piece};
  };
  ASSERT_EQ(device->ReadRegisterTable(), 1);
  // One opening command plus 2 dies x 4 chip enables x 4 pieces makes 33.
  ASSERT_EQ(requests().size(), 1u + 2 * 4 * 4);
  for (size_t i = 0; i < 2; ++i) {
    for (size_t j = 0; j < 4; ++j) {
      for (size_t k = 0; k < 4; ++k) {
        const uint8_t* piece = device->register_table().data() + i * 16384 + j * 4096 + k * 1024;
        // The word turned to host order: chip enable byte first, then the unit byte.
        EXPECT_EQ(piece[2], uint8_t(j << 4)) << i << j << k;
        EXPECT_EQ(piece[3], uint8_t(i << 4 | k)) << i << j << k;
      }
    }
  }

  // Written back: every piece of both dies, then the close.
  state_->requests.clear();
  answer_ = nullptr;
  ASSERT_EQ(device->WriteRegisterTable(), 1);
  ASSERT_EQ(requests().size(), 2u * 4 * 2 + 1);
  // Index 15 is the last of the 16 pieces: die 1, chip enable 3, piece 1. That gives 0x30 for the
  // chip enable byte and 0x11 for die and piece.
  const RecordedRequest& last_piece = requests()[2 * 4 * 2 - 1];
  EXPECT_EQ(last_piece.cdb[10], 0x30);
  EXPECT_EQ(last_piece.cdb[11], 0x11);
  // The write sends the buffer as it stands and does not turn the words back. The drive gave this
  // word as 0x11, 0x30; the read stored it as 0x30, 0x11, and it goes out in that order.
  EXPECT_EQ(std::vector<uint8_t>(last_piece.data_out.begin(), last_piece.data_out.begin() + 4),
            (std::vector<uint8_t>{0x00, 0x01, 0x30, 0x11}));
}

TEST_F(ControllerTablesTest, RegisterTableWriteSendsEachPieceThenCloses) {
  auto device = Device(ControllerKind::kZe170);
  for (size_t i = 0; i < device->register_table().size(); ++i) {
    // Every kilobyte is filled with its own index, so the data of a write tells which part of the
    // buffer it came from.
    device->register_table()[i] = static_cast<uint8_t>(i / 1024);
  }
  // The number of pieces follows the planes but does not fall below two: 1 and 2 planes both give
  // 2 pieces, 4 planes give 4. The flag changes the first parameter byte and not the count.
  const struct {
    uint8_t planes;
    bool flag;
    size_t pieces;
  } cases[] = {{1, false, 2}, {2, true, 2}, {4, false, 4}};
  for (const auto& c : cases) {
    ZeMpParameters flash{};
    flash.dies = 1;
    flash.banks = 2;
    flash.planes = c.planes;
    device->set_register_write_flag(c.flag);
    device->set_run_parameters(flash);
    state_->requests.clear();
    ASSERT_EQ(device->WriteRegisterTable(), 1);
    ASSERT_EQ(requests().size(), 2 * c.pieces + 1) << int(c.planes);
    for (size_t j = 0; j < 2; ++j) {
      for (size_t k = 0; k < c.pieces; ++k) {
        const RecordedRequest& write = requests()[j * c.pieces + k];
        EXPECT_TRUE(testing::IsNand(write, 18));
        EXPECT_EQ(testing::ParametersOf(write),
                  (Parameters{uint8_t(c.flag ? 0x40 : 0), 0, 0, 0, 0, 0x04, 0x00, uint8_t(j << 4),
                              uint8_t(k)}));
        // The buffer keeps room for four pieces per chip enable even when two are sent. With 2
        // pieces, chip enable 1 sends kilobytes 4 and 5, not 2 and 3.
        EXPECT_EQ(write.data_out, std::vector<uint8_t>(1024, uint8_t(j * 4 + k)));
      }
    }
    // The close uses the same function as the pieces and is told apart by 0x80 in the last
    // parameter byte.
    EXPECT_EQ(testing::ParametersOf(requests().back()), (Parameters{0, 0, 0, 0, 0, 0, 0, 0, 0x80}));
  }
  // Eight pieces, three dies or five chip enables do not fit the 32 KB buffer.
  for (auto [dies, banks, planes] :
       {std::tuple{1, 1, 8}, std::tuple{3, 1, 1}, std::tuple{1, 5, 1}}) {
    ZeMpParameters too_many{};
    too_many.dies = static_cast<uint8_t>(dies);
    too_many.banks = static_cast<uint8_t>(banks);
    too_many.planes = static_cast<uint8_t>(planes);
    device->set_run_parameters(too_many);
    state_->requests.clear();
    device->set_last_error(0);
    EXPECT_EQ(device->WriteRegisterTable(), 0) << dies << banks << planes;
    EXPECT_EQ(device->last_error(), ZE_ERROR_REGISTER_WRITE);
    // The write checks the geometry before its first command, whereas the read sends its opening
    // command first.
    EXPECT_TRUE(requests().empty());
  }

  ZeMpParameters one{};
  one.dies = 1;
  one.banks = 1;
  one.planes = 1;  // two pieces, then the closing command
  device->set_run_parameters(one);
  int writes = 0;
  // Pieces and close share function 18, so the answer goes by position: the third command is the
  // close. Its failure has an error code of its own, different from the one for a refused
  // geometry.
  answer_ = [&writes](const RecordedRequest&) {
    return ++writes == 3 ? ScriptedAnswer{31, 0, {}} : ScriptedAnswer{};
  };
  EXPECT_EQ(device->WriteRegisterTable(), 0);
  EXPECT_EQ(device->last_error(), ZE_ERROR_REGISTER_WRITE_CLOSE);
}

TEST_F(ControllerTablesTest, RetryTableGoesOutAs2048BytesThenTheScrambleSetUp) {
  auto device = Device();
  std::vector<uint8_t> table(3000);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i + 1);
  // 100 bytes are padded with zeros to 2,048 and 3,000 bytes are cut to 2,048; the transfer has
  // the same size either way.
  for (size_t size : {size_t{100}, size_t{3000}}) {
    state_->requests.clear();
    ASSERT_EQ(device->SendScrambleTable(std::span(table).first(size), 0x35, 0xAA55), 1);
    ASSERT_EQ(requests().size(), 2u);
    EXPECT_TRUE(testing::IsNand(requests()[0], 32));
    // The length is given in 512-byte units here, not in bytes as for the register table: 4 x 512
    // = 2,048.
    EXPECT_EQ(testing::ParametersOf(requests()[0]), (Parameters{0, 0, 0, 0, 0, 0x00, 0x04, 0, 0}));
    std::vector<uint8_t> sent(2048, 0);
    std::copy_n(table.begin(), std::min<size_t>(size, 2048), sent.begin());
    EXPECT_EQ(requests()[0].data_out, sent);
    EXPECT_TRUE(testing::IsNand(requests()[1], 2));
    // The second argument goes out whole as 0x35. Of the third, 0xAA55, the low byte 0x55 is sent
    // with 0x00 in front of it.
    EXPECT_EQ(testing::ParametersOf(requests()[1]),
              (Parameters{0x37, 0, 0, 0, 0, 0, 0x35, 0x00, 0x55}));
  }
  // The table upload passes and the set-up command after it fails, yet the caller gets the same
  // upload error: the two commands succeed or fail as one.
  answer_ = [](const RecordedRequest& request) {
    return testing::IsNand(request, 2) ? ScriptedAnswer{31, 0, {}} : ScriptedAnswer{};
  };
  EXPECT_EQ(device->SendScrambleTable(table, 0, 0), 0);
  EXPECT_EQ(device->last_error(), ZE_ERROR_RETRY_TABLE_UPLOAD);
  // Slot 27 sends the seed table of the type it is given from a zeroed 2,048-byte buffer: type 1
  // is 1,036 bytes, so the rest of the buffer is zero.
  answer_ = nullptr;
  state_->requests.clear();
  ASSERT_EQ(device->SendScrambleSetting(0x30, 0xAAAA, 1), 1);
  ASSERT_EQ(requests().size(), 2u);
  const ZeSeedTable seeds(1);
  ASSERT_EQ(seeds.length(), 1036u);
  std::vector<uint8_t> sent(2048, 0);
  std::copy(seeds.bytes().begin(), seeds.bytes().end(), sent.begin());
  EXPECT_EQ(requests()[0].data_out, sent);
  EXPECT_EQ(testing::ParametersOf(requests()[1]),
            (Parameters{0x37, 0, 0, 0, 0, 0, 0x30, 0x00, 0xAA}));
}

// A device whose read-retry table build gives what the test says.
class TableDevice final : public CZe170DowngradeDevice {
 public:
  using CZe170DowngradeDevice::CZe170DowngradeDevice;
  // A refused build returns before it touches `table`; otherwise `built` replaces its content,
  // whatever the size.
  bool BuildReadRetryTable(std::vector<uint8_t>* table) override {
    if (!build_result) return false;
    *table = built;
    return true;
  }
  bool build_result = true;
  std::vector<uint8_t> built;
};

TEST_F(ControllerTablesTest, ReadRetryTableGoesOutInWholeZeroFilledUnits) {
  Device();  // answers the inquiry
  // Built on the fixture's drive, so the `Device()` call above must come first to put the answers
  // in place.
  TableDevice device(drive_);
  device.InquireOnce();
  // Units are the size divided by 512, rounded up: 1,000 bytes take 2 units, and the last 24 of
  // the 1,024 bytes are zero. An empty table still sends one command, with 0 units and no data.
  const struct {
    size_t size;
    uint8_t units;
  } cases[] = {{0, 0}, {1, 1}, {512, 1}, {1000, 2}, {1024, 2}};
  for (const auto& c : cases) {
    device.built.assign(c.size, 0x5C);
    state_->requests.clear();
    ASSERT_EQ(device.SendReadRetryTable(), 1) << c.size;
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_TRUE(testing::IsNand(requests()[0], 33));
    EXPECT_EQ(testing::ParametersOf(requests()[0]), (Parameters{0, 0, 0, 0, 0, 0, c.units, 0, 0}));
    std::vector<uint8_t> sent(size_t{c.units} * 512, 0);
    std::fill_n(sent.begin(), c.size, uint8_t{0x5C});
    EXPECT_EQ(requests()[0].data_out, sent) << c.size;
  }
  // A failed build and a failed command end in the same error code; the empty request list shows
  // that the build failure stopped the step before the drive was reached.
  device.build_result = false;
  state_->requests.clear();
  EXPECT_EQ(device.SendReadRetryTable(), 0);
  EXPECT_EQ(device.last_error(), ZE_ERROR_READ_RETRY_TABLE);
  EXPECT_TRUE(requests().empty());
  device.build_result = true;
  answer_ = Failed;
  EXPECT_EQ(device.SendReadRetryTable(), 0);
  EXPECT_EQ(device.last_error(), ZE_ERROR_READ_RETRY_TABLE);
}

// An 8 x 8 read-retry image: its head, then eight copies of the table each with its inverse.
std::vector<uint8_t> RetryImage(size_t size) {
  std::vector<uint8_t> image(size, 0);
  image[0] = 8;
  image[1] = 8;
  // The two head bytes come first, and copies are written while a whole 128 bytes still fit. An
  // image of 1,026 bytes holds (1026 - 2) / 128 = 8 of them; one of 528 holds 4 and leaves its
  // last 14 bytes zero.
  for (size_t at = 2; at + 128 <= size; at += 128) {
    for (size_t cell = 0; cell < 64; ++cell) {
      image[at + cell] = static_cast<uint8_t>(0x30 + cell);
      // Each inverse lies 64 bytes after its value, so the pair XORs to 0xFF: 0x30 goes with 0xCF.
      image[at + 64 + cell] = static_cast<uint8_t>(~(0x30 + cell));
    }
  }
  return image;
}

// What the host saw of each ZE_MSG_BLOCK_BITMAP; it hands the image's counts and copies back.
struct ImageHost {
  std::vector<std::vector<uint8_t>> raw;
  std::vector<uint16_t> result_sizes;
  // Stays true as long as every result buffer arrived zeroed; one that did not clears it for good.
  bool results_zeroed = true;
};

// Plays the host: records the raw image, then answers by writing into the message itself. Other
// messages get 0.
int AnswerImage(int code, const void* payload, int, void* context) {
  auto* host = static_cast<ImageHost*>(context);
  if (code != ZE_MSG_BLOCK_BITMAP) return 0;
  // The payload is const in the handler's signature, but this message carries the reply too, so
  // the constness is cast away to fill in status, counts and result.
  auto* message = static_cast<ZeBlockBitmapMessage*>(const_cast<void*>(payload));
  const uint8_t* raw = message->raw;  // a packed field: no reference may bind to it
  host->raw.emplace_back(raw, raw + message->raw_length);
  host->result_sizes.push_back(message->result_size);
  // Must run before the copy below, which overwrites the result buffer.
  host->results_zeroed &= std::all_of(message->result, message->result + message->result_size,
                                      [](uint8_t b) { return b == 0; });
  message->status = 0;
  message->sets = message->raw[0];
  message->registers = message->raw[1];
  // Skips the two count bytes and stops at the smaller of what was read and what fits: 1,026 raw
  // bytes give 1,024 and 528 give 526. The subtraction is unsigned, so the image must have at
  // least 2 bytes.
  std::copy_n(message->raw + 2, std::min<size_t>(message->raw_length - 2u, message->result_size),
              message->result);
  return 1;
}

// In these modes the table is read from the flash rather than built: one read per chip enable,
// each image passed to the host, then one upload.
TEST_F(ControllerTablesTest, FactoryRetryTableReadSendsTheModesBytesToEachChipEnable) {
  const struct {
    uint8_t mode;
    std::array<uint8_t, 5> bytes;  // block bytes 3 to 7
    uint32_t raw_size;
    uint16_t result_size;
  } cases[] = {{17, {0x40, 0xFF, 0x4D, 0xCC, 1}, 1026, 1024},
               {18, {0x00, 0xAE, 0x4D, 0xB0, 1}, 1026, 1024},
               {21, {0x52, 0x38, 0x00, 0x38, 2}, 528, 526}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.mode});
    auto device = Device(ControllerKind::kZe270);
    ZeMpParameters flash{};
    flash.read_retry_mode = c.mode;
    flash.channels = 2;
    flash.banks = 2;
    device->set_run_parameters(flash);
    const std::vector<uint8_t> image = RetryImage(c.raw_size);
    answer_ = [&image](const RecordedRequest& request) {
      return testing::IsNand(request, 17) ? ScriptedAnswer{0, 0, image} : ScriptedAnswer{};
    };
    ImageHost host;
    device->SetMessageHandler(AnswerImage, &host);
    ASSERT_EQ(device->SendReadRetryTable(), 1) << std::hex << device->last_error();
    // 2 channels x 2 chip enables give four reads of function 17; the fifth command is the table
    // upload, function 33.
    ASSERT_EQ(requests().size(), 5u);
    for (size_t unit = 0; unit < 4; ++unit) {
      const RecordedRequest& read = requests()[unit];
      EXPECT_TRUE(testing::IsNand(read, 17));
      // Chip enables count fastest: unit 2 is channel 1, chip enable 0. The address byte holds the
      // channel in its low nibble and the chip enable in its high one, so unit 3 gives 0x11.
      const auto channel = static_cast<uint8_t>(unit / 2), ce = static_cast<uint8_t>(unit % 2);
      EXPECT_EQ(testing::ParametersOf(read),
                (Parameters{c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], c.bytes[4], 0, 0,
                            uint8_t(channel | ce << 4), 0}))
          << unit;
      EXPECT_EQ(read.direction, DataDirection::kIn);
      EXPECT_EQ(read.transfer_length, c.raw_size);
    }
    EXPECT_TRUE(testing::IsNand(requests()[4], 33));
    EXPECT_EQ(host.raw, std::vector<std::vector<uint8_t>>(4, image));
    EXPECT_EQ(host.result_sizes, std::vector<uint16_t>(4, c.result_size));
    EXPECT_TRUE(host.results_zeroed);
    // The answer holds `image` by reference and would outlive it, so it is dropped before this
    // pass ends.
    answer_ = nullptr;
  }
}

TEST_F(ControllerTablesTest, SortingRegisterCommandsAddressChipDieAndPlane) {
  auto device = Device();
  // Without an access record there is nothing to do: both calls return 1 and send nothing.
  EXPECT_EQ(device->ReadSortingRegister(nullptr), 1);
  EXPECT_EQ(device->WriteSortingRegister(nullptr), 1);
  EXPECT_TRUE(requests().empty());
  std::vector<uint8_t> buffer(16, 0x42);
  // The first two values, 1 and 2, pack into 0x21 with the second in the high nibble; the next
  // two, 1 and 3, pack into 0x13 with the first in the high nibble. The length, 16, goes out in
  // bytes.
  ZeRegisterAccess access{1, 2, 1, 3, 16, buffer.data()};
  ASSERT_EQ(device->ReadSortingRegister(&access), 1);
  ASSERT_EQ(device->WriteSortingRegister(&access), 1);
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_TRUE(testing::IsNand(requests()[0], 19));
  EXPECT_EQ(requests()[0].direction, DataDirection::kIn);
  EXPECT_TRUE(testing::IsNand(requests()[1], 18));
  EXPECT_EQ(requests()[1].data_out.size(), 16u);
  for (const RecordedRequest& request : requests()) {
    EXPECT_EQ(testing::ParametersOf(request), (Parameters{0, 0, 0, 0, 0, 0, 16, 0x21, 0x13}));
  }
  // A die that does not fit its nibble is refused unsent.
  access.die = 16;
  state_->requests.clear();
  EXPECT_EQ(device->ReadSortingRegister(&access), 0);
  EXPECT_EQ(device->last_error(), ZE_ERROR_REGISTER_READ);
  EXPECT_EQ(device->WriteSortingRegister(&access), 0);
  EXPECT_EQ(device->last_error(), ZE_ERROR_REGISTER_WRITE);
  EXPECT_TRUE(requests().empty());
  access.die = 0;
  answer_ = Failed;
  EXPECT_EQ(device->ReadSortingRegister(&access), 0);
  EXPECT_EQ(device->last_error(), ZE_ERROR_REGISTER_READ);
}

// Records which of slots 17 to 20 ran and whether a message handler was set while they did.
class SwitchDevice final : public CZe170DowngradeDevice {
 public:
  using CZe170DowngradeDevice::CZe170DowngradeDevice;
  int SwitchToModuleFirmware() override { return Step(17); }
  int ConfigureEcc() override { return Step(18); }
  int SendFlashParameterBlock() override { return Step(19); }
  int SendControllerParameters() override { return Step(20); }
  // Sends a message in the middle of the step: a reply of 7 can come from `Handler`, so the flag
  // tells whether the handler was in place at that moment. Then it fails if this is the chosen
  // slot.
  int Step(int slot) {
    steps.emplace_back(slot, SendMessage(0x1000, nullptr) == 7);
    return slot == failing ? 0 : 1;
  }
  std::vector<std::pair<int, bool>> steps;  // slot, handler heard it
  // 0 matches none of the slots, so every step succeeds by default.
  int failing = 0;
};

int Handler(int, const void*, int, void*) {
  return 7;
}

// The handler is still set while slot 17 runs, is taken away for slots 18 to 20 and must be back
// afterwards, on failure as well as on success.
TEST_F(ControllerTablesTest, NandSwitchForSortingRunsTheSetUpWithoutTheHandler) {
  Device();
  SwitchDevice device(drive_);
  device.SetMessageHandler(&Handler, nullptr);
  // Starts from another module, so that finding NAND afterwards proves the switch.
  device.SelectModule("NFTL");
  ASSERT_EQ(device.SwitchToNandForSorting(), 1);
  EXPECT_EQ(device.steps,
            (std::vector<std::pair<int, bool>>{{17, true}, {18, false}, {19, false}, {20, false}}));
  EXPECT_EQ(std::memcmp(device.current_module().data(), "NAND", 4), 0);
  EXPECT_TRUE(device.module_switch());
  EXPECT_EQ(device.SendMessage(0x1000, nullptr), 7);  // put back

  device.steps.clear();
  // Slot 19 fails while the handler is away: slot 20 must not run, and the handler must be back
  // even on this early exit.
  device.failing = 19;
  EXPECT_EQ(device.SwitchToNandForSorting(), 0);
  EXPECT_EQ(device.steps.size(), 3u);
  EXPECT_EQ(device.SendMessage(0x1000, nullptr), 7);
  device.steps.clear();
  // When the first step fails, none of the set-up steps follows.
  device.failing = 17;
  EXPECT_EQ(device.SwitchToNandForSorting(), 0);
  EXPECT_EQ(device.steps.size(), 1u);
}

// Built from the string's iterators, so the zero bytes inside the expected texts are kept.
std::vector<uint8_t> Text(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The patch looks for NAND and Flash with one character between them and overwrites 16 bytes from
// the first hit, or fewer at the end of the code: the name, then zeros. In "xyNAND-Flash!" 11
// bytes remain, so 5 of name and 6 zeros go in.
TEST(FirmwareTextPatchTest, NameReplacesTheNandFlashText) {
  const std::vector<uint8_t> name = [] {
    // The field starts with the name's length, followed by its characters. The 'x' filler after
    // the fifth character must not show up in the patched text.
    std::vector<uint8_t> field = {5};
    for (char c : std::string("FW-01")) field.push_back(static_cast<uint8_t>(c));
    field.resize(17, 'x');
    return field;
  }();
  const struct {
    const char* what;
    std::string code;
    std::vector<uint8_t> field;
    int result;
    std::string expected;
  } cases[] = {
      {"in the middle", "abcNAND FlashMemory-0123456789", name, 1,
       std::string("abcFW-01") + std::string(11, '\0') + "-0123456789"},
      {"first hit only", "NAND_Flash NAND Flash", name, 1,
       std::string("FW-01") + std::string(11, '\0') + "Flash"},
      {"near the end: cleared to the end", "xyNAND-Flash!", name, 1,
       std::string("xyFW-01") + std::string(6, '\0')},
      {"name longer than 16", "NAND Flash......................",
       [] {
         // The stated length of 40 is backed by 40 characters, so it is the 16-byte limit that
         // cuts the name after 'p'.
         std::vector<uint8_t> field = {40};
         for (int i = 0; i < 40; ++i) field.push_back(static_cast<uint8_t>('a' + i % 26));
         return field;
       }(),
       1, "abcdefghijklmnop................"},
      {"length past the field",
       "NAND Flash......................",
       {9, 'A', 'B'},
       1,
       std::string("AB") + std::string(14, '\0') + "................"},
      {"no Flash after NAND", "NAND  Flash and NANDFlash", name, 0, "NAND  Flash and NANDFlash"},
      {"too short", "NAND Flas", name, 0, "NAND Flas"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> code = Text(c.code);
    EXPECT_EQ(PatchFirmwareText(code, c.field), c.result) << c.what;
    // The code is patched in place and keeps its size; when the result is 0 it must be unchanged.
    EXPECT_EQ(code, Text(c.expected)) << c.what;
  }
}

}  // namespace
}  // namespace ze
