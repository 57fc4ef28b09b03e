#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sorting_api.h"

// Completing a unit's initial bad-block table: the sorting data, the marks of the table's own
// blocks and the checksum of each table, and the composed image the writer puts on flash.
namespace sorting::idbtwrite {

// What MarkTable writes beside the analysis's fields.
struct MarkInput {
  const SortingSettings* settings = nullptr;  // the engine's copy
  uint32_t table_blocks = 0;                  // the engine's tableBlocks
  bool gap = false;                           // the blocks-gap flags of the run
  bool real_gap = false;
  uint8_t unit_set_byte = 0;  // the unit set's byte of the unit's channel
  unsigned year = 0;
  unsigned month = 0;
  unsigned day = 0;
};

// What marking one table changed, for the engineer log.
struct MarkReport {
  uint32_t newly_marked = 0;
  std::vector<std::string> lines;
};

// The blocks the gap flags take out of the bad count, never more than `bad`.
uint32_t GapBlocks(const MarkInput& input);

// Completes one table (0x7000 bytes, the header page first): gap blocks out of the bad count,
// the sorting bytes, version, date and unit-set byte, the table's two table blocks (and on TLC
// their paired blocks) marked in the bitmap and in every used page group's block mapping table,
// the good and bad counts corrected by the bits newly set, and the checksum at 511.
MarkReport MarkTable(uint8_t* table, const MarkInput& input);

// MarkTable on the 1P table at 0 and the 2P table at 0x7000 of a record or image of
// `size` bytes; tables that do not fit are left alone.
void MarkRecord(uint8_t* record, size_t size, const MarkInput& input,
                std::vector<std::string>* lines);

// Composes the image (idbt::kImageBytes, arriving as a copy of the unit's record): the source's
// 1P table becomes the 2P table, then the header fields and page addresses the analysis placed
// are copied from the source (each slot from the same slot of the source). `source` holds at
// least two tables (0xE000 bytes).
void ComposeImage(uint8_t* image, const uint8_t* source);

// True when `record` holds both tables of a result record.
bool HoldsBothTables(const std::vector<uint8_t>& record);

}  // namespace sorting::idbtwrite
