/*
 * Keeps a list of the devices of one class and works on the member picked by an index. Open fills
 * the list from a snapshot of the device tree, SetIndex picks, and the getters and state changes
 * all go through Current, which yields null for a closed set or an index past the end. The list
 * doesn't follow later changes in the tree; it takes another Open to see them.
 */
#include "dev_node_tree.h"
#include "platform/clock.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "station/device/dev_node.h"

namespace station {

namespace {

constexpr uint32_t kStateChangeRetryMs = 500;

}  // namespace

CDevInfoSet::CDevInfoSet() = default;

CDevInfoSet::~CDevInfoSet() {
  Close();
}

// An open set is closed before the snapshot is taken, so a failed snapshot leaves the set closed
// rather than with its old members. A class without devices still opens, with an empty list.
bool CDevInfoSet::Open(platform::DeviceClass device_class) {
  if (IsOpen()) Close();
  platform::DeviceTree tree;
  if (!tree::Take(tree)) return false;
  auto members = std::make_unique<std::vector<Member>>();
  // Node and path are copied out because the tree is local and ends with this call.
  for (const platform::DeviceNode* node : tree.Members(device_class)) {
    members->push_back({node->id, node->InterfacePath(device_class)});
  }
  class_ = device_class;
  set_ = std::move(members);
  index_ = 0;
  open_ = 1;
  return true;
}

bool CDevInfoSet::Close() {
  if (!IsOpen()) return false;
  set_.reset();
  install_params_.reset();
  open_ = 0;
  return true;
}

// Accepts any index while the set is open; one past the end shows only when the next getter or
// change returns false.
bool CDevInfoSet::SetIndex(uint32_t index) {
  if (!IsOpen()) return false;
  index_ = index;
  return true;
}

const CDevInfoSet::Member* CDevInfoSet::Current() const {
  if (!IsOpen() || index_ >= set_->size()) return nullptr;
  return &(*set_)[index_];
}

bool CDevInfoSet::GetInterfacePath(std::string& path) const {
  const Member* member = Current();
  if (member == nullptr) return false;
  path = member->path;
  return true;
}

bool CDevInfoSet::GetInterfaceDevNode(DevNode& node) const {
  const Member* member = Current();
  if (member == nullptr) return false;
  node = member->node;
  return true;
}

bool CDevInfoSet::GetDevNode(DevNode& node) const {
  return GetInterfaceDevNode(node);
}

bool CDevInfoSet::GetDeviceInfo(DeviceInfoData& data) const {
  const Member* member = Current();
  if (member == nullptr) return false;
  data = DeviceInfoData{class_, member->node};
  return true;
}

bool CDevInfoSet::GetInterfaceDeviceInfo(DeviceInfoData& data) const {
  return GetDeviceInfo(data);
}

// Runs the change on the current member and, if it fails, once more after kStateChangeRetryMs; the
// second result is final. The call can therefore block for half a second.
bool CDevInfoSet::ApplyChange(const PropertyChangeParams& params) {
  const Member* member = Current();
  if (member == nullptr) return false;
  platform::UsbTopology& topology = platform::CurrentUsbTopology();
  auto once = [&] {
    switch (params.state_change) {
      case DICS_PROPCHANGE:
        return topology.Restart(member->node);
      case DICS_ENABLE:
        return topology.SetEnabled(member->node, true);
      case DICS_DISABLE:
        return topology.SetEnabled(member->node, false);
      default:
        break;
    }
    platform::SetLastError(platform::error::kInvalidParameter);
    return false;
  };
  if (once()) return true;
  platform::Sleep(kStateChangeRetryMs);
  return once();
}

bool CDevInfoSet::ChangeState(const PropertyChangeParams& params) {
  if (Current() == nullptr) return false;
  const bool known_change = params.state_change == DICS_PROPCHANGE ||
                            params.state_change == DICS_ENABLE ||
                            params.state_change == DICS_DISABLE;
  // The header must state 8 bytes, the size of two 32-bit fields. Rejected parameters leave those
  // stored by an earlier call in place.
  if (params.header_size != sizeof(uint32_t) * 2 || params.install_function != DIF_PROPERTYCHANGE ||
      !known_change) {
    platform::SetLastError(platform::error::kInvalidParameter);
    return false;
  }
  // Stored before the attempt, so CallInstallerChangeState can repeat the change even when this
  // one fails.
  install_params_ = std::make_unique<PropertyChangeParams>(params);
  return ApplyChange(params);
}

// Repeats the last accepted change on the member selected now, which is a different device if
// SetIndex was called in between. Closing the set drops the stored parameters.
bool CDevInfoSet::CallInstallerChangeState() {
  if (Current() == nullptr || !install_params_) return false;
  return ApplyChange(*install_params_);
}

}  // namespace station
