/*
 * Runs one format job from the choice of file system to the check of the result. Format settles
 * the file system first, writes a partition table if asked to, takes a place in a named semaphore,
 * and hands the work to the services object. VerifyFormat then checks the volume under a lock
 * shared by the whole process. The waits for a semaphore, for the lock and before the check can be
 * ended by a stop request.
 */
#include "station/format/format_driver.h"

#include <algorithm>
#include <memory>

#include "platform/clock.h"
#include "platform/named_semaphore.h"

namespace station {

namespace {

constexpr uint32_t kMajorXp = 5;

// Takes a place of a named semaphore for the life of the object, waiting in slices that a stop
// ends.
class SemaphorePlace {
 public:
  // The constructor returns without a place when opening or waiting fails, or when a stop ends the
  // wait. Only the failures set error(), so callers report not held with an empty error as
  // stopped.
  SemaphorePlace(const char* name, uint32_t count, const std::string& folder,
                 const std::function<bool()>& stop) {
    std::string why;
    semaphore_ = platform::NamedSemaphore::Open(name, &why, folder, count);
    if (semaphore_ == nullptr) {
      error_ = why;
      return;
    }
    const auto wait = semaphore_->AcquireUnless(stop, kFormatWaitSliceMs);
    if (wait == platform::NamedSemaphore::Wait::kFailed) {
      error_ = "cannot wait for " + std::string(name);
    }
  }
  bool held() const { return semaphore_ != nullptr && semaphore_->held(); }
  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<platform::NamedSemaphore> semaphore_;
  std::string error_;
};

}  // namespace

FormatServices::~FormatServices() = default;

FormatServices& DefaultFormatServices() {
  static FormatServices services;
  return services;
}

std::mutex& VerificationLock() {
  // Never destroyed: a worker still running while the process ends must find it whole.
  static std::mutex& lock = *new std::mutex;
  return lock;
}

// 5.1 gives 51 and 5.0 gives 50, while 6.0 and 6.1 share 60; other versions give 0.
uint32_t WindowsVersionCodeOf(uint32_t major, uint32_t minor) {
  if (major == kMajorXp && minor == 1) return 51;
  if (major == kMajorXp && minor == 0) return 50;
  if (major == 6 && (minor == 0 || minor == 1)) return 60;
  return 0;
}

uint32_t WindowsVersionCode() {
  return 0;
}

FormatServices& CFormatDriver::Services() const {
  // The services member is borrowed; without one, all drivers share the default object.
  return services != nullptr ? *services : DefaultFormatServices();
}

bool CFormatDriver::Wait(uint32_t ms) const {
  // The last sleep is cut to what is left, so the requested total is not exceeded. A stop is
  // noticed after at most one slice, and a zero wait just reports whether a stop is pending.
  for (uint32_t waited = 0; waited < ms; waited += kFormatWaitSliceMs) {
    if (Stopped()) return false;
    platform::Sleep(std::min(kFormatWaitSliceMs, ms - waited));
  }
  return !Stopped();
}

bool CFormatDriver::Format(uint32_t file_system, char drive_letter, const char* device_path,
                           const char* label, uint64_t sectors) {
  // A value outside the known range is treated as FAT32.
  if (file_system < kFileSystemFat16 || file_system > kFileSystemExfat) {
    file_system = kFileSystemFat32;
  }
  volume_size = sectors;
  uint32_t hidden_sectors = 0;
  const bool partitioned = write_partition_table == 1;
  // With a partition table the file system gets less than the whole disk, and near a size limit
  // that can change which FAT fits.
  const uint64_t volume = partitioned ? PartitionSectorsFor(sectors, kPartitionStartLba) : sectors;
  // The one FAT16/FAT32 choice, on the size the file system will have.
  FatSystem fat = FatSystem::kNone;
  if (file_system == kFileSystemFat16 || file_system == kFileSystemFat32) {
    fat = ChooseFatSystem(
        volume, file_system == kFileSystemFat16 ? FatRequest::kFat16 : FatRequest::kFat32);
    if (fat == FatSystem::kNone) {
      WriteFormatLine(log, "Format no FAT file system holds %llu sectors",
                      static_cast<unsigned long long>(volume));
      return false;
    }
    // The choice may differ from the request, so the partition table and the final check must use
    // the system that is really written.
    file_system = fat == FatSystem::kFat16 ? kFileSystemFat16 : kFileSystemFat32;
  }
  // The table is written only after a FAT size has been accepted, so a size no FAT can hold leaves
  // the disk untouched. The volume is refreshed before the formatter opens it by its letter.
  if (partitioned) {
    if (!WritePartitionTable(file_system, drive_letter, kPartitionStartLba)) return false;
    if (!RefreshVolume(drive_letter)) return false;
    hidden_sectors = kPartitionStartLba;
  }
  bool formatted = false;
  if (fat != FatSystem::kNone) {
    // Declared outside the inner block so that the place is held until FormatFat returns. The
    // vendor index kUnlimitedFatVendorIndex formats without taking one.
    std::unique_ptr<SemaphorePlace> place;
    if (vendor_index != kUnlimitedFatVendorIndex) {
      place = std::make_unique<SemaphorePlace>(kFatSemaphoreName, kFatSemaphoreCount,
                                               semaphore_folder, stop_requested);
      if (!place->held()) {
        WriteFormatLine(log, "Format wait for %s ended: %s", kFatSemaphoreName,
                        place->error().empty() ? "stopped" : place->error().c_str());
        return false;
      }
    }
    formatted = Services().FormatFat(fat, drive_letter, device_path, label, partitioned,
                                     volume_size, hidden_sectors, log);
  } else {
    SemaphorePlace place(kFormatSemaphoreName, kFormatSemaphoreCount, semaphore_folder,
                         stop_requested);
    if (!place.held()) {
      WriteFormatLine(log, "Format wait for %s ended: %s", kFormatSemaphoreName,
                      place.error().empty() ? "stopped" : place.error().c_str());
      return false;
    }
    // The maker's result counts: a failed format never passes on an old boot sector.
    formatted = Services().MakeFileSystem(file_system, drive_letter, label, log);
  }
  if (!formatted) return false;

  // Polling with try_lock lets a stop end the wait, which a plain lock() would not. The lock is
  // held through VerifyFormat and its delays, so checks in this process run one after another.
  std::unique_lock lock(VerificationLock(), std::defer_lock);
  while (!lock.try_lock()) {
    if (Stopped()) return false;
    platform::PauseForOthers(kFormatWaitSliceMs);
  }
  return VerifyFormat(drive_letter, file_system);
}

bool CFormatDriver::VerifyFormat(char drive_letter, uint32_t file_system) {
  // Both delays must run to their end; a stop during either counts as a failed verification.
  if (!Wait(kVerifyFirstWaitMs) || !Wait(kVerifyOpenWaitMs)) return false;
  return Services().CheckVolume(drive_letter, file_system, log);
}

}  // namespace station
