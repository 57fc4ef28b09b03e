/*
 * Builds a 512-byte inquiry reply in memory and makes a recording device answer with it.
 * InquiryReply::Bytes writes its fields one after another, so each count or length shifts
 * everything behind it. AnswerInquiries turns that into a responder, which sends the bytes when
 * IsInquiry recognises the command block.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/testing/recording_device.h"

namespace ze::testing {

// An inquiry reply as a controller lays it out.
struct InquiryReply {
  uint8_t id[4] = {0x11, 0x22, 0x33, 0x44};
  std::vector<std::string> tags = {"INQU", "EXEC", "TEPF"};
  std::string vendor = "Kestrova";
  std::string model = "ZE260";
  std::string trailing = "v1.00";

  // With the default fields the three tags fill bytes 6 to 17, the vendor 18 to 25, the model
  // length is at 26 and the trailing length at 32. Each tag needs at least four characters, and
  // only four are written.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(512, 0);
    size_t at = 0;
    out[at++] = id[0];
    out[at++] = id[1];
    out[at++] = 0xEE;  // not kept by the library
    out[at++] = id[2];
    out[at++] = id[3];
    out[at++] = static_cast<uint8_t>(tags.size());
    for (const std::string& tag : tags) {
      for (size_t i = 0; i < 4; ++i) out[at++] = static_cast<uint8_t>(tag[i]);
    }
    for (size_t i = 0; i < 8; ++i)
      out[at++] = static_cast<uint8_t>(i < vendor.size() ? vendor[i] : ' ');
    out[at++] = static_cast<uint8_t>(model.size());
    for (char c : model) out[at++] = static_cast<uint8_t>(c);
    out[at++] = static_cast<uint8_t>(trailing.size());
    for (char c : trailing) out[at++] = static_cast<uint8_t>(c);
    return out;
  }
};

inline bool IsInquiry(const platform::testing::RecordedRequest& request) {
  return request.cdb[0] == 0xFC && request.cdb[2] == 0 && request.cdb[12] == 'I' &&
         request.cdb[13] == 'N' && request.cdb[14] == 'Q' && request.cdb[15] == 'U';
}

// Answers every inquiry with `reply` and every other command with success and no data.
inline void AnswerInquiries(platform::testing::RecordingDevice::State& state,
                            const InquiryReply& reply) {
  const std::vector<uint8_t> bytes = reply.Bytes();
  // The bytes are captured by value because the responder outlives this call.
  state.responder = [bytes](const platform::testing::RecordedRequest& request) {
    platform::testing::ScriptedAnswer answer;
    if (IsInquiry(request)) answer.reply = bytes;
    return answer;
  };
}

}  // namespace ze::testing
