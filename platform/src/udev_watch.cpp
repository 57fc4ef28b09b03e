/*
 * Provides a wake source that becomes readable when udev announces a USB device, a SCSI generic
 * node or a disk. The libudev header gives only the function types; the library is loaded at run
 * time, so the program also starts where it is absent and the caller then gets null. The factory
 * builds library, context and monitor in that order, and the watch object takes over all three.
 */
#include <dlfcn.h>
#include <libudev.h>

#include "platform/backend/wake_sources.h"

namespace platform {

namespace {

// The few libudev functions the watch uses, looked up in the library loaded at run time.
struct Udev {
  decltype(&udev_new) new_context = nullptr;
  decltype(&udev_unref) unref_context = nullptr;
  decltype(&udev_monitor_new_from_netlink) new_monitor = nullptr;
  decltype(&udev_monitor_filter_add_match_subsystem_devtype) add_match = nullptr;
  decltype(&udev_monitor_enable_receiving) enable_receiving = nullptr;
  decltype(&udev_monitor_get_fd) monitor_fd = nullptr;
  decltype(&udev_monitor_receive_device) receive = nullptr;
  decltype(&udev_monitor_unref) unref_monitor = nullptr;
  decltype(&udev_device_unref) unref_device = nullptr;

  // Function is deduced from the field, so the looked-up symbol gets the type the header declares.
  template <typename Function>
  bool Find(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
  }
  // All or nothing: one missing symbol makes the whole library unusable here, so no pointer needs
  // a check later.
  bool Load(void* library) {
    return Find(library, "udev_new", &new_context) && Find(library, "udev_unref", &unref_context) &&
           Find(library, "udev_monitor_new_from_netlink", &new_monitor) &&
           Find(library, "udev_monitor_filter_add_match_subsystem_devtype", &add_match) &&
           Find(library, "udev_monitor_enable_receiving", &enable_receiving) &&
           Find(library, "udev_monitor_get_fd", &monitor_fd) &&
           Find(library, "udev_monitor_receive_device", &receive) &&
           Find(library, "udev_monitor_unref", &unref_monitor) &&
           Find(library, "udev_device_unref", &unref_device);
  }
};

// Owns the library handle, the context and the monitor, and is therefore not copyable.
class UdevWatch final : public WakeSource {
 public:
  UdevWatch(void* library, const Udev& functions, udev* context, udev_monitor* monitor)
      : library_(library), udev_(functions), context_(context), monitor_(monitor) {}
  // The library goes last, because the two calls before it run code inside it.
  ~UdevWatch() override {
    udev_.unref_monitor(monitor_);
    udev_.unref_context(context_);
    dlclose(library_);
  }
  UdevWatch(const UdevWatch&) = delete;
  UdevWatch& operator=(const UdevWatch&) = delete;

  int fd() const override { return udev_.monitor_fd(monitor_); }
  // The monitor's socket does not block: receive until it is empty.
  void Clear() override {
    while (udev_device* device = udev_.receive(monitor_)) udev_.unref_device(device);
  }

 private:
  void* library_;
  Udev udev_;
  udev* context_;
  udev_monitor* monitor_;
};

}  // namespace

std::unique_ptr<WakeSource> WatchKernelDevices() {
  void* library = dlopen("libudev.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  Udev functions;
  // A failed load and a failed context both end as null, and at that point only the library has to
  // be released.
  udev* context = functions.Load(library) ? functions.new_context() : nullptr;
  if (context == nullptr) {
    dlclose(library);
    return nullptr;
  }
  // The name "udev" selects events sent after udev has processed its rules, not the raw kernel
  // ones.
  udev_monitor* monitor = functions.new_monitor(context, "udev");
  // Filters are set before receiving starts. They are alternatives: an event passes when it
  // matches one of them, and a null device type accepts any type of that subsystem.
  bool started = monitor != nullptr && functions.add_match(monitor, "usb", "usb_device") >= 0 &&
                 functions.add_match(monitor, "scsi_generic", nullptr) >= 0 &&
                 functions.add_match(monitor, "block", "disk") >= 0 &&
                 functions.enable_receiving(monitor) >= 0;
  // Any step may have failed, so the monitor can be null here while the context exists.
  if (!started) {
    if (monitor != nullptr) functions.unref_monitor(monitor);
    functions.unref_context(context);
    dlclose(library);
    return nullptr;
  }
  return std::make_unique<UdevWatch>(library, functions, context, monitor);
}

}  // namespace platform
