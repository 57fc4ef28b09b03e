#include "station/format/cluster_check.h"

#include "station/device/drive_transport.h"
#include "station/format/fat32_boot_area.h"

namespace station {

uint32_t ExpectedUsedKib(uint64_t sectors) {
  return Fat32SectorsPerCluster(sectors * 512, 512) / 2;
}

bool CheckClusterSize(char drive_letter) {
  CDriveTransport transport;
  if (!transport.OpenVolume(drive_letter)) return false;
  // The volume's own size: with a partition sector it is less than the drive's.
  const uint64_t sectors = transport.GetDiskSectorCount();
  transport.Close();
  if (sectors == 0) return false;
  uint32_t used = 0;
  if (!CapacityText(drive_letter, &used)) return false;
  uint32_t expected = ExpectedUsedKib(sectors);
  return expected == 0 || used == expected;
}

}  // namespace station
