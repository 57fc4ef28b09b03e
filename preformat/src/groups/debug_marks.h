#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "build/build_run.h"

namespace preformat {

// Hand-made lists of blocks and pages to mark bad, read from "ldbt.txt" and "dbgtest.txt".
struct DebugLists {
  std::vector<uint16_t> blocks;
  std::vector<uint16_t> pages;
};

// "ldbt.txt": four words, then the decimal block number. Nothing for text that does not give
// one, or a number outside 16 bits.
std::optional<uint16_t> ParseLdbtText(std::string_view text);

// "dbgtest.txt": a block section, then a page section, each of single hexadecimal values ended
// by FFFF and of start/end ranges ended by a start of FFFF or a range reaching FFFE (the range
// itself is taken, up to FFFD). A value that is not a hexadecimal number of 16 bits, or a range
// whose end lies below its start, ends the section. Each list is cut at its limit. With a log,
// every value and range read is logged.
void ParseDebugTestText(std::string_view text, size_t block_limit, size_t page_limit,
                        DebugLists* lists, BuildLog* log = nullptr);

// The two files of `folder`, read with their log lines; missing files are normal.
DebugLists ReadDebugLists(BuildRun& run, const std::filesystem::path& folder);

// Marks `lists` in run.imageFinal, on CE 0 whose block count sizes them: every block's plane
// group in the LDBT, the PGT nibble map and every page group's block map (with TLC page groups
// also group buffer 0's); every page in the page-group-0 page map, each distinct page once off
// group 0's pages per block. Blocks past CE 0's count and pages past its pages per block are
// skipped.
void ApplyDebugLists(BuildRun& run, const DebugLists& lists, int planes);

// Both of the above with the files of the current directory. Never fails.
bool ApplyDebugMarks(BuildRun& run);

}  // namespace preformat
