#pragma once

#include "brisa/link_io.h"
#include "station/handler/handler_link.h"

namespace station::handler {

// The HT3312 family's link, a TCP client (head of 6 characters, link time-out 5 s, log prefix
// "HT3312_"). It also raises kEventMalformed for a message whose head or '+' did not come.
class CHT3312Handler : public CHandlerLink {
 public:
  static constexpr int kEventStartTest = 3;  // "@START_TEST <ports>+"
  static constexpr int kEventLanTest = 4;    // "@LANTest+"
  static constexpr int kEventTimeOut = 5;    // "@TIME_OUT+", raised 5 s after it came
  static constexpr int kEventCloseAp = 6;    // "@CLOSE_AP+"
  static constexpr int kEventResetHub = 7;   // "@RESET_HUB+"

  CHT3312Handler();

  brisa::LinkState SendTestOK();                        // "@LANTestOK+"
  brisa::LinkState SendStartDone(const char* results);  // "@TEST_DONE <results>+"
  brisa::LinkState SendResetHubAck();                   // "@RESET_HUB_ACK+", not checked
};

}  // namespace station::handler
