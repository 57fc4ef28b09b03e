#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "station/format/fat_choice.h"
#include "station/format/format_log.h"

// The format driver of the production run: an optional partition sector, the one file system
// the run asks for, and the check of what was written. Formats of many ports are limited by two
// named counting semaphores and one process-wide verification lock.
namespace station {

// File-system numbers of the run settings.
inline constexpr uint32_t kFileSystemFat16 = 1;
inline constexpr uint32_t kFileSystemFat32 = 2;
inline constexpr uint32_t kFileSystemNtfs = 3;
inline constexpr uint32_t kFileSystemExfat = 4;

// Partition types of the partition sector, by file system.
inline constexpr uint8_t kPartitionTypeFat16 = 0x0E;
inline constexpr uint8_t kPartitionTypeFat32 = 0x0C;
inline constexpr uint8_t kPartitionTypeNtfsExfat = 0x07;

// The start of the partition when the run writes a partition sector.
inline constexpr uint32_t kPartitionStartLba = 128;
// Below one whole cylinder (255 heads x 63 sectors) the size cut leaves no partition.
inline constexpr uint64_t kCylinderSectors = 255 * 63;
// From here on the partition keeps the whole size and the CHS bytes read 0xFF.
inline constexpr uint64_t kChsLimitSectors = 0xFC0000;

// The named semaphores around formats, with their places.
inline constexpr const char* kFormatSemaphoreName = "WKMPSemaphone";
inline constexpr uint32_t kFormatSemaphoreCount = 2;
inline constexpr const char* kFatSemaphoreName = "WKMPFAT32Semaphone";
inline constexpr uint32_t kFatSemaphoreCount = 8;
// The start-up configuration's VendorIndex that lets every FAT format run at once.
inline constexpr uint32_t kUnlimitedFatVendorIndex = 22;

// Wait slices of the driver's waits on the process clock; a stop ends a wait at its next slice.
inline constexpr uint32_t kFormatWaitSliceMs = 50;
inline constexpr uint32_t kVerifyFirstWaitMs = 1000;
inline constexpr uint32_t kVerifyOpenWaitMs = 500;

// The partition sector of a volume of `volume_sectors` with the partition at `start_lba`.
struct PartitionSector {
  std::array<uint8_t, 512> bytes{};
  uint32_t partition_sectors = 0;  // N
};
// False (nothing built) for a file system other than 1..4 and for a size that leaves no
// partition: below one cylinder, or a partition that would not end inside the volume.
bool BuildPartitionSector(uint32_t file_system, uint64_t volume_sectors, uint32_t start_lba,
                          PartitionSector& sector);

// The file system a volume's first sector says it holds, by the names the verification asks
// for: 55 AA and "FAT16   " at 54, "FAT32   " at 82, "NTFS    " or "EXFAT   " at 3.
bool BootSectorHolds(const uint8_t* sector, uint32_t file_system);

// What the driver asks of the world; a test puts held or failing stand-ins in their place.
class FormatServices {
 public:
  virtual ~FormatServices();
  // The station's FAT16 or FAT32 formatter on the volume of the letter.
  virtual bool FormatFat(FatSystem system, char letter, const char* device_path, const char* label,
                         bool given_size, uint64_t sectors, uint32_t hidden_sectors,
                         FormatLog* log);
  // NTFS or exFAT made by the host's maker and written into the volume through its drive.
  virtual bool MakeFileSystem(uint32_t file_system, char letter, const char* label, FormatLog* log);
  // Opens the volume, reads its first sector and checks it for the file system.
  virtual bool CheckVolume(char letter, uint32_t file_system, FormatLog* log);
};
// The real services.
FormatServices& DefaultFormatServices();

// The station-wide lock held around each verification: made on first use, never destroyed while
// the process runs, so that no worker can outlive it.
std::mutex& VerificationLock();

class CFormatDriver {
 public:
  FormatLog* log = nullptr;              // the port's report log; null: nothing is logged
  uint32_t write_partition_table = 0;    // 1: a partition sector first
  uint64_t volume_size = 0;              // sectors; N once the partition sector is built
  uint32_t vendor_index = 0;             // the start-up configuration's VendorIndex
  std::function<bool()> stop_requested;  // polled in every wait; true ends the wait (false)
  FormatServices* services = nullptr;    // null: DefaultFormatServices()
  std::string semaphore_folder;          // empty: the machine's shared folder

  // Writes the partition sector when asked, formats with the file system (1 FAT16, 2 FAT32, 3
  // NTFS, 4 exFAT, any other FAT32; FAT16 only where it can hold the volume), then verifies.
  bool Format(uint32_t file_system, char drive_letter, const char* device_path, const char* label,
              uint64_t sectors);
  // Writes the partition sector of the driver's volume size to LBA 0 of the letter's drive; the
  // volume size becomes N. False, with nothing written, when no partition can be built.
  bool WritePartitionTable(uint32_t file_system, char drive_letter, uint32_t start_lba);
  // Makes the host read the drive's partition table again.
  bool RefreshVolume(char drive_letter);
  // Waits, then checks the volume's first sector for the file system.
  bool VerifyFormat(char drive_letter, uint32_t file_system);

  // Waits `ms` on the process clock in slices; false when a stop ended the wait.
  bool Wait(uint32_t ms) const;

 private:
  bool Stopped() const { return stop_requested && stop_requested(); }
  FormatServices& Services() const;
  bool FormatFatVolume(FatSystem system, char letter, const char* device_path, const char* label);
  bool FormatWithMaker(uint32_t file_system, char letter, const char* label);
};

// The Windows version code of a version: 51 for 5.1, 50 for 5.0, 60 for 6.0 and 6.1, 0 for any
// other.
uint32_t WindowsVersionCodeOf(uint32_t major, uint32_t minor);
// The code of the host: a host that is not Windows has no such version and gives 0.
uint32_t WindowsVersionCode();

// The partition's sectors N for a volume of `volume_sectors` with the partition at `start_lba`:
// below 0xFC0000 sectors the size is cut to whole cylinders. 0 when no partition fits.
uint64_t PartitionSectorsFor(uint64_t volume_sectors, uint32_t start_lba);

}  // namespace station
