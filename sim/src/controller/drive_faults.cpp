#include "sim/drive_faults.h"

#include <algorithm>
#include <filesystem>

#include "reason.h"
#include "sim/drive_state.h"
#include "simulated_drive.h"

namespace sim {

namespace {

// Changes drive.ini's fault rules, then has the drive open in this process read them. The drive
// reads them after the folder's lock is given back (a command in flight persists its counters
// under that lock while it holds the drive), and reads the file while it holds the drive, so that
// of two changes at once the later file is the one that stays.
bool ChangeFaultRules(const std::string& folder,
                      const std::function<void(std::vector<FaultRule>&)>& change,
                      std::string* reason) {
  size_t count = 0;
  const bool written = UpdateDriveConfig(
      folder,
      [&](DriveConfig& config, std::string*) {
        change(config.faults);
        count = config.faults.size();
        return true;
      },
      reason);
  if (!written) return false;
  if (std::shared_ptr<SimulatedDrive> drive = FindOpenDrive(folder)) {
    return drive->ReloadFaults(reason);
  }
  // Counters follow the rules by position: those of rules taken away must not pass to new ones.
  return UpdateDriveState(
      folder,
      [&](DriveState& state, std::string*) {
        state.faults.resize(std::min(state.faults.size(), count));
        return true;
      },
      reason);
}

}  // namespace

bool AddFaultRule(const std::string& folder, const FaultRule& rule, std::string* reason) {
  return ChangeFaultRules(
      folder, [&](std::vector<FaultRule>& rules) { rules.push_back(rule); }, reason);
}

bool ClearFaultRules(const std::string& folder, std::string* reason) {
  return ChangeFaultRules(
      folder, [](std::vector<FaultRule>& rules) { rules.clear(); }, reason);
}

bool SetHostDisk(const std::string& folder, const HostDisk& disk, std::string* reason) {
  const bool written = UpdateDriveConfig(
      folder,
      [&](DriveConfig& config, std::string*) {
        config.host_disk = disk;
        return true;
      },
      reason);
  if (!written) return false;
  std::shared_ptr<SimulatedDrive> drive = FindOpenDrive(folder);
  return drive == nullptr || drive->ReloadFaults(reason);
}

bool DriveRemoved(const std::string& folder) {
  if (std::shared_ptr<SimulatedDrive> drive = FindOpenDrive(folder)) return drive->Removed();
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(folder) / kRemovedFileName, error);
}

bool ReturnDrive(const std::string& folder, std::string* reason_out) {
  Reason reason(reason_out);
  std::error_code error;
  std::filesystem::remove(std::filesystem::path(folder) / kRemovedFileName, error);
  if (error) return reason.Fail("cannot put the drive at " + folder + " back: " + error.message());
  if (std::shared_ptr<SimulatedDrive> drive = FindOpenDrive(folder)) drive->Return();
  return true;
}

}  // namespace sim
