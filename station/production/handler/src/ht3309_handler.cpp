/*
 * Receives the messages of a handler that are told apart by their first ten bytes, and sends the
 * answers to them. Messages come over the link set with SetLinkIO or over connections that a
 * server accepts; both ways end in the same Receive and the same rule table. Answers go to the
 * link from SetLinkIO, not to an accepted connection. The parameter getters read the kept message,
 * so they fit the event just raised.
 */
#include "station/handler/ht3309_handler.h"

#include <string>

#include "brisa/socket_tcp.h"
#include "handler_family.h"

namespace station::handler {

namespace {

// Heads are cut at ten bytes, so a check looks for the whole keyword where the head stops short of
// it: "@START_TESX 1+" matches a head and then fails. The counts cover what follows the head, '+'
// included. For a start that is "T ", the parameter and '+', which leaves 64 - 3 = 61 characters
// for the parameter.
constexpr MessageRule kHt3309Rules[] = {
    {"@AUTO_DOWN",
     MessageRule::kToPlus,
     256,
     nullptr,
     {{MessageCheck::kContains, {"@AUTO_DOWNLOAD"}, kFormatErrorLine},
      {MessageCheck::kLastIsPlus, {}, kNotPlusLine}},
     CHT3309Handler::kEventAutoDownload,
     false,
     true},
    {"@START_TES",
     MessageRule::kToPlus,
     64,
     nullptr,
     {{MessageCheck::kLastIsPlus, {}, kNotPlusLine},
      {MessageCheck::kContains, {"@START_TEST"}, kFormatErrorLine}},
     CHT3309Handler::kEventStartTest,
     false,
     true},
    {"@RESET_HUB",
     MessageRule::kFixed,
     1,
     "Got error format of @RESET_HUB(%s)",
     {{MessageCheck::kLastIsPlus, {}, kNotPlusLine}},
     CHT3309Handler::kEventResetHub,
     false,
     true},
    // The time-out leaves the start message kept: the window still reads its ports after it.
    {"@TIME_OUT+",
     MessageRule::kNoRest,
     0,
     nullptr,
     {},
     CHT3309Handler::kEventTimeOut,
     true,
     false},
};

// The longest message, 10 + 256 = 266 bytes, fits the buffer of 512.
constexpr HandlerFamily kHt3309Family = {
    10, 512, 5000, false, false, true, 500, kHt3309Rules, std::size(kHt3309Rules)};

}  // namespace

CHT3309Handler::CHT3309Handler() : CHandlerLink(kHt3309Family, "HT3309_", "") {}

CHT3309Handler::~CHT3309Handler() = default;

bool CHT3309Handler::SetLinkIO(brisa::ILinkIO* link) {
  CHandlerLink::SetLinkIO(link);
  if (link != nullptr) link->SetID(1);
  return true;
}

bool CHT3309Handler::SetAcceptIO(brisa::IAcceptIO* server) {
  server_ = server;
  if (server == nullptr) return true;
  log().SetSubPath(kHandlerLogFolder);
  server->SetID(1);
  server->SetIAcceptArrival(this);
  server->SetFileLog(&log());
  log().EnableLLog(true);
  return true;
}

std::string CHT3309Handler::GetDownloadName() {
  // The blank belongs to the keyword: a kept "@AUTO_DOWNLOAD+" gives an empty name.
  return ParameterOf("@AUTO_DOWNLOAD ");
}

brisa::LinkState CHT3309Handler::SendDownloadOK() {
  return Send("@DOWNLOADOK+", {nullptr, false});
}

brisa::LinkState CHT3309Handler::SendDownloadFAIL() {
  return Send("@DOWNLOADFAIL+", {"SendDownloadFAIL", true});
}

brisa::LinkState CHT3309Handler::SendTestDone(const char* results) {
  // The results must not be null, since they are appended to a std::string.
  return Send(std::string("@TEST_DONE ") + results + "+", {"SendTestDone", true});
}

brisa::LinkState CHT3309Handler::SendResetHubAck() {
  return Send("@RESET_HUB_ACK+", {nullptr, false});
}

void CHT3309Handler::AcceptArrival(brisa::IAcceptIO* server, brisa::LinkState state) {
  if (server == nullptr) {
    log().LogMessage(kLevelNoLink, "SerVerAcceptIO IO is NULL");
    return;
  }
  if (state == brisa::kLinkDisconnected) {
    if (HasCallback()) {
      log().LogMessage(kLevelNoLink, "SerVerAcceptIO IOType is eDISCONNECT");
      Raise(kEventDisconnected);
    }
    return;
  }
  if (state != brisa::kLinkDone) {
    log().LogMessage(kLevelNoLink, "SerVerAcceptIO IOType isn't success");
    return;
  }
  const int socket = server->TakeAcceptedSocket();
  const std::string peer = server->GetPeerAddress();
  // One message per connection; the connection closes when this object goes.
  brisa::SocketTCP_Win connection;
  connection.SetFileLog(&log());
  if (connection.Attach(socket, peer.c_str()) != brisa::kLinkDone) return;
  // Returns before the connection is destroyed, even when the message has a wait before its event.
  // That wait watches the link from SetLinkIO, not this connection.
  Receive(&connection, brisa::kLinkDone);
}

}  // namespace station::handler
