/*
 * Turns each arrival on a link into at most one checked message and one event, by the rule table
 * of the family given at construction. Data passes through stages, and each can end the arrival:
 * the '@', the rest of the head, the rest that the matching rule asks for, the checks, then the
 * log line, the kept message and the event. The callback, the kept message and the parameter are
 * shared between threads under one mutex, while the link pointer is loaded on its own. Answers
 * leave through one send routine that uses the link set here.
 */
#include "station/handler/handler_link.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "brisa/timer_win.h"
#include "handler_family.h"
#include "platform/clock.h"

namespace station::handler {

namespace {

// How often a wait before an event looks at its timer.
constexpr uint32_t kWaitPollMs = 50;

bool Passes(const MessageCheck& check, const char* message) {
  const size_t length = std::strlen(message);
  switch (check.kind) {
    case MessageCheck::kNone:
      return true;
    case MessageCheck::kContains:
      return std::strstr(message, check.text[0]) != nullptr;
    case MessageCheck::kLastIsPlus:
      // The length is tested first, since an empty message has no last byte to index.
      return length > 0 && message[length - 1] == '+';
    case MessageCheck::kContainsNoneOf:
      for (const char* text : check.text) {
        // Unused entries are null, and strstr must not be given one.
        if (text != nullptr && std::strstr(message, text) != nullptr) return false;
      }
      return true;
  }
  // A kind outside the list fails its check, so the message is dropped rather than raised.
  return false;
}

}  // namespace

CHandlerLink::CHandlerLink(const HandlerFamily& family, const char* log_prefix,
                           const char* parameter)
    : family_(family), parameter_(parameter) {
  log_.SetLogPreHeader(log_prefix);
  log_.EnableLLog(false);
}

CHandlerLink::~CHandlerLink() = default;

// The link is handed pointers to this object and to its log, so both must outlive the link's use
// of them. The log gets its folder before it is switched on. Null only detaches: sends then answer
// kLinkNotOpen.
bool CHandlerLink::SetLinkIO(brisa::ILinkIO* link) {
  link_ = link;
  if (link == nullptr) return true;
  log_.SetSubPath(kHandlerLogFolder);
  link->SetILinkArrival(this);
  link->SetFileLog(&log_);
  log_.EnableLLog(true);
  return true;
}

brisa::ILinkIO* CHandlerLink::GetLinkIO() const {
  return link_.load();
}

void CHandlerLink::SetNotify(HandlerEventCallback callback, void* user) {
  std::lock_guard lock(mutex_);
  callback_ = callback;
  user_ = user;
}

bool CHandlerLink::IsConnected() const {
  // Loaded once, so the null test and the call use the same pointer even when SetLinkIO runs in
  // between.
  brisa::ILinkIO* link = link_.load();
  return link != nullptr && link->IsConnected();
}

uint32_t CHandlerLink::LinkTimeoutMs() const {
  return family_.link_timeout_ms;
}

std::string CHandlerLink::GetKeptMessage() const {
  std::lock_guard lock(mutex_);
  return kept_.getString();
}

std::string CHandlerLink::GetParameter() const {
  std::lock_guard lock(mutex_);
  return parameter_.getString();
}

std::string CHandlerLink::GetStartTestParam() {
  return ParameterOf("@START_TEST ");
}

// Gives the text between the first blank and the final '+' of the kept message, and stores it for
// GetParameter. In "@START_TEST 1100+" the blank is at 11 and the size is 17, so 17 - 11 - 2 = 4
// characters are taken from 12: "1100". When another message is kept, or none, the answer is empty
// and the stored parameter stays as it was.
std::string CHandlerLink::ParameterOf(const char* keyword) {
  std::lock_guard lock(mutex_);
  const std::string kept = kept_.getString();
  if (kept.find(keyword) == std::string::npos || kept.empty() || kept.back() != '+') return "";
  const size_t blank = kept.find(' ');
  // The keyword holds a blank, so there is one before the final '+'.
  const std::string parameter = kept.substr(blank + 1, kept.size() - blank - 2);
  parameter_ = parameter.c_str();
  return parameter;
}

bool CHandlerLink::HasCallback() const {
  std::lock_guard lock(mutex_);
  return callback_ != nullptr;
}

void CHandlerLink::Raise(int event) {
  // Copied under the lock and called after it is released: a callback that asks for the parameter
  // would otherwise lock the same mutex again on this thread.
  HandlerEventCallback callback;
  void* user;
  {
    std::lock_guard lock(mutex_);
    callback = callback_;
    user = user_;
  }
  if (callback != nullptr) callback(event, user);
}

void CHandlerLink::LogMessage(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char text[1024];
  // Text beyond 1023 characters is cut. The result is passed on through "%s", so a percent sign in
  // a received message is not taken for a format.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  log_.LogMessage(level, "%s", text);
}

void CHandlerLink::LinkArrival(brisa::ILinkIO* link, brisa::LinkState state) {
  Receive(link, state);
}

void CHandlerLink::Receive(brisa::ILinkIO* link, brisa::LinkState state) {
  if (link == nullptr) {
    LogMessage(kLevelNoLink, "Link IO is NULL");
    return;
  }
  if (state == brisa::kLinkDisconnected) {
    Raise(kEventDisconnected);
    return;
  }
  // Counted before the first read, so the head is part of it; -1 stands for a count that cannot be
  // told.
  const int waiting = link->GetBytesReceived();
  if (family_.zero_count_stops && waiting == 0) {
    LogMessage(kLevelNoLink, "GetBytesReceived is zero");
    return;
  }
  // Zeroed, and never filled past its last byte: every read below leaves a terminator.
  std::vector<char> buffer(family_.buffer_size, '\0');
  // The last byte is left for the terminator: a 512-byte buffer has room for 511, and behind a
  // ten-byte head for 501 more.
  const uint32_t room = family_.buffer_size - 1;
  const uint32_t timeout = family_.link_timeout_ms;

  brisa::LinkState read = link->ReadBytes(buffer.data(), 1, timeout);
  if (read == brisa::kLinkTimeout) {
    LogMessage(kLevelError, "Timeout for Get first byte.");
    Raise(kEventNoFirstByte);
    return;
  }
  if (read == brisa::kLinkDisconnected) {
    LogMessage(kLevelError, "disconnect Socket");
    Raise(kEventDisconnected);
    return;
  }
  if (read != brisa::kLinkDone) return;
  // isprint needs a value an unsigned char can hold, and through a signed char a byte such as 0xFF
  // would be printed as FFFFFFFF.
  const auto first = static_cast<unsigned char>(buffer[0]);
  if (first != '@') {
    // Dropped before the line is written: what comes after the line is read as new input.
    link->PurgeInput();
    if (std::isprint(first)) {
      LogMessage(kLevelError, "Get first byte is '%c',not '@'", first);
    } else {
      // A control byte would break the log line.
      LogMessage(kLevelError, "Get first byte is '\\x%02X',not '@'", first);
    }
    return;
  }

  const uint32_t head = family_.head_length;
  read = link->ReadBytes(buffer.data() + 1, head - 1, timeout);
  if (read == brisa::kLinkTimeout) {
    LogMessage(kLevelError, "Got error format of msg(%s)", buffer.data());
    if (family_.malformed_on_head_timeout) Raise(kEventMalformed);
    return;
  }
  if (read == brisa::kLinkDisconnected) {
    LogMessage(kLevelError, "disconnect Socket(Got bytes %s)", buffer.data());
    Raise(kEventDisconnected);
    return;
  }
  if (read != brisa::kLinkDone) {
    if (family_.head_failure_disconnects) {
      LogMessage(kLevelError, "What's happen(Got bytes %s)?", buffer.data());
      Raise(kEventDisconnected);
    }
    return;
  }

  const MessageRule* rule = nullptr;
  for (size_t i = 0; i < family_.rule_count && rule == nullptr; ++i) {
    // Each head in the table must be at least head_length bytes long, as that many are compared
    // whatever its own length. The first match wins.
    if (std::memcmp(buffer.data(), family_.rules[i].head, head) == 0) rule = &family_.rules[i];
  }
  if (rule == nullptr) {
    if (waiting != -1 && static_cast<uint32_t>(waiting) > head) {
      // Asks only for bytes that were already waiting. With 614 waiting, a head of 6 and a buffer
      // of 128, that is min(608, 121) = 121, so 127 bytes are logged. The test for -1 must come
      // before the cast, which would turn it into a huge count.
      const uint32_t more = std::min(static_cast<uint32_t>(waiting) - head, room - head);
      link->ReadBytes(buffer.data() + head, more, family_.unknown_rest_timeout_ms);
    }
    LogMessage(kLevelError, "This msg is what?:%s", buffer.data());
    return;
  }

  if (rule->rest == MessageRule::kToPlus) {
    // The result is not looked at: after a time-out or a hang-up the buffer holds what came, and
    // the check for the final '+' turns the message down.
    link->ReadBytesBySS(buffer.data() + head, std::min(rule->count, room - head),
                        kRestToPlusTimeoutMs, '+');
  } else if (rule->rest == MessageRule::kFixed) {
    // The count is not cut to the room left, so head_length plus a rule's count must stay below
    // buffer_size.
    read = link->ReadBytes(buffer.data() + head, rule->count, timeout);
    if (read == brisa::kLinkTimeout) {
      LogMessage(kLevelError, rule->fixed_timeout_failure, buffer.data());
      return;
    }
    if (read == brisa::kLinkDisconnected) {
      LogMessage(kLevelError, "disconnect Socket(Got bytes %s)", buffer.data());
      Raise(kEventDisconnected);
      return;
    }
    if (read != brisa::kLinkDone) return;
  }

  // The message is the text from '@': a zero byte inside ends it, and the checks judge what is
  // left.
  const char* message = buffer.data();
  for (const MessageCheck& check : rule->checks) {
    if (check.kind == MessageCheck::kNone) break;
    if (!Passes(check, message)) {
      LogMessage(kLevelError, check.failure, message);
      if (check.malformed_event) Raise(kEventMalformed);
      return;
    }
  }
  LogMessage(kLevelInfo, "Got Msg : %s", message);
  // Without a callback the message is neither kept nor waited on.
  if (!HasCallback()) return;
  // Kept before the wait and the event, so a callback that asks for the parameter finds the one of
  // this message.
  if (rule->keep) {
    std::lock_guard lock(mutex_);
    kept_ = message;
  }
  if (rule->wait && !WaitBeforeEvent()) return;
  Raise(rule->event);
}

// Holds the receiving thread for kEventWaitMs and answers whether the event is still to be raised.
// A closed link is noticed at the next poll, about 50 ms later at most; with no link set the wait
// runs its full time.
bool CHandlerLink::WaitBeforeEvent() {
  brisa::Timer_Win timer(kEventWaitMs);
  while (!timer.IsTimeOut()) {
    // The window closing the link waits for this thread: it ends the wait, and there is nobody
    // left to tell.
    brisa::ILinkIO* link = link_.load();
    if (link != nullptr && !link->IsConnected()) {
      LogMessage(kLevelNoLink, "Link closed while waiting to notice server");
      return false;
    }
    platform::Sleep(kWaitPollMs);
  }
  LogMessage(kLevelInfo, "%s", kEventWaitLine);
  return true;
}

// A rule with checked set needs a name, because the line for a closed link prints it; a null name
// is only handled for a missing link. The text is logged before the write, so the line stands even
// when the write fails.
brisa::LinkState CHandlerLink::Send(const std::string& text, const SendRule& rule) {
  brisa::ILinkIO* link = link_.load();
  if (link == nullptr) {
    if (rule.name == nullptr) {
      LogMessage(kLevelNoLink, "Link IO is NULL");
    } else {
      LogMessage(kLevelNoLink, "Call %s(),but Link IO is NULL", rule.name);
    }
    return brisa::kLinkNotOpen;
  }
  if (rule.checked && !link->IsConnected()) {
    LogMessage(kLevelError, "Call %s()to send %s,but !IsConnected()", rule.name, text.c_str());
    return brisa::kLinkNotOpen;
  }
  LogMessage(kLevelSent, "Send Msg: %s", text.c_str());
  return link->WriteBytes(text.data(), static_cast<uint32_t>(text.size()), family_.link_timeout_ms);
}

}  // namespace station::handler
