/*
 * Answers the engine's drive commands from memory: a command is logged by name and arguments, then
 * succeeds or fails as the public members were set beforehand. Setting the selector is the
 * exception, as it is kept aside and leaves no log entry. Ready checks are tied to the sorting
 * operations, since starting one restarts the count of busy answers. Tests set the members first,
 * run the code under test, then look through the log for calls, their order and the bytes they
 * carried.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/sort_command.h"
#include "platform/byte_order.h"

namespace sorting::testing {

// Stands in for the drive where a test needs a fault the simulator does not show: records every
// command by name and answers as configured.
class FakeSortCommand : public CSortCommand {
 public:
  struct Call {
    // The arguments are positional and their meaning depends on the command: GetResult puts its
    // index in unit, SetBadColumn its plane in operation, and FullReadOperation its page, sectors
    // and block in operation, count and start.
    Call(std::string n, int u = 0, int op = 0, int c = 0, int st = 0)
        : name(std::move(n)), unit(u), operation(op), count(c), start(st) {}
    std::string name;
    int unit = 0;
    int operation = 0;
    int count = 0;
    int start = 0;
    int kind = 0;
    int flags = 0;  // SortingOperation: the flags, the options and the record mode
    int options = 0;
    int mode = 0;
    std::vector<uint8_t> data;
  };

  std::vector<Call> calls;
  std::set<std::string> refuse;     // command names that fail
  std::set<int> refuse_operations;  // sorting operations that fail
  int busy_polls = 0;               // ready checks answering busy before the ready one
  bool busy_forever = false;
  bool ready_check_fails = false;
  uint16_t return_buffer_size = 4096;
  uint8_t code_words_per_page = 16;
  std::vector<uint8_t> result_page;

  bool SetFunctionSelector(uint8_t selector) override {
    selector_ = selector;
    return true;
  }
  uint8_t selector() const { return selector_; }
  bool FlashPowerCtrl(HANDLE, int value) override { return Record({"FlashPowerCtrl", value}); }
  bool SetFeature(HANDLE, int, int, uint32_t) override { return Record({"SetFeature"}); }
  bool GetParameter(HANDLE, void* data, uint32_t length) override {
    if (!Record({"GetParameter"})) return false;
    // The buffer size goes big-endian into bytes 2 and 3, so 4096 gives 0x10 0x00. A shorter
    // caller buffer gets a prefix of the six bytes, and a longer one keeps its own bytes past
    // them.
    uint8_t reply[6] = {0, 0, 0, 0, 0, code_words_per_page};
    platform::PutBe16(reply + 2, return_buffer_size);
    std::memcpy(data, reply, length < 6 ? length : 6);
    return true;
  }
  bool SetParameter(HANDLE, const void* data, uint32_t length) override {
    return Record(WithData({"SetParameter"}, data, length));
  }
  bool SetPattern(HANDLE, int unit, const void* data, uint32_t length) override {
    return Record(WithData({"SetPattern", unit}, data, length));
  }
  bool SetTable(HANDLE, int unit, int kind, int, const void* data, uint32_t length) override {
    Call call = WithData({"SetTable", unit}, data, length);
    call.kind = kind;
    return Record(call);
  }
  bool SortingOperation(HANDLE, int unit, int flags, int options, int operation, int mode,
                        int count, int start, void*, uint32_t) override {
    Call call{"SortingOperation", unit, operation, count, start};
    call.flags = flags;
    call.options = options;
    call.mode = mode;
    // A new operation starts a new wait: with busy_polls at 2, the next checks answer busy, busy,
    // ready.
    polls_ = 0;
    return Record(call) && refuse_operations.count(operation) == 0;
  }
  bool GetResult(HANDLE, int index, void* data, uint32_t length) override {
    if (!Record({"GetResult", index})) return false;
    std::memset(data, 0, length);
    if (!result_page.empty()) {
      std::memcpy(data, result_page.data(), std::min<size_t>(length, result_page.size()));
    }
    return true;
  }
  bool SortingOperationBadColumn(HANDLE, int unit, int flag) override {
    return Record({"SortingOperationBadColumn", unit, flag});
  }
  // Answers with a page of zeros.
  bool FullReadOperation(HANDLE, int unit, int, int block, int page, int sectors, void* data,
                         uint32_t length) override {
    if (!Record({"FullReadOperation", unit, page, sectors, block})) return false;
    std::memset(data, 0, length);
    return true;
  }
  bool SetBadColumn(HANDLE, int unit, int, int plane, const void* data, uint32_t length) override {
    return Record(WithData({"SetBadColumn", unit, plane}, data, length));
  }
  Ready CheckReady(HANDLE, uint32_t* reply) override {
    // Logged without Record, so naming CheckReady in refuse has no effect; ready_check_fails does
    // that job, wins over busy_forever and leaves the reply unwritten.
    calls.push_back({"CheckReady"});
    if (ready_check_fails) return Ready::kFailed;
    if (busy_forever || polls_ < busy_polls) {
      // Counted before the reply is built, so the first busy answer is 0x000A0001: 10 in the upper
      // half, 1 in the lower.
      ++polls_;
      *reply = 1u | static_cast<uint32_t>(polls_ * 10) << 16;
      return Ready::kBusy;
    }
    *reply = 0;
    return Ready::kReady;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Call& call : calls) names.push_back(call.name);
    return names;
  }
  // Gives the first match, or null. The pointer leads into calls, so a further command can
  // invalidate it.
  const Call* Find(const std::string& name, int operation = -1) const {
    for (const Call& call : calls) {
      if (call.name == name && (operation < 0 || call.operation == operation)) return &call;
    }
    return nullptr;
  }

 private:
  static Call WithData(Call call, const void* data, uint32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    call.data.assign(bytes, bytes + length);
    return call;
  }
  // The call is logged before the refusal is looked up, so a refused command still shows in calls.
  bool Record(const Call& call) {
    calls.push_back(call);
    return refuse.count(call.name) == 0;
  }

  uint8_t selector_ = 0;
  int polls_ = 0;
};

}  // namespace sorting::testing
