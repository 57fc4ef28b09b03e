#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "brisa/link_io.h"

namespace brisa {

// A link over one file descriptor, with the I/O thread that announces arrivals. The transports
// (TCP socket, serial port) open the descriptor and hand it over with Adopt.
class FdLinkIO : public ILinkIO {
 public:
  FdLinkIO();
  ~FdLinkIO() override;
  FdLinkIO(const FdLinkIO&) = delete;
  FdLinkIO& operator=(const FdLinkIO&) = delete;

  void Close() override;
  bool IsConnected() const override;
  LinkState ReadBytes(void* buffer, uint32_t count, uint32_t timeout_ms,
                      uint32_t* got = nullptr) override;
  LinkState WriteBytes(const void* data, uint32_t count, uint32_t timeout_ms) override;
  LinkState ReadBytesBySS(void* buffer, uint32_t maximum, uint32_t timeout_ms, uint8_t stop,
                          uint32_t* got = nullptr) override;
  void PurgeInput() override;
  int GetBytesReceived() override;
  void SetILinkArrival(ILinkArrival* arrival) override;

 protected:
  // Takes ownership of an open, non-blocking descriptor (closing what was held before) and starts
  // the I/O thread when an arrival object is set. `socket` selects sends without the broken-pipe
  // signal and the peer's orderly close as a hang-up.
  void Adopt(int fd, bool socket);
  // The descriptor while connected (-1 else), for the transports' own settings.
  int fd() const { return fd_.load(); }
  void LogFailure(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  // Reads what is there into buffer[*done, count): the state of a broken link, else done (also
  // when nothing was there).
  LinkState ReadSome(int fd, uint8_t* buffer, uint32_t count, uint32_t* done);
  LinkState WriteSome(int fd, const uint8_t* data, uint32_t count, uint32_t* done);
  // Waits up to the real wait for the descriptor to be ready for `events`.
  static void WaitReady(int fd, short events);
  void StartThreadLocked();
  void StopThreadLocked();
  void IoLoop(int fd);

  std::atomic<int> fd_{-1};
  std::atomic<bool> socket_{false};
  std::atomic<bool> lost_{false};
  // Readers and writers share it while they use the descriptor; Close takes it alone to end it.
  std::shared_mutex io_mutex_;
  std::atomic<bool> closing_{false};
  std::atomic<ILinkArrival*> arrival_{nullptr};
  // Guards the I/O thread's start and end.
  std::mutex thread_mutex_;
  std::thread thread_;
  std::atomic<bool> stop_thread_{false};
  int wake_[2] = {-1, -1};          // a pipe that ends the I/O thread's wait
  std::atomic<uint64_t> reads_{0};  // bytes taken by readers, so the I/O thread knows
};

}  // namespace brisa
