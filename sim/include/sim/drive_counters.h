#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/api.h"
#include "sim/nand_config.h"

// What a simulated drive counts while it works, kept in its drive folder so that every handle
// and every process sees the same numbers: the flash array's operations and modelled device time
// (nand/counters.bin) and the commands the drive refused (refusals.log).
namespace sim {

// Totals of the flash array since the drive folder was made.
struct NandTotals {
  uint64_t erases = 0;               // block erases tried, failed ones included
  uint64_t programs = 0;             // page programs tried, failed ones included
  uint64_t reads = 0;                // page reads
  uint64_t refusals = 0;             // operations the array refused (see NandRefusal)
  uint64_t erase_failures = 0;       // erases that failed (bad block, injected, worn out)
  uint64_t program_failures = 0;     // programs that failed (injected, worn out)
  uint64_t uncorrectable_reads = 0;  // reads through the ECC with a code word beyond it
  uint64_t modelled_ns = 0;          // modelled device time of all of the above
  uint64_t bus_bytes = 0;            // bytes moved between controller and flash
  bool operator==(const NandTotals&) const = default;
};

// One block's operations; the counts drive the wear-out faults.
struct BlockCounters {
  uint32_t erases = 0;    // erases tried
  uint32_t programs = 0;  // page programs tried
  bool operator==(const BlockCounters&) const = default;
};

struct SIM_API DriveCounters {
  NandTotals nand;
  // Every block of the array, channel by channel, chip enable by chip enable, block by block.
  uint32_t channels = 0;
  uint32_t chip_enables = 0;
  uint32_t blocks_per_chip = 0;
  std::vector<BlockCounters> blocks;
  // Refused commands by command ("NAND/10", "INQU/0", "op 0x28") and how often.
  std::map<std::string, uint64_t> refused_commands;

  // The counters of one block; zeros for a block outside the array.
  BlockCounters Block(const NandBlockAddress& block) const;
  uint64_t RefusedCommandCount() const;
};

// Reads the counters of a drive folder, as any process left them. A drive that has not worked
// yet reads as all zeros. False with a reason when a counter file is unreadable or malformed.
SIM_API bool ReadDriveCounters(const std::string& folder, DriveCounters* counters,
                               std::string* reason);

// The refused commands alone (refusals.log), by command and count.
SIM_API bool ReadRefusedCommands(const std::string& folder,
                                 std::map<std::string, uint64_t>* refused, std::string* reason);

// The modelled device time as text: "1.234567 s".
SIM_API std::string FormatModelledTime(uint64_t nanoseconds);

}  // namespace sim
