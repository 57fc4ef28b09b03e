#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/usb_topology.h"

namespace platform {

// Tells the owner of a watch that something may have changed: a descriptor to wait on, cleared
// at each drain.
class PLATFORM_API WakeSource {
 public:
  virtual ~WakeSource() = default;
  virtual int fd() const = 0;
  // Reads away what made the descriptor readable.
  virtual void Clear() = 0;
};

// The arrivals and removals between two snapshots: a node that is new, or whose id now names
// another device, arrived; a node that is gone, or changed, was removed.
class PLATFORM_API SnapshotEvents final : public TopologyEvents {
 public:
  // Takes the first snapshot; `wake` may be null (the owner drains on a timer).
  SnapshotEvents(UsbTopology& topology, std::unique_ptr<WakeSource> wake);

  int WaitHandle() const override;
  std::vector<TopologyEvent> Drain() override;

 private:
  struct Seen {
    NodeKind kind;
    std::string instance_id;
    std::string path;
  };
  static std::map<DevNode, Seen> SeenIn(const DeviceTree& tree);

  UsbTopology& topology_;
  std::unique_ptr<WakeSource> wake_;
  std::map<DevNode, Seen> seen_;
};

}  // namespace platform
