#include "sim/drive_power.h"

#include <memory>

#include "sim/drive.h"
#include "simulated_drive.h"

namespace sim {

bool PowerCycleDrive(const std::string& folder, std::string* reason) {
  std::string scratch;
  if (reason == nullptr) reason = &scratch;
  // Opening shares the instance that open handles use, so they see the drive come back.
  std::shared_ptr<Drive> drive = Drive::Open(folder, reason);
  if (!drive) return false;
  // Every drive the registry hands out is a simulated drive folder.
  return static_cast<SimulatedDrive&>(*drive).PowerCycle(reason);
}

}  // namespace sim
