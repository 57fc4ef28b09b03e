#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/storage_io.h"
#include "sim/answer.h"
#include "sim/control_request.h"

namespace sim {

// Runs one command the tunnel has put together, the way the drive runs any command block.
using TunnelCommandRunner = std::function<Answer(
    std::span<const uint8_t> cdb, platform::DataDirection direction, std::span<uint8_t> data)>;

// The controller's side of the hub descriptor tunnel (device_choices.h): it collects a command
// block and its data from the 0xFC and 0xFD requests, runs the command and answers each request,
// busy ones included.
class TunnelEndpoint {
 public:
  // Whether a request is one of the tunnel's (wValue 0xFCxx or 0xFDxx).
  static bool IsTunnelRequest(const SetupPacket& setup);

  // Answers one tunnel request; `data` is its data stage (setup.length bytes). `busy_replies`
  // busy answers come before each request that may be answered busy is accepted.
  ControlAnswer Handle(const SetupPacket& setup, std::span<uint8_t> data, uint32_t busy_replies,
                       const TunnelCommandRunner& run);

 private:
  enum class Phase : uint8_t { kIdle, kCommand, kDataIn, kDataOut };

  ControlAnswer CommandPair(const SetupPacket& setup, std::span<uint8_t> data,
                            uint32_t busy_replies, const TunnelCommandRunner& run);
  ControlAnswer DataRequest(const SetupPacket& setup, std::span<uint8_t> data,
                            uint32_t busy_replies, const TunnelCommandRunner& run);
  // True (and the busy answer in `answer`) when this request gets a busy reply.
  bool AnswerBusy(std::span<uint8_t> data, uint32_t busy_replies, ControlAnswer& answer);
  ControlAnswer Stall();
  void Reset();

  Phase phase_ = Phase::kIdle;
  uint8_t base_ = 0;
  uint32_t pairs_ = 0;
  std::array<uint8_t, 16> block_{};
  std::vector<uint8_t> data_out_;
  uint32_t busy_given_ = 0;
};

}  // namespace sim
