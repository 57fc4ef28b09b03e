// The running program's services apart from the window: the platform's single-instance lock,
// program folder, language and network address, and the host set-up of the station.
#include <cstdio>

#include "platform/program_folder.h"
#include "platform/run_lock.h"
#include "platform/station_address.h"
#include "platform/system_language.h"
#include "station/device/dev_node.h"
#include "station/device/host_setup.h"
#include "station/ui/ostrel_app.h"

namespace station::ui {

// Defined here so that ostrel_app.h needs only a forward declaration and does not pull in the
// platform's run lock. One is created only around a lock that was obtained, so a non-null lock_
// means this object holds the lock.
struct PlatformAppServices::Lock {
  std::unique_ptr<platform::RunLock> held;
};

PlatformAppServices::PlatformAppServices(std::string lock_folder)
    : lock_folder_(std::move(lock_folder)) {}

// Stands in this file because unique_ptr needs the complete Lock type to destroy it. A lock still
// held goes with the object.
PlatformAppServices::~PlatformAppServices() = default;

IAppServices::LockResult PlatformAppServices::TakeInstanceLock(const std::string& name,
                                                               std::string* holder) {
  // A repeated call by the holder succeeds without a second attempt and leaves `holder` untouched.
  if (lock_) return LockResult::kHeld;
  platform::RunLock::Attempt attempt =
      platform::RunLock::Take(name, lock_folder_, kInstanceHolderName);
  switch (attempt.outcome) {
    case platform::RunLock::Outcome::kHeld:
      lock_ = std::make_unique<Lock>(Lock{std::move(attempt.lock)});
      return LockResult::kHeld;
    case platform::RunLock::Outcome::kInUse:
      // attempt.text depends on the outcome: here it names the run that holds the lock, under
      // kFailed it is the cause of the failure.
      if (holder != nullptr) *holder = attempt.text;
      return LockResult::kTakenElsewhere;
    case platform::RunLock::Outcome::kFailed:
      break;
  }
  // Only kFailed gets here; the other outcomes have returned from the switch.
  std::fprintf(stderr, "cannot take the single-instance lock \"%s\": %s\n", name.c_str(),
               attempt.text.c_str());
  return LockResult::kFailed;
}

void PlatformAppServices::ReleaseInstanceLock() {
  // Leaves lock_ null, so a later TakeInstanceLock makes a real attempt again. With nothing held
  // this does nothing.
  lock_.reset();
}

std::string PlatformAppServices::ProgramFolder() {
  return platform::ProgramFolder();
}

uint16_t PlatformAppServices::UserLanguageId() {
  return platform::SystemLanguageId();
}

bool PlatformAppServices::SetAutoPlayPolicy(int disable) {
  return station::SetAutoPlayPolicy(disable);
}

bool PlatformAppServices::InstallUsbFilterDriver(const std::string& program_folder) {
  return station::InstallUsbFilterDriver(program_folder);
}

bool PlatformAppServices::RemoveUsbFilterDriver() {
  return station::RemoveUsbFilterDriver();
}

bool PlatformAppServices::RestartRootHubs30() {
  return station::RestartRootHubs30();
}

std::string PlatformAppServices::StationAddress() {
  return platform::StationAddress();
}

}  // namespace station::ui
