#include "sim/drive_power.h"

#include <memory>

#include "reason.h"
#include "sim/drive.h"
#include "simulated_drive.h"

namespace sim {

bool PowerCycleDrive(const std::string& folder, std::string* reason_out) {
  Reason reason(reason_out);
  // Opening shares the instance that open handles use, so they see the drive come back.
  std::shared_ptr<Drive> drive = Drive::Open(folder, reason);
  if (!drive) return false;
  // Every drive the registry hands out is a simulated drive folder.
  return static_cast<SimulatedDrive&>(*drive).PowerCycle(reason);
}

}  // namespace sim
