/*
 * Runs longer device operations by calling the class's single-command methods in a fixed order and
 * giving up when a step fails. Verified writes read the data back after a pause and compare it,
 * and the page reads of the page engine set the row, start the read, wait for ready and then fetch
 * the data. The waits share PollUntilReady, which tolerates a few failed status queries.
 * SetRegisterShift must choose a register set before NandWriteShifted can shift anything; that
 * method keeps the old values in saved_registers_ and writes them back after the page write.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "brisa/timer_win.h"
#include "platform/clock.h"
#include "station/device/vendor_cmd_device.h"

// Procedures that chain several vendor commands: verified writes, ready polls, page reads of the
// page engine, raw flash sequences and the page write with shifted registers.
namespace station {

namespace {

constexpr uint32_t kVerifyPauseMs = 50;
constexpr uint32_t kFirstPollPauseMs = 10;
constexpr uint32_t kPollIntervalMs = 100;
constexpr uint32_t kFirstRetryPauseMs = 150;
constexpr uint32_t kNandSecondRetryPauseMs = 250;
constexpr uint32_t kZefeSecondRetryPauseMs = 200;
constexpr float kZefePageWaitSeconds = 100.0f;
constexpr float kZefePageExWaitSeconds = 30.0f;
constexpr uint32_t kParameterPageSettleMs = 1000;
constexpr uint8_t kResetCommand = 0xFF;
constexpr uint8_t kReadParameterPageCommand = 0xEC;
constexpr uint8_t kParameterPageAddress = 0x40;
constexpr uint32_t kMarkReadLength = 512;
constexpr uint8_t kMarkOptionFlagged = 0x42;
constexpr uint8_t kMarkOption = 0x02;
constexpr uint32_t kRegisterLength = 2;

// Redundant table: eight copies of 128 bytes, entry i beside its complement at i + 64.
constexpr uint32_t kRedundantTableRead = 0x402;
// The copies fill 8 * 128 = 1024 bytes, while the read asks for 0x402 = 1026; the last two bytes
// are not looked at.
constexpr size_t kRedundantCopies = 8;
constexpr size_t kRedundantCopyLength = 128;
constexpr size_t kRedundantEntries = 64;

uint32_t TimeoutMs(float seconds) {
  // Written as a negated comparison so that NaN ends here too, along with zero and negative times.
  if (!(seconds > 0.0f)) return 0;
  const double ms = std::trunc(double{seconds} * 1000.0);
  // Converting a double beyond the range of uint32_t is undefined, so long times are capped. 1.5
  // seconds gives 1500 ms.
  return ms >= double{std::numeric_limits<uint32_t>::max()} ? std::numeric_limits<uint32_t>::max()
                                                            : static_cast<uint32_t>(ms);
}

// One ready poll with two retries after a failed query; false when the third query fails too.
template <typename Query>
bool QueryWithRetries(Query query, uint32_t second_pause_ms, bool* ready) {
  // The query's result tells whether the status arrived, not whether the device is ready. A busy
  // device therefore returns true with *ready false and uses up no retry.
  if (query(ready)) return true;
  platform::Sleep(kFirstRetryPauseMs);
  if (query(ready)) return true;
  platform::Sleep(second_pause_ms);
  return query(ready);
}

// Polls until the device is ready, the time is up or a query fails three times in a row. The timer
// is looked at between polls only, so retries can carry the wait past the limit: for the NAND
// their pauses alone add 150 + 250 = 400 ms.
template <typename Query>
bool PollUntilReady(float seconds, uint32_t second_pause_ms, Query query) {
  brisa::Timer_Win timer(TimeoutMs(seconds));
  timer.Start();
  bool ready = false;
  platform::Sleep(kFirstPollPauseMs);
  while (!ready && !timer.IsTimeout()) {
    if (!QueryWithRetries(query, second_pause_ms, &ready)) break;
    if (ready) break;
    platform::Sleep(kPollIntervalMs);
  }
  // The timer is asked once more, so a ready answer that arrives after the limit still counts as a
  // failure.
  return !timer.IsTimeout() && ready;
}

struct RegisterShift {
  uint8_t reg;
  int shift;
};

// An unknown kind gives an empty set, with which NandWriteShifted does a plain page write.
// bank_flag matters for kind 1 alone. Positions in the set also index saved_registers_, so a
// longer set needs room there too.
std::vector<RegisterShift> RegisterSet(uint32_t kind, uint32_t bank_flag) {
  switch (kind) {
    case 1: {
      const bool bank = bank_flag != 0;
      const int shift = bank ? 0x26 : 0x25;
      return {{static_cast<uint8_t>(bank ? 0xA0 : 0xA4), shift},
              {static_cast<uint8_t>(bank ? 0xA1 : 0xA5), shift},
              {0xB0, shift},
              {0xB1, shift},
              {0xC9, 1}};
    }
    case 2:
      return {{0xA0, 10}, {0xA1, 10}, {0xB0, 10}, {0xB1, 10}};
    case 3:
      return {{0xA0, 10}, {0xA1, 10}, {0xA7, 10}, {0xA8, 10}};
    default:
      return {};
  }
}

}  // namespace

bool CVendorCmdDevice::NandWriteVerify(const void* data, uint32_t length, uint8_t option) {
  if (!NandWrite(data, length, option)) return false;
  platform::Sleep(kVerifyPauseMs);
  std::vector<uint8_t> back(length, 0);
  if (!NandRead(back.data(), length, option)) return false;
  // False can mean a failed write, a failed read or a difference; in the last two cases the write
  // itself has already succeeded. With length 0 there is nothing to compare.
  return length == 0 || std::equal(back.begin(), back.end(), static_cast<const uint8_t*>(data));
}

bool CVendorCmdDevice::PmWriteVerify(const void* data, uint32_t length, uint8_t area,
                                     uint32_t lba) {
  if (!PmWriteSectors(data, length, area, lba)) return false;
  // Each transfer raises the tunnel variant for itself, so it is down during this pause.
  platform::Sleep(kVerifyPauseMs);
  std::vector<uint8_t> back(length, 0);
  if (!PmReadSectors(back.data(), length, area, lba)) return false;
  return length == 0 || std::equal(back.begin(), back.end(), static_cast<const uint8_t*>(data));
}

bool CVendorCmdDevice::WaitNandReady(float seconds) {
  return PollUntilReady(seconds, kNandSecondRetryPauseMs,
                        [this](bool* ready) { return NandIsReady(ready); });
}

bool CVendorCmdDevice::WaitZefeReady(float seconds) {
  return PollUntilReady(seconds, kZefeSecondRetryPauseMs,
                        [this](bool* ready) { return ZefeIsReady(ready); });
}

// The && chain fixes the order: a step runs only if those before it succeeded. The row and the
// read commands take their addresses from address_a_ and address_b_, which must be set before the
// call.
bool CVendorCmdDevice::ZefeReadPage(void* buffer, uint32_t length, bool flag) {
  return ZefeSetRow() && ZefeReadCommand(flag) && ZefeReadCommandEx(flag) &&
         WaitZefeReady(kZefePageWaitSeconds) && ZefeReadData(buffer, length);
}

// A fail status does not stop the data from being read: the method can return true with *ok false,
// so the caller has to check both.
bool CVendorCmdDevice::ZefeReadPageChecked(void* buffer, uint32_t length, bool flag, bool* ok) {
  return ZefeSetRow() && ZefeReadCommand(flag) && ZefeReadCommandEx(flag) &&
         WaitZefeReady(kZefePageWaitSeconds) && ZefeGetFailStatus(ok) &&
         ZefeReadData(buffer, length);
}

// Differs from ZefeReadPage in its shorter wait, 30 instead of 100 seconds, and in fetching the
// data with ZefeReadDataEx.
bool CVendorCmdDevice::ZefeReadPageEx(void* buffer, uint32_t length, bool flag) {
  return ZefeSetRow() && ZefeReadCommand(flag) && ZefeReadCommandEx(flag) &&
         WaitZefeReady(kZefePageExWaitSeconds) && ZefeReadDataEx(buffer, length);
}

bool CVendorCmdDevice::ZefeReadPageExChecked(void* buffer, uint32_t length, bool flag, bool* ok) {
  return ZefeSetRow() && ZefeReadCommand(flag) && ZefeReadCommandEx(flag) &&
         WaitZefeReady(kZefePageExWaitSeconds) && ZefeGetFailStatus(ok) &&
         ZefeReadDataEx(buffer, length);
}

bool CVendorCmdDevice::NandReset() {
  const std::array<uint8_t, 1> command = {kResetCommand};
  return NandSendSequence(command, {}, {}, false);
}

bool CVendorCmdDevice::NandReadParameterPage(void* buffer, uint32_t length) {
  const std::array<uint8_t, 1> command = {kReadParameterPageCommand};
  const std::array<uint8_t, 1> address = {kParameterPageAddress};
  if (!NandSendSequence(command, address, {}, true)) return false;
  // A fixed pause stands in for a ready poll between the sequence and the read of its data.
  platform::Sleep(kParameterPageSettleMs);
  return NandReadSequenceData(buffer, length);
}

// Only stores the choice; no command is sent until NandWriteShifted looks it up.
void CVendorCmdDevice::SetRegisterShift(uint32_t kind, uint32_t bank_flag) {
  register_set_kind_ = kind;
  register_bank_flag_ = bank_flag;
}

// A failure leaves the registers as far as the procedure got: a failed page write leaves them
// shifted, which the result 0 reports.
int CVendorCmdDevice::NandWriteShifted(const void* data, uint32_t length, uint8_t option) {
  // The result tells how far it got: -1 means the page write was not tried, 0 that it failed, -2
  // that it succeeded but the registers were not restored or not confirmed, 1 that all went well.
  const std::vector<RegisterShift> set = RegisterSet(register_set_kind_, register_bank_flag_);
  std::array<uint8_t, kRegisterLength> bytes{};
  for (size_t i = 0; i < set.size(); ++i) {
    if (!NandGetRegister(bytes.data(), kRegisterLength, set[i].reg)) return -1;
    // All old values are collected before the first change, so a failure in this loop leaves the
    // registers as they were. Only the first of the two bytes is kept.
    saved_registers_[i] = bytes[0];
  }
  for (size_t i = 0; i < set.size(); ++i) {
    bytes = {static_cast<uint8_t>(saved_registers_[i] + set[i].shift), 0};
    if (!NandSetRegister(bytes.data(), kRegisterLength, set[i].reg)) return -1;
  }
  for (size_t i = 0; i < set.size(); ++i) {
    if (!NandGetRegister(bytes.data(), kRegisterLength, set[i].reg)) return -1;
    // Compared as int, without narrowing: 0x30 + 0x25 = 0x55 matches, but 0xF0 + 0x25 = 0x115 was
    // written as 0x15 and can never match, so an overflowing shift ends here before the page is
    // written.
    if (int{bytes[0]} != saved_registers_[i] + set[i].shift) return -1;
  }
  if (!NandWrite(data, length, option)) return 0;
  for (size_t i = 0; i < set.size(); ++i) {
    bytes = {saved_registers_[i], 0};
    if (!NandSetRegister(bytes.data(), kRegisterLength, set[i].reg)) return -2;
  }
  for (size_t i = 0; i < set.size(); ++i) {
    if (!NandGetRegister(bytes.data(), kRegisterLength, set[i].reg)) return -2;
    if (bytes[0] != saved_registers_[i]) return -2;
  }
  return 1;
}

bool CVendorCmdDevice::ReadInvertedMarks(uint8_t* out, uint32_t count, bool flag) {
  if (out == nullptr && count != 0) return false;
  std::vector<uint8_t> page(kMarkReadLength);
  for (uint32_t i = 0; i < count; ++i) {
    SetAddressFormat(static_cast<uint16_t>(i), 0);
    // Cleared for each round so that a byte of the previous read cannot be taken for a mark of
    // this one.
    std::fill(page.begin(), page.end(), 0);
    if (!NandRead(page.data(), kMarkReadLength, flag ? kMarkOptionFlagged : kMarkOption)) {
      return false;
    }
    // A first byte of 0xFF gives 0x00, and 0xF0 gives 0x0F. If a later read fails, the marks
    // stored so far stay in out.
    out[i] = static_cast<uint8_t>(~page[0]);
  }
  return true;
}

bool CVendorCmdDevice::GetVersionText(std::string* text) {
  if (text == nullptr) return false;
  std::array<uint8_t, kInquiryReplyLength> reply{};
  if (!Inquire(reply)) return false;
  static constexpr const char* kVersions[] = {"1.0", "2.0", "3.0"};
  // Bits 1 and 2 of reply byte 3 hold the index: 0x04 gives 2 and so "3.0". Index 3 leaves *text
  // as it was and still returns true.
  const unsigned v = (reply[3] >> 1) & 3u;
  if (v < 3) *text = kVersions[v];
  return true;
}

bool CVendorCmdDevice::ReadRedundantTable(uint8_t code, std::array<uint8_t, 64>* table) {
  if (table == nullptr || (code != 17 && code != 18)) return false;
  std::vector<uint8_t> reply(kRedundantTableRead, 0);
  if (!NandFn20ReadEx(reply.data(), kRedundantTableRead, code, 0)) return false;
  std::array<bool, kRedundantEntries> found{};
  std::array<uint8_t, kRedundantEntries> entries{};
  for (size_t copy = 0; copy < kRedundantCopies; ++copy) {
    const uint8_t* bytes = reply.data() + copy * kRedundantCopyLength;
    for (size_t i = 0; i < kRedundantEntries; ++i) {
      // The first intact copy of an entry wins, and different entries may come from different
      // copies. 0x3A beside 0xC5 adds up to 0xFF and is accepted; two zero bytes are not, so parts
      // of the zeroed buffer that were never filled do not count.
      if (found[i] || (bytes[i] + bytes[i + kRedundantEntries]) != 0xFF) continue;
      entries[i] = bytes[i];
      found[i] = true;
    }
    if (std::all_of(found.begin(), found.end(), [](bool f) { return f; })) break;
  }
  // An entry no copy holds intact cannot be told: the table is not read.
  if (!std::all_of(found.begin(), found.end(), [](bool f) { return f; })) return false;
  *table = entries;
  return true;
}

}  // namespace station
