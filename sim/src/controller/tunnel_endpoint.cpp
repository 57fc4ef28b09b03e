#include "tunnel_endpoint.h"

#include "sim/device_choices.h"

namespace sim {

namespace {

constexpr uint8_t kCommandPhase = 0xFC;
constexpr uint8_t kDataPhase = 0xFD;
constexpr uint8_t kEndPair = 0xFF;
constexpr uint8_t kRequestOut = 6;
constexpr uint8_t kRequestIn = 7;
constexpr uint32_t kCommandPairs = 8;
constexpr uint32_t kMaxData = 512;
constexpr uint32_t kMaxDataPairs = kMaxData / 2;
constexpr uint8_t kPairMask = 0x07;
constexpr uint8_t kVariantStep = 0x08;
constexpr uint8_t kBaseInNoData = 0x00;
constexpr uint8_t kBaseOut = 0x40;
constexpr uint8_t kBaseInWithData = 0xC0;

enum class CommandKind : uint8_t { kUnknown, kInNoData, kInWithData, kOut };

CommandKind KindOfBase(uint8_t base) {
  switch (base & ~kVariantStep) {
    case kBaseInNoData:
      return CommandKind::kInNoData;
    case kBaseInWithData:
      return CommandKind::kInWithData;
    case kBaseOut:
      return CommandKind::kOut;
    default:
      break;
  }
  return CommandKind::kUnknown;
}

ControlAnswer Accepted(std::span<uint8_t> data) {
  ControlAnswer answer;
  if (!data.empty()) {
    data[0] = choice::kTunnelAccepted;
    answer.length = 1;
  }
  return answer;
}

// What a command's answer makes of the request that ran it.
ControlAnswer AnswerOfCommand(const Answer& command, size_t length) {
  ControlAnswer answer;
  answer.kind = command.kind;
  answer.os_error = command.os_error;
  if (command.kind == AnswerKind::kDone) {
    answer.stalled = command.scsi_status != platform::kScsiGood;
    answer.length = answer.stalled ? 0 : length;
  }
  return answer;
}

}  // namespace

bool TunnelEndpoint::IsTunnelRequest(const SetupPacket& setup) {
  uint8_t phase = static_cast<uint8_t>(setup.value >> 8);
  return phase == kCommandPhase || phase == kDataPhase;
}

ControlAnswer TunnelEndpoint::Handle(const SetupPacket& setup, std::span<uint8_t> data,
                                     uint32_t busy_replies, const TunnelCommandRunner& run) {
  if (setup.request_type != kRequestTypeIn || !IsTunnelRequest(setup)) return Stall();
  if (setup.value >> 8 == kCommandPhase) return CommandPair(setup, data, busy_replies, run);
  return DataRequest(setup, data, busy_replies, run);
}

ControlAnswer TunnelEndpoint::CommandPair(const SetupPacket& setup, std::span<uint8_t> data,
                                          uint32_t busy_replies, const TunnelCommandRunner& run) {
  const uint8_t low = static_cast<uint8_t>(setup.value);
  const uint8_t base = low & static_cast<uint8_t>(~kPairMask);
  const uint32_t pair = low & kPairMask;
  const CommandKind kind = KindOfBase(base);
  const uint8_t wanted_request = kind == CommandKind::kOut ? kRequestOut : kRequestIn;
  if (kind == CommandKind::kUnknown || setup.request != wanted_request) return Stall();
  // Pair 0 starts a command; any other pair must be the next one of the command under way.
  if (pair != 0 && (phase_ != Phase::kCommand || base != base_ || pair != pairs_)) return Stall();

  // The host sends the last pair of a data-in command once, without waiting out a busy reply.
  bool may_be_busy = pair + 1 < kCommandPairs || kind == CommandKind::kOut;
  ControlAnswer busy;
  if (may_be_busy && AnswerBusy(data, busy_replies, busy)) return busy;

  if (pair == 0) {
    phase_ = Phase::kCommand;
    base_ = base;
    pairs_ = 0;
    block_.fill(0);
  }
  block_[2 * pair] = static_cast<uint8_t>(setup.index >> 8);
  block_[2 * pair + 1] = static_cast<uint8_t>(setup.index);
  ++pairs_;
  if (pairs_ < kCommandPairs) return Accepted(data);

  switch (kind) {
    case CommandKind::kInNoData: {
      Reset();
      ControlAnswer answer = AnswerOfCommand(run(block_, platform::DataDirection::kNone, {}), 0);
      return answer.kind == AnswerKind::kDone && !answer.stalled ? Accepted(data) : answer;
    }
    case CommandKind::kInWithData:
      phase_ = Phase::kDataIn;
      break;
    case CommandKind::kOut:
      phase_ = Phase::kDataOut;
      data_out_.clear();
      break;
    case CommandKind::kUnknown:
      return Stall();
  }
  return Accepted(data);
}

ControlAnswer TunnelEndpoint::DataRequest(const SetupPacket& setup, std::span<uint8_t> data,
                                          uint32_t busy_replies, const TunnelCommandRunner& run) {
  const uint8_t pair = static_cast<uint8_t>(setup.value);
  if (phase_ == Phase::kDataIn) {
    // The one data-in read: its length is the command's transfer length.
    if (pair != 0 || setup.request != kRequestIn || data.empty() || data.size() > kMaxData) {
      return Stall();
    }
    Reset();
    return AnswerOfCommand(run(block_, platform::DataDirection::kIn, data), data.size());
  }
  if (phase_ != Phase::kDataOut || setup.request != kRequestOut) return Stall();
  const size_t received = data_out_.size() / 2;
  const bool end_request = pair == kEndPair && received != kMaxDataPairs - 1;
  if (!end_request && pair != received) return Stall();

  ControlAnswer busy;
  if (AnswerBusy(data, busy_replies, busy)) return busy;
  if (!end_request) {
    data_out_.push_back(static_cast<uint8_t>(setup.index >> 8));
    data_out_.push_back(static_cast<uint8_t>(setup.index));
    // Pair 255 is the end request's value itself: a full block ends with it.
    if (data_out_.size() < kMaxData) return Accepted(data);
  }
  std::vector<uint8_t> command_data = std::move(data_out_);
  Reset();
  ControlAnswer answer =
      AnswerOfCommand(run(block_, platform::DataDirection::kOut, command_data), 0);
  return answer.kind == AnswerKind::kDone && !answer.stalled ? Accepted(data) : answer;
}

bool TunnelEndpoint::AnswerBusy(std::span<uint8_t> data, uint32_t busy_replies,
                                ControlAnswer& answer) {
  if (busy_given_ >= busy_replies || data.empty()) {
    busy_given_ = 0;
    return false;
  }
  ++busy_given_;
  data[0] = choice::kTunnelBusy;
  answer = ControlAnswer{};
  answer.length = 1;
  return true;
}

ControlAnswer TunnelEndpoint::Stall() {
  Reset();
  ControlAnswer answer;
  answer.stalled = true;
  return answer;
}

void TunnelEndpoint::Reset() {
  phase_ = Phase::kIdle;
  pairs_ = 0;
  data_out_.clear();
  busy_given_ = 0;
}

}  // namespace sim
