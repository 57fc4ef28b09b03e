#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "build/build_run.h"

namespace preformat::systables {

// One table page to write: where, what, and whether it is read back.
struct PageWrite {
  int ce = 0;  // routes the request: channel ce % channels, bank ce / channels
  uint16_t block = 0;
  uint16_t page = 0;
  std::span<const uint8_t> data;   // the page's bytes, all of them written
  std::span<const uint8_t> spare;  // kSpareBytes
  uint8_t sectors = 0;             // the request's sector count; 0: the length in sectors
  bool verify = false;
  bool spareAlreadySet = false;
};

// The failure lines of one family of table pages.
struct PageWriteMessages {
  const char* setSpare;
  const char* writePage;
  const char* readPage;
  const char* readSpare;
  const char* compareData;
  const char* compareSpare;
};
extern const PageWriteMessages kTableMessages;  // LDBT, PMT information, PGT
extern const PageWriteMessages kZoneMessages;   // the L2P pages

// Sets the spare, writes the page and, with verify, reads page and spare back and compares all
// data bytes and the first kComparedSpareBytes of the spare. A refused spare write is logged; a
// page that is read back lets the compare decide, a page that is not fails (the firmware would
// find it without its spare). False on the first failure, its line logged.
bool WriteAndCompare(BuildRun& run, const PageWrite& request, const PageWriteMessages& messages);

// The written, read and XOR dumps of a failed compare, at most `limit` bytes each, in rows of 16.
void LogCompareDumps(BuildLog& log, std::span<const uint8_t> written, std::span<const uint8_t> read,
                     size_t limit);

}  // namespace preformat::systables
