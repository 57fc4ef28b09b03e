#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/usb_descriptor.h"
#include "platform/usb_topology.h"

// One snapshot of every hub of the machine, split by USB version, with the two halves of each
// physical USB 3.0 hub paired, so that a drive gets the same operator port whichever half it
// enumerates on.
namespace station {

using UsbDescriptorBytes = std::array<uint8_t, platform::UsbDeviceDescriptor::kSize>;

// One hub.
struct CUsbHubRecord {
  uint8_t paired = 0;  // set once the record is used in a pair
  std::string parent_hub_path;
  uint32_t parent_port_count = 0;
  uint32_t port_on_parent = 0;  // the connection index of the parent's port
  uint32_t hub_number = 0;
  std::string hub_path;
  uint32_t port_count = 0;
  platform::DevNode dev_node = platform::kNoDevNode;
  std::string trace;  // "%d-" of the host controller number, then of each port down to the hub
  UsbDescriptorBytes parent_descriptor{};  // all zero for a root hub parent
  UsbDescriptorBytes descriptor{};         // all zero for a root hub

  uint16_t BcdUsb() const;
  uint16_t VendorId() const;
  uint16_t ProductId() const;
  bool ParentHasDescriptor() const;
};

class CUsbTopology;

// The pairing rules, by the kind they give a pair.
inline constexpr uint32_t kPairSameParentMirroredPort = 1;
inline constexpr uint32_t kPairParentsOfOneModel = 2;
inline constexpr uint32_t kPairOnRootHubMirroredPort = 3;
inline constexpr uint32_t kPairRootHubWithRateMatchingHub = 4;
inline constexpr uint32_t kPairRootHubAlone = 5;
inline constexpr uint32_t kPairBelowFivePortHub = 6;

// Two halves of one hub: the USB 3.0 half (or the root hub) first, the USB 2.0 half second. A
// root hub alone has an empty second record.
struct CUsbHubPair {
  CUsbHubRecord first;
  CUsbHubRecord second;
  uint32_t kind = 0;
  const CUsbTopology* topology = nullptr;

  // Paths are contained (an empty text is in no path); hub numbers and traces are equal.
  bool ContainsPath(std::string_view text) const;
  std::string PartnerPath(std::string_view text) const;
  bool ContainsHubNumber(uint32_t number) const;
  std::optional<uint32_t> PartnerHubNumber(uint32_t number) const;
  bool ContainsTrace(std::string_view trace) const;
  std::string PartnerTrace(std::string_view trace) const;
};

class CUsbTopology {
 public:
  CUsbTopology() = default;
  // Pairs link back to their snapshot, so a snapshot stays where it was built.
  CUsbTopology(const CUsbTopology&) = delete;
  CUsbTopology& operator=(const CUsbTopology&) = delete;

  // Walks every host controller's root hub and hubs, depth first in port order, numbering the
  // hubs from 1 (root hubs included) as the port manager does. True.
  bool Build();
  void SplitByVersion();
  void PairHubs();

  void SetHubChainDetection(bool on) { hub_chain_detection_ = on ? 1 : 0; }
  bool HubChainSeen() const { return hub_chain_seen_ != 0; }

  // The first hub whose path contains the text (an empty text matches none).
  bool FindHubByPath(std::string_view text, CUsbHubRecord& record) const;
  // Its hub number, -1 when none.
  int64_t HubNumberOf(std::string_view text) const;
  // The other path of the first pair with the text in either path; empty when none.
  std::string PartnerPath(std::string_view text) const;
  // "a-b" on a paired hub a becomes "<partner's number>-b"; on a USB 3.0 root hub, the mirrored
  // port of the same root hub. Empty otherwise: the caller keeps the location.
  std::string PartnerLocation(std::string_view location, std::string_view reference) const;
  // "T@p" on a paired hub trace T becomes "<partner's trace>@p"; on a USB 3.0 root hub, the
  // mirrored port. Empty otherwise.
  std::string PartnerTrace(std::string_view trace) const;

  const std::vector<CUsbHubRecord>& hubs() const { return hubs_; }
  const std::vector<CUsbHubRecord>& usb20_hubs() const { return usb20_; }
  const std::vector<CUsbHubRecord>& usb30_hubs() const { return usb30_; }
  const std::vector<CUsbHubPair>& pairs() const { return pairs_; }
  const std::optional<CUsbHubPair>& special_pair() const { return special_pair_; }
  const std::vector<CUsbHubPair>& root_hubs() const { return root_hubs_; }
  uint32_t hub_count() const { return hub_counter_; }

 private:
  void WalkHub(const platform::DeviceTree& tree, const platform::DeviceNode& hub,
               const UsbDescriptorBytes& own_descriptor, const std::string& trace);
  const CUsbHubPair* PairWithHubNumber(uint32_t number) const;
  const CUsbHubPair* PairWithTrace(std::string_view trace) const;
  const CUsbHubRecord* UsbRootHubWithNumber(uint32_t number) const;
  const CUsbHubRecord* UsbRootHubWithTrace(std::string_view trace) const;

  std::vector<CUsbHubRecord> hubs_;
  std::vector<CUsbHubRecord> usb20_;
  std::vector<CUsbHubRecord> usb30_;
  std::vector<CUsbHubPair> pairs_;
  std::optional<CUsbHubPair> special_pair_;
  std::vector<CUsbHubPair> root_hubs_;
  uint32_t hub_counter_ = 0;
  uint8_t hub_chain_detection_ = 0;
  uint8_t hub_chain_seen_ = 0;
};

// The port of the other lane of a socket on a hub of n ports: p - n/2 above the half, else
// p + n/2.
uint32_t MirroredPort(uint32_t port, uint32_t port_count);

}  // namespace station
