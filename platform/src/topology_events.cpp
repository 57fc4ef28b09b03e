/*
 * Derives arrival and removal events by comparing two snapshots of a topology. The constructor
 * takes the baseline, and each successful drain compares a new snapshot with it and then replaces
 * it. The optional wake source only tells a waiter when to drain.
 */
#include "platform/backend/topology_events.h"

namespace platform {

namespace {

DeviceClass PathClassOf(NodeKind kind) {
  switch (kind) {
    case NodeKind::kHostController:
      return DeviceClass::kHostController;
    case NodeKind::kRootHub:
    case NodeKind::kHub:
      return DeviceClass::kHub;
    case NodeKind::kDisk:
      return DeviceClass::kDisk;
    case NodeKind::kCdrom:
      return DeviceClass::kCdrom;
    case NodeKind::kRoot:
    case NodeKind::kUsbDevice:
      break;
  }
  return DeviceClass::kUsbDevice;
}

}  // namespace

// If this snapshot fails the baseline stays empty, so the first drain that succeeds reports the
// nodes then present as arrivals.
SnapshotEvents::SnapshotEvents(UsbTopology& topology, std::unique_ptr<WakeSource> wake)
    : topology_(topology), wake_(std::move(wake)) {
  DeviceTree tree;
  if (topology_.Snapshot(tree)) seen_ = SeenIn(tree);
}

int SnapshotEvents::WaitHandle() const {
  return wake_ ? wake_->fd() : -1;
}

std::map<DevNode, SnapshotEvents::Seen> SnapshotEvents::SeenIn(const DeviceTree& tree) {
  std::map<DevNode, Seen> seen;
  for (const DeviceNode& node : tree.nodes()) {
    if (node.kind == NodeKind::kRoot) continue;
    seen[node.id] = Seen{node.kind, node.instance_id, node.InterfacePath(PathClassOf(node.kind))};
  }
  return seen;
}

// Removals come before arrivals, and a node whose kind, instance id or path changed under the same
// id gives both.
std::vector<TopologyEvent> SnapshotEvents::Drain() {
  // Cleared before the snapshot, so that a change during it wakes the waiter again.
  if (wake_) wake_->Clear();
  DeviceTree tree;
  // The baseline is kept here, so the next successful drain still finds the changes.
  if (!topology_.Snapshot(tree)) return {};
  std::map<DevNode, Seen> now = SeenIn(tree);
  auto same = [](const Seen& a, const Seen& b) {
    return a.kind == b.kind && a.instance_id == b.instance_id && a.path == b.path;
  };
  std::vector<TopologyEvent> events;
  for (const auto& [id, before] : seen_) {
    auto it = now.find(id);
    if (it == now.end() || !same(it->second, before)) {
      events.push_back(
          {TopologyChange::kRemoval, id, before.kind, before.instance_id, before.path});
    }
  }
  for (const DeviceNode& node : tree.nodes()) {
    auto it = now.find(node.id);
    if (it == now.end()) continue;
    auto before = seen_.find(node.id);
    if (before == seen_.end() || !same(before->second, it->second)) {
      events.push_back({TopologyChange::kArrival, node.id, it->second.kind, it->second.instance_id,
                        it->second.path});
    }
  }
  seen_ = std::move(now);
  return events;
}

}  // namespace platform
