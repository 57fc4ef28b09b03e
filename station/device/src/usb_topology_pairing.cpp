/*
 * Sorts the recorded hubs into a USB 2.0 and a USB 3.0 list and matches the two lists rule by
 * rule. SplitByVersion has to run before PairHubs, which works on these lists and only resets
 * their marks. The marks carry over from one rule to the next, so a hub taken by an earlier rule
 * is out of reach for the later ones. USB 3.0 root hubs are collected separately at the end, and
 * the first of them may also be joined to a USB 2.0 hub that is still free.
 */
#include "station/device/usb_topology.h"

// The rules that find the two halves of one physical USB 3.0 hub, applied in order; a hub
// takes part in one pair at most.
namespace station {

namespace {

constexpr uint16_t kUsb20 = 0x0200;
constexpr uint16_t kUsb30 = 0x0300;
// The rate-matching hub that some USB 3.0 controllers put on their USB 2.0 side.
constexpr uint16_t kRateMatchingHubVendor = 0x8087;
constexpr uint32_t kFivePortParent = 5;

bool SameModel(const CUsbHubRecord& a, const CUsbHubRecord& b) {
  return a.VendorId() == b.VendorId() && a.ProductId() == b.ProductId();
}

bool SameParentModel(const CUsbHubRecord& a, const CUsbHubRecord& b) {
  platform::UsbDeviceDescriptor pa(a.parent_descriptor);
  platform::UsbDeviceDescriptor pb(b.parent_descriptor);
  return pa.vendor_id() == pb.vendor_id() && pa.product_id() == pb.product_id();
}

bool OnMirroredPort(const CUsbHubRecord& usb3, const CUsbHubRecord& usb2) {
  uint32_t mirrored = MirroredPort(usb3.port_on_parent, usb3.parent_port_count);
  // With fewer than two ports on the parent, half is 0 and the mirrored port is the port itself;
  // the first test keeps that from counting as a match.
  return mirrored != usb3.port_on_parent && usb2.port_on_parent == mirrored;
}

bool IsUsb3RootHubPath(const std::string& path) {
  return path.find("ROOT_HUB30") != std::string::npos ||
         path.find("VIA_ROOT_HUB") != std::string::npos;
}

}  // namespace

uint32_t MirroredPort(uint32_t port, uint32_t port_count) {
  const uint32_t half = port_count / 2;
  // The lower and upper half of the ports are swapped: of 8 ports, 2 gives 6 and 6 gives 2. Going
  // there and back returns the same port only for an even count.
  return port > half ? port - half : port + half;
}

void CUsbTopology::SplitByVersion() {
  usb20_.clear();
  usb30_.clear();
  for (const CUsbHubRecord& hub : hubs_) {
    // The version must match exactly; a hub with any other value enters neither list and is not
    // offered to the pairing rules.
    if (hub.BcdUsb() == kUsb20) usb20_.push_back(hub);
    if (hub.BcdUsb() == kUsb30) usb30_.push_back(hub);
  }
}

void CUsbTopology::PairHubs() {
  pairs_.clear();
  root_hubs_.clear();
  special_pair_.reset();
  // Clears the marks of an earlier run, so pairing can be repeated on the same lists.
  for (CUsbHubRecord& hub : usb20_) hub.paired = 0;
  for (CUsbHubRecord& hub : usb30_) hub.paired = 0;

  // For each unpaired USB 3.0 hub, the first unpaired USB 2.0 hub that the rule accepts.
  auto pair_by = [&](uint32_t kind, auto usb3_qualifies, auto accepts) {
    for (CUsbHubRecord& usb3 : usb30_) {
      if (usb3.paired != 0 || !usb3_qualifies(usb3)) continue;
      for (CUsbHubRecord& usb2 : usb20_) {
        if (usb2.paired != 0 || !accepts(usb3, usb2)) continue;
        // Marked before the pair is built, so the records handed to it already show as paired.
        usb3.paired = 1;
        usb2.paired = 1;
        pairs_.push_back(CUsbHubPair{usb3, usb2, kind, this});
        break;
      }
    }
  };
  auto any = [](const CUsbHubRecord&) { return true; };

  // The narrowest rule goes first: one model, one parent and mirrored ports, such as ports 1 and 3
  // of a 4-port parent.
  pair_by(kPairSameParentMirroredPort, any,
          [](const CUsbHubRecord& usb3, const CUsbHubRecord& usb2) {
            return SameModel(usb3, usb2) && usb3.parent_hub_path == usb2.parent_hub_path &&
                   OnMirroredPort(usb3, usb2);
          });
  // Two hubs that both sit on root hubs have equal, empty parent descriptors, so they pass the
  // parent test as well.
  pair_by(kPairParentsOfOneModel, any, [](const CUsbHubRecord& usb3, const CUsbHubRecord& usb2) {
    return SameModel(usb3, usb2) && SameParentModel(usb3, usb2) &&
           usb3.port_on_parent == usb2.port_on_parent;
  });
  // Only the USB 3.0 hub must sit on a root hub here; the parents are not compared.
  pair_by(
      kPairOnRootHubMirroredPort,
      [](const CUsbHubRecord& usb3) { return !usb3.ParentHasDescriptor(); },
      [](const CUsbHubRecord& usb3, const CUsbHubRecord& usb2) {
        return SameModel(usb3, usb2) && OnMirroredPort(usb3, usb2);
      });
  // A USB 2.0 hub whose own parent hub hangs on this USB 3.0 hub.
  pair_by(
      kPairBelowFivePortHub,
      [](const CUsbHubRecord& usb3) {
        return usb3.parent_port_count == kFivePortParent && usb3.port_on_parent == 1;
      },
      [this](const CUsbHubRecord& usb3, const CUsbHubRecord& usb2) {
        // An empty path would be found in the first hub of the list.
        if (usb2.parent_hub_path.empty()) return false;
        for (const CUsbHubRecord& hub : hubs_) {
          if (hub.hub_path.find(usb2.parent_hub_path) != std::string::npos) {
            // The first hub whose path holds the parent's path decides, whether or not it hangs on
            // this USB 3.0 hub.
            return hub.parent_hub_path == usb3.hub_path;
          }
        }
        return false;
      });

  for (const CUsbHubRecord& root : hubs_) {
    if (!IsUsb3RootHubPath(root.hub_path)) continue;
    root_hubs_.push_back(CUsbHubPair{root, CUsbHubRecord{}, kPairRootHubAlone, this});
    // Number 1 is the first root hub that the walk counted, so at most one special pair arises.
    if (root.hub_number != 1) continue;
    for (CUsbHubRecord& usb2 : usb20_) {
      // Needs a hub on a root hub with twice the ports: a root hub with 4 ports accepts only one
      // with 8.
      if (usb2.paired != 0 || usb2.VendorId() != kRateMatchingHubVendor ||
          usb2.ParentHasDescriptor() || usb2.port_count != 2 * root.port_count) {
        continue;
      }
      usb2.paired = 1;
      special_pair_ = CUsbHubPair{root, usb2, kPairRootHubWithRateMatchingHub, this};
      break;
    }
  }
}

}  // namespace station
