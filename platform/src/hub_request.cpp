/*
 * Routes USB hub queries from a handle to the device behind it. Each public function wraps one
 * HubControls call in a lambda, and RunQuery finds the device, checks that it has hub controls and
 * turns a failure into the thread's last error. The base class answers several queries with
 * kNotSupported, so a backend overrides just those it can serve.
 */
#include "platform/hub_request.h"

#include <algorithm>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"

namespace platform {

namespace {

// Runs one query of the hub behind a handle, leaving its error as the last error.
template <typename Query>
bool RunQuery(HANDLE hub, Query query) {
  // Holding the shared pointer for the whole call keeps the device alive while controls points
  // into it.
  std::shared_ptr<StorageDevice> device = DeviceOfDrive(hub);
  if (!device) {
    SetLastError(error::kInvalidHandle);
    return false;
  }
  auto* controls = dynamic_cast<HubControls*>(device.get());
  if (controls == nullptr) {
    SetLastError(error::kNotSupported);
    return false;
  }
  uint32_t os_error = error::kSuccess;
  if (!query(*controls, os_error)) {
    // A query may fail without naming a cause; kGenFailure then stands in, so false is not paired
    // with a success code. After a successful query the last error stays as it was.
    SetLastError(os_error == error::kSuccess ? error::kGenFailure : os_error);
    return false;
  }
  return true;
}

bool NotOffered(uint32_t& os_error) {
  os_error = error::kNotSupported;
  return false;
}

}  // namespace

HubControls::~HubControls() = default;

bool HubControls::RootHubName(std::string&, uint32_t& os_error) {
  return NotOffered(os_error);
}
bool HubControls::NodeInformation(UsbNodeInformation&, uint32_t& os_error) {
  return NotOffered(os_error);
}
bool HubControls::ConnectionInformation(uint32_t, UsbNodeConnectionInformation&,
                                        uint32_t& os_error) {
  return NotOffered(os_error);
}
bool HubControls::DriverKeyName(uint32_t, std::string&, uint32_t& os_error) {
  return NotOffered(os_error);
}
bool HubControls::ConnectionName(uint32_t, std::string&, uint32_t& os_error) {
  return NotOffered(os_error);
}

bool GetRootHubName(HANDLE controller, std::string& name) {
  return RunQuery(controller, [&](HubControls& c, uint32_t& e) { return c.RootHubName(name, e); });
}
bool GetNodeInformation(HANDLE hub, UsbNodeInformation& information) {
  return RunQuery(hub,
                  [&](HubControls& c, uint32_t& e) { return c.NodeInformation(information, e); });
}
bool GetNodeConnectionInformation(HANDLE hub, uint32_t port,
                                  UsbNodeConnectionInformation& information) {
  return RunQuery(hub, [&](HubControls& c, uint32_t& e) {
    return c.ConnectionInformation(port, information, e);
  });
}
bool GetNodeConnectionDriverKeyName(HANDLE hub, uint32_t port, std::string& name) {
  return RunQuery(hub, [&](HubControls& c, uint32_t& e) { return c.DriverKeyName(port, name, e); });
}
bool GetNodeConnectionName(HANDLE hub, uint32_t port, std::string& name) {
  return RunQuery(hub,
                  [&](HubControls& c, uint32_t& e) { return c.ConnectionName(port, name, e); });
}

bool GetDescriptorFromNodeConnection(HANDLE hub, UsbDescriptorRequest& request,
                                     uint32_t* data_length) {
  // Zeroed before any check, so a refused length or a bad handle leaves a count of 0 behind.
  if (data_length != nullptr) *data_length = 0;
  // Checked ahead of the handle: an oversized request on an invalid handle reports
  // kInvalidParameter.
  if (request.length() > UsbDescriptorRequest::kDataSize) {
    SetLastError(error::kInvalidParameter);
    return false;
  }
  return RunQuery(hub, [&](HubControls& c, uint32_t& e) {
    uint32_t returned = 0;
    // The count is passed on even when the query fails. With a request length of 18, a returned
    // count of 64 reaches the caller as 18.
    const bool done = c.DescriptorRequest(request, returned, e);
    // A backend cannot have returned more than the request asked for.
    if (data_length != nullptr) *data_length = std::min<uint32_t>(returned, request.length());
    return done;
  });
}

}  // namespace platform
