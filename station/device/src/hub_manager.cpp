/*
 * Keeps the hub and port map, the port lists and the scan settings behind one lock. The topology
 * is built on first need by EnsureTopology and reused until Clear marks it stale. Setters only
 * store their value for later work to read. Getters return copies, so a caller can go on using a
 * list after the lock is released.
 */
#include "station/device/hub_manager.h"

#include "port_device_lookup.h"
#include "station/device/auto_lock.h"
#include "station/device/file_helpers.h"

// The manager's lists, settings, hub learning and its hub and port map file.
namespace station {

CHubManager::CHubManager() = default;

CHubManager::~CHubManager() {
  // Without a path the save fails and writes nothing; the result is dropped because a destructor
  // cannot report it.
  SaveConfig();
}

// Takes no lock itself, so the caller must hold it. The detection setting is handed over before
// Build, and changing it afterwards has no effect on the topology until Clear forces a new build.
void CHubManager::EnsureTopology() {
  if (topology_built_ != 0) return;
  topology_.SetHubChainDetection(hub_chain_detection_ != 0);
  topology_.Build();
  topology_.SplitByVersion();
  topology_.PairHubs();
  hub_chain_seen_ = topology_.HubChainSeen() ? 1 : 0;
  topology_built_ = 1;
}

// Learns the hub a production drive sits on. With pairing, the two halves of a hub are one hub:
// the first drive seen learns the other half when that is not known yet, and a half whose
// partner is already learned is not learned a second time, so no drive gets two slots.
void CHubManager::LearnHub(const UsbPortRecord& record) {
  if (record.hub_name.empty() || config_.hub_ports().count(record.hub_name) != 0) return;
  if (pairing_ != 0) {
    const std::string partner = topology_.PartnerPath(record.hub_name);
    if (!partner.empty()) {
      if (config_.hub_ports().count(partner) == 0) {
        // The partner is stored with the port count of the drive's own hub, and the own hub is
        // left out of the map. A hub without a partner is learned under its own name below.
        config_.LearnHub(partner, record.hub_port_count);
      }
      return;
    }
  }
  config_.LearnHub(record.hub_name, record.hub_port_count);
}

UsbPortRecord CHubManager::FindPortRecord(const std::string& hub_name, uint32_t port) const {
  CAutoLock lock(&lock_);
  const UsbPortRecord* record = ProductionRecordOn(hub_name, port);
  // Copied while the lock is held, so no pointer into the manager's list reaches the caller. An
  // empty record means no match.
  return record != nullptr ? *record : UsbPortRecord();
}

void CHubManager::RestartHubs() {
  CAutoLock lock(&lock_);
  EnsureTopology();
  std::vector<std::string> paths;
  // Keeps each path once, in the order found. With hubs A and B both under P the list is A, P, B,
  // so the shared parent is restarted a single time.
  auto collect = [&paths](const std::string& path) {
    if (path.empty()) return;
    for (const std::string& known : paths) {
      if (known == path) return;
    }
    paths.push_back(path);
  };
  for (const std::string& hub : config_.hubs()) {
    collect(hub);
    std::string at = hub;
    for (uint32_t level = 0; level < kRestartParentLevels; ++level) {
      CUsbHubRecord record;
      // An unknown hub or one without a parent ends the climb before the level limit does.
      if (!topology_.FindHubByPath(at, record) || record.parent_hub_path.empty()) break;
      at = record.parent_hub_path;
      collect(at);
    }
  }
  for (const std::string& path : paths) port_lookup::RestartHub(path);
}

void CHubManager::DisableHubs() {
  CAutoLock lock(&lock_);
  for (const std::string& hub : config_.hubs()) port_lookup::SetHubEnabled(hub, false);
}

void CHubManager::EnableHubs() {
  CAutoLock lock(&lock_);
  for (const std::string& hub : config_.hubs()) port_lookup::SetHubEnabled(hub, true);
}

bool CHubManager::AddForcedHub(const std::string& hub_name, uint32_t port_count) {
  CAutoLock lock(&lock_);
  if (hub_name.empty() || port_count < 1) return false;
  for (const ForcedHub& hub : forced_hubs_) {
    // A known name is refused even with another port count; changing the count means clearing the
    // list first.
    if (hub.name == hub_name) return false;
  }
  forced_hubs_.push_back({hub_name, port_count});
  return true;
}

void CHubManager::ClearForcedHubs() {
  CAutoLock lock(&lock_);
  forced_hubs_.clear();
  // The production list goes too, so ProductionPorts returns nothing until that list is filled
  // again.
  production_ports_.clear();
}

void CHubManager::SetUnprobedDrives(std::set<std::string> device_paths) {
  CAutoLock lock(&lock_);
  // Replaces the whole set, unlike AddExcludedDevice, which adds to what is there.
  unprobed_drives_ = std::move(device_paths);
}

void CHubManager::SetSpecialDevice(uint16_t vendor_id, uint16_t product_id) {
  CAutoLock lock(&lock_);
  special_vendor_id_ = vendor_id;
  special_product_id_ = product_id;
}

void CHubManager::AddExcludedDevice(uint16_t vendor_id, uint16_t product_id) {
  CAutoLock lock(&lock_);
  excluded_devices_.emplace(vendor_id, product_id);
}

void CHubManager::SetLearningOff(bool off) {
  CAutoLock lock(&lock_);
  learning_off_ = off ? 1 : 0;
}

void CHubManager::SetAltDeviceLookup(bool on) {
  CAutoLock lock(&lock_);
  id_match_ = on ? 1 : 0;
}

void CHubManager::SetSortBoardScan(bool on) {
  CAutoLock lock(&lock_);
  hub_chain_detection_ = on ? 1 : 0;
}

bool CHubManager::IsSortBoardFound() const {
  CAutoLock lock(&lock_);
  // Reports what the last topology build saw. Clear does not reset it.
  return hub_chain_seen_ != 0;
}

void CHubManager::SetHubPairing(bool on) {
  CAutoLock lock(&lock_);
  pairing_ = on ? 1 : 0;
}

bool CHubManager::OpenConfig(const std::string& path) {
  CAutoLock lock(&lock_);
  if (path.empty()) return false;
  // Clear takes lock_ again while it is held here, so the lock must allow re-entry by its own
  // thread. When the file does not exist the map in memory stays, but config_ still takes the new
  // path, so a later SaveConfig writes the map there even though this call returns false.
  if (FileExists(path)) Clear();
  return config_.Open(path);
}

bool CHubManager::SaveConfig() {
  CAutoLock lock(&lock_);
  return config_.Save();
}

bool CHubManager::SaveConfigAs(const std::string& path) {
  CAutoLock lock(&lock_);
  // The new path is kept even when the write fails, and later calls to SaveConfig go there.
  return config_.SaveAs(path);
}

// Drops the map, the production ports and the built topology. Settings, forced hubs and storage
// ports are kept.
void CHubManager::Clear() {
  CAutoLock lock(&lock_);
  config_.Clear();
  production_ports_.clear();
  topology_built_ = 0;
}

std::string CHubManager::GetConfigPath() const {
  CAutoLock lock(&lock_);
  return config_.path();
}

std::vector<UsbPortRecord> CHubManager::ProductionPorts() const {
  CAutoLock lock(&lock_);
  return production_ports_;
}

std::vector<UsbPortRecord> CHubManager::StoragePorts() const {
  CAutoLock lock(&lock_);
  return storage_ports_;
}

std::vector<std::string> CHubManager::HubList() const {
  CAutoLock lock(&lock_);
  return config_.hubs();
}

uint32_t CHubManager::HubPortCount(const std::string& hub_name) const {
  CAutoLock lock(&lock_);
  auto found = config_.hub_ports().find(hub_name);
  // 0 stands for a hub the map does not hold; the name must match exactly.
  return found == config_.hub_ports().end() ? 0 : found->second;
}

HubConfigFile::SlotList CHubManager::PortList() const {
  CAutoLock lock(&lock_);
  return config_.ports();
}

HubConfigFile::SlotList CHubManager::TraceList() const {
  CAutoLock lock(&lock_);
  return config_.traces();
}

std::vector<ForcedHub> CHubManager::ForcedHubs() const {
  CAutoLock lock(&lock_);
  return forced_hubs_;
}

std::string CHubManager::SpecialDevicePath() const {
  CAutoLock lock(&lock_);
  return special_device_path_;
}

uint32_t CHubManager::HubCount() const {
  CAutoLock lock(&lock_);
  // A counter of its own, not the length of HubList, and Clear leaves it as it is.
  return hub_counter_;
}

}  // namespace station
