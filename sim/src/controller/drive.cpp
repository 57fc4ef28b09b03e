#include "sim/drive.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "simulated_drive.h"

namespace sim {

namespace {

// Every open drive of the process by canonical folder path, so that all handles on one folder
// share one controller. Entries expire with the last handle.
class DriveRegistry {
 public:
  static DriveRegistry& Instance() {
    static DriveRegistry registry;
    return registry;
  }

  std::shared_ptr<Drive> Open(const std::string& folder, std::string* reason) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(folder, error);
    if (error) {
      *reason = "no simulated drive at " + folder + ": " + error.message();
      return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::weak_ptr<SimulatedDrive>& slot = drives_[canonical.string()];
    std::shared_ptr<SimulatedDrive> drive = slot.lock();
    if (!drive) {
      drive = SimulatedDrive::Load(canonical.string(), reason);
      slot = drive;
      std::erase_if(drives_, [](const auto& entry) { return entry.second.expired(); });
    }
    // A drive that left its port answers no open; handles from before keep failing.
    if (drive && drive->Removed()) {
      *reason = "the simulated drive at " + folder + " has left its port";
      return nullptr;
    }
    return drive;
  }

  // The drive open in this process on a folder, or null; never loads one.
  std::shared_ptr<SimulatedDrive> Find(const std::string& folder) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(folder, error);
    if (error) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = drives_.find(canonical.string());
    return it == drives_.end() ? nullptr : it->second.lock();
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<SimulatedDrive>> drives_;
};

}  // namespace

std::shared_ptr<SimulatedDrive> FindOpenDrive(const std::string& folder) {
  return DriveRegistry::Instance().Find(folder);
}

Drive::~Drive() = default;

std::shared_ptr<Drive> Drive::Open(const std::string& folder, std::string* reason) {
  std::string ignored;
  return DriveRegistry::Instance().Open(folder, reason != nullptr ? reason : &ignored);
}

}  // namespace sim
