#pragma once

#include <string>

#include "brisa/link_io.h"
#include "station/handler/handler_link.h"

namespace station::handler {

// The EMAX family's link (head of 11 characters, link time-out 10 s, log prefix "EMAX_").
class CEmaxFamilyHandler : public CHandlerLink {
 public:
  static constexpr int kEventStartTest = 3;    // "@START_TEST <ports>+"
  static constexpr int kEventDownloadIni = 4;  // "@DOWNLOAD_INI <file>+"
  static constexpr int kEventStopTest = 5;     // "@STOP_TEST+", raised 5 s after it came

  // The setting file named by the kept "@DOWNLOAD_INI " message; "" when there is none.
  std::string GetDownloadIniName();
  // "@DOWNLOAD_INI_DONE 1+" or "... 0+", sent even when the link says it is not connected.
  brisa::LinkState SendDownloadIniDone(bool ok);

 protected:
  CEmaxFamilyHandler();
};

class CEmaxHandler : public CEmaxFamilyHandler {
 public:
  CEmaxHandler() = default;
  // "@TEST_DONE 00 <results>+".
  brisa::LinkState SendTestDone(const char* results);
  // "@START_TEST_RES <text>+": one character per port, '0' running, '1' will test, '2' not.
  brisa::LinkState SendStartTestRes(const char* text);
};

// Differs from CEmaxHandler only in its test-done message.
class CEmaxSortingHandler : public CEmaxFamilyHandler {
 public:
  CEmaxSortingHandler() = default;
  // "@TEST_DONE <results>+".
  brisa::LinkState SendTestDone(const char* results);
};

}  // namespace station::handler
