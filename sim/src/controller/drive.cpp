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
    std::weak_ptr<Drive>& slot = drives_[canonical.string()];
    if (std::shared_ptr<Drive> open = slot.lock()) return open;
    std::shared_ptr<Drive> drive = SimulatedDrive::Load(canonical.string(), reason);
    slot = drive;
    std::erase_if(drives_, [](const auto& entry) { return entry.second.expired(); });
    return drive;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<Drive>> drives_;
};

}  // namespace

Drive::~Drive() = default;

std::shared_ptr<Drive> Drive::Open(const std::string& folder, std::string* reason) {
  std::string ignored;
  return DriveRegistry::Instance().Open(folder, reason != nullptr ? reason : &ignored);
}

}  // namespace sim
