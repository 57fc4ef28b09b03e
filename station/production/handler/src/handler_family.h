#pragma once

#include <cstddef>
#include <cstdint>

// The receive rules of a handler family: the message heads it knows, how each message's rest is
// read and which checks it must pass.
namespace station::handler {

struct MessageCheck {
  enum Kind {
    kNone,            // no more checks
    kContains,        // the message holds text[0]
    kLastIsPlus,      // the message ends with '+'
    kContainsNoneOf,  // the message holds none of text[0..3] (null ends the list)
  };
  Kind kind = kNone;
  const char* text[4] = {};
  const char* failure = nullptr;  // level-8 line, "%s" the message
  bool malformed_event = false;   // a failure also raises kEventMalformed
};

struct MessageRule {
  enum Rest {
    kNoRest,  // the head is the whole message
    kToPlus,  // up to '+', at most `count` bytes, within kRestToPlusTimeoutMs
    kFixed,   // exactly `count` bytes within the link time-out
  };
  const char* head;
  Rest rest;
  uint32_t count;
  const char* fixed_timeout_failure;  // kFixed: the level-8 line of a time-out, "%s" the bytes
  MessageCheck checks[3];
  int event;
  bool wait;  // the event comes after kEventWaitMs
  bool keep;  // the message becomes the kept message
};

struct HandlerFamily {
  uint32_t head_length;
  uint32_t buffer_size;
  uint32_t link_timeout_ms;
  bool zero_count_stops;             // an arrival with nothing waiting is logged and dropped
  bool malformed_on_head_timeout;    // a head that did not come whole raises kEventMalformed
  bool head_failure_disconnects;     // any other failure while reading the head raises event 2
  uint32_t unknown_rest_timeout_ms;  // how long the rest of an unknown message is read
  const MessageRule* rules;
  size_t rule_count;
};

// Failure lines more than one family writes.
inline constexpr const char* kNotPlusLine = "Got error format of msg(last byte is not '+'): %s";
inline constexpr const char* kFormatErrorLine = "Got Msg Format error: %s";

inline constexpr uint32_t kRestToPlusTimeoutMs = 5000;
inline constexpr uint32_t kEventWaitMs = 5000;
inline constexpr const char* kEventWaitLine = "Start Timer with waiting 5 seconds to notice server";

}  // namespace station::handler
