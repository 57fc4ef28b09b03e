/*
 * Puts a forwarding layer between the platform's "sim:" registry entry and the simulator, so that
 * heap blocks the simulator allocates are charged to it and not to the station thread that called.
 * Registration saves the simulator's openers and puts functions of the same signatures in their
 * place. An opener runs the saved one under a ScopedSide, then hands back a wrapper object that
 * owns the device, topology or pipe it got. Later calls through that object switch sides for their
 * duration, and so does its destruction. Results, error codes and null returns reach the caller as
 * the simulator gave them.
 */
#include "simulator_side.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "allocation_sides.h"
#include "platform/backend_registry.h"
#include "platform/disk_controls.h"
#include "platform/storage_io.h"
#include "platform/usb_topology.h"
#include "sim/platform_backends.h"

namespace memory {
namespace {

// Runs a call on the simulator's side.
template <typename Call>
auto OnSimulatorSide(Call&& call) {
  // The guard outlives the return expression: the result is built before side is destroyed, so a
  // string or vector the call returns is allocated on the simulator's side too.
  ScopedSide side(Side::kSimulator);
  return call();
}

// Destroys an object of the simulator's on its side.
template <typename T>
void Release(std::unique_ptr<T>& owned) {
  // The reset is done here because a member's own destructor runs only after the wrapper's
  // destructor body, when the guard would be gone and the teardown would run on the caller's side.
  ScopedSide side(Side::kSimulator);
  owned.reset();
}

// Enough alone for a device that offers pass-through only; SideDisk builds on it and inherits the
// ownership and the release.
class SideStorage : public platform::StorageDevice {
 public:
  explicit SideStorage(std::unique_ptr<platform::StorageDevice> inner) : inner_(std::move(inner)) {}
  ~SideStorage() override { Release(inner_); }
  bool PassThrough(platform::PassThroughRequest& request, uint32_t& os_error) override {
    return OnSimulatorSide([&] { return inner_->PassThrough(request, os_error); });
  }

 protected:
  std::unique_ptr<platform::StorageDevice> inner_;
};

// A drive with disk controls keeps them behind the wrapper, so the handle functions find them.
class SideDisk final : public SideStorage, public platform::DiskControls {
 public:
  // controls must point into the object that inner owns. Moving the unique_ptr leaves that object
  // where it is, so the pointer stays valid.
  SideDisk(std::unique_ptr<platform::StorageDevice> inner, platform::DiskControls* controls)
      : SideStorage(std::move(inner)), controls_(controls) {}
  bool GetDeviceNumber(platform::StorageDeviceNumber& number, uint32_t& os_error) override {
    return OnSimulatorSide([&] { return controls_->GetDeviceNumber(number, os_error); });
  }
  bool GetGeometry(platform::DiskGeometry& geometry, uint32_t& os_error) override {
    return OnSimulatorSide([&] { return controls_->GetGeometry(geometry, os_error); });
  }
  bool GetPartitionInformation(platform::PartitionInformation& partition,
                               uint32_t& os_error) override {
    return OnSimulatorSide([&] { return controls_->GetPartitionInformation(partition, os_error); });
  }
  bool Lock(uint32_t& os_error) override {
    return OnSimulatorSide([&] { return controls_->Lock(os_error); });
  }
  bool Unlock(uint32_t& os_error) override {
    return OnSimulatorSide([&] { return controls_->Unlock(os_error); });
  }
  bool Dismount(uint32_t& os_error) override {
    return OnSimulatorSide([&] { return controls_->Dismount(os_error); });
  }
  bool UpdateProperties(uint32_t& os_error) override {
    return OnSimulatorSide([&] { return controls_->UpdateProperties(os_error); });
  }
  bool Flush(uint32_t& os_error) override {
    return OnSimulatorSide([&] { return controls_->Flush(os_error); });
  }

 private:
  // Not owned: a second view of the object in inner_, which ~SideStorage releases, so it must not
  // be deleted here.
  platform::DiskControls* controls_;  // the inner device's
};

// Picks the wrapper by what the device can do. Null stays null, so a failed open still looks like
// one. The wrapper itself is allocated after the opener's guard has ended and so counts for the
// caller's side.
std::unique_ptr<platform::StorageDevice> Wrapped(std::unique_ptr<platform::StorageDevice> inner) {
  if (!inner) return nullptr;
  // Asked before the move below, after which inner.get() would be null. A device without the
  // controls must not become a SideDisk, whose calls would go through a null controls_.
  auto* controls = dynamic_cast<platform::DiskControls*>(inner.get());
  if (controls != nullptr) return std::make_unique<SideDisk>(std::move(inner), controls);
  return std::make_unique<SideStorage>(std::move(inner));
}

class SideEvents final : public platform::TopologyEvents {
 public:
  explicit SideEvents(std::unique_ptr<platform::TopologyEvents> inner) : inner_(std::move(inner)) {}
  ~SideEvents() override { Release(inner_); }
  int WaitHandle() const override {
    return OnSimulatorSide([&] { return inner_->WaitHandle(); });
  }
  // The vector's buffer stays charged to the simulator while the caller holds it, and leaves that
  // figure when the caller frees it.
  std::vector<platform::TopologyEvent> Drain() override {
    return OnSimulatorSide([&] { return inner_->Drain(); });
  }

 private:
  std::unique_ptr<platform::TopologyEvents> inner_;
};

class SideTopology final : public platform::UsbTopology {
 public:
  explicit SideTopology(std::unique_ptr<platform::UsbTopology> inner) : inner_(std::move(inner)) {}
  ~SideTopology() override { Release(inner_); }
  std::string Where() const override {
    return OnSimulatorSide([&] { return inner_->Where(); });
  }
  // The tree is the caller's, but what the simulator allocates to fill it is charged to the
  // simulator.
  bool Snapshot(platform::DeviceTree& tree) override {
    return OnSimulatorSide([&] { return inner_->Snapshot(tree); });
  }
  bool Restart(platform::DevNode node) override {
    return OnSimulatorSide([&] { return inner_->Restart(node); });
  }
  bool SetEnabled(platform::DevNode node, bool enabled) override {
    return OnSimulatorSide([&] { return inner_->SetEnabled(node, enabled); });
  }
  bool Eject(platform::DevNode node) override {
    return OnSimulatorSide([&] { return inner_->Eject(node); });
  }
  bool Reenumerate(platform::DevNode node) override {
    return OnSimulatorSide([&] { return inner_->Reenumerate(node); });
  }
  // The watcher needs a wrapper of its own, else its Drain and its destruction would run on the
  // caller's side.
  std::unique_ptr<platform::TopologyEvents> Watch() override {
    std::unique_ptr<platform::TopologyEvents> events =
        OnSimulatorSide([&] { return inner_->Watch(); });
    if (!events) return nullptr;
    return std::make_unique<SideEvents>(std::move(events));
  }

 private:
  std::unique_ptr<platform::UsbTopology> inner_;
};

class SidePipe final : public platform::ControlPipe {
 public:
  explicit SidePipe(std::unique_ptr<platform::ControlPipe> inner) : inner_(std::move(inner)) {}
  ~SidePipe() override { Release(inner_); }
  bool DescriptorRequest(platform::UsbDescriptorRequest& request, uint32_t& data_length,
                         uint32_t& os_error) override {
    return OnSimulatorSide(
        [&] { return inner_->DescriptorRequest(request, data_length, os_error); });
  }

 private:
  std::unique_ptr<platform::ControlPipe> inner_;
};

// The simulator's own openers, taken once at registration; the wrappers below reach them here
// because the registry holds plain function pointers.
platform::PathBackends simulator;

// Calls the saved pointer unchecked: registration installs this function only when
// simulator.storage is set, and the other openers rely on the same rule.
std::unique_ptr<platform::StorageDevice> OpenStorage(std::string_view target, uint32_t& os_error) {
  return Wrapped(OnSimulatorSide([&] { return simulator.storage(target, os_error); }));
}

std::unique_ptr<platform::StorageDevice> OpenDisk(std::string_view target, bool volume,
                                                  uint32_t& os_error) {
  return Wrapped(OnSimulatorSide([&] { return simulator.disk(target, volume, os_error); }));
}

std::unique_ptr<platform::UsbTopology> OpenTopology(std::string_view target) {
  std::unique_ptr<platform::UsbTopology> inner =
      OnSimulatorSide([&] { return simulator.topology(target); });
  if (!inner) return nullptr;
  return std::make_unique<SideTopology>(std::move(inner));
}

std::unique_ptr<platform::ControlPipe> OpenPipe(std::string_view target, uint32_t& os_error) {
  std::unique_ptr<platform::ControlPipe> inner =
      OnSimulatorSide([&] { return simulator.control_pipe(target, os_error); });
  if (!inner) return nullptr;
  return std::make_unique<SidePipe>(std::move(inner));
}

// Nothing is opened that outlives the call, so the guard around it is enough and no wrapper is
// returned.
bool BlockFile(std::string_view target, std::string& path, uint32_t& os_error) {
  return OnSimulatorSide([&] { return simulator.block_file(target, path, os_error); });
}

bool FileOperation(std::string_view target, std::string_view operation, uint32_t& os_error) {
  return OnSimulatorSide([&] { return simulator.file_operation(target, operation, os_error); });
}

}  // namespace

void RegisterSimulatorSideBackends() {
  // Once only: a second time would wrap the wrappers and call itself.
  static std::once_flag registered;
  std::call_once(registered, [] {
    sim::RegisterPlatformBackends();
    // Copied after the simulator has registered and before the entry is replaced below; read
    // later, it would hold these wrappers.
    simulator = platform::MatchPathBackend(platform::kSimPathPrefix).backends;
    platform::PathBackends sides;
    // A kind of path the simulator does not serve gets no wrapper, so the registry is not given a
    // function that would call a null pointer.
    if (simulator.storage != nullptr) sides.storage = &OpenStorage;
    if (simulator.disk != nullptr) sides.disk = &OpenDisk;
    if (simulator.topology != nullptr) sides.topology = &OpenTopology;
    if (simulator.control_pipe != nullptr) sides.control_pipe = &OpenPipe;
    if (simulator.block_file != nullptr) sides.block_file = &BlockFile;
    if (simulator.file_operation != nullptr) sides.file_operation = &FileOperation;
    // Comes last, so the saved openers are in place before a lookup can reach a wrapper.
    platform::RegisterPathBackends(platform::kSimPathPrefix, sides);
  });
}

}  // namespace memory
