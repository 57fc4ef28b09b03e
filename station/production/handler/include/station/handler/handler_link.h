#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "brisa/fifobuffer.h"
#include "brisa/file_log.h"
#include "brisa/link_io.h"

// The station's side of a test handler's link: short ASCII messages '@' keyword [' ' text] '+'.
// A handler object reads each message on the link's I/O thread, checks its frame, keeps its text
// and tells the window through its callback; the window then takes the parameter and answers
// through the send operations on its own thread.
namespace station::handler {

// Called on the link's I/O thread with the event and the user value given to SetNotify. It must
// only hand the event over (post it), never call back into the link.
using HandlerEventCallback = void (*)(int event, void* user);

// Events every family raises; the families number their messages' events from 3 on.
inline constexpr int kEventMalformed = 0;  // only the HT3312 link raises it
inline constexpr int kEventNoFirstByte = 1;
inline constexpr int kEventDisconnected = 2;

// Log levels of the handler links.
inline constexpr uint32_t kLevelInfo = 1;
inline constexpr uint32_t kLevelSent = 2;
inline constexpr uint32_t kLevelNoLink = 4;
inline constexpr uint32_t kLevelError = 8;

// The log folder of every link of the window.
inline constexpr const char* kHandlerLogFolder = "Handler_Log";

struct HandlerFamily;

// What the four handler links share: the borrowed link, the callback, the log, the kept message
// and the parameter, and the receive steps driven by the family's table.
class CHandlerLink : public brisa::ILinkArrival {
 public:
  ~CHandlerLink() override;
  CHandlerLink(const CHandlerLink&) = delete;
  CHandlerLink& operator=(const CHandlerLink&) = delete;

  // Borrows the link (never frees it; close it before this object goes). A link switches logging
  // on into "Handler_Log" and gets this object as its arrival handler. Always true.
  virtual bool SetLinkIO(brisa::ILinkIO* link);
  brisa::ILinkIO* GetLinkIO() const;
  // While no callback is set, messages are checked and logged but neither kept nor raised.
  void SetNotify(HandlerEventCallback callback, void* user);
  // A link is attached and connected.
  bool IsConnected() const;

  // The start parameter of the kept "@START_TEST " message: the text after its first blank up to
  // the final '+'; "" (parameter unchanged) when the kept message is no such message.
  std::string GetStartTestParam();
  // The last accepted message ("" before any).
  std::string GetKeptMessage() const;
  // The last parameter taken.
  std::string GetParameter() const;

  // The link time-out of this family in milliseconds.
  uint32_t LinkTimeoutMs() const;
  brisa::FileLog& log() { return log_; }

  // The receive steps for one arrival (the link's I/O thread).
  void LinkArrival(brisa::ILinkIO* link, brisa::LinkState state) override;

 protected:
  CHandlerLink(const HandlerFamily& family, const char* log_prefix, const char* parameter);

  // Receives one message from `link` (the attached link or an accepted connection).
  void Receive(brisa::ILinkIO* link, brisa::LinkState state);
  void Raise(int event);
  bool HasCallback() const;
  // The parameter of the kept message after `keyword`, as GetStartTestParam.
  std::string ParameterOf(const char* keyword);

  // How a send checks its link before it writes.
  struct SendRule {
    const char* name;  // the operation, named in its log lines; null: the plain "no link" line
    bool checked;      // refuses (1) while the link says it is not connected
  };
  // Sends `text` whole with the link time-out: 1 without a link or (with the check) when not
  // connected, else the write's state.
  brisa::LinkState Send(const std::string& text, const SendRule& rule);

 private:
  // The wait before a message's event; false when the attached link closed meanwhile.
  bool WaitBeforeEvent();
  void LogMessage(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  const HandlerFamily& family_;
  brisa::FileLog log_;
  std::atomic<brisa::ILinkIO*> link_{nullptr};
  // One lock over the callback, the kept message and the parameter: the I/O thread writes the
  // kept message while the window may be reading it.
  mutable std::mutex mutex_;
  HandlerEventCallback callback_ = nullptr;
  void* user_ = nullptr;
  brisa::fifobuffer kept_;
  brisa::fifobuffer parameter_;
};

}  // namespace station::handler
