// The SORT library against the simulated drive's sorting firmware: the commands a sorting run
// sends, with injected bad blocks, weak pages and transport faults showing in what comes back.
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

#include "platform/byte_order.h"
#include "platform/error_codes.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/testing/flow_test.h"
#include "sort_api.h"
#include "sort_test_support.h"

namespace sortcmd {
namespace {

namespace choice = sim::choice;
using testing::ErrorOf;

constexpr int kUnitsAll = 0x33;  // channels 0 and 1, banks 0 and 1
constexpr int kUnitC0B0 = 0x11;
constexpr int kUnitC0B1 = 0x21;
constexpr int kUnitC1B0 = 0x12;
constexpr int kTableBlocks = 32;  // two dies of 12 blocks, each taking 16 numbers
constexpr int kPages = 8;
constexpr int kCodewords = 17;  // 16 data code words and the spare code word

// Page 8192, eccBase 0 (512-byte code words), parity 42, user data 8, data threshold 10, spare
// threshold 6: full page 8 + 16 x 554 = 8872.
constexpr std::array<uint8_t, 16> kParameters = {0x22, 0xA8, 0x02, 0x2A, 0x20, 0x00, 0x00, 0x08,
                                                 0x00, 0x00, 0x0A, 0x06, 0x10, 0x10, 0x00, 0x00};
// The gap of each die (numbers 12-15 and 28-31) marked.
constexpr std::array<uint8_t, 4> kBlockMap = {0x00, 0xF0, 0x00, 0xF0};

class SortFirmwareFlowTest : public sim::testing::FlowTest {
 protected:
  SortFirmwareFlowTest() {
    config_.initial_state = sim::ControllerState::kSortingFirmware;
    config_.flash = sim::FlashGeometry{2, 2, 2, 2, 12, kPages, 8192, 1024};
    sim::NandConfig& nand = config_.nand;
    nand.factory_bad_blocks = {{0, 1, 5}};
    nand.erase_failures = {{1, 0, 13}};  // die 1, block 1: table block 17
    nand.program_failures = {{{0, 0, 4}, 1}};
    nand.bit_errors = {{{{0, 0, 3}, 2}, 0, 40},  // 22 bits in code word 0, 18 in code word 1
                       {{{0, 0, 3}, 5}, 1, 4}};  // 2 bits in code words 2 and 3: under 10
    pattern_.resize(choice::kSortResultBufferSize);
    for (size_t i = 0; i < pattern_.size(); ++i) pattern_[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  void CloseDrives() override {
    SORT_Destroy(context_);
    if (drive_ != nullptr) platform::CloseDrive(drive_);
  }

  void Open() {
    folder_ = CreateDrive(config_);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    ASSERT_EQ(SORT_SetFunctionSelector(context_, 1), 1);  // INQU 0, SORT 1
  }

  int Send(int kind, const void* bytes, size_t size) {
    SortTransferBuffer buffer{static_cast<uint32_t>(size), const_cast<void*>(bytes)};
    return SORT_SetTable(context_, drive_, 0, kind, 0, &buffer, nullptr);
  }

  // Parameters, a pattern per channel and the block map, as a run starts.
  void Prepare() {
    SortTransferBuffer parameters{kParameters.size(), const_cast<uint8_t*>(kParameters.data())};
    ASSERT_EQ(SORT_SetParameter(context_, drive_, &parameters, nullptr), 1);
    SortTransferBuffer pattern{static_cast<uint32_t>(pattern_.size()), pattern_.data()};
    for (int channel = 0; channel < 2; ++channel) {
      ASSERT_EQ(SORT_SetPattern(context_, drive_, channel, &pattern, nullptr), 1);
    }
    ASSERT_EQ(Send(choice::kSortTableBlockMap, kBlockMap.data(), kBlockMap.size()), 1);
  }

  int Operation(int units, int operation, int flags, int start, int count, int record_mode = 0) {
    SortErrorInfo info{};
    return SORT_SortingOperation(context_, drive_, units, flags, 0, operation, record_mode, count,
                                 start, nullptr, &info);
  }

  std::vector<uint8_t> Result(size_t size) {
    std::vector<uint8_t> bytes(size, 0xEE);
    SortTransferBuffer buffer{static_cast<uint32_t>(bytes.size()), bytes.data()};
    EXPECT_EQ(SORT_GetResult(context_, drive_, choice::kSortResultPage, &buffer, nullptr), 1);
    return bytes;
  }

  // The records of one compare.
  std::vector<uint8_t> Compare(int units, int start, int count, int mode, size_t size) {
    EXPECT_EQ(Operation(units, choice::kSortOperationReadCompare, 0, start, count, mode), 1);
    return Result(size);
  }

  platform::testing::InstalledFakeClock clock_;
  sim::DriveConfig config_;
  std::string folder_;
  HANDLE drive_ = nullptr;
  CSortContext* context_ = SORT_Initialize();
  std::vector<uint8_t> pattern_;
};

TEST_F(SortFirmwareFlowTest, ParameterBlockGivesBufferSizeAndCodewords) {
  Open();
  Prepare();
  std::array<uint8_t, 6> reply{};
  SortTransferBuffer buffer{reply.size(), reply.data()};
  ASSERT_EQ(SORT_GetParameter(context_, drive_, &buffer, nullptr), 1);
  EXPECT_EQ(reply, (std::array<uint8_t, 6>{0, 0, 0x80, 0x00, 0, kCodewords}));
  std::array<uint8_t, 4> version{};
  ASSERT_EQ(SORT_GetVersion(context_, drive_, version.data(), nullptr), 1);
  EXPECT_EQ(version, choice::kSortFirmwareVersion);
  EXPECT_EQ(SORT_LedCtrl(context_, drive_, 1, 1, nullptr), 1);
  EXPECT_EQ(SORT_ReadRetrySimulation(context_, drive_, nullptr), 1);
}

// Erase with the erase-fail flag, write, and compare in every record mode: the injected bad
// block, erase failure, program failure and weak page show where they were put, the gaps of the
// table read bad, and bit errors under the threshold leave their page good.
TEST_F(SortFirmwareFlowTest, EraseWriteCompareShowWhatWasInjected) {
  Open();
  Prepare();
  ASSERT_EQ(Operation(kUnitsAll, choice::kSortOperationErase, choice::kSortFlagEraseFailResult, 0,
                      kTableBlocks),
            1);
  uint32_t ready = 0xFFFF;
  EXPECT_EQ(SORT_CheckReady(context_, drive_, &ready, nullptr), 0);
  EXPECT_EQ(ready, uint32_t{kTableBlocks} << 16);
  std::vector<uint8_t> erase_fail = Result(4 * choice::kSortEraseFailBytesPerUnit);
  std::vector<uint8_t> expected_fail(erase_fail.size(), 0);
  expected_fail[1 * choice::kSortEraseFailBytesPerUnit + 0] = 0x20;  // c0 b1, block 5
  expected_fail[2 * choice::kSortEraseFailBytesPerUnit + 2] = 0x02;  // c1 b0, block 17
  EXPECT_EQ(erase_fail, expected_fail);

  ASSERT_EQ(Operation(kUnitsAll, choice::kSortOperationWrite, 0, 0, kTableBlocks), 1);

  std::vector<uint8_t> pages(kTableBlocks, 0);
  pages[3] = 0x04;  // page 2: the weak page
  pages[4] = 0x02;  // page 1: the failed program
  for (int gap : {12, 13, 14, 15, 28, 29, 30, 31}) pages[gap] = 0xFF;
  EXPECT_EQ(Compare(kUnitC0B0, 0, kTableBlocks, choice::kSortRecordPage, kTableBlocks), pages);
  EXPECT_EQ(Compare(kUnitC0B1, 0, kTableBlocks, choice::kSortRecordBlock, 4),
            (std::vector<uint8_t>{0x20, 0xF0, 0x00, 0xF0}));
  EXPECT_EQ(Compare(kUnitC1B0, 0, kTableBlocks, choice::kSortRecordBlock, 4),
            (std::vector<uint8_t>{0x00, 0xF0, 0x02, 0xF0}));

  std::vector<uint8_t> counts(kCodewords * kPages, 0);
  counts[2 * kCodewords + 0] = 22;
  counts[2 * kCodewords + 1] = 18;
  counts[5 * kCodewords + 2] = 2;
  counts[5 * kCodewords + 3] = 2;
  EXPECT_EQ(Compare(kUnitC0B0, 3, 1, choice::kSortRecordCodewordCounts, counts.size()), counts);
  std::vector<uint8_t> bits(3 * kPages, 0);
  bits[2 * 3] = 0x03;
  EXPECT_EQ(Compare(kUnitC0B0, 3, 1, choice::kSortRecordCodewordBits, bits.size()), bits);
}

// After a block list, start and count address positions in the list; a block map ends it.
TEST_F(SortFirmwareFlowTest, BlockListAddressesPositions) {
  Open();
  Prepare();
  ASSERT_EQ(Operation(kUnitC0B0, choice::kSortOperationErase, 0, 0, kTableBlocks), 1);
  const std::array<uint8_t, 4> list = {0x00, 0x09, 0x00, 0x02};
  ASSERT_EQ(Send(choice::kSortTableBlockList, list.data(), list.size()), 1);
  ASSERT_EQ(Operation(kUnitC0B0, choice::kSortOperationWrite, 0, 0, 2), 1);
  EXPECT_EQ(Compare(kUnitC0B0, 0, 2, choice::kSortRecordBlock, 1), std::vector<uint8_t>{0x00});
  ASSERT_EQ(Send(choice::kSortTableBlockMap, kBlockMap.data(), kBlockMap.size()), 1);
  EXPECT_EQ(Compare(kUnitC0B0, 0, 16, choice::kSortRecordBlock, 2),
            (std::vector<uint8_t>{0xFB, 0xFD}));
}

// Long operations answer busy for busy_polls checks, the block reached counting up; a stuck
// device stays busy until the stop operation.
TEST_F(SortFirmwareFlowTest, ReadyCheckCountsProgressWhileBusy) {
  config_.nand.busy_polls = 3;
  Open();
  Prepare();
  ASSERT_EQ(Operation(kUnitC0B0, choice::kSortOperationErase, 0, 0, kTableBlocks), 1);
  std::vector<uint32_t> replies;
  std::vector<int> busy;
  for (int poll = 0; poll < 4; ++poll) {
    uint32_t reply = 0;
    busy.push_back(SORT_CheckReady(context_, drive_, &reply, nullptr));
    replies.push_back(reply);
  }
  EXPECT_EQ(busy, (std::vector<int>{1, 1, 1, 0}));
  EXPECT_EQ(replies, (std::vector<uint32_t>{0x00000001, 0x000A0001, 0x00150001, 0x00200000}));
}

TEST_F(SortFirmwareFlowTest, StuckBusyEndsOnlyWithTheStopOperation) {
  config_.nand.busy_polls = choice::kSortStuckBusy;
  Open();
  Prepare();
  ASSERT_EQ(Operation(kUnitC0B0, choice::kSortOperationErase, 0, 4, 8), 1);
  for (int poll = 0; poll < 50; ++poll) {
    uint32_t reply = 0;
    ASSERT_EQ(SORT_CheckReady(context_, drive_, &reply, nullptr), 1);
    ASSERT_EQ(reply, 0x00040001u);
  }
  ASSERT_EQ(Operation(kUnitC0B0, choice::kSortOperationStop, 0, 0, 0), 1);
  EXPECT_EQ(SORT_CheckReady(context_, drive_, nullptr, nullptr), 0);
}

// Injected transport faults on chosen sorting commands: a semaphore time-out fails the command
// at once; "device not functioning" is tried again and gets through.
TEST_F(SortFirmwareFlowTest, InjectedFaultsReachTheCaller) {
  sim::FaultRule timeout;
  timeout.tag = "SORT";
  timeout.function = vendor::sort::kSortingOperation;
  timeout.os_error = platform::error::kSemTimeout;
  timeout.count = 1;
  sim::FaultRule not_functioning = timeout;
  not_functioning.function = vendor::sort::kReadyCheck;
  not_functioning.os_error = platform::error::kGenFailure;
  not_functioning.count = 2;
  config_.faults = {timeout, not_functioning};
  Open();
  Prepare();
  SortErrorInfo info{0xEE, 0};
  EXPECT_EQ(SORT_SortingOperation(context_, drive_, kUnitC0B0, 0, 0, choice::kSortOperationErase, 0,
                                  1, 0, nullptr, &info),
            0);
  EXPECT_EQ(ErrorOf(info), platform::error::kSemTimeout);
  EXPECT_EQ(Operation(kUnitC0B0, choice::kSortOperationErase, 0, 0, 1), 1);
  EXPECT_EQ(SORT_CheckReady(context_, drive_, nullptr, nullptr), 0);
  EXPECT_EQ(clock_->sleeps(), (std::vector<uint32_t>{200, 200}));
}

// A parameter block for another page size is refused: the command fails with the device's
// CHECK CONDITION, and the parameters in force stay those set before.
TEST_F(SortFirmwareFlowTest, ParameterBlockForAnotherPageIsRefused) {
  Open();
  Prepare();
  std::array<uint8_t, 16> other = kParameters;
  other[4] = 0x10;  // page 4096
  SortTransferBuffer buffer{other.size(), other.data()};
  SortErrorInfo info = testing::Untouched();
  EXPECT_EQ(SORT_SetParameter(context_, drive_, &buffer, &info), 0);
  EXPECT_EQ(testing::BytesOf(info),
            (std::array<uint8_t, 5>{platform::kScsiCheckCondition, 0, 0, 0, 0}));
  Refusals(folder_).Expect("SORT/3", 1);
  std::array<uint8_t, 6> reply{};
  SortTransferBuffer parameters{reply.size(), reply.data()};
  ASSERT_EQ(SORT_GetParameter(context_, drive_, &parameters, nullptr), 1);
  EXPECT_EQ(reply[5], kCodewords);
}

}  // namespace
}  // namespace sortcmd
