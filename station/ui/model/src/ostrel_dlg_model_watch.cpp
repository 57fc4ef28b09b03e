// The topology watch: a thread of its own drains arrivals and removals and posts them to the
// dialog thread, which does all the work.
#include "platform/usb_topology.h"
#include "station/ui/ostrel_dlg_model.h"

namespace station::ui {

bool COstrelDlgModel::StartTopologyWatch() {
  return watch_.Start(
      platform::CurrentUsbTopology(), [this](const std::vector<platform::TopologyEvent>& events) {
        bool arrival = false;
        bool removal = false;
        for (const platform::TopologyEvent& event : events) {
          if (event.kind != platform::NodeKind::kDisk) continue;
          (event.change == platform::TopologyChange::kArrival ? arrival : removal) = true;
        }
        if (removal) host_.Post({DialogEvent::Kind::kDeviceRemoval, 0, 0});
        if (arrival) host_.Post({DialogEvent::Kind::kDeviceArrival, 0, 0});
      });
}

void COstrelDlgModel::StopTopologyWatch() {
  watch_.Stop();
}

}  // namespace station::ui
