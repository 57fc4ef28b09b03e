#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/api.h"
#include "platform/hub_request.h"
#include "platform/storage_io.h"
#include "platform/usb_topology.h"

// Backends outside the platform library, chosen by a path prefix. The platform holds only the
// operating system's backends; another library (the simulator's, sim/platform_backends.h)
// registers an opener per service for its prefix, once, at the start of the program that wants
// it. A path with a known prefix and no registered opener fails with kNoBackend: it is never
// taken for an operating-system path.
namespace platform {

// The prefix of simulated devices' paths. Known here by name only, so that a "sim:" path in a
// program without the simulator fails clearly instead of being opened as a file.
inline constexpr std::string_view kSimPathPrefix = "sim:";

// The default control pipe of the USB device behind a storage path, as a hub's descriptor
// request reaches it (hub_request.h).
class PLATFORM_API ControlPipe {
 public:
  virtual ~ControlPipe();
  // Sends the request's setup packet and puts the reply into its data bytes; data_length gets
  // the number of bytes returned. False with an error code (error_codes.h) in os_error.
  virtual bool DescriptorRequest(UsbDescriptorRequest& request, uint32_t& data_length,
                                 uint32_t& os_error) = 0;
};

// The openers of one prefix; each gets the path without the prefix. An opener left null means
// the backend does not offer that service (kNotSupported).
struct PathBackends {
  // Storage I/O (storage_io.h): null with os_error set when nothing there can be opened.
  std::unique_ptr<StorageDevice> (*storage)(std::string_view target, uint32_t& os_error) = nullptr;
  // A drive with volume and disk controls (device_open.h, disk_controls.h); `volume` tells a
  // volume handle (opened by drive letter) from a whole-drive handle.
  std::unique_ptr<StorageDevice> (*disk)(std::string_view target, bool volume,
                                         uint32_t& os_error) = nullptr;
  // USB topology (usb_topology.h): null with the last error set.
  std::unique_ptr<UsbTopology> (*topology)(std::string_view target) = nullptr;
  // The control pipe of the USB device of a storage path (hub_request.h).
  std::unique_ptr<ControlPipe> (*control_pipe)(std::string_view target,
                                               uint32_t& os_error) = nullptr;
  // The file that holds the drive's logical blocks from offset 0, when the backend keeps them in
  // one (blocks past its end read as zeros): false with os_error when the path holds no drive.
  // File-level work on the drive's volume reads and writes it (volume_files.h).
  bool (*block_file)(std::string_view target, std::string& path, uint32_t& os_error) = nullptr;
  // Told of each file operation a session is about to do on the drive's volume through the block
  // file ("open", "list", "mkdir", "copy", "stat", "attr", "read", "free"), which the drive does
  // not see as commands: false with os_error fails the operation. Null: every one may go on.
  bool (*file_operation)(std::string_view target, std::string_view operation,
                         uint32_t& os_error) = nullptr;
  // The folder a drive keeps of its own, where the one production of it is locked (run_lock.h),
  // so that every program that produces the drive meets one lock however it spells the path:
  // false with os_error when the path holds no drive. Null: the lock lives in the machine's
  // shared folder under a name made of the path.
  bool (*lock_folder)(std::string_view target, std::string& folder, uint32_t& os_error) = nullptr;
};

// Registers (or replaces) the openers of a prefix such as "sim:". Thread-safe; an empty prefix
// is refused (false, kInvalidParameter).
PLATFORM_API bool RegisterPathBackends(std::string_view prefix, const PathBackends& backends);

// What a path's prefix asks for.
struct PathBackendMatch {
  bool prefixed = false;    // the path starts with a registered or known prefix
  bool registered = false;  // and openers are registered for it
  std::string prefix;
  std::string target;  // the path after the prefix
  PathBackends backends;
};
PLATFORM_API PathBackendMatch MatchPathBackend(std::string_view path);

// The text of a kNoBackend failure for a path, naming the prefix and what registers it.
PLATFORM_API std::string NoBackendText(std::string_view path);

}  // namespace platform
