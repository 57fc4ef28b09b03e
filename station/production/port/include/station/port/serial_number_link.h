#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "brisa/file_log.h"
#include "brisa/link_io.h"
#include "brisa/mutex_win.h"

// The client side of the serial-number server: a port's worker sends its request through it and
// takes the reply as the drive's serial number. The window owns one and attaches a TCP link.
namespace station::port {

class CSerialNumberLink {
 public:
  // Room a reply buffer needs beyond the reply length: the one byte that shows a reply is longer,
  // the 60 read after it and a terminating zero.
  static constexpr uint32_t kReplyReserve = 62;
  static constexpr uint32_t kTimeoutMs = 10000;

  CSerialNumberLink();
  virtual ~CSerialNumberLink();
  CSerialNumberLink(const CSerialNumberLink&) = delete;
  CSerialNumberLink& operator=(const CSerialNumberLink&) = delete;

  // Borrows the link (never frees it); a link switches logging on into "Handler_Log".
  void SetLinkIO(brisa::ILinkIO* link);
  // Writes "@CMD_CONN" (no terminator, no reply read).
  brisa::LinkState SendConnect();
  // One whole exchange under the link's lock: writes the request, reads exactly the reply length
  // into `reply` and makes sure nothing follows. `reply` must hold ReplyBufferSize() bytes and come
  // zeroed. kLinkDone with the reply; kLinkTimeout when the reply was late or longer than the
  // reply length (then the buffer holds all that came), or when the server hung up right after
  // it; kLinkDisconnected when the server hung up before the reply was whole. A link that hung up
  // is closed. kLinkNotOpen without a link, on a closed one or with a reply length of 0 (nothing
  // is sent); kLinkRefused for a buffer too small.
  brisa::LinkState Request(const char* request, char* reply, size_t reply_size);
  void LogSerialNumber(int port, const char* run_card, const char* serial, bool error);

  // The size of a server reply in bytes (16 until the window sets the configured length).
  void SetReplyLength(uint32_t length) { reply_length_ = length; }
  uint32_t ReplyLength() const { return reply_length_.load(); }
  size_t ReplyBufferSize() const { return size_t{ReplyLength()} + kReplyReserve; }

  brisa::FileLog& log() { return log_; }

 private:
  brisa::FileLog log_;
  std::atomic<brisa::ILinkIO*> link_{nullptr};
  std::atomic<uint32_t> reply_length_{16};
  brisa::Mutex_Win lock_;
};

}  // namespace station::port
