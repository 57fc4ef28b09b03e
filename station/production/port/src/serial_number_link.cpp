#include "station/port/serial_number_link.h"

#include <cstring>
#include <string>

#include "station/port/port_helpers.h"

namespace station::port {

namespace {

constexpr uint32_t kLevelInfo = 1;
constexpr uint32_t kLevelSent = 2;
constexpr uint32_t kLevelNoLink = 4;
constexpr uint32_t kLevelError = 8;
constexpr const char* kConnectMessage = "@CMD_CONN";
constexpr uint32_t kProbeTimeoutMs = 100;
constexpr uint32_t kMoreTimeoutMs = 1000;
constexpr uint32_t kMoreBytes = 60;
constexpr size_t kSideBufferSize = 64;

}  // namespace

CSerialNumberLink::CSerialNumberLink() {
  log_.SetLogPreHeader("SN_");
  log_.EnableLLog(false);
}

CSerialNumberLink::~CSerialNumberLink() = default;

void CSerialNumberLink::SetLinkIO(brisa::ILinkIO* link) {
  link_ = link;
  if (link == nullptr) return;
  log_.SetSubPath("Handler_Log");
  link->SetID(1);
  link->SetFileLog(&log_);
  log_.EnableLLog(true);
}

brisa::LinkState CSerialNumberLink::SendConnect() {
  brisa::ILinkIO* link = link_.load();
  if (link == nullptr) {
    log_.LogMessage(kLevelNoLink, "Link IO is NULL");
    return brisa::kLinkNotOpen;
  }
  log_.LogMessage(kLevelSent, "Send Msg: %s", kConnectMessage);
  return link->WriteBytes(kConnectMessage, static_cast<uint32_t>(std::strlen(kConnectMessage)),
                          kTimeoutMs);
}

brisa::LinkState CSerialNumberLink::Request(const char* request, char* reply, size_t reply_size) {
  CAutoLock lock(&lock_);
  const uint32_t length = ReplyLength();
  if (length == 0) {
    // A reply of no bytes would take an empty serial from any server that stays quiet.
    log_.LogMessage(kLevelError, "No reply length set: the request is not sent");
    return brisa::kLinkNotOpen;
  }
  if (request == nullptr || reply == nullptr || reply_size < size_t{length} + kReplyReserve) {
    log_.LogMessage(kLevelError, "A reply buffer of %zu bytes cannot hold a reply of %u",
                    reply_size, length);
    return brisa::kLinkRefused;
  }
  brisa::ILinkIO* link = link_.load();
  if (link == nullptr) {
    log_.LogMessage(kLevelNoLink, "Link IO is NULL");
    return brisa::kLinkNotOpen;
  }
  log_.LogMessage(kLevelSent, "Send Msg: %s", request);
  brisa::LinkState result =
      link->WriteBytes(request, static_cast<uint32_t>(std::strlen(request)), kTimeoutMs);
  if (result == brisa::kLinkDone) {
    result = link->ReadBytes(reply, length, kTimeoutMs);
    log_.LogMessage(kLevelSent, "Got Msg : %s", reply);
  }
  bool lost = result == brisa::kLinkDisconnected;
  if (result == brisa::kLinkDone) {
    // Only a quiet probe proves the reply complete; anything else fails the request as a reply
    // that did not end where it should, also a server that hung up right after its reply.
    char more[kSideBufferSize] = {};
    const brisa::LinkState probe = link->ReadBytes(more, 1, kProbeTimeoutMs);
    if (probe != brisa::kLinkTimeout) {
      uint32_t got = 0;
      const brisa::LinkState rest = link->ReadBytes(more + 1, kMoreBytes, kMoreTimeoutMs, &got);
      log_.LogMessage(kLevelSent, "Get more %u bytes(%s-%s)", length, reply, more);
      if (probe == brisa::kLinkDone) std::memcpy(reply + length, more, got + 1);
      result = brisa::kLinkTimeout;
      lost = probe == brisa::kLinkDisconnected || rest == brisa::kLinkDisconnected;
    }
  }
  if (lost) {
    // A link that reads its end stays dead: closed, the next request is refused at once rather
    // than waiting for a server that is gone.
    log_.LogMessage(kLevelSent, "Connection is lost");
    link->Close();
  }
  return result;
}

void CSerialNumberLink::LogSerialNumber(int port, const char* run_card, const char* serial,
                                        bool error) {
  const char* card = run_card != nullptr ? run_card : "";
  const char* text = serial != nullptr ? serial : "";
  log_.LogMessage(kLevelInfo,
                  error ? "Error:Port:%d RunCard:%s SerialNumber(Len:%d):%s"
                        : "Port:%d RunCard:%s SerialNumber(Len:%d):%s",
                  port, card, static_cast<int>(std::strlen(text)), text);
}

}  // namespace station::port
