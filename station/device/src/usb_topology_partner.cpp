/*
 * Translates a hub path, a "hub-port" location or a "trace@port" text into its counterpart on the
 * other half of the same hub. Lookups try the ordinary pairs first, then the special pair, and for
 * locations and traces finally the USB 3.0 root hubs. Within a pair the hub changes and the port
 * number stays; on a root hub the hub stays and the port is mirrored. An empty result means that
 * no partner is known. Everything rests on the lists that PairHubs fills, so it must have run
 * before.
 */
#include <charconv>
#include <cstdio>

#include "station/device/usb_topology.h"

// The same port seen from the other half of a hub.
namespace station {

namespace {

// The whole text must be a number: "12a", "-1", a leading space, an empty text and a value beyond
// 32 bits all give no result.
std::optional<uint32_t> ParseNumber(std::string_view text) {
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::string Location(uint32_t hub, uint32_t port) {
  char text[32];
  std::snprintf(text, sizeof text, "%u-%u", hub, port);
  return text;
}

bool PathHas(const std::string& path, std::string_view text) {
  return !path.empty() && path.find(text) != std::string::npos;
}

}  // namespace

bool CUsbHubPair::ContainsPath(std::string_view text) const {
  // An empty text would be found in every path, so it is refused first.
  return !text.empty() && (PathHas(first.hub_path, text) || PathHas(second.hub_path, text));
}

std::string CUsbHubPair::PartnerPath(std::string_view text) const {
  if (text.empty()) return {};
  // If the text occurs in both paths, the first half counts as the match and the second is
  // returned.
  if (PathHas(first.hub_path, text)) return second.hub_path;
  if (PathHas(second.hub_path, text)) return first.hub_path;
  return {};
}

bool CUsbHubPair::ContainsHubNumber(uint32_t number) const {
  // The walk numbers hubs from 1, so 0 stands for a half without a hub and must not match.
  return number != 0 && (first.hub_number == number || second.hub_number == number);
}

std::optional<uint32_t> CUsbHubPair::PartnerHubNumber(uint32_t number) const {
  if (number == 0) return std::nullopt;
  uint32_t partner = first.hub_number == number    ? second.hub_number
                     : second.hub_number == number ? first.hub_number
                                                   : 0;
  // A half whose partner has no number counts as having no partner.
  if (partner == 0) return std::nullopt;
  return partner;
}

bool CUsbHubPair::ContainsTrace(std::string_view trace) const {
  return !trace.empty() && (first.trace == trace || second.trace == trace);
}

std::string CUsbHubPair::PartnerTrace(std::string_view trace) const {
  if (trace.empty()) return {};
  if (first.trace == trace) return second.trace;
  if (second.trace == trace) return first.trace;
  return {};
}

// Tests for a partner, not just for membership, so PartnerLocation can dereference the partner
// number of the pair it gets. The pointer leads into pairs_ or special_pair_ and is invalid once
// Build or PairHubs runs again.
const CUsbHubPair* CUsbTopology::PairWithHubNumber(uint32_t number) const {
  for (const CUsbHubPair& pair : pairs_) {
    if (pair.PartnerHubNumber(number)) return &pair;
  }
  if (special_pair_ && special_pair_->PartnerHubNumber(number)) return &*special_pair_;
  return nullptr;
}

const CUsbHubPair* CUsbTopology::PairWithTrace(std::string_view trace) const {
  for (const CUsbHubPair& pair : pairs_) {
    // A pair whose other half has an empty trace is passed over, so PartnerTrace never joins a
    // port to an empty hub trace.
    if (!pair.PartnerTrace(trace).empty()) return &pair;
  }
  if (special_pair_ && !special_pair_->PartnerTrace(trace).empty()) return &*special_pair_;
  return nullptr;
}

const CUsbHubRecord* CUsbTopology::UsbRootHubWithNumber(uint32_t number) const {
  for (const CUsbHubPair& root : root_hubs_) {
    // Only the first half is compared, because the second is an empty record for a root hub
    // standing alone.
    if (root.first.hub_number == number) return &root.first;
  }
  return nullptr;
}

const CUsbHubRecord* CUsbTopology::UsbRootHubWithTrace(std::string_view trace) const {
  for (const CUsbHubPair& root : root_hubs_) {
    if (root.first.trace == trace) return &root.first;
  }
  return nullptr;
}

std::string CUsbTopology::PartnerPath(std::string_view text) const {
  for (const CUsbHubPair& pair : pairs_) {
    if (pair.ContainsPath(text)) return pair.PartnerPath(text);
  }
  if (special_pair_ && special_pair_->ContainsPath(text)) return special_pair_->PartnerPath(text);
  return {};
}

// The reference location is not needed: only hubs in a pair and USB 3.0 root hubs have a
// partner location; for the others the caller keeps the location as it is.
std::string CUsbTopology::PartnerLocation(std::string_view location, std::string_view) const {
  // With hubs 3 and 7 paired, "3-2" becomes "7-2".
  size_t dash = location.find('-');
  if (dash == std::string_view::npos) return {};
  std::optional<uint32_t> hub = ParseNumber(location.substr(0, dash));
  std::optional<uint32_t> port = ParseNumber(location.substr(dash + 1));
  if (!hub || !port || *port == 0) return {};
  // Asked before the root hub list, because the root hub of the special pair is in both and its
  // pair takes precedence.
  if (const CUsbHubPair* pair = PairWithHubNumber(*hub)) {
    return Location(*pair->PartnerHubNumber(*hub), *port);
  }
  // A USB 3.0 root hub carries both lanes of a socket: the other lane is the mirrored port.
  if (const CUsbHubRecord* root = UsbRootHubWithNumber(*hub)) {
    // On a root hub with 8 ports "1-2" becomes "1-6"; a port beyond the count has no partner.
    if (*port <= root->port_count) return Location(*hub, MirroredPort(*port, root->port_count));
  }
  return {};
}

std::string CUsbTopology::PartnerTrace(std::string_view trace) const {
  // Hub traces keep their closing dash, so with "1-3-" and "1-7-" paired, "1-3-@2" becomes
  // "1-7-@2".
  size_t at = trace.rfind('@');
  if (at == std::string_view::npos) return {};
  std::string_view hub_trace = trace.substr(0, at);
  std::optional<uint32_t> port = ParseNumber(trace.substr(at + 1));
  if (!port || *port == 0) return {};
  if (const CUsbHubPair* pair = PairWithTrace(hub_trace)) {
    return pair->PartnerTrace(hub_trace) + "@" + std::to_string(*port);
  }
  if (const CUsbHubRecord* root = UsbRootHubWithTrace(hub_trace)) {
    if (*port <= root->port_count) {
      return std::string(hub_trace) + "@" + std::to_string(MirroredPort(*port, root->port_count));
    }
  }
  return {};
}

}  // namespace station
