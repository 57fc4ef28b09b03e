#pragma once

#include <cstdint>

#include "win_types.h"

namespace station {

// A volume reached by SCSI READ(10) and WRITE(10) on an open device handle. Sector numbers are
// counted from the volume's first sector, `origin` device blocks into the drive (a handle reaches
// the whole drive, whatever partition it was opened for). `position` is the sector the last
// SeekSector chose.
struct VolumeFile {
  HANDLE handle = nullptr;
  uint64_t origin = 0;
  uint64_t position = 0;
};

// Sets the position to `sector`; the bytes per sector must be the device's block length.
bool SeekSector(VolumeFile& volume, uint32_t sector, uint32_t bytes_per_sector);
// Seek, then one transfer of count × bytes per sector bytes. False with the last error set
// (platform/last_error.h) when the transfer failed or the device refused the command.
bool WriteSectors(VolumeFile& volume, uint32_t sector, uint32_t bytes_per_sector, const void* data,
                  uint32_t count);
bool ReadSectors(VolumeFile& volume, uint32_t sector, uint32_t bytes_per_sector, void* data,
                 uint32_t count);
// Writes `count` zero sectors from `first` in bursts of at most 128 sectors, then reads the range
// back and requires every byte to be 0. 1 on success, 0 on failure.
int ZeroSectors(VolumeFile& volume, uint32_t first, uint32_t bytes_per_sector, uint32_t count);

}  // namespace station
