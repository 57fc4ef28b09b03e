/*
 * Receives the messages of a handler that are told apart by their first six bytes, and sends the
 * answers to them. The table only describes the messages; reading, checking and raising are done
 * by the base class.
 */
#include "station/handler/ht3312_handler.h"

#include <string>

#include "handler_family.h"

namespace station::handler {

namespace {

// Differs from kNotPlusLine by the blank after "msg". The tests look for both spellings, so they
// cannot be merged.
constexpr const char* kNotPlusSpaced = "Got error format of msg (last byte is not '+'): %s";
constexpr const char* kBadMessage = "Got error format of msg : %s";

// Fixed counts complete the keyword behind the six-byte head: "@LANTest+" has 9 bytes, so 3
// remain, and "@RESET_HUB+" has 11, so 5 remain. Each rule keeps its message, so after a time-out
// message the start parameter can no longer be read.
constexpr MessageRule kHt3312Rules[] = {
    {"@START",
     MessageRule::kToPlus,
     64,
     nullptr,
     {{MessageCheck::kLastIsPlus, {}, kNotPlusLine, true},
      {MessageCheck::kContains, {"@START_TEST"}, kFormatErrorLine}},
     CHT3312Handler::kEventStartTest,
     false,
     true},
    {"@LANTe",
     MessageRule::kFixed,
     3,
     "Got error format of msg from @LANTest(%s)",
     {{MessageCheck::kLastIsPlus, {}, kNotPlusLine, true},
      {MessageCheck::kContains, {"@LANTest+"}, kBadMessage}},
     CHT3312Handler::kEventLanTest,
     false,
     true},
    {"@TIME_",
     MessageRule::kFixed,
     4,
     "Got error format of msg from @TIME_OUT(%s)",
     {{MessageCheck::kLastIsPlus, {}, kNotPlusSpaced},
      {MessageCheck::kContains, {"@TIME_OUT+"}, kBadMessage}},
     CHT3312Handler::kEventTimeOut,
     true,
     true},
    {"@CLOSE",
     MessageRule::kFixed,
     4,
     "Got error format of msg from @CLOSE_AP(%s)",
     {{MessageCheck::kLastIsPlus, {}, kNotPlusSpaced},
      {MessageCheck::kContains, {"@CLOSE_AP+"}, kBadMessage}},
     CHT3312Handler::kEventCloseAp,
     false,
     true},
    {"@RESET",
     MessageRule::kFixed,
     5,
     "Got error format of @RESET_HUB(%s)",
     {{MessageCheck::kLastIsPlus, {}, kNotPlusLine}},
     CHT3312Handler::kEventResetHub,
     false,
     true},
};

// The longest message, 6 + 64 = 70 bytes, fits the buffer of 128. A head that times out raises
// kEventMalformed here.
constexpr HandlerFamily kHt3312Family = {
    6, 128, 5000, false, true, false, 1000, kHt3312Rules, std::size(kHt3312Rules)};

}  // namespace

CHT3312Handler::CHT3312Handler() : CHandlerLink(kHt3312Family, "HT3312_", "") {}

brisa::LinkState CHT3312Handler::SendTestOK() {
  return Send("@LANTestOK+", {"SendTestOK", true});
}

brisa::LinkState CHT3312Handler::SendStartDone(const char* results) {
  return Send(std::string("@TEST_DONE ") + results + "+", {"SendStartDone", true});
}

brisa::LinkState CHT3312Handler::SendResetHubAck() {
  return Send("@RESET_HUB_ACK+", {nullptr, false});
}

}  // namespace station::handler
