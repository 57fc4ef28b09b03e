#include <string>

#include "debug_text.h"
#include "dev_node_tree.h"
#include "platform/clock.h"
#include "station/device/dev_node.h"

// Restart, enable and disable of hubs found by id or node, and the eject of a drive.
namespace station {

namespace {

constexpr uint32_t kRestartPauseMs = 100;
constexpr uint32_t kEnablePauseMs = 100;
constexpr int kEjectAttempts = 3;
constexpr uint32_t kEjectRetryMs = 200;

// Runs `change` on every member of the hub set that `matches`; true when at least one matched
// and every change went through.
template <typename Matches, typename Change>
bool ForEachHub(Matches matches, Change change) {
  CDevInfoSet hubs;
  if (!hubs.Open(platform::DeviceClass::kHub)) return false;
  bool any = false;
  bool all = true;
  for (uint32_t i = 0; i < kMaxSetMembers && hubs.SetIndex(i); ++i) {
    DevNode node = platform::kNoDevNode;
    if (!hubs.GetDevNode(node)) break;  // the enumeration ends
    if (!matches(node)) continue;
    any = true;
    all = change(hubs) && all;
  }
  return any && all;
}

auto IdMatcher(std::string_view text) {
  return [text](DevNode node) {
    std::string id;
    return GetDeviceIdText(node, id) && HubIdMatches(text, id);
  };
}

bool Restart(CDevInfoSet& hubs) {
  PropertyChangeParams params;
  params.state_change = DICS_PROPCHANGE;
  params.scope = DICS_FLAG_CONFIGSPECIFIC;
  bool changed = hubs.ChangeState(params);
  platform::Sleep(kRestartPauseMs);
  return changed;
}

auto Enabler(uint32_t state_change) {
  return [state_change](CDevInfoSet& hubs) {
    PropertyChangeParams params;
    params.state_change = state_change;
    params.scope = DICS_FLAG_GLOBAL;
    bool changed = hubs.ChangeState(params);
    changed = hubs.CallInstallerChangeState() && changed;
    platform::Sleep(kEnablePauseMs);
    return changed;
  };
}

}  // namespace

bool HubIdMatches(std::string_view text, std::string_view device_id) {
  // An empty text or id is contained in everything: it must not pick every hub.
  if (text.empty() || device_id.empty()) return false;
  const std::string wanted = tree::Upper(text);
  const std::string id = tree::PathForm(device_id);
  return wanted.find(id) != std::string::npos || id.find(wanted) != std::string::npos;
}

bool RestartHubsMatching(std::string_view text) {
  return ForEachHub(IdMatcher(text), &Restart);
}

bool RestartRootHubs() {
  return RestartHubsMatching("ROOT_HUB");
}

bool RestartRootHubs20() {
  return RestartHubsMatching("ROOT_HUB20");
}

bool RestartRootHubs30() {
  return RestartHubsMatching("ROOT_HUB30");
}

bool RestartHubByPath(std::string_view hub_path) {
  return RestartHubsMatching(hub_path);
}

bool FindHubDevNode(std::string_view hub_path, DevNode& node) {
  node = platform::kNoDevNode;
  CDevInfoSet hubs;
  if (!hubs.Open(platform::DeviceClass::kHub)) return false;
  auto matches = IdMatcher(hub_path);
  for (uint32_t i = 0; i < kMaxSetMembers && hubs.SetIndex(i); ++i) {
    DevNode member = platform::kNoDevNode;
    if (!hubs.GetDevNode(member)) break;
    if (matches(member)) {
      node = member;
      return true;
    }
  }
  return false;
}

bool EnableHubByPath(std::string_view hub_path) {
  return ForEachHub(IdMatcher(hub_path), Enabler(DICS_ENABLE));
}

bool DisableHubByPath(std::string_view hub_path) {
  return ForEachHub(IdMatcher(hub_path), Enabler(DICS_DISABLE));
}

bool EnableHubByNode(DevNode node) {
  return ForEachHub([node](DevNode member) { return member == node; }, Enabler(DICS_ENABLE));
}

bool DisableHubByNode(DevNode node) {
  return ForEachHub([node](DevNode member) { return member == node; }, Enabler(DICS_DISABLE));
}

bool IsDisableable(DevNode node) {
  platform::DeviceTree snapshot;
  const platform::DeviceNode* found = tree::Take(snapshot) ? tree::Find(snapshot, node) : nullptr;
  if (found == nullptr) {
    DebugText("CM_GET_DevNode_Status FAILED");
    return false;
  }
  return (found->status & platform::kNodeDisableable) != 0 &&
         found->problem != platform::kProblemHardwareDisabled;
}

bool EjectParentDevNode(DevNode node) {
  DevNode parent = platform::kNoDevNode;
  if (!GetParentNode(node, parent)) return false;
  // A removable device is asked to eject, any other has its subtree removed: both take the
  // device off the host here.
  for (int attempt = 0; attempt < kEjectAttempts; ++attempt) {
    if (attempt > 0) platform::Sleep(kEjectRetryMs);
    if (platform::CurrentUsbTopology().Eject(parent)) return true;
  }
  return false;
}

}  // namespace station
