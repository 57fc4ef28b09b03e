#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include <vector>

#include "engine/sort_command.h"
#include "fuzz_input.h"
#include "platform/byte_order.h"

namespace fuzz {

// A sorting drive whose every answer comes from the fuzz input: each command succeeds unless the
// next input byte is 0xEE, so that no command ever reaches a real device. The targets override
// the replies they look into.
class FuzzedSortCommand : public sorting::CSortCommand {
 public:
  explicit FuzzedSortCommand(Input* input) : input_(input) {}
  bool SetFunctionSelector(uint8_t) override { return true; }
  bool FlashPowerCtrl(HANDLE, int) override { return Answers(); }
  bool SetFeature(HANDLE, int, int, uint32_t) override { return Answers(); }
  bool GetParameter(HANDLE, void* data, uint32_t length) override {
    std::memset(data, 0, length);
    return Answers();
  }
  bool SetParameter(HANDLE, const void*, uint32_t) override { return Answers(); }
  bool SetPattern(HANDLE, int, const void*, uint32_t) override { return Answers(); }
  bool SetTable(HANDLE, int, int, int, const void*, uint32_t) override { return Answers(); }
  bool SortingOperation(HANDLE, int, int, int, int, int, int, int, void*, uint32_t) override {
    return Answers();
  }
  bool GetResult(HANDLE, int, void* data, uint32_t length) override {
    std::memset(data, 0, length);
    return Answers();
  }
  bool SortingOperationBadColumn(HANDLE, int, int) override { return Answers(); }
  bool FullReadOperation(HANDLE, int, int, int, int, int, void* data, uint32_t length) override {
    if (!Answers()) return false;
    // A short reply repeats its bytes; an empty one reads as zeros.
    std::span<const uint8_t> bytes = input_->Take(input_->U8());
    auto* out = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i < length; ++i) out[i] = bytes.empty() ? 0 : bytes[i % bytes.size()];
    return true;
  }
  bool ScanInitDefect(HANDLE, int, int, int, int, int, int) override { return Answers(); }
  bool SetBadColumn(HANDLE, int, int, int, const void*, uint32_t) override { return Answers(); }
  Ready CheckReady(HANDLE, uint32_t* reply) override {
    const uint8_t outcome = input_->U8();
    *reply = 0;
    // Busy only while input lasts, so that every run ends well before the step time-out.
    if (outcome % 8 == 7 && !input_->Rest().empty()) return Ready::kBusy;
    return outcome % 16 == 6 ? Ready::kFailed : Ready::kReady;
  }

 protected:
  bool Answers() { return input_->U8() != 0xEE; }
  Input* input_;
};

// A drive whose Get Parameter reply, Check Ready progress word and Get Result pages (the erase-fail
// bitmaps, the scan's bitmap, the read compare's records) come from the input too, kept for the
// targets' invariants.
class FuzzedEngineReplies : public FuzzedSortCommand {
 public:
  using FuzzedSortCommand::FuzzedSortCommand;
  bool GetParameter(HANDLE, void* data, uint32_t length) override {
    if (!Answers()) return false;
    std::span<const uint8_t> reply = input_->Take(length);
    std::memset(data, 0, length);
    std::memcpy(data, reply.data(), reply.size());
    buffer_size = length >= 4 ? platform::GetBe16(static_cast<uint8_t*>(data) + 2) : 0;
    return true;
  }
  bool GetResult(HANDLE, int, void* data, uint32_t length) override {
    if (!Answers()) return false;
    // A short reply repeats its bytes, so that a small input still fills every unit's slot.
    std::span<const uint8_t> bytes = input_->Take(input_->U16() % 4096);
    std::vector<uint8_t>& page = result_pages.emplace_back(length, 0);
    for (size_t i = 0; i < length && !bytes.empty(); ++i) page[i] = bytes[i % bytes.size()];
    std::memcpy(data, page.data(), length);
    return true;
  }
  Ready CheckReady(HANDLE, uint32_t* reply) override {
    const uint8_t outcome = input_->U8();
    *reply = input_->U32();
    if (outcome % 8 == 7 && !input_->Rest().empty()) return Ready::kBusy;
    return outcome % 16 == 6 ? Ready::kFailed : Ready::kReady;
  }

  int buffer_size = -1;  // the last Get Parameter reply's buffer size
  // Every Get Result reply in order: the erase-fail bitmaps, the scan's bitmap and the read
  // compare's records all come on the same page index.
  std::vector<std::vector<uint8_t>> result_pages;
};

}  // namespace fuzz
