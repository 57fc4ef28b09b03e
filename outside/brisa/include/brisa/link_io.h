#pragma once

#include <cstdint>
#include <string>

namespace brisa {

class FileLog;
class ILinkIO;
class IAcceptIO;

// The result of every link operation.
enum LinkState : int {
  kLinkDone = 0,
  kLinkNotOpen = 1,  // the link is not connected (never was, or was closed)
  kLinkRefused = 2,  // an argument the operation cannot take, or the system refused it
  kLinkTimeout = 3,
  kLinkDisconnected = 4,  // the other side hung up, or the connection broke
};

// Told by a link's I/O thread: kLinkDone when bytes wait to be read, kLinkDisconnected when the
// other side hung up (the last call for that connection). It runs on the I/O thread and may read
// from the link; bytes it leaves unread are announced again only when more arrive.
class ILinkArrival {
 public:
  virtual void LinkArrival(ILinkIO* link, LinkState state) = 0;
  virtual ~ILinkArrival() = default;
};

// Told by a server's accept thread: kLinkDone when a connection was accepted (take it with
// IAcceptIO::TakeAcceptedSocket during the call, or it is closed after), kLinkDisconnected when the
// server can no longer accept.
class IAcceptArrival {
 public:
  virtual void AcceptArrival(IAcceptIO* server, LinkState state) = 0;
  virtual ~IAcceptArrival() = default;
};

// A byte link: a TCP connection or a serial port. Every wait is measured on the process clock
// (platform/clock.h) in short real waits with the clock slept between them, so a fake clock runs
// a time-out at once. Reads and writes may come from any thread; the I/O thread only announces.
class ILinkIO {
 public:
  virtual ~ILinkIO() = default;

  virtual void Close() = 0;
  virtual bool IsConnected() const = 0;
  // Exactly `count` bytes within the time-out. On a time-out or a disconnection the bytes that
  // came are in the buffer and `*got` (may be null) tells how many.
  virtual LinkState ReadBytes(void* buffer, uint32_t count, uint32_t timeout_ms,
                              uint32_t* got = nullptr) = 0;
  // All `count` bytes within the time-out.
  virtual LinkState WriteBytes(const void* data, uint32_t count, uint32_t timeout_ms) = 0;
  // Bytes up to and including `stop`, at most `maximum`: done when the stop byte came, a time-out
  // when it did not (also when the maximum was reached first).
  virtual LinkState ReadBytesBySS(void* buffer, uint32_t maximum, uint32_t timeout_ms, uint8_t stop,
                                  uint32_t* got = nullptr) = 0;
  // Throws away what has arrived and not been read.
  virtual void PurgeInput() = 0;
  // The bytes waiting to be read; -1 when the link cannot tell (not connected).
  virtual int GetBytesReceived() = 0;

  void SetID(int id) { id_ = id; }
  int GetID() const { return id_; }
  // The log for the link's own failures (connect, lost connection); null logs nothing.
  void SetFileLog(FileLog* log) { log_ = log; }
  FileLog* GetFileLog() const { return log_; }
  // Set it before connecting: the I/O thread reads it while the link is open.
  virtual void SetILinkArrival(ILinkArrival* arrival) = 0;

 private:
  int id_ = 0;
  FileLog* log_ = nullptr;
};

// A listening server that hands each accepted connection to its arrival object.
class IAcceptIO {
 public:
  virtual ~IAcceptIO() = default;

  virtual void Close() = 0;
  virtual bool IsListening() const = 0;
  // During AcceptArrival: the accepted connection's socket, now the caller's to own (-1 when
  // none is waiting or it was taken), and the peer's address text.
  virtual int TakeAcceptedSocket() = 0;
  virtual std::string GetPeerAddress() const = 0;

  void SetID(int id) { id_ = id; }
  int GetID() const { return id_; }
  void SetFileLog(FileLog* log) { log_ = log; }
  FileLog* GetFileLog() const { return log_; }
  virtual void SetIAcceptArrival(IAcceptArrival* arrival) = 0;

 private:
  int id_ = 0;
  FileLog* log_ = nullptr;
};

}  // namespace brisa
