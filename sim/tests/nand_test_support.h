/*
 * Lays out vendor command blocks for the NAND module and runs them against one small simulated
 * drive. The fixture's Write, Read, Erase and Status send the blocks through drive_, and SenseOf
 * cuts an answer down to the bytes a test compares. A test changes config_ first and then calls
 * Open, because the commands need an open drive. Counters and Persisted read the drive folder
 * instead and need no open handle.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "sim/drive_config.h"
#include "sim/drive_counters.h"
#include "sim/nand_state.h"
#include "sim/testing/flow_test.h"
#include "sim_test_support.h"

// A drive in its execute firmware (INQU 0, NAND 1) over a small array: 2 channels, 2 chip
// enables, 2 dies of 8 blocks, 4 pages of 2048 + 64 bytes (5 sectors a page).
namespace sim::testing {

inline constexpr uint8_t kNandIndex = 1;
inline constexpr size_t kRawPage = 2112;
// The 2112 raw bytes do not end on a 512-byte sector, so a full page travels as 5 sectors, 448
// bytes more than it holds.
inline constexpr size_t kPageTransfer = 2560;

inline DriveConfig SmallNandDrive() {
  DriveConfig config;
  config.initial_state = ControllerState::kExecuteFirmware;
  config.flash = FlashGeometry{2, 2, 2, 2, 8, 4, 2048, 64};
  return config;
}

// The channel sits in the low four bits and the chip enable above them: Target(1, 0) is 0x01,
// Target(0, 1) is 0x10.
inline uint8_t Target(uint8_t channel, uint8_t chip_enable) {
  return static_cast<uint8_t>(channel | chip_enable << 4);
}

inline Block PageBlock(uint8_t function, uint16_t block_number, uint16_t page, uint8_t column,
                       uint16_t sectors, uint8_t target, uint8_t mode) {
  Block block = VendorBlock(kNandIndex, function, "NAND");
  platform::PutBe16(&block[3], block_number);
  platform::PutBe16(&block[5], page);
  block[7] = column;
  platform::PutBe16(&block[8], sectors);
  block[10] = target;
  block[11] = mode;
  return block;
}

inline Block EraseBlock(uint8_t selector, uint16_t block_number, uint8_t target) {
  Block block = VendorBlock(kNandIndex, 0, "NAND", {{3, selector}, {10, target}});
  // The block number goes in bytes 6 and 7, not 3 and 4 as in PageBlock, because byte 3 holds the
  // selector here.
  platform::PutBe16(&block[6], block_number);
  return block;
}

// The sense key, ASC and ASCQ of a CHECK CONDITION; {0, 0, 0} for GOOD.
// A NAND setup block of function 2: `sub_code` in byte 3 and the data length in bytes 8 and 9.
inline Block SetupBlock(uint8_t sub_code, size_t length) {
  Block block = VendorBlock(kNandIndex, 2, "NAND", {{3, sub_code}});
  platform::PutBe16(&block[8], static_cast<uint16_t>(length));
  return block;
}

// Sense key, code and qualifier of the flash's answers.
using Sense = std::array<uint8_t, 3>;
inline constexpr Sense kGood = {0, 0, 0};
inline constexpr Sense kEraseFailure = {0x03, 0x51, 0x00};
inline constexpr Sense kProgramFailure = {0x03, 0x0C, 0x00};
// Differs from kProgramFailure only in the qualifier, which is how a test tells a refused program
// from one that failed in the cells.
inline constexpr Sense kProgramRefused = {0x03, 0x0C, 0x80};
inline constexpr Sense kUncorrectable = {0x03, 0x11, 0x00};

inline std::array<uint8_t, 3> SenseOf(const Answer& answer) {
  if (answer.kind != AnswerKind::kDone || answer.scsi_status == 0 || answer.sense.size() < 14) {
    return {0, 0, 0};
  }
  return {answer.sense[2], answer.sense[12], answer.sense[13]};
}

// The field pointer of an "invalid field in CDB" refusal, or -1.
inline int RefusedField(const Answer& answer) {
  if (answer.kind != AnswerKind::kDone || answer.scsi_status != 0x02 || answer.sense.size() < 18 ||
      answer.sense[12] != 0x24) {
    return -1;
  }
  // The pointer takes up bytes 16 and 17, hence the demand for 18 bytes of sense data above.
  return platform::GetBe16(&answer.sense[16]);
}

// Every test holds to the refusal rule: what the drive refuses must be declared on Refused().
class NandDriveTest : public FlowTest {
 protected:
  void SetUp() override {
    config_ = SmallNandDrive();
    Refusals(folder_.path(), WatchFrom::kFirstCommand);
  }
  void CloseDrives() override { drive_.reset(); }
  RefusalRecord& Refused() { return Refusals(folder_.path()); }

  void Open() {
    std::string reason;
    // The folder takes config_ only while it has no drive.ini, so a change to config_ after the
    // first Open does not reach the drive, and Reopen finds the old contents.
    if (!std::filesystem::exists(folder_.File("drive.ini"))) {
      ASSERT_TRUE(sim::CreateDrive(folder_.path(), config_, &reason)) << reason;
    }
    drive_ = Drive::Open(folder_.path(), &reason);
    ASSERT_NE(drive_, nullptr) << reason;
  }
  void Reopen() {
    // Without this the assignment in Open would release the old handle only after the new drive
    // had been opened beside it.
    drive_.reset();
    Open();
  }

  Answer Write(uint16_t block, uint16_t page, std::vector<uint8_t> data, uint8_t column = 0,
               uint8_t target = 0, uint8_t mode = 0x01) {
    // The sector count comes from the data and rounds down: 1024 bytes announce 2 sectors, 1000
    // bytes only 1.
    return sim::testing::Run(
        *drive_,
        PageBlock(10, block, page, column, static_cast<uint16_t>(data.size() / 512), target, mode),
        platform::DataDirection::kOut, data);
  }
  // Reads `sectors` sectors; the answer and what came back.
  std::pair<Answer, std::vector<uint8_t>> Read(uint16_t block, uint16_t page, uint16_t sectors = 5,
                                               uint8_t column = 0, uint8_t target = 0,
                                               uint8_t mode = 0x01) {
    // The 0xEE filling makes bytes the drive never wrote stand out from the 0xFF of erased cells.
    std::vector<uint8_t> data(size_t{sectors} * 512, 0xEE);
    Answer answer =
        sim::testing::Run(*drive_, PageBlock(9, block, page, column, sectors, target, mode),
                          platform::DataDirection::kIn, data);
    return {answer, data};
  }
  Answer Erase(uint16_t block, uint8_t target = 0) {
    return sim::testing::Run(*drive_, EraseBlock(0x80, block, target),
                             platform::DataDirection::kNone);
  }
  // Each call counts as a poll of a running operation, so an extra call changes what the next one
  // reports.
  std::vector<uint8_t> Status() {
    std::vector<uint8_t> status(64, 0xEE);
    Answer answer = sim::testing::Run(*drive_, VendorBlock(kNandIndex, 8, "NAND", {{9, 64}}),
                                      platform::DataDirection::kIn, status);
    EXPECT_EQ(answer.scsi_status, 0);
    return status;
  }
  NandState Persisted() {
    NandState state;
    std::string reason;
    EXPECT_TRUE(LoadNandState(folder_.path(), &state, &reason)) << reason;
    return state;
  }

  DriveCounters Counters() {
    DriveCounters counters;
    std::string reason;
    EXPECT_TRUE(ReadDriveCounters(folder_.path(), &counters, &reason)) << reason;
    return counters;
  }

  DriveConfig config_;
  TempFolder folder_;
  // Declared after folder_ and so destroyed before it: the handle goes first, then the folder
  // under it.
  std::shared_ptr<Drive> drive_;
};

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // The term i * 7 alone repeats every 256 bytes; i >> 8 shifts each such run by one. With seed 1,
  // byte 0 is 1 and byte 256 is 2, so the halves of a sector differ.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

}  // namespace sim::testing
