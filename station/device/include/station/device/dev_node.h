#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/usb_topology.h"
#include "station/device/usb_port_record.h"

// Device-node utilities: device information sets of one interface class, walks between device
// nodes, look-ups between driver keys, nodes, hub paths and storage paths, and the state changes
// that restart, enable, disable and eject devices. Everything goes to the process's device
// topology (platform::CurrentUsbTopology); every function reports failure by its result only.
namespace station {

using platform::DevNode;

// Install function and state changes of a property change.
inline constexpr uint32_t DIF_PROPERTYCHANGE = 0x12;
inline constexpr uint32_t DICS_ENABLE = 1;
inline constexpr uint32_t DICS_DISABLE = 2;
inline constexpr uint32_t DICS_PROPCHANGE = 3;
// Scopes. The platform keeps one hardware profile, so both scopes change the device itself.
inline constexpr uint32_t DICS_FLAG_GLOBAL = 1;
inline constexpr uint32_t DICS_FLAG_CONFIGSPECIFIC = 2;

// Enumerations of a set stop at 127 members (indexes 0 to 126).
inline constexpr uint32_t kMaxSetMembers = 127;

// The parameters of a property change: an 8-byte class install header (its size, the install
// function), then the state change, its scope and the hardware profile, 32 bits each.
struct PropertyChangeParams {
  uint32_t header_size = 8;
  uint32_t install_function = DIF_PROPERTYCHANGE;
  uint32_t state_change = DICS_PROPCHANGE;
  uint32_t scope = DICS_FLAG_CONFIGSPECIFIC;
  uint32_t hardware_profile = 0;
};
static_assert(sizeof(PropertyChangeParams) == 20);
static_assert(offsetof(PropertyChangeParams, state_change) == 8);
static_assert(offsetof(PropertyChangeParams, scope) == 12);
static_assert(offsetof(PropertyChangeParams, hardware_profile) == 16);

// The device data record of a member: its interface class and device node.
struct DeviceInfoData {
  platform::DeviceClass device_class = platform::DeviceClass::kHub;
  DevNode node = platform::kNoDevNode;
};

// The present devices of one interface class, as they were when the set was opened. Every
// operation returns false when the set is not open or the member or platform call fails.
class CDevInfoSet {
 public:
  CDevInfoSet();
  virtual ~CDevInfoSet();
  CDevInfoSet(const CDevInfoSet&) = delete;
  CDevInfoSet& operator=(const CDevInfoSet&) = delete;

  // An open set is closed first.
  bool Open(platform::DeviceClass device_class);
  bool Close();
  // The member that the following calls use.
  bool SetIndex(uint32_t index);
  bool GetInterfacePath(std::string& path) const;
  bool GetInterfaceDevNode(DevNode& node) const;
  bool GetDevNode(DevNode& node) const;
  bool GetDeviceInfo(DeviceInfoData& data) const;
  bool GetInterfaceDeviceInfo(DeviceInfoData& data) const;
  // Sets the parameters (header size 8 and DIF_PROPERTYCHANGE required) and changes the member's
  // state: DICS_PROPCHANGE restarts it, DICS_ENABLE and DICS_DISABLE enable and disable it. A
  // failed change is tried once more after 500 ms.
  bool ChangeState(const PropertyChangeParams& params);
  // The class installer's route: the parameters of the last ChangeState, the same retry.
  bool CallInstallerChangeState();

  bool IsOpen() const { return open_ != 0; }

 private:
  struct Member {
    DevNode node;
    std::string path;
  };
  const Member* Current() const;
  bool ApplyChange(const PropertyChangeParams& params);

  platform::DeviceClass class_ = platform::DeviceClass::kHub;
  std::unique_ptr<std::vector<Member>> set_;  // null when closed
  uint32_t index_ = 0;
  uint8_t open_ = 0;
  std::unique_ptr<PropertyChangeParams> install_params_;  // none until ChangeState
};

// Walks; the out node is 0 on failure.
bool GetParentNode(DevNode node, DevNode& parent);
bool GetChildNode(DevNode node, DevNode& child);
bool GetSiblingNode(DevNode node, DevNode& sibling);
// The node's device id; false when it is not there or longer than 199 characters.
bool GetDeviceIdText(DevNode node, std::string& id);

// Whether a hub's device id matches a text: the id in upper case with every '\' as '#' is
// contained in the text (upper case), or contains it. An empty text or id matches nothing.
bool HubIdMatches(std::string_view text, std::string_view device_id);

// Restarts by property change every hub whose id matches the text, 100 ms apart. True when at
// least one hub matched and every matching hub restarted.
bool RestartHubsMatching(std::string_view text);
bool RestartRootHubs();    // "ROOT_HUB": every root hub
bool RestartRootHubs20();  // "ROOT_HUB20"
bool RestartRootHubs30();  // "ROOT_HUB30"
bool RestartHubByPath(std::string_view hub_path);
// The node of the first hub whose id matches the path, without restarting it.
bool FindHubDevNode(std::string_view hub_path, DevNode& node);
// Enable or disable every matching hub (or the hub with that node) through both state-change
// routes, then pause. True when at least one hub was changed and every change went through.
bool EnableHubByPath(std::string_view hub_path);
bool DisableHubByPath(std::string_view hub_path);
bool EnableHubByNode(DevNode node);
bool DisableHubByNode(DevNode node);

// True when the node can be disabled and its problem is not 29; a node that is not there gives
// the debug text "CM_GET_DevNode_Status FAILED" and false.
bool IsDisableable(DevNode node);
// Ejects the node's parent (the USB device of a storage unit): up to 3 attempts 200 ms apart.
bool EjectParentDevNode(DevNode node);

bool GetDriverKeyOfNode(DevNode node, std::string& key);
// Depth-first walk of the whole tree for the node whose driver key equals the key, letter case
// ignored; its description must be readable.
bool FindDevNodeByDriverKey(std::string_view key, DevNode& node);
// True when the node is the first child of a member (0 to 126) of the USB device class.
bool IsChildOfUsbDevice(DevNode node);
bool FindInterfacePathOfNode(platform::DeviceClass device_class, DevNode node, std::string& path);
// The disk path (kind 2) of a node that is the first child of a USB device, else the node's
// CD-ROM path (kind 5).
bool GetStorageInterface(DevNode node, std::string& path, uint8_t& kind);
bool GetStorageInterfacePath(DevNode node, std::string& path);
bool IsNodeInClass(platform::DeviceClass device_class, DevNode node);
bool ReenumerateDevNode(DevNode node);
bool ReenumerateRoot();
// The first USB device (members 0 to 126) whose parent's id (upper case, '\' as '#') is in the
// hub path (upper case) and whose port address is the port: its first child's disk path, else
// CD-ROM path; the out node is the USB device's.
bool FindStorageOnHubPort(std::string_view hub_path, uint32_t port, std::string& path,
                          DevNode& node);
// The port of the parent hub, 0 on failure.
uint32_t GetPortAddress(DevNode node);
// Steps n siblings on (0: the node itself), then its disk or else CD-ROM path.
bool GetStoragePathOfSibling(uint32_t n, DevNode node, std::string& path);
// 1 + the number of siblings after the node; 0 for a node that is not there.
uint32_t CountSiblings(DevNode node);

}  // namespace station
