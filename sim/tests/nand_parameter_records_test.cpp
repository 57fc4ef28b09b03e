// The parameter records of NAND function 2: decoded and checked against the drive's flash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nand_test_support.h"
#include "vendor_functions.h"

namespace sim {
namespace {

using platform::DataDirection;
namespace nand = vendor::nand;

using testing::SetupBlock;

// The descriptor of the small drive: 2 channels, 2 chip enables, 2 planes, 4 pages of 2048 + 64.
std::vector<uint8_t> ControllerDescriptor() {
  // Bytes not set below stay 0. The length is stated twice, by the vector's size and by byte 0,
  // and a test that drops a byte leaves byte 0 as it was.
  std::vector<uint8_t> d(nand::kControllerDescriptorLength, 0);
  d[0] = nand::kControllerDescriptorLength;
  d[1] = nand::kControllerDescriptorType;
  // The code counts units of 256 bytes: 8 x 256 = 2048, the drive's page size.
  d[nand::kControllerPageSizeCode] = 8;
  d[nand::kControllerPlanes] = 2;
  // The high nibble is the banks of a channel and the low nibble the channels: 0x23 reads as 2
  // banks and 3 channels, 0x42 as 4 banks and 2 channels.
  d[nand::kControllerChannelsBanks] = 0x22;
  platform::PutBe16(&d[nand::kControllerPagesPerBlock], 4);
  platform::PutBe16(&d[nand::kControllerSpareSize], 64);
  return d;
}

std::vector<uint8_t> FlashBlock() {
  // Type comes first here and length second, the reverse of the controller descriptor. The 16-bit
  // fields of both records are big-endian.
  std::vector<uint8_t> b(nand::kFlashBlockLength, 0);
  b[0] = nand::kFlashBlockType;
  b[1] = nand::kFlashBlockLength;
  b[nand::kFlashChannels] = 2;
  b[nand::kFlashBanks] = 2;
  b[nand::kFlashDies] = 2;
  b[nand::kFlashPlanes] = 1;
  platform::PutBe16(&b[nand::kFlashBlocksPerDie], 8);
  platform::PutBe16(&b[nand::kFlashPagesPerBlock], 4);
  platform::PutBe16(&b[nand::kFlashPageSize], 2048);
  platform::PutBe16(&b[nand::kFlashSpareSize], 64);
  // The factor must suit the 2 dies of a chip enable. 1 is accepted, while 0 and 3 are refused.
  b[nand::kFlashInterleaveFactor] = 1;
  // Each chip enable numbers its second die from block 8: 16 block numbers.
  for (size_t unit = 0; unit < 4; ++unit)
    platform::PutBe16(&b[nand::kFlashUnitBlocks + 2 * unit], 16);
  return b;
}

// Byte 0 stays 0 and byte 1 must equal the number of bytes sent, or the drive refuses the block.
// The code is checked as an ECC strength, so 0 is refused too.
std::vector<uint8_t> ParameterBlock(uint8_t length, uint8_t code) {
  std::vector<uint8_t> b(length, 0);
  b[1] = length;
  b[nand::kParameterBlockCode] = code;
  return b;
}

class NandParameterRecordTest : public testing::NandDriveTest {
 protected:
  // The command states the record's real size, so a shortened record is judged by its content and
  // not by a length mismatch. The record is taken by value, which leaves the caller's copy
  // untouched.
  Answer Send(uint8_t sub_code, std::vector<uint8_t> record) {
    return testing::Run(*drive_, SetupBlock(sub_code, record.size()), DataDirection::kOut, record);
  }
};

TEST_F(NandParameterRecordTest, RecordsThatFitTheFlashAreAcceptedAndKept) {
  Open();
  // The unary plus in the message prints the code as a number; a uint8_t would print as a
  // character.
  for (uint8_t code : {27, 43, 60, 67, 70}) {
    EXPECT_EQ(Send(nand::kConfigParameterBlock, ParameterBlock(32, code)).scsi_status, 0) << +code;
  }
  // A block of 30 bytes passes as well as one of 32, as long as its length byte agrees.
  EXPECT_EQ(Send(nand::kConfigParameterBlock, ParameterBlock(30, 27)).scsi_status, 0);
  EXPECT_EQ(Send(nand::kConfigParameters, ControllerDescriptor()).scsi_status, 0);
  EXPECT_EQ(Send(nand::kConfigChipSetup, FlashBlock()).scsi_status, 0);
  // The file is named after the sub-code, 6 for the flash parameter block, and holds the record
  // byte for byte with no header.
  const std::string kept = testing::ReadFile(folder_.File("nand/config-6.bin"));
  EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), FlashBlock());
}

// Each case changes one thing in a record that is otherwise accepted, so the logged reason can be
// tied to that change.
TEST_F(NandParameterRecordTest, RecordsThatDoNotFitTheFlashAreRefused) {
  struct Case {
    std::string what;
    uint8_t sub_code;
    // Works on the vector itself, so a case can change its size as well as its bytes.
    std::function<void(std::vector<uint8_t>&)> spoil;
    std::string why;  // the refusal log's reason
  };
  // Values are picked to miss the flash by a clear amount or by one. A page size code of 16 gives
  // 16 x 256 = 4096 against 2048. A unit is one chip enable of one channel and must hold 2 dies x
  // 8 blocks = 16, so 17 and 0 both fail; offset 6 is the fourth unit, 2 bytes each. Dropping the
  // last byte of the descriptor leaves 17 of 18.
  const std::vector<Case> cases = {
      {"page size code of 4096", nand::kConfigParameters,
       [](auto& d) { d[nand::kControllerPageSizeCode] = 16; },
       "the controller parameter descriptor (sub-code 0) states 4096 bytes a page (page size code "
       "x 256), the flash has 2048"},
      {"three channels", nand::kConfigParameters,
       [](auto& d) { d[nand::kControllerChannelsBanks] = 0x23; },
       "states 3 channels, the flash has 2"},
      {"four banks before a flash parameter block set them", nand::kConfigParameters,
       [](auto& d) { d[nand::kControllerChannelsBanks] = 0x42; },
       "states 4 banks a channel, the flash has 2"},
      {"four planes", nand::kConfigParameters, [](auto& d) { d[nand::kControllerPlanes] = 4; },
       "states 4 planes, the flash has 2"},
      {"128 pages a block", nand::kConfigParameters,
       [](auto& d) { platform::PutBe16(&d[nand::kControllerPagesPerBlock], 128); },
       "states 128 pages a block, the flash has 4"},
      {"spare 128", nand::kConfigParameters,
       [](auto& d) { platform::PutBe16(&d[nand::kControllerSpareSize], 128); },
       "states 128 spare bytes a page, the flash has 64"},
      {"type byte 2", nand::kConfigParameters, [](auto& d) { d[1] = 2; },
       "the controller parameter descriptor (sub-code 0) is not one"},
      {"one block short", nand::kConfigParameters, [](auto& d) { d.pop_back(); },
       "is not one: 17 bytes"},
      {"4 dies", nand::kConfigChipSetup, [](auto& d) { d[nand::kFlashDies] = 4; },
       "the flash parameter block (sub-code 6) states 4 dies, the flash has 2"},
      {"9 blocks a die", nand::kConfigChipSetup,
       [](auto& d) { platform::PutBe16(&d[nand::kFlashBlocksPerDie], 9); },
       "states 9 blocks a die, the flash has 8"},
      {"page 4096", nand::kConfigChipSetup,
       [](auto& d) { platform::PutBe16(&d[nand::kFlashPageSize], 4096); },
       "states 4096 bytes a page, the flash has 2048"},
      {"3 chip enables", nand::kConfigChipSetup, [](auto& d) { d[nand::kFlashBanks] = 3; },
       "states 3 banks a channel, the flash has 2"},
      {"interleave factor 3", nand::kConfigChipSetup,
       [](auto& d) { d[nand::kFlashInterleaveFactor] = 3; },
       "states the interleave factor 3: the 2 dies of a chip enable make no such number of banks"},
      {"interleave factor 0", nand::kConfigChipSetup,
       [](auto& d) { d[nand::kFlashInterleaveFactor] = 0; }, "states the interleave factor 0"},
      {"a unit past its bank", nand::kConfigChipSetup,
       [](auto& d) { platform::PutBe16(&d[nand::kFlashUnitBlocks + 6], 17); },
       "states 17 blocks a unit, the flash has 16"},
      {"a unit of no blocks", nand::kConfigChipSetup,
       [](auto& d) { platform::PutBe16(&d[nand::kFlashUnitBlocks + 6], 0); },
       "states 0 blocks a unit, the flash has 16"},
      {"type 5", nand::kConfigChipSetup, [](auto& d) { d[0] = 5; },
       "the flash parameter block (sub-code 6) is not one"},
      {"parameter code 0", nand::kConfigParameterBlock,
       [](auto& d) { d[nand::kParameterBlockCode] = 0; }, "states ECC strength 0, not 1 to "},
      {"parameter code 200", nand::kConfigParameterBlock,
       [](auto& d) { d[nand::kParameterBlockCode] = 200; }, "states ECC strength 200"},
      {"length byte other than the block", nand::kConfigParameterBlock, [](auto& d) { d[1] = 30; },
       "does not start 0, 32"},
  };
  // One drive serves all cases. As every record is refused, no flash parameter block takes effect
  // and the bank count stays the drive's own 2, which the four-bank case relies on.
  Open();
  for (const Case& c : cases) {
    // A fresh record is built for each case, so one case's damage does not carry over to the next.
    std::vector<uint8_t> record = c.sub_code == nand::kConfigParameters  ? ControllerDescriptor()
                                  : c.sub_code == nand::kConfigChipSetup ? FlashBlock()
                                                                         : ParameterBlock(32, 60);
    c.spoil(record);
    const Answer answer = Send(c.sub_code, record);
    // SCSI status 0x02 is CHECK CONDITION: the command failed and sense data tells why.
    EXPECT_EQ(answer.scsi_status, 0x02) << c.what;
    // Stops the test here when the sense is too short, since byte 12 is read next.
    ASSERT_GE(answer.sense.size(), 13u) << c.what;
    // Byte 12 of fixed-format sense is the additional sense code; 0x26 means an invalid field in
    // the parameter list, so the data is blamed and not the command block.
    EXPECT_EQ(answer.sense[12], 0x26) << c.what;
    EXPECT_THAT(testing::ReadFile(folder_.File("refusals.log")), ::testing::HasSubstr(c.why))
        << c.what;
  }
  // Exactly one refusal per case is expected under function 2.
  Refused().Expect("NAND/2", cases.size());
}

TEST_F(NandParameterRecordTest, StatedLengthOtherThanTheTransferIsRefused) {
  Open();
  std::vector<uint8_t> record = FlashBlock();
  // Bypasses Send, which would state the true size. The record itself is a valid one, so the
  // stated 100 bytes are the sole reason to refuse.
  const Answer answer =
      testing::Run(*drive_, SetupBlock(nand::kConfigChipSetup, 100), DataDirection::kOut, record);
  // The refusal points at byte 8 of the command block, unlike a bad record, which is reported with
  // code 0x26.
  EXPECT_EQ(testing::RefusedField(answer), 8);
  Refused().Expect("NAND/2", 1);
}

}  // namespace
}  // namespace sim
