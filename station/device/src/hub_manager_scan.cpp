/*
 * Walks the USB tree from each host controller down and sorts the storage drives it meets into
 * production and other drives. Refresh rebuilds both lists, keeping as production those drives
 * that were so before; FindProductionDevices then probes the others and adopts the ones that
 * answer as expected. Drives are recognised by device path across scans, and LearnHub is called
 * for every drive that enters the production list. Both entry points hold lock_ throughout, so the
 * helpers they call rely on it and do not take it.
 */
#include <cstdio>

#include "platform/usb_node_records.h"
#include "port_device_lookup.h"
#include "station/device/auto_lock.h"
#include "station/device/debug_print.h"
#include "station/device/drive_transport.h"
#include "station/device/hub_manager.h"
#include "station/device/vendor_cmd_device.h"

// The port scan and the probe of new drives.
namespace station {

namespace {

// Traces grow by one number per level: a drive on port 3 of a hub on port 2 of the first
// controller's root hub goes from "1-" over "1-2-" to "1-2-@3".
std::string TraceStep(const std::string& trace, uint32_t number) {
  char step[16];
  std::snprintf(step, sizeof step, "%u-", number);
  return trace + step;
}

std::string DriveTrace(const std::string& trace, uint32_t port) {
  char step[16];
  std::snprintf(step, sizeof step, "@%u", port);
  return trace + step;
}

bool OpenHub(CDriveTransport& hub, const std::string& path,
             platform::UsbNodeInformation* information) {
  return hub.Open(path.c_str()) && hub.GetNodeInformation(information);
}

}  // namespace

void CHubManager::Refresh() {
  CAutoLock lock(&lock_);
  EnsureTopology();
  // The old list is kept aside because AddScannedDrive looks drives up in it during the scan; the
  // clear that follows gives the moved-from vector a definite empty state.
  previous_production_ports_ = std::move(production_ports_);
  production_ports_.clear();
  storage_ports_.clear();
  production_paths_.clear();
  // Hub numbers start again with each scan, so a drive's number depends on which hubs are found
  // before its own.
  hub_counter_ = 0;

  const std::vector<std::string> controllers = port_lookup::HostControllerPaths();
  for (uint32_t index = 0; index < controllers.size(); ++index) {
    const std::string& path = controllers[index];
    CDriveTransport controller;
    std::string root_hub_path;
    // A controller or root hub that cannot be opened is skipped, but its index still counts, so
    // the traces of later controllers do not shift.
    if (!controller.Open(path.c_str()) || !controller.GetRootHubPath(&root_hub_path)) continue;
    CDriveTransport root_hub;
    platform::UsbNodeInformation information;
    if (!OpenHub(root_hub, root_hub_path, &information)) continue;
    // Only the port count was needed; ScanHub opens the hub again by its path.
    root_hub.Close();
    HubAt hub;
    hub.path = root_hub_path;
    hub.port_count = information.number_of_ports();
    hub.trace = TraceStep("", index + 1);
    ScanHub(hub, 0);
  }
  previous_production_ports_.clear();
  DebugPrint("port scan: %zu production, %zu other storage ports\n", production_ports_.size(),
             storage_ports_.size());
}

// Goes through the ports in order and descends into a child hub as soon as it is met. False means
// the hub was too deep, could not be opened or failed on a port query; the callers here ignore it,
// and drives recorded up to then stay in the lists.
bool CHubManager::ScanHub(const HubAt& hub, uint32_t depth) {
  CDriveTransport handle;
  if (depth > kMaxHubDepth || !handle.Open(hub.path.c_str())) return false;
  uint32_t hub_number = 0;
  for (uint32_t port = 1; port <= hub.port_count; ++port) {
    // Numbered at the first port, before any descent, so a parent has a lower number than its
    // children, and a hub without ports uses up no number.
    if (port == 1) hub_number = ++hub_counter_;
    platform::UsbNodeConnectionInformation connection;
    // A failed query gives up the rest of this hub, while an empty port merely leads on to the
    // next.
    if (!handle.GetConnectionInformation(port, &connection)) return false;
    if (connection.connection_status() !=
        platform::UsbNodeConnectionInformation::kDeviceConnected) {
      continue;
    }
    const UsbDescriptorBytes device_descriptor = connection.device_descriptor().bytes();
    if (connection.device_is_hub()) {
      HubAt child;
      CDriveTransport child_handle;
      platform::UsbNodeInformation information;
      if (!handle.GetExternalHubPath(port, &child.path) ||
          !OpenHub(child_handle, child.path, &information)) {
        continue;
      }
      child_handle.Close();
      child.port_count = information.number_of_ports();
      child.descriptor = device_descriptor;
      child.trace = TraceStep(hub.trace, port);
      ScanHub(child, depth + 1);
      continue;
    }
    port_lookup::StorageOnPort storage;
    // Both ways lead from the port to a storage interface; a device without one, such as a
    // keyboard, is passed over.
    if (id_match_ != 0) {
      if (!port_lookup::ByHubPort(hub.path, port, &storage)) continue;
    } else {
      std::string driver_key;
      if (!handle.GetDriverKeyName(port, &driver_key) ||
          !port_lookup::ByDriverKey(driver_key, &storage)) {
        continue;
      }
    }
    UsbPortRecord record;
    record.valid = 1;
    record.hub_name = hub.path;
    record.hub_number = hub_number;
    record.hub_port_count = hub.port_count;
    record.connection_index = port;
    record.device_path = storage.path;
    record.device_node = storage.node;
    record.port_trace = DriveTrace(hub.trace, port);
    record.storage_kind = storage.kind;
    record.hub_descriptor = hub.descriptor;
    record.device_descriptor = device_descriptor;
    AddScannedDrive(std::move(record));
  }
  return true;
}

// A drive known from the last scan stays a production drive with its new location; any other
// drive waits in the storage-port list for the probe.
void CHubManager::AddScannedDrive(UsbPortRecord record) {
  for (const UsbPortRecord& known : previous_production_ports_) {
    if (known.device_path != record.device_path) continue;
    // The probe's results are carried over, since a drive that goes straight into the production
    // list is not probed again.
    record.inquiry_status = known.inquiry_status;
    record.module_list_text = known.module_list_text;
    production_paths_.insert(record.device_path);
    LearnHub(record);
    production_ports_.push_back(std::move(record));
    return;
  }
  storage_ports_.push_back(std::move(record));
}

// Returns how many drives this call added. Adopted drives also stay in storage_ports_;
// production_paths_ is what keeps a second call from adding them twice.
uint32_t CHubManager::FindProductionDevices() {
  CAutoLock lock(&lock_);
  uint32_t accepted = 0;
  for (const UsbPortRecord& record : storage_ports_) {
    if (production_paths_.count(record.device_path) != 0) continue;
    const platform::UsbDeviceDescriptor descriptor(record.device_descriptor);
    const uint16_t vendor_id = descriptor.vendor_id();
    const uint16_t product_id = descriptor.product_id();
    if (excluded_devices_.count({vendor_id, product_id}) != 0) continue;
    // Two zero ids mean that no special device is set. The special one has its path noted and is
    // neither probed nor adopted.
    if ((special_vendor_id_ != 0 || special_product_id_ != 0) && vendor_id == special_vendor_id_ &&
        product_id == special_product_id_) {
      special_device_path_ = record.device_path;
      continue;
    }
    UsbPortRecord production = record;
    // Drives listed in unprobed_drives_ are adopted without being opened, so their inquiry fields
    // are not filled here. The probe works on a copy, which leaves the record in storage_ports_
    // unchanged.
    if (unprobed_drives_.count(record.device_path) == 0 && !ProbeDrive(production)) continue;
    LearnHub(production);
    production_paths_.insert(production.device_path);
    production_ports_.push_back(std::move(production));
    ++accepted;
  }
  return accepted;
}

// The drive's inquiry without the transport's retries and with a shorter time-out, so that a
// drive that does not answer holds the scan up as little as possible.
bool CHubManager::ProbeDrive(UsbPortRecord& record) {
  CDriveTransport transport;
  if (!transport.Open(record.device_path.c_str())) return false;
  CVendorCmdDevice device(&transport);
  transport.SetRetry(0);
  transport.SetDataInTimeout(kProbeDataInTimeout);
  std::string text;
  uint8_t status = 0;
  if (!device.ReadModuleList(&text, &status)) {
    DebugPrint("INQU failed on %s\n", record.device_path.c_str());
    return false;
  }
  transport.SetDataInTimeout(kRestoredDataInTimeout);
  transport.SetRetry(1);
  // An answer alone is not enough: the module list must contain the maker's text. The record is
  // written only after this test.
  if (text.find(kMakerText) == std::string::npos) return false;
  transport.Close();
  record.inquiry_status = status;
  record.module_list_text = text;
  return true;
}

}  // namespace station
