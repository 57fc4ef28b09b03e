#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/storage_io.h"
#include "sim/answer.h"
#include "sim/api.h"
#include "sim/control_request.h"

namespace sim {

// One simulated drive: a controller with its firmware state, kept in a drive folder that holds
// its configuration and persisted state. Every handle opened on one folder in a process shares
// one Drive, which serves one command at a time.
class SIM_API Drive {
 public:
  // Opens the drive in an existing drive folder; null with a reason when the folder holds none.
  static std::shared_ptr<Drive> Open(const std::string& folder, std::string* reason);

  virtual ~Drive();

  // Runs one command block with its data phase. The transfer length is the data span's size,
  // whatever length the block itself names.
  virtual Answer Execute(std::span<const uint8_t> cdb, platform::DataDirection direction,
                         std::span<uint8_t> data) = 0;

  // Answers one standard control request that the drive's hub forwards from the host: the hub
  // descriptor tunnel and the string descriptors (sim/control_request.h). `data` is the request's
  // data stage, setup.length bytes.
  virtual ControlAnswer Control(const SetupPacket& setup, std::span<uint8_t> data) = 0;

  // True while the drive presents a disk of logical blocks (the firmware on its flash runs) and
  // is on its port.
  virtual bool PresentsDisk() = 0;

  // A file session on the drive's volume tells the drive of each file operation before it does it
  // (drive_config.h, kFileOperations), so that a fault rule can fail it: kDone with GOOD when it
  // may go on. The session works on the drive's block file itself; the drive sees no command.
  virtual Answer FileOperation(std::string_view operation) = 0;
};

}  // namespace sim
