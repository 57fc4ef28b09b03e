#pragma once

#include <cstdint>

namespace station {

// The space in KiB that a freshly formatted FAT32 volume of `sectors` 512-byte sectors uses: its
// root directory's one cluster, as the formatter sizes clusters. 0 when a cluster is smaller than
// 1 KiB (65 MiB or less), where nothing is required.
uint32_t ExpectedUsedKib(uint64_t sectors);

// True when the just-formatted volume of the letter uses exactly the cluster its size (the
// volume's, not the drive's) calls for; false when its size or used space cannot be read.
bool CheckClusterSize(char drive_letter);

}  // namespace station
