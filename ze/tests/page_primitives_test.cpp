// The flash page primitives, command by command, against a recording drive.
#include <gtest/gtest.h>

#include "nand_test_fixture.h"
#include "platform/testing/recording_device.h"

namespace ze {
namespace {

using platform::DataDirection;
using testing::Failed;
using testing::KeptLog;
using testing::Parameters;
using testing::RecordedRequest;
using testing::ScriptedAnswer;

// Adds nothing to the shared fixture and only names the suite. A test may replace answer_ between
// calls to change how the drive responds to later commands.
class PagePrimitivesTest : public testing::NandCommandTest {};

// The second flag wins when both are set: the byte is 0x80 and not 0xC0. The block number 0x1234
// travels high byte first, as 0x12 and 0x34.
TEST_F(PagePrimitivesTest, EraseBlockPutsTheSecondFlagAboveTheFirst) {
  const struct {
    bool first;
    bool second;
    uint8_t flags;
  } cases[] = {{false, false, 0x00}, {true, false, 0x40}, {false, true, 0x80}, {true, true, 0x80}};
  auto device = Device();
  for (const auto& c : cases) {
    // Each round looks at requests()[0], so the command of the round before has to go first.
    state_->requests.clear();
    ASSERT_EQ(
        device->EraseBlock(vendor::nand::kEraseOneBlock, 0x1234, c.first, c.second, 0x21, 0x07), 1);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_TRUE(testing::IsNand(requests()[0], 0));
    EXPECT_EQ(testing::ParametersOf(requests()[0]),
              (Parameters{0x80, 0, 0, 0x12, 0x34, 0, c.flags, 0x21, 0x07}));
    // An erase has no data phase.
    EXPECT_EQ(requests()[0].transfer_length, 0u);
  }
  answer_ = Failed;
  EXPECT_EQ(device->EraseBlock(vendor::nand::kEraseOneBlock, 1, false, false, 0, 0), 0);
  EXPECT_EQ(device->last_error(), ZE_ERROR_NAND_COMMAND);
}

TEST_F(PagePrimitivesTest, PageReadZeroesTheBufferAndMarksTlcRuns) {
  auto device = Device();
  // The drive returns three bytes for a 4096-byte read. The buffer is filled with 0xAA beforehand,
  // so zeros after the third byte prove that the read cleared it.
  answer_ = [](const RecordedRequest&) { return ScriptedAnswer{0, 0, {1, 2, 3}}; };
  std::vector<uint8_t> buffer(4096, 0xAA);
  ASSERT_EQ(device->ReadPage(4096, buffer.data(), 1, 2, 8, 0x0123, 0x0045, 3, 9), 1);
  ASSERT_EQ(requests().size(), 1u);
  // The length must match the sector count: 8 sectors of 512 bytes are 4096. Channel 1 and chip
  // enable 2 share one byte, chip enable in the high nibble, which gives 0x21. The mode, 9, is the
  // last parameter.
  EXPECT_TRUE(testing::IsNand(requests()[0], 9));
  EXPECT_EQ(testing::ParametersOf(requests()[0]),
            (Parameters{0x01, 0x23, 0x00, 0x45, 0x03, 0x00, 0x08, 0x21, 0x09}));
  EXPECT_EQ(requests()[0].direction, DataDirection::kIn);
  EXPECT_EQ(requests()[0].transfer_length, 4096u);
  std::vector<uint8_t> expected(4096, 0);
  expected[0] = 1, expected[1] = 2, expected[2] = 3;
  EXPECT_EQ(buffer, expected);

  ZeMpParameters tlc{};
  tlc.tlc_type = 1;
  device->set_run_parameters(tlc);
  ASSERT_EQ(device->ReadPage(512, buffer.data(), 0, 0, 1, 0, 0, 0, 0x09), 1);
  // The last parameter sits in byte 11 of the command. With tlc_type 1 the read adds 0x40 to the
  // mode, so 0x09 becomes 0x49.
  EXPECT_EQ(requests()[1].cdb[11], 0x49);
}

TEST_F(PagePrimitivesTest, PageWriteSendsTheBufferAsGiven) {
  auto device = Device();
  ZeMpParameters tlc{};
  tlc.tlc_type = 3;
  device->set_run_parameters(tlc);  // the write keeps its mode
  std::vector<uint8_t> page(1024);
  // The values wrap at 256, so byte 85 is 255 and byte 86 is 2. Neighbouring bytes differ, which
  // makes a shifted or altered buffer visible in the comparison.
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 3);
  ASSERT_EQ(device->WritePage(1024, page.data(), 0, 1, 2, 7, 9, 0, 255), 1);
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_TRUE(testing::IsNand(requests()[0], 10));
  EXPECT_EQ(testing::ParametersOf(requests()[0]),
            (Parameters{0x00, 0x07, 0x00, 0x09, 0x00, 0x00, 0x02, 0x10, 0xFF}));
  EXPECT_EQ(requests()[0].direction, DataDirection::kOut);
  EXPECT_EQ(requests()[0].data_out, page);
  answer_ = Failed;
  EXPECT_EQ(device->WritePage(1024, page.data(), 0, 1, 2, 7, 9, 0, 255), 0);
  // A failed write leaves its own code, where a failed erase leaves ZE_ERROR_NAND_COMMAND.
  EXPECT_EQ(device->last_error(), ZE_ERROR_PAGE_WRITE);
}

TEST_F(PagePrimitivesTest, TransfersThatDoNotFitTheirAddressAreRefusedUnsent) {
  auto device = Device();
  std::vector<uint8_t> buffer(2048);
  // Each row breaks one rule and keeps the others. Three sectors would need 1536 bytes, not 2048.
  // In the row without a length the zero sectors agree with it, so it is the empty transfer itself
  // that is refused. A channel of 16 needs a fifth bit and would run into the chip enable's
  // nibble.
  const struct {
    const char* what;
    uint32_t length;
    uint8_t* data;
    uint8_t channel;
    uint8_t chip_enable;
    uint16_t sectors;
  } cases[] = {
      {"length other than the sectors", 2048, buffer.data(), 0, 0, 3},
      {"no buffer", 1024, nullptr, 0, 0, 2},
      {"no length", 0, buffer.data(), 0, 0, 0},
      {"channel past its nibble", 512, buffer.data(), 16, 0, 1},
      {"chip enable past its nibble", 512, buffer.data(), 0, 16, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(device->ReadPage(c.length, c.data, c.channel, c.chip_enable, c.sectors, 0, 0, 0, 0),
              0)
        << c.what;
    // Read and write refuse the same arguments but report different codes, so the code is checked
    // after each call.
    EXPECT_EQ(device->last_error(), ZE_ERROR_NAND_COMMAND) << c.what;
    EXPECT_EQ(device->WritePage(c.length, c.data, c.channel, c.chip_enable, c.sectors, 0, 0, 0, 0),
              0)
        << c.what;
    EXPECT_EQ(device->last_error(), ZE_ERROR_PAGE_WRITE) << c.what;
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(PagePrimitivesTest, EccPageReadIsRefusedUnsentWhenItCannotFit) {
  auto device = Device();
  ZeMpParameters flash{};
  flash.page_size = 16384;
  flash.spare_size = 1952;
  device->set_run_parameters(flash);
  std::vector<uint8_t> out(4097, 0x5A);
  // One byte more than the 4096 that the last call of this test asks for is refused, and so is a
  // missing output buffer.
  EXPECT_EQ(device->ReadEccPage(0, 0, 1, 1, out.data(), 4097), 0);
  EXPECT_EQ(device->ReadEccPage(0, 0, 1, 1, nullptr, 16), 0);
  // 4096 + 200 bytes of page and spare cannot hold the 4380-byte code word.
  flash.page_size = 4096;
  flash.spare_size = 200;
  device->set_run_parameters(flash);
  EXPECT_EQ(device->ReadEccPage(0, 0, 1, 1, out.data(), 4096), 0);
  EXPECT_TRUE(requests().empty());
  // A refused read leaves the caller's buffer as it was, with no clearing beforehand.
  EXPECT_EQ(out, std::vector<uint8_t>(4097, 0x5A));

  // A page that fits is read as nine sectors from column 0 with mode 9.
  flash.spare_size = 512;
  device->set_run_parameters(flash);
  // The result 0 has another cause than the refusals above: here the command is sent, and the
  // decoding of what came back fails.
  EXPECT_EQ(device->ReadEccPage(1, 2, 0x0102, 0x0304, out.data(), 4096), 0);  // all zeros: no
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(testing::ParametersOf(requests()[0]),
            (Parameters{0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x09, 0x21, 0x09}));
  EXPECT_EQ(requests()[0].transfer_length, 4608u);
  // An undecodable page is still handed on, exactly `length` bytes of it.
  EXPECT_NE(std::vector<uint8_t>(out.begin(), out.begin() + 4096),
            std::vector<uint8_t>(4096, 0x5A));
  // The byte just past the requested length is a guard. The 4608 bytes read from the drive must
  // not spill into the caller's 4096.
  EXPECT_EQ(out[4096], 0x5A);
}

// Needs no drive, because the table follows from the mode alone. The order of the records is part
// of the check, since registers are read and written in table order. Modes 0, 5 and 21 have no
// table and give an empty one.
TEST(EnhanceProgramTableTest, RegistersAndDeltasByMode) {
  using Records = std::vector<std::pair<uint8_t, uint8_t>>;
  const struct {
    uint8_t mode;
    Records records;
  } cases[] = {
      {3, {{0xA4, 0x25}, {0xA5, 0x25}, {0xB0, 0x25}, {0xB1, 0x25}, {0xC9, 0x01}}},
      {4, {{0xA0, 0x26}, {0xA1, 0x26}, {0xB0, 0x26}, {0xB1, 0x26}, {0xC9, 0x01}}},
      {17, {{0xB0, 0x0A}, {0xB1, 0x0A}, {0xA0, 0x0A}, {0xA1, 0x0A}}},
      {18, {{0xA0, 0x0A}, {0xA1, 0x0A}, {0xA7, 0x0A}, {0xA8, 0x0A}}},
      {0, {}},
      {5, {}},
      {21, {}},
  };
  for (const auto& c : cases) {
    Records built;
    const EnhanceProgramTable table = EnhanceProgramTable::ForMode(c.mode);
    for (const EnhanceProgramRecord& record : table.records()) {
      // A fresh table holds no register values yet. They are known only once the registers have
      // been read from the flash.
      EXPECT_EQ(record.saved, 0);
      EXPECT_EQ(record.spare, 0);
      built.emplace_back(record.address, record.delta);
    }
    EXPECT_EQ(built, c.records) << int(c.mode);
  }
}

// Registers read as address XOR 0x0F.
ScriptedAnswer RegisterValues(const RecordedRequest& request) {
  // Command 17 is the register read, with the address in byte 3. Address 0xA4 answers 0xA4 ^ 0x0F
  // = 0xAB, so each register has a value that can be traced back to its address.
  if (testing::IsNand(request, 17)) {
    return ScriptedAnswer{0, 0, {static_cast<uint8_t>(request.cdb[3] ^ 0x0F)}};
  }
  // Other commands, the register writes among them, succeed without data.
  return ScriptedAnswer{};
}

TEST_F(PagePrimitivesTest, EnhanceProgramModeThreeReadsFiveRegistersAndRaisesThem) {
  auto device = Device();
  ZeMpParameters flash{};
  flash.read_retry_mode = 3;
  device->set_run_parameters(flash);
  // Must exist before the call, so that the lines logged during it are kept.
  KeptLog log(*device);
  answer_ = RegisterValues;
  ASSERT_EQ(device->EnableEnhanceProgram(1, 2), 1);
  const uint8_t addresses[] = {0xA4, 0xA5, 0xB0, 0xB1, 0xC9};
  const uint8_t deltas[] = {0x25, 0x25, 0x25, 0x25, 0x01};
  // All five reads come before the first write, so the write for register i is request 5 + i.
  ASSERT_EQ(requests().size(), 10u);
  for (size_t i = 0; i < 5; ++i) {
    const RecordedRequest& read = requests()[i];
    EXPECT_TRUE(testing::IsNand(read, 17));
    EXPECT_EQ(testing::ParametersOf(read), (Parameters{addresses[i], 0, 0, 0, 0, 0, 0, 0x21, 0}));
    EXPECT_EQ(read.transfer_length, 1u);
    const RecordedRequest& write = requests()[5 + i];
    EXPECT_TRUE(testing::IsNand(write, 16));
    // For the first register this is 0xAB + 0x25 = 0xD0. The third parameter is 1 on the last
    // write only and marks the end of the run.
    const uint8_t raised = static_cast<uint8_t>((addresses[i] ^ 0x0F) + deltas[i]);
    EXPECT_EQ(testing::ParametersOf(write),
              (Parameters{addresses[i], raised, uint8_t(i == 4 ? 1 : 0), 0, 0, 0, 0, 0x21, 0}));
    // The value travels in a data-out phase of two bytes: the value, then 0.
    EXPECT_EQ(write.direction, DataDirection::kOut);
    EXPECT_EQ(write.transfer_length, 2u);
    EXPECT_EQ(write.data_out, (std::vector<uint8_t>{raised, 0x00}));
  }
  // The log holds the values as read, with the delta beside them in the last line. The raised
  // value itself is not printed.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "EnableHynixEnhanceProgram", "0xA4-0xAB,0xA5-0xAA,0xB0-0xBF,0xB1-0xBE,0xC9-0xC6,",
                "0xA4-0xAB(+0x25),0xA5-0xAA(+0x25),0xB0-0xBF(+0x25),0xB1-0xBE(+0x25),"
                "0xC9-0xC6(+0x01),"}));

  // The saved values go back, the last with the end mark.
  state_->requests.clear();
  // Depends on the enable before it, which saved the original values in the device. Nothing is
  // read again: register 0xA4 simply gets 0xAB back.
  ASSERT_EQ(device->DisableEnhanceProgram(1, 2), 1);
  ASSERT_EQ(requests().size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const uint8_t saved = uint8_t(addresses[i] ^ 0x0F);
    EXPECT_EQ(testing::ParametersOf(requests()[i]),
              (Parameters{addresses[i], saved, uint8_t(i == 4 ? 1 : 0), 0, 0, 0, 0, 0x21, 0}));
    EXPECT_EQ(requests()[i].direction, DataDirection::kOut);
    EXPECT_EQ(requests()[i].data_out, (std::vector<uint8_t>{saved, 0x00}));
  }
}

TEST_F(PagePrimitivesTest, EnhanceProgramWritesNothingAfterAFailedRead) {
  auto device = Device();
  ZeMpParameters flash{};
  flash.read_retry_mode = 4;
  device->set_run_parameters(flash);
  int reads = 0;
  answer_ = [&reads](const RecordedRequest& request) {
    // The count goes up only for register reads, because the command test comes first. The third
    // read fails and all other commands are answered as usual.
    if (testing::IsNand(request, 17) && ++reads == 3) return ScriptedAnswer{31, 0, {}};
    return RegisterValues(request);
  };
  EXPECT_EQ(device->EnableEnhanceProgram(0, 0), 0);
  // The run stops at the failed read, so no register is raised while another's original value is
  // still unknown.
  EXPECT_EQ(requests().size(), 3u);
  for (const RecordedRequest& request : requests()) EXPECT_FALSE(testing::IsNand(request, 16));

  // A mode without a table sends nothing.
  flash.read_retry_mode = 2;
  device->set_run_parameters(flash);
  state_->requests.clear();
  // Having nothing to do counts as success, for the enable and for the disable.
  EXPECT_EQ(device->EnableEnhanceProgram(0, 0), 1);
  EXPECT_EQ(device->DisableEnhanceProgram(0, 0), 1);
  EXPECT_TRUE(requests().empty());
}

TEST_F(PagePrimitivesTest, RawAccessFailureLeavesTheNandCode) {
  auto device = Device();
  ZeNandRawAccessRecord record;
  record.operation = 3;
  record.write = 0;
  // The successful call shows that the record goes out as command 5. The same record is then sent
  // again with a failing drive, so the code checked at the end comes from the command and not from
  // the arguments.
  ASSERT_EQ(device->RawAccess(record), 1);
  EXPECT_TRUE(testing::IsNand(requests()[0], 5));
  answer_ = Failed;
  EXPECT_EQ(device->RawAccess(record), 0);
  EXPECT_EQ(device->last_error(), ZE_ERROR_NAND_COMMAND);
}

}  // namespace
}  // namespace ze
