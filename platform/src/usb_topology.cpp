/*
 * Opens USB topologies by name and keeps the one the process uses. A scoped topology wins over the
 * owned one, which is set by selection or opened with the default on first use. One mutex guards
 * these two pointers, but not the calls made on the topology they lead to.
 */
#include "platform/usb_topology.h"

#include <filesystem>
#include <mutex>

#include "platform/backend_registry.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "sysfs_usb_topology.h"

namespace platform {

namespace {

constexpr std::string_view kSysPrefix = "sys:";

// The process's topology: the one opened by selection or on first use, and the one a scope put
// in place, which wins while it lasts.
struct CurrentTopology {
  std::mutex mutex;
  std::unique_ptr<UsbTopology> owned;
  UsbTopology* scoped = nullptr;
};

CurrentTopology& Current() {
  static CurrentTopology current;
  return current;
}

}  // namespace

TopologyEvents::~TopologyEvents() = default;
UsbTopology::~UsbTopology() = default;

// "sys:/tmp/tree" opens the sysfs backend on /tmp/tree, which must be a directory; other names go
// to the registered backends. The last error tells an unregistered backend, one without a topology
// and an unknown form of name apart.
std::unique_ptr<UsbTopology> OpenUsbTopology(std::string_view where) {
  if (where.starts_with(kSysPrefix)) {
    std::string root(where.substr(kSysPrefix.size()));
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) {
      SetLastError(error::kPathNotFound);
      return nullptr;
    }
    return OpenSysfsUsbTopology(SysfsOptions{root});
  }
  PathBackendMatch backend = MatchPathBackend(where);
  if (backend.prefixed) {
    if (!backend.registered) {
      SetLastError(error::kNoBackend);
      return nullptr;
    }
    if (backend.backends.topology == nullptr) {
      SetLastError(error::kNotSupported);
      return nullptr;
    }
    return backend.backends.topology(backend.target);
  }
  SetLastError(error::kInvalidParameter);
  return nullptr;
}

UsbTopology& CurrentUsbTopology() {
  CurrentTopology& current = Current();
  std::lock_guard lock(current.mutex);
  if (current.scoped != nullptr) return *current.scoped;
  if (!current.owned) {
    // The sysfs backend opens on any root and reports a missing tree at its first snapshot.
    current.owned = OpenSysfsUsbTopology(
        SysfsOptions{std::string(kDefaultUsbTopology.substr(kSysPrefix.size()))});
  }
  return *current.owned;
}

bool SelectUsbTopology(std::string_view where) {
  // Opened before the lock is taken, and a failure leaves the current topology in place.
  std::unique_ptr<UsbTopology> opened = OpenUsbTopology(where);
  if (!opened) return false;
  CurrentTopology& current = Current();
  std::lock_guard lock(current.mutex);
  // Destroys the topology owned until now, so references to it from CurrentUsbTopology end here.
  current.owned = std::move(opened);
  return true;
}

// Scopes nest by remembering the previous pointer, so they must end in reverse order; the topology
// is borrowed and has to outlive its scope.
ScopedUsbTopology::ScopedUsbTopology(UsbTopology& topology) {
  CurrentTopology& current = Current();
  std::lock_guard lock(current.mutex);
  previous_ = current.scoped;
  current.scoped = &topology;
}

ScopedUsbTopology::~ScopedUsbTopology() {
  CurrentTopology& current = Current();
  std::lock_guard lock(current.mutex);
  current.scoped = previous_;
}

}  // namespace platform
