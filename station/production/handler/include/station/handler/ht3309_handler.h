#pragma once

#include <atomic>
#include <string>

#include "brisa/link_io.h"
#include "station/handler/handler_link.h"

namespace station::handler {

// The HT3309 family's link (head of 10 characters, link time-out 5 s, log prefix "HT3309_"): over
// a serial port, or as a TCP server that takes one message per accepted connection while its
// answers go out through the attached link.
class CHT3309Handler : public CHandlerLink, public brisa::IAcceptArrival {
 public:
  static constexpr int kEventAutoDownload = 3;  // "@AUTO_DOWNLOAD <file>+"
  static constexpr int kEventStartTest = 4;     // "@START_TEST <ports>+"
  static constexpr int kEventTimeOut = 5;       // "@TIME_OUT+", raised 5 s after it came
  static constexpr int kEventResetHub = 6;      // "@RESET_HUB+"

  CHT3309Handler();
  ~CHT3309Handler() override;

  // Also gives the link the id 1.
  bool SetLinkIO(brisa::ILinkIO* link) override;
  // Borrows the server (close it before this object goes): id 1, this object takes its
  // connections, logging on. Always true.
  bool SetAcceptIO(brisa::IAcceptIO* server);
  brisa::IAcceptIO* GetAcceptIO() const { return server_.load(); }

  // The setting file named by the kept "@AUTO_DOWNLOAD " message; "" when there is none.
  std::string GetDownloadName();

  brisa::LinkState SendDownloadOK();                   // "@DOWNLOADOK+", not checked
  brisa::LinkState SendDownloadFAIL();                 // "@DOWNLOADFAIL+"
  brisa::LinkState SendTestDone(const char* results);  // "@TEST_DONE <results>+"
  brisa::LinkState SendResetHubAck();                  // "@RESET_HUB_ACK+", not checked

  // One accepted connection carries one message (the server's accept thread).
  void AcceptArrival(brisa::IAcceptIO* server, brisa::LinkState state) override;

 private:
  std::atomic<brisa::IAcceptIO*> server_{nullptr};
};

}  // namespace station::handler
