#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/storage_io.h"

namespace platform::testing {

// What a RecordingDevice saw of one request.
struct RecordedRequest {
  std::array<uint8_t, 16> cdb{};
  uint8_t cdb_length = 0;
  uint8_t path_id = 0;
  uint8_t target_id = 0;
  uint8_t lun = 0;
  DataDirection direction = DataDirection::kNone;
  uint32_t timeout_seconds = 0;
  uint32_t transfer_length = 0;
  const void* data = nullptr;
  std::vector<uint8_t> data_out;  // what the host sent, for data-out requests
};

// A scripted answer: an operating-system error, or success with a reply, SCSI status, sense
// bytes and the residual count the device reports.
struct ScriptedAnswer {
  ScriptedAnswer() = default;
  // Not explicit: scripts are written as brace lists, {error, status, reply, sense, residual}.
  ScriptedAnswer(uint32_t os_error, uint8_t scsi_status = 0, std::vector<uint8_t> reply = {},
                 std::vector<uint8_t> sense = {}, uint32_t residual = 0)
      : os_error(os_error),
        scsi_status(scsi_status),
        reply(std::move(reply)),
        sense(std::move(sense)),
        residual(residual) {}

  uint32_t os_error = 0;  // nonzero: the request fails with this error
  uint8_t scsi_status = 0;
  std::vector<uint8_t> reply;  // copied into a data-in buffer, cut to its length
  std::vector<uint8_t> sense;  // cut to the request's sense buffer
  uint32_t residual = 0;       // cut to the request's transfer length
};

// A drive that records every request and answers from a script; once the script is used up it
// answers with the fallback. Shared state lets a test keep looking after the handle owns it.
class RecordingDevice final : public StorageDevice {
 public:
  struct State {
    std::vector<RecordedRequest> requests;
    std::deque<ScriptedAnswer> script;
    ScriptedAnswer fallback;
    // When set, computes the answer of every request the script does not cover.
    std::function<ScriptedAnswer(const RecordedRequest&)> responder;
  };

  explicit RecordingDevice(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool PassThrough(PassThroughRequest& request, uint32_t& os_error) override {
    RecordedRequest seen;
    seen.cdb = request.cdb;
    seen.cdb_length = request.cdb_length;
    seen.path_id = request.path_id;
    seen.target_id = request.target_id;
    seen.lun = request.lun;
    seen.direction = request.direction;
    seen.timeout_seconds = request.timeout_seconds;
    seen.transfer_length = request.transfer_length;
    seen.data = request.data;
    auto* bytes = static_cast<uint8_t*>(request.data);
    if (request.direction == DataDirection::kOut && bytes != nullptr) {
      seen.data_out.assign(bytes, bytes + request.transfer_length);
    }
    state_->requests.push_back(seen);
    ScriptedAnswer answer = state_->fallback;
    if (!state_->script.empty()) {
      answer = state_->script.front();
      state_->script.pop_front();
    } else if (state_->responder) {
      answer = state_->responder(seen);
    }
    if (answer.os_error != 0) {
      os_error = answer.os_error;
      return false;
    }
    request.scsi_status = answer.scsi_status;
    request.sense_length =
        static_cast<uint8_t>(std::min<size_t>(answer.sense.size(), request.sense.size()));
    std::copy_n(answer.sense.begin(), request.sense_length, request.sense.begin());
    request.residual = std::min(answer.residual, request.transfer_length);
    if (request.direction == DataDirection::kIn && bytes != nullptr) {
      size_t n = std::min<size_t>(answer.reply.size(), request.transfer_length);
      std::copy_n(answer.reply.begin(), n, bytes);
    }
    return true;
  }

 private:
  std::shared_ptr<State> state_;
};

// Opens a handle on a new recording device and hands back its state.
inline HANDLE OpenRecordingDrive(std::shared_ptr<RecordingDevice::State>& state) {
  state = std::make_shared<RecordingDevice::State>();
  return AdoptDrive(std::make_unique<RecordingDevice>(state));
}

}  // namespace platform::testing
