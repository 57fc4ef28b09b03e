/*
 * Lets receiving code run against a script instead of a connection. Both reads draw on the same
 * pending bytes and, once these are used up, take the next step, which adds bytes or names the
 * state the read ends with. A hang-up is remembered, and from then on writes, the byte count and
 * IsConnected report the loss too. Loading an arrival does not call the arrival handler; that is
 * left to the test.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "brisa/link_io.h"

namespace station::handler::testing {

// A link without a transport: an arrival's bytes are given, and so is what the link does each
// time a read finds them used up (more bytes, silence, a hang-up or another failure). Writes are
// recorded. No wait takes any time.
class ScriptedLink : public brisa::ILinkIO {
 public:
  struct Step {
    enum Kind { kMore, kSilence, kHangUp, kFail } kind;
    std::string bytes;  // kMore
  };

  // Bytes that arrived, and what follows them; a count that cannot be told answers -1.
  void Arrive(std::string bytes, std::deque<Step> steps = {}, bool count_unknown = false) {
    // New bytes are added to those still unread, while the steps replace any left over.
    pending_ += bytes;
    steps_ = std::move(steps);
    count_unknown_ = count_unknown;
  }
  const std::string& pending() const { return pending_; }

  void Close() override { connected = false; }
  bool IsConnected() const override { return connected && !lost_; }
  brisa::LinkState ReadBytes(void* buffer, uint32_t count, uint32_t, uint32_t* got) override {
    auto* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    brisa::LinkState state = brisa::kLinkDone;
    while (done < count) {
      // On a failure the bytes copied so far stay in the buffer. With "@ST" pending, no steps and
      // a count of 5, the read copies 3 and answers kLinkTimeout.
      if (pending_.empty() && (state = Next()) != brisa::kLinkDone) break;
      out[done++] = pending_.front();
      pending_.erase(0, 1);
    }
    if (got != nullptr) *got = done;
    return state;
  }
  brisa::LinkState ReadBytesBySS(void* buffer, uint32_t maximum, uint32_t, uint8_t stop,
                                 uint32_t* got) override {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    // Stays a time-out when the maximum is reached without the stop byte: a maximum of 3 on
    // "abcd+" takes "abc" and leaves "d+" for the next read.
    brisa::LinkState state = brisa::kLinkTimeout;
    while (done < maximum) {
      if (pending_.empty()) {
        const brisa::LinkState next = Next();
        if (next != brisa::kLinkDone) {
          state = next;
          break;
        }
      }
      out[done] = static_cast<uint8_t>(pending_.front());
      pending_.erase(0, 1);
      // The stop byte is stored and counted before the read ends, so a message keeps its '+'.
      if (out[done++] == stop) {
        state = brisa::kLinkDone;
        break;
      }
    }
    if (got != nullptr) *got = done;
    return state;
  }
  brisa::LinkState WriteBytes(const void* data, uint32_t count, uint32_t timeout_ms) override {
    writes.emplace_back(static_cast<const char*>(data), count);
    timeouts.push_back(timeout_ms);
    return lost_ ? brisa::kLinkDisconnected : write_state;
  }
  void PurgeInput() override { pending_.clear(); }
  int GetBytesReceived() override {
    return count_unknown_ || lost_ ? -1 : static_cast<int>(pending_.size());
  }
  void SetILinkArrival(brisa::ILinkArrival* handler) override { arrival = handler; }

  bool connected = true;
  brisa::LinkState write_state = brisa::kLinkDone;
  std::vector<std::string> writes;
  std::vector<uint32_t> timeouts;
  brisa::ILinkArrival* arrival = nullptr;

 private:
  brisa::LinkState Next() {
    if (lost_) return brisa::kLinkDisconnected;
    // A script that has run out counts as silence.
    if (steps_.empty()) return brisa::kLinkTimeout;
    const Step step = steps_.front();
    steps_.pop_front();
    switch (step.kind) {
      case Step::kSilence:
        return brisa::kLinkTimeout;
      case Step::kHangUp:
        lost_ = true;
        return brisa::kLinkDisconnected;
      case Step::kFail:
        return brisa::kLinkRefused;
      case Step::kMore:
        break;
    }
    pending_ += step.bytes;
    // A step without bytes must not answer kLinkDone, because the reads take the front of the
    // pending bytes right after it.
    return pending_.empty() ? brisa::kLinkTimeout : brisa::kLinkDone;
  }

  std::string pending_;
  std::deque<Step> steps_;
  bool count_unknown_ = false;
  bool lost_ = false;
};

}  // namespace station::handler::testing
