#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "allocation_sides.h"

// The memory of whole production runs: a simulated station whose drives all carry one part of the
// station's part database is produced as the command-line run does it (every port's worker on a
// thread of its own, the station's setting with the sorting mode of the run), and the heap is
// split between the station and the simulated drives (allocation_sides.h).
namespace memory {

struct PartChoice {
  std::string part;           // a part name of the database ("MT64V5")
  uint32_t chip_enables = 1;  // of each drive, all of the part
};

struct PartSize {
  std::string part;
  uint64_t flash_bytes = 0;  // of one chip enable, without the spare
  uint32_t blocks = 0;       // of one chip enable, through its dies
};

// Every part of a part database with its size, in file order; false with the reason when the
// database cannot be read.
bool ReadPartSizes(const std::string& database, std::vector<PartSize>* parts, std::string* reason);

// The smallest and the largest part of the database by flash size (ties: by blocks, then the
// first in file order).
bool SmallestAndLargestParts(const std::string& database, std::vector<std::string>* parts,
                             std::string* reason);

struct MemoryRun {
  PartChoice choice;
  uint32_t drives = 1;
  std::string data;  // the station data folder (FlashDatabase.ini, setting_file/, ...)
  // The setting file's SortingMode for the run: 1, block mode, as every part is produced.
  int sorting_mode = 1;
};

struct MemoryFigures {
  uint32_t blocks = 0;  // of one drive, through its chip enables
  uint32_t pages_per_block = 0;
  uint32_t page_size = 0;
  uint64_t flash_bytes = 0;
  HeapFigures heap;
  double peak_resident_mib = -1;      // the process, above its size at the start of the run
  double peak_address_space_mib = 0;  // the process's mappings, sampled every few milliseconds
  double run_seconds = 0;
  double disk_mib_per_drive = 0;  // what a produced drive's folder takes on the disk
};

// Makes the station in a folder of its own under TMPDIR, runs it, and removes it. False with the
// reason when the station cannot be made or a port did not pass (its error text and code).
bool RunForMemory(const MemoryRun& run, MemoryFigures* figures, std::string* reason);

// "MT64V5" or "MT64V5x2" (two chip enables); false for an empty name or a count outside 1..4.
bool ParsePartChoice(const std::string& text, PartChoice* choice);

}  // namespace memory
