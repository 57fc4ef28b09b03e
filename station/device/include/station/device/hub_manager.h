#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "brisa/mutex_win.h"
#include "station/device/hub_config_file.h"
#include "station/device/usb_port_record.h"
#include "station/device/usb_topology.h"

// The port manager: which drive is in which test port. It walks every USB host controller and
// hub, probes the storage drives it finds on hub ports with the vendor inquiry, keeps the maker's
// drives and lays them out in the operator's port order. What it learns about the hubs is kept in
// the hub and port map file.
namespace station {

// The port orders of the station (the ConfigHubType setting).
enum class ConfigHubType : uint32_t {
  kHubList = 0,           // learned hubs in order, each port 1..count
  kPorts = 1,             // PORT_<i> = "<hub number>-<port>", learning new drives
  kHubChain = 2,          // hub-chain instances 1..4, ports 1..4
  kHubChainReversed = 3,  // the same, ports 4..1
  kTraces = 4,            // PORTTRACE_<i> = port trace, learning new drives
  kRootHub30 = 5          // the forced hubs, USB 3.0 root hubs folded onto their sockets
};
inline constexpr uint32_t kConfigHubTypeCount = 6;

// The vendor inquiry's text that marks the maker's drives.
inline constexpr const char* kMakerText = "Kestrova";
// Data-in time-out of the probe inquiry, and the transport's default it is set back to.
inline constexpr uint32_t kProbeDataInTimeout = 9;      // seconds
inline constexpr uint32_t kRestoredDataInTimeout = 20;  // seconds
// Host controllers are enumerated at indexes 0..126.
inline constexpr uint32_t kMaxHostControllers = 127;
// USB allows five hubs below a root hub; deeper chains in a malformed topology are not walked.
inline constexpr uint32_t kMaxHubDepth = 8;
// The hub-chain model, followed by "0<instance>" in its hub name, and the instances and ports it
// is laid out by.
inline constexpr const char* kHubChainName = "#Vid_05e3&Pid_0608#0";
inline constexpr uint32_t kHubChainInstances = 4;
inline constexpr uint32_t kHubChainPorts = 4;
inline constexpr const char* kUsb3RootHubName = "ROOT_HUB30";
inline constexpr uint16_t kBcdUsb30 = 0x0300;
// How far up RestartHubs goes from each hub: parent, grandparent, great-grandparent.
inline constexpr uint32_t kRestartParentLevels = 3;

// A hub named by the operator's handler settings, with its port count.
struct ForcedHub {
  std::string name;
  uint32_t port_count = 0;
  bool operator==(const ForcedHub&) const = default;
};

// The dialog thread creates one manager; arrival handling may call it too. Refresh,
// FindProductionDevices, the fills and the configuration operations hold the manager's lock for
// their whole run.
class CHubManager {
 public:
  // Empty lists, 16 empty PORT and PORTTRACE entries, every flag off, no file.
  CHubManager();
  // Saves the hub and port map first.
  ~CHubManager();
  CHubManager(const CHubManager&) = delete;
  CHubManager& operator=(const CHubManager&) = delete;

  // Rebuilds the port lists from the machine: known production drives keep their place in the
  // production list (with their new location), other storage drives on hub ports go to the
  // storage-port list. The topology snapshot is taken once, until Clear.
  void Refresh();
  // Probes every storage-port drive not yet known with "INQU" and moves those whose reply names
  // the maker to the production list. A drive that fails the probe, or is not the maker's, is
  // probed again at the next call. Returns the number of drives accepted now.
  uint32_t FindProductionDevices();

  // The fills: slot i of the table is operator port i + 1; at most 16 slots are used. Each
  // returns the number of slots that hold a drive. A null table or 0 slots is left alone;
  // otherwise every slot is emptied first, so drives that are gone leave the table.
  uint32_t FillPortTable(UsbPortTable* table, uint32_t slots);                    // type 0
  uint32_t FillPortTableByPorts(UsbPortTable* table, uint32_t slots);             // type 1
  uint32_t FillPortTableByHubChain(UsbPortTable* table, uint32_t slots);          // type 2
  uint32_t FillPortTableByHubChainReversed(UsbPortTable* table, uint32_t slots);  // type 3
  uint32_t FillPortTableByTraces(UsbPortTable* table, uint32_t slots);            // type 4
  uint32_t FillPortTableByRootHub30(UsbPortTable* table, uint32_t slots);         // type 5
  uint32_t FillPortTableInScanOrder(UsbPortTable* table, uint32_t slots);
  // The fill of a ConfigHubType value (0..5); an unknown value empties the table and gives 0.
  uint32_t FillPortTableForHubType(uint32_t config_hub_type, UsbPortTable* table, uint32_t slots);

  // The production record on that hub (the record's hub name contains the text, letter case
  // ignored) and port; an empty record when there is none.
  UsbPortRecord FindPortRecord(const std::string& hub_name, uint32_t port) const;

  // Restarts every learned hub and its parent hubs up to three levels, each hub once.
  void RestartHubs();
  void DisableHubs();
  void EnableHubs();

  // False, nothing added, for an empty name, a count below 1 or a name already listed.
  bool AddForcedHub(const std::string& hub_name, uint32_t port_count);
  // Empties the forced hub list and the production list.
  void ClearForcedHubs();

  // Drives another run produces, by device path: each is taken as a production drive on its
  // port without the inquiry, so that no command of this station's scan reaches a drive in the
  // middle of another run's production. Replaces the set given before; empty: every drive is
  // probed.
  void SetUnprobedDrives(std::set<std::string> device_paths);
  // A drive with this VID/PID is never probed; its path is remembered. 0/0 names no device.
  void SetSpecialDevice(uint16_t vendor_id, uint16_t product_id);
  void AddExcludedDevice(uint16_t vendor_id, uint16_t product_id);
  // With learning off, the PORT and PORTTRACE fills place only drives they already know.
  void SetLearningOff(bool off);
  // Finds each port's drive by the hub path and port address instead of the port's driver key.
  void SetAltDeviceLookup(bool on);
  // Notes at the next topology rebuild whether a hub of the hub-chain model is present.
  void SetSortBoardScan(bool on);
  bool IsSortBoardFound() const;
  // The two halves of a USB 3.0 hub count as one hub. No flow of the station sets it.
  void SetHubPairing(bool on);

  // The hub and port map file. OpenConfig: false for an empty path; otherwise the path becomes
  // current and, when the file exists, the lists are cleared and loaded (true); false when it
  // does not exist. SaveConfig writes to the current path (false when none). Clear empties the
  // hub, PORT and PORTTRACE lists and the production list and forces a new topology snapshot.
  bool OpenConfig(const std::string& path);
  bool SaveConfig();
  bool SaveConfigAs(const std::string& path);
  void Clear();
  std::string GetConfigPath() const;

  // What the manager holds now, copied under the lock.
  std::vector<UsbPortRecord> ProductionPorts() const;
  std::vector<UsbPortRecord> StoragePorts() const;
  std::vector<std::string> HubList() const;
  uint32_t HubPortCount(const std::string& hub_name) const;  // 0 when not learned
  HubConfigFile::SlotList PortList() const;
  HubConfigFile::SlotList TraceList() const;
  std::vector<ForcedHub> ForcedHubs() const;
  std::string SpecialDevicePath() const;
  uint32_t HubCount() const;

 private:
  struct HubAt {
    std::string path;
    uint32_t port_count = 0;
    UsbDescriptorBytes descriptor{};
    std::string trace;
  };

  void EnsureTopology();
  bool ScanHub(const HubAt& hub, uint32_t depth);
  void AddScannedDrive(UsbPortRecord record);
  void LearnHub(const UsbPortRecord& record);
  bool ProbeDrive(UsbPortRecord& record);

  // Fill helpers; the caller holds the lock and has emptied the table.
  const UsbPortRecord* ProductionRecordOn(const std::string& hub_name, uint32_t port) const;
  void FillBySlotList(UsbPortTable& table, uint32_t usable, bool traces);
  void FillByHubChain(UsbPortTable& table, uint32_t usable, bool reversed);
  template <typename Body>
  uint32_t Fill(UsbPortTable* table, uint32_t slots, Body body);

  uint8_t pairing_ = 0;
  uint8_t topology_built_ = 0;
  std::vector<UsbPortRecord> storage_ports_;
  std::vector<UsbPortRecord> production_ports_;
  std::vector<UsbPortRecord> previous_production_ports_;
  std::set<std::string> production_paths_;
  std::vector<ForcedHub> forced_hubs_;
  HubConfigFile config_;  // hub list, hub map, PORT and PORTTRACE lists, the file's path
  uint32_t hub_counter_ = 0;
  uint8_t id_match_ = 0;
  uint8_t hub_chain_detection_ = 0;
  uint8_t hub_chain_seen_ = 0;
  uint16_t special_vendor_id_ = 0;
  uint16_t special_product_id_ = 0;
  std::string special_device_path_;
  mutable brisa::Mutex_Win lock_;
  CUsbTopology topology_;
  uint8_t learning_off_ = 0;
  std::set<std::pair<uint16_t, uint16_t>> excluded_devices_;
  std::set<std::string> unprobed_drives_;
};

}  // namespace station
