/*
 * Checks the 16-byte command block and the data phase that the command modules send, using a
 * recording drive in place of a device. A table of cases pairs each command with its expected
 * block, and one parameterized test sends it and compares what the drive recorded; a second sends
 * the same cases with a null handle. The remaining tests cover null records, buffers left over
 * from an earlier command, and a length given without a buffer. Each test has its own drive,
 * modules and buffer, so an index set in one case does not reach another.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "commands/command_module.h"
#include "commands/nand_module.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/recording_device.h"

namespace ze {
namespace {

using platform::DataDirection;
using platform::testing::RecordedRequest;
using platform::testing::RecordingDevice;
using Cdb = std::array<uint8_t, 16>;

// The indexes differ from each other, so a block sent with another module's index fails the
// comparison.
constexpr uint8_t kTepfIndex = 0x11;
constexpr uint8_t kExecIndex = 0x12;
constexpr uint8_t kNftlIndex = 0x13;
constexpr uint8_t kNandIndex = 0x15;
// Large enough for a length whose top bits do not fit the 16-bit "len".
constexpr uint32_t kBufferSize = 0x10203;

// Turns a block into text so that a failed comparison prints readable bytes.
std::string Hex(const Cdb& cdb) {
  std::string text;
  for (uint8_t byte : cdb) {
    // Two digits, the space and the terminating zero fill the four characters exactly.
    char part[4];
    std::snprintf(part, sizeof(part), "%02X ", byte);
    text += part;
  }
  return text;
}

// The modules under test, with the indexes that a module list would otherwise supply. The index
// ends up in byte 1 of the block.
struct Modules {
  Modules() {
    tepf.set_index(kTepfIndex);
    exec.set_index(kExecIndex);
    nftl.set_index(kNftlIndex);
    nand.set_index(kNandIndex);
  }
  CZeInquModule inqu;  // left at its own index, 0
  CZeTepfModule tepf;
  CZeExecModule exec;
  CZeNftlModule nftl;
  CZeNandModule nand;
};

using Command = std::function<bool(Modules&, HANDLE, uint8_t* buffer, ZeCommandStatus*)>;

// One command and what the drive must see of it. The name becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct BlockCase {
  std::string name;
  Command send;
  Cdb cdb;
  DataDirection direction;
  uint32_t transfer_length;
  bool caller_buffer = true;  // the data phase uses the caller's buffer
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the raw bytes of the case.
void PrintTo(const BlockCase& c, std::ostream* os) {
  *os << c.name;
}

// Takes the buffer first, while the record itself starts with the length.
ZeDataRecord Data(uint8_t* buffer, uint32_t length) {
  return ZeDataRecord{length, buffer};
}

// Accepts the module list as long as there is one, since these cases are about the block and not
// the reply.
bool AnyView(const VendorModuleListView* view) {
  return view != nullptr;
}

// The blocks share a frame: 0xFC, the module's index, the function number, and the module's
// four-letter tag in bytes 12 to 15. Bytes 8 and 9 usually hold the low 16 bits of the data
// length, high byte first; the commands that use them otherwise are noted at their cases.
std::vector<BlockCase> BlockCases() {
  using D = DataDirection;
  return {
      {"InquiryAtIndexZero",
       [](Modules& m, HANDLE h, uint8_t*, ZeCommandStatus* s) {
         // The caller passes no buffer here: the 512 bytes go to memory of the module's own, hence
         // the false at the end of the case.
         return m.inqu.Inquiry(h, AnyView, s);
       },
       {0xFC, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 'I', 'N', 'Q', 'U'},
       D::kIn,
       512,
       false},
      {"InquiryAtIndex14",
       [](Modules& m, HANDLE h, uint8_t*, ZeCommandStatus* s) {
         // The inquiry also follows an index set later, so the 0 in the case before is a default
         // and not a fixed byte.
         m.inqu.set_index(0x14);
         return m.inqu.Inquiry(h, AnyView, s);
       },
       {0xFC, 0x14, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 'I', 'N', 'Q', 'U'},
       D::kIn,
       512,
       false},
      {"TepfSwitch",
       [](Modules& m, HANDLE h, uint8_t*, ZeCommandStatus* s) {
         // The switch value goes in byte 11 and there is no data phase.
         return m.tepf.Switch(h, CZeTepfModule::kStartFlashFirmware, s);
       },
       {0xFC, kTepfIndex, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 'T', 'E', 'P', 'F'},
       D::kNone,
       0},
      {"ExecDownload",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // The download has room for a 32-bit length in bytes 6 to 9, so 0x10203 appears whole as
         // 00 01 02 03.
         return m.exec.Download(h, Data(b, kBufferSize), s);
       },
       {0xFC, kExecIndex, 0, 0, 0, 0, 0x00, 0x01, 0x02, 0x03, 0, 0, 'E', 'X', 'E', 'C'},
       D::kOut,
       kBufferSize},
      {"NftlQuery",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // The query is told from the version read by byte 3, with function number 0, while the
         // version read uses function 0xFE.
         return m.nftl.Query(h, Data(b, 0x123), s);
       },
       {0xFC, kNftlIndex, 0, 0x01, 0, 0, 0, 0, 0x01, 0x23, 0, 0, 'N', 'F', 'T', 'L'},
       D::kIn,
       0x123},
      {"NftlVersion",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) { return m.nftl.Version(h, b, s); },
       {0xFC, kNftlIndex, 0xFE, 0, 0, 0, 0, 0, 0x00, 0x04, 0, 0, 'N', 'F', 'T', 'L'},
       D::kIn,
       4},
      {"NandErase",
       [](Modules& m, HANDLE h, uint8_t*, ZeCommandStatus* s) {
         // The selector lands in byte 3, the block number in bytes 6 and 7 with the high byte
         // first, the flags in byte 9 and the two parameters in bytes 10 and 11. Every field has
         // its own value, so two swapped fields would show.
         ZeNandEraseRecord r;
         r.selector = 0x31;
         r.flags = 0x80;
         r.block = 0x0A0B;
         r.parameters = {0x5C, 0x5D};
         return m.nand.Erase(h, &r, s);
       },
       {0xFC, kNandIndex, 0, 0x31, 0, 0, 0x0A, 0x0B, 0, 0x80, 0x5C, 0x5D, 'N', 'A', 'N', 'D'},
       D::kNone,
       0},
      {"NandMapQuery",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // The record's order is not the block's: the query goes in byte 3, the scope in byte 10
         // and the option in byte 11. The reply's 1024 bytes give 04 00.
         ZeNandMapQueryRecord r;
         r.scope = 0x44;
         r.query = 0x04;
         r.option = 0x08;
         r.reply = Data(b, 1024);
         return m.nand.QueryMap(h, &r, s);
       },
       {0xFC, kNandIndex, 1, 0x04, 0, 0, 0, 0, 0x04, 0x00, 0x44, 0x08, 'N', 'A', 'N', 'D'},
       D::kIn,
       1024},
      {"NandParameters",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // Function 2 is shared by four commands that byte 3 tells apart; the plain parameters
         // leave it 0.
         const ZeDataRecord r = Data(b, 18);
         return m.nand.SendParameters(h, &r, s);
       },
       {0xFC, kNandIndex, 2, 0, 0, 0, 0, 0, 0x00, 0x12, 0, 0, 'N', 'A', 'N', 'D'},
       D::kOut,
       18},
      {"NandParameterBlock",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // Same function as the plain parameters, with 5 in byte 3; 30 bytes give 0x1E.
         const ZeDataRecord r = Data(b, 30);
         return m.nand.SendParameterBlock(h, &r, s);
       },
       {0xFC, kNandIndex, 2, 5, 0, 0, 0, 0, 0x00, 0x1E, 0, 0, 'N', 'A', 'N', 'D'},
       D::kOut,
       30},
      {"NandChipSetup",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // The chip setup has 6 in byte 3; 166 bytes give 0xA6.
         const ZeDataRecord r = Data(b, 166);
         return m.nand.SendChipSetup(h, &r, s);
       },
       {0xFC, kNandIndex, 2, 6, 0, 0, 0, 0, 0x00, 0xA6, 0, 0, 'N', 'A', 'N', 'D'},
       D::kOut,
       166},
      {"NandRegisterSelect",
       [](Modules& m, HANDLE h, uint8_t*, ZeCommandStatus* s) {
         // The mode shares byte 3 with the command's own 7, so 0x20 is sent as 0x27. With no data
         // phase, byte 9 is free for the setting, and the value fills bytes 10 and 11.
         ZeNandRegisterSelectRecord r;
         r.mode = 0x20;
         r.setting = 0x21;
         r.value = 0x3456;
         return m.nand.SelectRegister(h, &r, s);
       },
       {0xFC, kNandIndex, 2, 0x27, 0, 0, 0, 0, 0, 0x21, 0x34, 0x56, 'N', 'A', 'N', 'D'},
       D::kNone,
       0},
      {"NandRegisterRead",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // The target and unit go in bytes 10 and 11, and byte 3 must stay 0 despite the flag set
         // below.
         ZeNandRegisterRecord r;
         r.target = 0x21;
         r.unit = 0x13;
         r.write_flags = 0x40;  // a write's byte: the read does not send it
         r.data = Data(b, 512);
         return m.nand.ReadRegister(h, &r, s);
       },
       {0xFC, kNandIndex, 19, 0, 0, 0, 0, 0, 0x02, 0x00, 0x21, 0x13, 'N', 'A', 'N', 'D'},
       D::kIn,
       512},
      {"NandRegisterWrite",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // The same record as for the read, but here the flags do go out, in byte 3.
         ZeNandRegisterRecord r;
         r.target = 0x12;
         r.unit = 0x31;
         r.write_flags = 0x40;
         r.data = Data(b, 1024);
         return m.nand.WriteRegister(h, &r, s);
       },
       {0xFC, kNandIndex, 18, 0x40, 0, 0, 0, 0, 0x04, 0x00, 0x12, 0x31, 'N', 'A', 'N', 'D'},
       D::kOut,
       1024},
      {"NandRawAccessWrite",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // The write field both fills byte 5 and turns the data phase outward. The target goes in
         // byte 10, after the length, and not next to the operation.
         ZeNandRawAccessRecord r;
         r.operation = 0x51;
         r.target = 0x52;
         r.option = 0x53;
         r.write = 0x01;
         r.address = 0x5455;
         r.data = Data(b, 0x200);
         return m.nand.RawAccess(h, &r, s);
       },
       {0xFC, kNandIndex, 5, 0x51, 0x53, 0x01, 0x54, 0x55, 0x02, 0x00, 0x52, 0, 'N', 'A', 'N', 'D'},
       D::kOut,
       0x200},
      {"NandRawAccessRead",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // The write field is left at its default, which gives 0 in byte 5 and an inward data
         // phase.
         ZeNandRawAccessRecord r;
         r.operation = 0x61;
         r.target = 0x62;
         r.option = 0x63;
         r.address = 0x6465;
         r.data = Data(b, 0x80);
         return m.nand.RawAccess(h, &r, s);
       },
       {0xFC, kNandIndex, 5, 0x61, 0x63, 0x00, 0x64, 0x65, 0x00, 0x80, 0x62, 0, 'N', 'A', 'N', 'D'},
       D::kIn,
       0x80},
      {"NandResetControlCode",
       [](Modules& m, HANDLE h, uint8_t*, ZeCommandStatus* s) {
         // Without data, bytes 8 and 9 carry the reset's value: 41 is 0x29.
         ZeNandResetRecord r;
         r.code = 0x71;
         r.value = 41;
         return m.nand.Reset(h, &r, s);
       },
       {0xFC, kNandIndex, 7, 0x71, 0, 0, 0, 0, 0x00, 0x29, 0, 0, 'N', 'A', 'N', 'D'},
       D::kNone,
       0},
      {"NandResetWithDataKeepsItsValue",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // Even with 16 bytes of data, bytes 8 and 9 hold the value 0x0102. A length written there
         // would have shown as 00 10.
         ZeNandResetRecord r;
         r.code = 0x72;
         r.value = 0x0102;
         r.data = Data(b, 16);
         return m.nand.Reset(h, &r, s);
       },
       {0xFC, kNandIndex, 7, 0x72, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 'N', 'A', 'N', 'D'},
       D::kIn,
       16},
      {"NandStatus",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // The status read takes a bare data record and has no arguments besides the length.
         const ZeDataRecord r = Data(b, 64);
         return m.nand.ReadStatus(h, &r, s);
       },
       {0xFC, kNandIndex, 8, 0, 0, 0, 0, 0, 0x00, 0x40, 0, 0, 'N', 'A', 'N', 'D'},
       D::kIn,
       64},
      {"NandPageRead",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // Bytes 8 and 9 hold the sector count, 8, and the 4096 bytes appear only in the transfer
         // length. Byte 10 packs the chip enable above the channel: 2 and 1 give 0x21.
         ZeNandPageRecord r;
         r.block = 0x0123;
         r.page = 0x0045;
         r.sector_count = 8;
         r.channel = 1;
         r.chip_enable = 2;
         r.mode = 9;
         r.data = Data(b, 4096);
         return m.nand.ReadPage(h, &r, s);
       },
       {0xFC, kNandIndex, 9, 0x01, 0x23, 0x00, 0x45, 0x00, 0x00, 0x08, 0x21, 0x09, 'N', 'A', 'N',
        'D'},
       D::kIn,
       4096},
      {"NandPageWriteKeepsChannelToItsNibble",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // The channel 0x13 is cut to its low nibble, so chip enable 4 gives 0x43. Uncut, its
         // upper bits would spill into the chip enable and give 0x53. The column goes in byte 7.
         ZeNandPageRecord r;
         r.block = 0x0A1B;
         r.page = 0x0C2D;
         r.column = 0x3E;
         r.sector_count = 0x0102;
         r.channel = 0x13;
         r.chip_enable = 4;
         r.mode = 0x7F;
         r.data = Data(b, 2048);
         return m.nand.WritePage(h, &r, s);
       },
       {0xFC, kNandIndex, 10, 0x0A, 0x1B, 0x0C, 0x2D, 0x3E, 0x01, 0x02, 0x43, 0x7F, 'N', 'A', 'N',
        'D'},
       D::kOut,
       2048},
      {"NandParameterPage",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // The target and interface go in bytes 10 and 11, after a normal length.
         ZeNandParameterPageRecord r;
         r.target = 0x23;
         r.interface = 2;
         r.data = Data(b, 512);
         return m.nand.ReadParameterPage(h, &r, s);
       },
       {0xFC, kNandIndex, 13, 0, 0, 0, 0, 0, 0x02, 0x00, 0x23, 0x02, 'N', 'A', 'N', 'D'},
       D::kIn,
       512},
      {"NandConfigurationReadLongerThanLen",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // Only the low 16 bits of 0x10203 fit, so the block says 02 03 while the data phase still
         // covers the full length.
         const ZeDataRecord r = Data(b, kBufferSize);
         return m.nand.ReadConfiguration(h, &r, s);
       },
       {0xFC, kNandIndex, 15, 0, 0, 0, 0, 0, 0x02, 0x03, 0, 0, 'N', 'A', 'N', 'D'},
       D::kIn,
       kBufferSize},
      {"NandFeatureWrite",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // The five arguments fill bytes 3 to 7, and the target comes before the unit, the reverse
         // of the order set here. Bytes 8 and 9 stay 0 although four bytes are sent.
         ZeNandFeatureRecord r;
         r.arguments = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
         r.unit = 0xB5;
         r.target = 0xB6;
         r.data = Data(b, 4);
         return m.nand.WriteFeature(h, &r, s);
       },
       {0xFC, kNandIndex, 16, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0, 0, 0xB6, 0xB5, 'N', 'A', 'N', 'D'},
       D::kOut,
       4},
      {"NandFeatureRead",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // Laid out as the feature write; the function number and the direction make the
         // difference.
         ZeNandFeatureRecord r;
         r.arguments = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
         r.unit = 0xD5;
         r.target = 0xD6;
         r.data = Data(b, 2);
         return m.nand.ReadFeature(h, &r, s);
       },
       {0xFC, kNandIndex, 17, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0, 0, 0xD6, 0xD5, 'N', 'A', 'N', 'D'},
       D::kIn,
       2},
      {"NandTableUpload",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // Bytes 8 and 9 hold the unit count as given, 0x0304, not the 2048 bytes of the data
         // phase.
         ZeNandTableRecord r;
         r.selector = 0x05;
         r.unit_count = 0x0304;
         r.data = Data(b, 2048);
         return m.nand.UploadTable(h, &r, s);
       },
       {0xFC, kNandIndex, 32, 0, 0, 0, 0, 0, 0x03, 0x04, 0x05, 0, 'N', 'A', 'N', 'D'},
       D::kOut,
       2048},
      {"NandRetryTableUpload",
       [](Modules& m, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // Same layout as the table upload, under function 33.
         ZeNandTableRecord r;
         r.selector = 0x06;
         r.unit_count = 0x0708;
         r.data = Data(b, 1536);
         return m.nand.UploadRetryTable(h, &r, s);
       },
       {0xFC, kNandIndex, 33, 0, 0, 0, 0, 0, 0x07, 0x08, 0x06, 0, 'N', 'A', 'N', 'D'},
       D::kOut,
       1536},
      {"NandWithoutModuleListEntry",
       [](Modules&, HANDLE h, uint8_t* b, ZeCommandStatus* s) {
         // A NAND module that was given no index sends 0xFF in byte 1, unlike the inquiry module's
         // 0, and the command still goes out.
         CZeNandModule absent;  // never given an index by a module list
         const ZeDataRecord r = Data(b, 64);
         return absent.ReadStatus(h, &r, s);
       },
       {0xFC, 0xFF, 8, 0, 0, 0, 0, 0, 0x00, 0x40, 0, 0, 'N', 'A', 'N', 'D'},
       D::kIn,
       64},
  };
}

// Opens a recording drive for each test and gives it a patterned buffer and a fresh set of
// modules.
class CommandBlockTest : public ::testing::Test {
 protected:
  // Members are initialized in the order they are declared, so state_ must stay above drive_,
  // whose opening call uses it.
  CommandBlockTest() : drive_(platform::testing::OpenRecordingDrive(state_)), buffer_(kBufferSize) {
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats: 1, 8, 15 and
    // so on. Data sent from a wrong offset therefore does not compare equal.
    for (size_t i = 0; i < buffer_.size(); ++i) buffer_[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  ~CommandBlockTest() override { platform::CloseDrive(drive_); }

  const std::vector<RecordedRequest>& requests() const { return state_->requests; }

  // Declared first, so the fake clock is in place before the drive is opened and outlives the
  // other members.
  platform::testing::InstalledFakeClock clock_;
  std::shared_ptr<RecordingDevice::State> state_;
  HANDLE drive_;
  std::vector<uint8_t> buffer_;
  Modules modules_;
};

class BlockTableTest : public CommandBlockTest, public ::testing::WithParamInterface<BlockCase> {};

// Runs once for each case of the table.
TEST_P(BlockTableTest, SendsTheBlockAndDataPhase) {
  const BlockCase& c = GetParam();
  ZeCommandStatus status;

  ASSERT_TRUE(c.send(modules_, drive_, buffer_.data(), &status));

  // Must be fatal, because the next line reads the first request. It also proves that a command
  // sends one request and no more.
  ASSERT_EQ(requests().size(), 1u);
  const RecordedRequest& seen = requests()[0];
  EXPECT_EQ(Hex(seen.cdb), Hex(c.cdb));
  EXPECT_EQ(seen.cdb_length, 16);
  EXPECT_EQ(seen.direction, c.direction);
  EXPECT_EQ(seen.transfer_length, c.transfer_length);
  EXPECT_EQ(seen.timeout_seconds, ZeCommandModule::kDefaultTimeoutSeconds);
  // Without a data phase the drive must get no pointer either, though each case is handed a
  // buffer.
  if (c.transfer_length == 0) {
    EXPECT_EQ(seen.data, nullptr);
  } else if (c.caller_buffer) {
    // Comparing pointers shows that the data goes straight to or from the caller's buffer, with no
    // copy between.
    EXPECT_EQ(seen.data, buffer_.data());
  } else {
    EXPECT_NE(seen.data, nullptr);
    EXPECT_NE(seen.data, buffer_.data());
  }
  if (c.direction == DataDirection::kOut) {
    // The bytes are compared as well, over the transfer length only.
    EXPECT_EQ(seen.data_out,
              std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + c.transfer_length));
  }
}

TEST_P(BlockTableTest, NullHandleSendsNothing) {
  ZeCommandStatus status;
  // A marker that must survive: a refused command leaves the caller's status alone.
  status.windows_error = 55;

  EXPECT_FALSE(GetParam().send(modules_, nullptr, buffer_.data(), &status));

  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(uint32_t{status.windows_error}, 55u);
}

// The last argument names each test after its case instead of by its number in the list.
INSTANTIATE_TEST_SUITE_P(AllCommands, BlockTableTest, ::testing::ValuesIn(BlockCases()),
                         [](const auto& info) { return info.param.name; });

// A missing record is refused before anything is sent. The last two commands take no record, so
// they get a null buffer and a null view function instead.
TEST_F(CommandBlockTest, NullRecordSendsNothing) {
  CZeNandModule& nand = modules_.nand;
  HANDLE h = drive_;
  const std::vector<std::function<bool(ZeCommandStatus*)>> commands = {
      [&](ZeCommandStatus* s) { return nand.Erase(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.QueryMap(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.SendParameters(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.SendParameterBlock(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.SendChipSetup(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.SelectRegister(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.ReadRegister(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.WriteRegister(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.RawAccess(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.Reset(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.ReadStatus(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.ReadPage(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.WritePage(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.ReadParameterPage(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.ReadConfiguration(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.WriteFeature(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.ReadFeature(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.UploadTable(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return nand.UploadRetryTable(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return modules_.nftl.Version(h, nullptr, s); },
      [&](ZeCommandStatus* s) { return modules_.inqu.Inquiry(h, nullptr, s); },
  };
  for (size_t i = 0; i < commands.size(); ++i) {
    // A new status for each command, so the marker is set afresh and one command cannot hide what
    // another wrote.
    ZeCommandStatus status;
    status.windows_error = 55;
    EXPECT_FALSE(commands[i](&status)) << "command " << i;
    EXPECT_EQ(uint32_t{status.windows_error}, 55u) << "command " << i;
  }
  // One check after the loop covers all the commands, since nothing clears the requests in
  // between.
  EXPECT_TRUE(requests().empty());
}

// A command never falls back on the buffer of the command before it: without data of its own
// it has no data phase.
TEST_F(CommandBlockTest, CommandWithoutDataNeverReusesAnEarlierBuffer) {
  CZeNandModule& nand = modules_.nand;
  struct Case {
    const char* name;
    std::function<bool(HANDLE, const ZeDataRecord&)> send;
  };
  // The commands take a data record in two ways, directly or inside a larger record, and the
  // lambdas hide that difference. The null status shows that it is optional.
  const Case cases[] = {
      {"configuration read",
       [&](HANDLE h, const ZeDataRecord& d) { return nand.ReadConfiguration(h, &d, nullptr); }},
      {"feature write",
       [&](HANDLE h, const ZeDataRecord& d) {
         ZeNandFeatureRecord r;
         r.data = d;
         return nand.WriteFeature(h, &r, nullptr);
       }},
      {"feature read",
       [&](HANDLE h, const ZeDataRecord& d) {
         ZeNandFeatureRecord r;
         r.data = d;
         return nand.ReadFeature(h, &r, nullptr);
       }},
      {"table upload",
       [&](HANDLE h, const ZeDataRecord& d) {
         ZeNandTableRecord r;
         r.data = d;
         return nand.UploadTable(h, &r, nullptr);
       }},
      {"retry table upload",
       [&](HANDLE h, const ZeDataRecord& d) {
         ZeNandTableRecord r;
         r.data = d;
         return nand.UploadRetryTable(h, &r, nullptr);
       }},
  };
  // Three ways to have no data: neither length nor buffer, a length without a buffer, and a buffer
  // with length 0.
  const ZeDataRecord without_data[] = {{0, nullptr}, {64, nullptr}, {0, buffer_.data()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const ZeDataRecord& none : without_data) {
      // The log belongs to the test's one drive, so it is emptied to make this round's commands
      // requests 0 and 1.
      state_->requests.clear();
      // The first command uses the same module with a real buffer, which gives the second one
      // something it could wrongly reuse.
      ASSERT_TRUE(c.send(drive_, Data(buffer_.data(), 64)));
      ASSERT_TRUE(c.send(drive_, none));
      ASSERT_EQ(requests().size(), 2u);
      EXPECT_EQ(requests()[0].transfer_length, 64u);
      EXPECT_EQ(requests()[1].transfer_length, 0u);
      EXPECT_EQ(requests()[1].data, nullptr);
      // Without data the direction must be none as well, even for a command that otherwise reads
      // or writes.
      EXPECT_EQ(requests()[1].direction, DataDirection::kNone);
    }
  }
}

TEST_F(CommandBlockTest, LenFollowsTheDataPhaseActuallySent) {
  // A length without a buffer is no data phase, so the block must not announce one either.
  const ZeDataRecord length_only{64, nullptr};
  ASSERT_TRUE(modules_.nand.ReadStatus(drive_, &length_only, nullptr));
  ASSERT_EQ(requests().size(), 1u);
  // With a buffer, 64 bytes would put 0x40 in byte 9, as in the status case of the table.
  EXPECT_EQ(requests()[0].cdb[8], 0);
  EXPECT_EQ(requests()[0].cdb[9], 0);
  EXPECT_EQ(requests()[0].transfer_length, 0u);
}

}  // namespace
}  // namespace ze
