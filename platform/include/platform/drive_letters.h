#pragma once

#include <cstdint>
#include <string>

#include "platform/api.h"

// Drive letters. On Linux a drive letter is an entry of the volume folder (device_folders.h):
//   <volumes>/E  a folder on which a volume is mounted: drive E: is that volume;
//   <volumes>/E  a link to a block device node ("/dev/sdb1"): drive E: is that volume, mounted
//                wherever the mount table says, or not at all;
//   <volumes>/E  a link whose text is "sim:<drive folder>": drive E: is that simulated drive (a
//                link to another registered prefix, backend_registry.h, likewise).
// "\\.\E:" opens the letter's volume (device_open.h); letters A to C are never given out.
namespace platform {

// Drive types, as the station compares them.
inline constexpr uint32_t kDriveUnknown = 0;
inline constexpr uint32_t kDriveNoRootDir = 1;
inline constexpr uint32_t kDriveRemovable = 2;
inline constexpr uint32_t kDriveFixed = 3;
inline constexpr uint32_t kDriveCdRom = 5;

struct LetterVolume {
  char letter = 0;
  uint32_t drive_type = kDriveNoRootDir;
  std::string device;       // "sim:<drive folder>" or a block device node
  std::string mount_point;  // where the volume is mounted; empty when it is not
};

// The volume of a letter ('A'..'Z', either case); false when the letter names none.
PLATFORM_API bool FindLetterVolume(char letter, LetterVolume& volume);
// kDriveNoRootDir for a letter without a volume.
PLATFORM_API uint32_t GetDriveType(char letter);
// The label of the letter's volume; false (and an empty label) when it has none or none is known.
PLATFORM_API bool GetVolumeLabel(char letter, std::string& label);
// Letters come and go with the disks: when a drive presents a disk (a simulated drive boots; a
// block device appears) the platform links the first free letter D..Z of the volume folder to it,
// and takes the link away when the disk goes. Nothing is linked while the volume folder does not
// exist: a host that runs no station gives out no letters.
// The letter of `device` ("sim:<drive folder>", a block device node): the one it has, else the
// first free one, linked now. 0 with the last error set when no letter is free or the volume
// folder does not exist.
PLATFORM_API char LinkDriveLetter(const std::string& device);
// Takes away every letter that leads to `device`; how many went.
PLATFORM_API int UnlinkDriveLetters(const std::string& device);

// Size and free space of the letter's file system: the mounted one's, or, for a volume the host
// has not mounted, what a file session of it answers (volume_files.h); false with the last error
// set when neither answers.
PLATFORM_API bool GetDiskFreeSpace(char letter, uint64_t& total_bytes, uint64_t& free_bytes);

}  // namespace platform
