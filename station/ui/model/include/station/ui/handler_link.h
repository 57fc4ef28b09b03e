#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "station/ui/handler_results.h"

// The dialog's side of the test-handler link: the settings it opens it with and what it asks of
// the link after an event. The station's links stand behind it; tests use a recording fake.
namespace station::ui {

// The handler setting file ("Handler", "SNServer" and "ForceHub" sections).
struct HandlerSetting {
  std::string ip;
  int32_t port = 0;
  std::string rs232;
  int32_t enable = 0;
  std::string sn_ip;
  std::string sn_run_card;
  int32_t sn_length = 0;
  int32_t sn_port = 0;
  int32_t sn_enable = 0;
};

// Raised by a link on its I/O thread: the event and the user value given with it.
using HandlerEventCallback = void (*)(int event, void* user);

class IHandlerLink {
 public:
  virtual ~IHandlerLink() = default;
  // Opens the transport for `vendor_index` with the setting, hands the link the callback and
  // starts its I/O. False (everything closed again) when the transport would not open.
  virtual bool Connect(int32_t vendor_index, const HandlerSetting& setting,
                       HandlerEventCallback notify, void* user) = 0;
  // Closes the transports and waits for their I/O threads: no callback runs after it returns.
  virtual void Close() = 0;
  // The text after "@START_TEST " of the last start test; empty when there is none.
  virtual std::string StartTestParam() = 0;
  // The setting file named by the last download command; empty when there is none.
  virtual std::string DownloadName() = 0;
  // The result of a test ("@TEST_DONE ...").
  virtual void SendTestDone(const std::string& results) = 0;
  // EMAX only: the per-port answer to a start test.
  virtual void SendStartTestRes(const std::string& text) = 0;
  virtual void SendDownloadAnswer(bool ok) = 0;
  virtual void SendResetHubAck() = 0;
  // HT3312: the LAN test done.
  virtual void SendTestOK() = 0;
};

// Builds the link of a family; null when the station has none for it.
using HandlerLinkFactory = std::function<std::unique_ptr<IHandlerLink>(HandlerFamily family)>;

// The station's own link of the family (null for kNone).
std::unique_ptr<IHandlerLink> MakeStationHandlerLink(HandlerFamily family);

// The family VendorIndex chooses (kNone for a station without a handler).
HandlerFamily HandlerFamilyOf(int32_t vendor_index);

}  // namespace station::ui
