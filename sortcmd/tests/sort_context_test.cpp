/*
 * Checks the state a SORT context holds between calls (bus selector, function selector, time-out,
 * seed) and what of it shows in the commands sent. The fixture tests set a value, read it back,
 * then send commands to a recording drive and inspect the captured requests. Bus 0 reaches that
 * drive, while buses 1 and 2 leave the request list empty. The last test needs no fixture, since
 * it passes a null context throughout.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/error_codes.h"
#include "sort_test_support.h"

namespace sortcmd {
namespace {

using testing::ErrorOf;
using testing::SortFixture;
using testing::Untouched;

class SortContextTest : public SortFixture {
 protected:
  // Requests count from 0 in sending order; at() throws if fewer were recorded, so a missing
  // command fails the test instead of reading past the end.
  std::array<uint8_t, 16> Sent(size_t i) const { return state_->requests.at(i).cdb; }
};

TEST_F(SortContextTest, NewContextReportsZeroes) {
  ASSERT_NE(context_, nullptr);
  // The outputs start with all bits set, so a getter that returned 1 without writing would be
  // caught.
  uint8_t bus = 0xFF;
  uint8_t function = 0xFF;
  uint32_t timeout = 0xFFFFFFFF;
  uint16_t seed = 0xFFFF;
  EXPECT_EQ(SORT_GetBusSelector(context_, &bus), 1);
  EXPECT_EQ(SORT_GetFunctionSelector(context_, &function), 1);
  EXPECT_EQ(SORT_GetTimeoutValue(context_, &timeout), 1);
  EXPECT_EQ(SORT_GetEncryptionSeed(context_, &seed), 1);
  EXPECT_EQ(bus, 0);
  EXPECT_EQ(function, 0);
  EXPECT_EQ(timeout, 0u);
  EXPECT_EQ(seed, 0);
}

// 0x103 is kept as 0x03 and 0x100 as 0x00, so a bus value above 255 can still select bus 0, and
// the commands below do reach the drive.
TEST_F(SortContextTest, SelectorsKeepTheirLowByte) {
  EXPECT_EQ(SORT_SetFunctionSelector(context_, 0x103), 1);
  EXPECT_EQ(SORT_SetBusSelector(context_, 0x100), 1);
  uint8_t function = 0;
  uint8_t bus = 0xFF;
  SORT_GetFunctionSelector(context_, &function);
  SORT_GetBusSelector(context_, &bus);
  EXPECT_EQ(function, 3);
  EXPECT_EQ(bus, 0);
  // The function selector stands in byte 1 of every later block.
  ASSERT_EQ(SORT_LedCtrl(context_, drive_, 0x12, 0x34, nullptr), 1);
  ASSERT_EQ(SORT_ReadRetrySimulation(context_, drive_, nullptr), 1);
  EXPECT_EQ(Sent(0), (std::array<uint8_t, 16>{0xFC, 3, 2, 1, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 'S', 'O',
                                              'R', 'T'}));
  EXPECT_EQ(Sent(1)[1], 3);
}

// The seed is kept cut to 16 bits and reaches neither the block nor the drive.
TEST_F(SortContextTest, SeedIsStoredAndNeverSent) {
  std::array<uint8_t, 6> reply{};
  SortTransferBuffer buffer{reply.size(), reply.data()};
  ASSERT_EQ(SORT_GetParameter(context_, drive_, &buffer, nullptr), 1);
  ASSERT_EQ(SORT_SetEncryptionSeed(context_, 0x12345), 1);
  uint16_t seed = 0;
  SORT_GetEncryptionSeed(context_, &seed);
  // 0x12345 & 0xFFFF = 0x2345.
  EXPECT_EQ(seed, 0x2345);
  ASSERT_EQ(SORT_GetParameter(context_, drive_, &buffer, nullptr), 1);
  ASSERT_EQ(state_->requests.size(), 2u);
  EXPECT_EQ(Sent(0), Sent(1));
  EXPECT_EQ(state_->requests[0].transfer_length, state_->requests[1].transfer_length);
  EXPECT_EQ(state_->requests[0].timeout_seconds, state_->requests[1].timeout_seconds);
}

// Counts its calls in the int behind context; returning 0 ends the request after that one attempt,
// so one failing command adds exactly one.
int CountingHandler(HANDLE*, uint32_t, int, void* context) {
  ++*static_cast<int*>(context);
  return 0;
}

// Buses 1 and 2 send nothing: the bad-column commands report success, every other command and
// the handler registration fail. Bus 0 afterwards still has its transport and handler.
TEST_F(SortContextTest, OtherBusesSendNothing) {
  int handler_calls = 0;
  ASSERT_EQ(SORT_RegisterSCSIExceptionHandler(context_, CountingHandler, &handler_calls), 1);
  std::array<uint8_t, 6> bytes{};
  SortTransferBuffer buffer{bytes.size(), bytes.data()};
  for (int bus : {1, 2}) {
    SCOPED_TRACE(bus);
    ASSERT_EQ(SORT_SetBusSelector(context_, bus), 1);
    SortErrorInfo info = Untouched();
    EXPECT_EQ(SORT_GetParameter(context_, drive_, &buffer, &info), 0);
    EXPECT_EQ(SORT_SetBadColumn(context_, drive_, 1, 2, 3, &buffer, &info), 1);
    // The null drive shows that success on these buses does not depend on the handle.
    EXPECT_EQ(SORT_GetBadColumn(context_, nullptr, 1, 2, &buffer, &info), 1);
    EXPECT_EQ(SORT_CheckReady(context_, drive_, nullptr, &info), 0);
    // The null context makes a wrongly stored registration visible: the count at the end would not
    // reach 1.
    EXPECT_EQ(SORT_RegisterSCSIExceptionHandler(context_, CountingHandler, nullptr), 0);
    EXPECT_EQ(ErrorOf(info), ErrorOf(Untouched()));
  }
  EXPECT_TRUE(state_->requests.empty());

  ASSERT_EQ(SORT_SetBusSelector(context_, 0), 1);
  // Answers each request that has no scripted answer with a driver error, which is what makes the
  // executor ask the handler.
  state_->fallback = platform::testing::ScriptedAnswer{platform::error::kGenFailure};
  EXPECT_EQ(SORT_FlashPowerCtrl(context_, drive_, 1, nullptr), 0);
  // The 0 above would also come from a bus that sends nothing; the handler call proves the command
  // went out.
  EXPECT_EQ(handler_calls, 1);
}

// Every export refuses a null context.
TEST(SortContextNullTest, NullContextGivesZero) {
  uint8_t byte = 0;
  uint32_t word = 0;
  uint16_t seed = 0;
  // An invented handle that no drive stands behind; it serves only because the null context is
  // refused first.
  HANDLE drive = reinterpret_cast<HANDLE>(0x1234);
  EXPECT_EQ(SORT_Destroy(nullptr), 0);
  EXPECT_EQ(SORT_GetBusSelector(nullptr, &byte), 0);
  EXPECT_EQ(SORT_SetBusSelector(nullptr, 1), 0);
  EXPECT_EQ(SORT_GetFunctionSelector(nullptr, &byte), 0);
  EXPECT_EQ(SORT_SetFunctionSelector(nullptr, 1), 0);
  EXPECT_EQ(SORT_GetTimeoutValue(nullptr, &word), 0);
  EXPECT_EQ(SORT_SetTimeoutValue(nullptr, 1), 0);
  EXPECT_EQ(SORT_GetEncryptionSeed(nullptr, &seed), 0);
  EXPECT_EQ(SORT_SetEncryptionSeed(nullptr, 1), 0);
  EXPECT_EQ(SORT_RegisterSCSIExceptionHandler(nullptr, CountingHandler, nullptr), 0);
  EXPECT_EQ(SORT_SetBadColumn(nullptr, drive, 0, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(SORT_GetBadColumn(nullptr, drive, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(SORT_CheckReady(nullptr, drive, &word, nullptr), 0);
  EXPECT_EQ(SORT_GetVersion(nullptr, drive, &byte, nullptr), 0);
}

}  // namespace
}  // namespace sortcmd
