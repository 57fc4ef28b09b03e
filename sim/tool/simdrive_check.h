/*
 * Connects the tool's main to the drive check: one function takes the arguments after the word
 * check and returns the process exit status, 2 for a refused command line included, and one text
 * describes the options for help and error output alike.
 */
#pragma once

#include <string>
#include <vector>

namespace simdrive {

// Starts at the command itself because its users print the lead-in: a "usage:" line or an error
// message, then two spaces. The later lines carry their own indentation to line up behind those
// two spaces. ParseOptions keeps the option names and file systems in its own code, so a new
// option has to be added in both places.
inline constexpr const char* kCheckUsage =
    "simdrive check <folder> [--json] [--volume] [--media-type N] [--fs fat16|fat32|ntfs|exfat]\n"
    "               [--label TEXT] [--preload FOLDER] [--serial TEXT] [--format-kind N]\n"
    "               [--capacity SECTORS] [--cd-image FILE]\n"
    "                              reads the drive's flash as its controller does after the boot\n"
    "                              and checks every system block it may boot from (the copies\n"
    "                              alike) and the flash tables against the drive's bad blocks and\n"
    "                              each other; each finding names its table, page and byte. The\n"
    "                              capacity copies (ECC block, each PINF page's ECC descriptor "
    "and\n"
    "                              NFTL summary) must be what the zone pages map, or the capacity\n"
    "                              the host asked for when --capacity gives it. With --volume or\n"
    "                              any option after it, also the volume level: the disk the\n"
    "                              booted drive presents (partition table,\n"
    "                              each file system by its own tool, label, the preload folder's\n"
    "                              tree listed and byte-equal), the PINF page's serial and format\n"
    "                              kind (byte 1408) and READ CAPACITY, against the options given.\n"
    "                              MediaType 1 expects one bootable partition at 128, 0, 2 and 3\n"
    "                              a file system at LBA 0; 2 and 3 also a protected area whose\n"
    "                              FAT is clean; --cd-image: the CD-ROM area holds the file.\n"
    "                              Exit 0 only without a finding\n";

// simdrive check: 0 without a finding, 1 with findings or when the drive cannot be read.
int RunCheckCommand(const std::vector<std::string>& args);

}  // namespace simdrive
