/*
 * Completes bad-block tables in place and composes the image for flash from a unit's record and a
 * source record. MarkRecord runs MarkTable on each table slot that fits; MarkTable writes the
 * run's settings, marks the table's own blocks, corrects the counts and ends with the checksum.
 * ComposeImage only moves bytes and renews no checksum, so it has to come before the marking.
 * Marking is not repeatable: a second pass over the same table would take the gap blocks out of
 * the bad count again.
 */
#include "idbtwrite/idbt_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/idbt_format.h"
#include "platform/byte_order.h"

namespace sorting::idbtwrite {

namespace {

constexpr uint8_t kVersionBytes[4] = {0x18, 0x00, 0x00, 0x01};
constexpr uint8_t kLevel6ClearedFlag = 0x40;
constexpr size_t kGroupPageAddress = idbt::kPageGroups + idbt::kGroupMappingPage;  // 36 + 48 g

// Header fields of the 1P slot the analysis placed: {offset, length}.
constexpr size_t kOnePlaneFields[][2] = {{20, 2},  {229, 5}, {236, 2}, {242, 2}, {244, 2},
                                         {277, 2}, {286, 2}, {288, 2}, {291, 6}};

// A format with fewer than three conversions ignores the surplus arguments, and snprintf cuts a
// longer text to the buffer.
std::string Format(const char* format, unsigned a, unsigned b, unsigned c = 0) {
  char line[96];
  std::snprintf(line, sizeof line, format, a, b, c);
  return line;
}

// Sets the bit of `block` in the bitmap of the header page and in every used group's block
// mapping table; true when the header bitmap's bit was clear.
bool MarkTableBlock(uint8_t* table, uint32_t block, uint32_t total_blocks,
                    std::vector<std::string>* lines) {
  // A block number outside the table or the bitmap is neither marked nor counted, which keeps the
  // bit writes below within the table.
  if (block >= total_blocks || block >= idbt::kMaxBlocks) return false;
  const bool fresh = idbt::MarkBlock(table, block);
  const uint32_t groups = std::min<uint32_t>(table[idbt::kPageGroupsInUse],
                                             static_cast<uint32_t>(idbt::kPageGroupCount));
  for (uint32_t g = 0; g < groups; ++g) {
    const uint8_t* record = table + idbt::kPageGroups + idbt::kPageGroupBytes * g;
    const size_t offset = platform::GetBe16(record + idbt::kGroupBlockTableOffset);
    // The mapping page of group g is table page 1 + g; a table offset past it marks nothing.
    if (offset + block / 8 >= idbt::kPageBytes) continue;
    // Block 19 lands in byte 2, bit 3 of the group's mapping table.
    uint8_t* byte = table + idbt::kPageBytes * (1 + g) + offset + block / 8;
    const unsigned before = *byte;
    *byte = static_cast<uint8_t>(*byte | 1u << (block % 8));
    lines->push_back(Format("PG%u pBMT=%04X => pBMT=%04X", g, before, *byte));
  }
  // Only the header bitmap decides; a bit newly set in a mapping table alone does not change the
  // counts.
  return fresh;
}

}  // namespace

uint32_t GapBlocks(const MarkInput& input) {
  const SortingSettings& s = *input.settings;
  const uint32_t dies = s.diesPerCE;
  const uint32_t physical = s.physicalBlocks;
  uint32_t blocks = 0;
  if (input.gap) {
    // By die, `table_blocks` is compared with one die and the gap multiplied: 1,024 against 1,000
    // on 2 dies gives 48. Otherwise it is compared with all dies at once: 2,048 against 2,000
    // gives 48 too.
    const uint32_t counted = s.idbtByDie != 0 ? physical : dies * physical;
    const uint32_t gap = input.table_blocks > counted ? input.table_blocks - counted : 0;
    blocks += s.idbtByDie != 0 ? dies * gap : gap;
  }
  if (input.real_gap && dies != 0) {
    // The real blocks of a table die: multiply before dividing, so that fewer real dies than
    // table dies still count their blocks.
    const uint32_t real = uint32_t{s.realDiesPerCE} * s.realPhysicalBlocks / dies;
    // One real die of 1,000 blocks under 2 table dies gives `real` = 500; with 1,000 physical
    // blocks that adds 500.
    if (physical > real) blocks += physical - real;
  }
  return blocks;
}

MarkReport MarkTable(uint8_t* table, const MarkInput& input) {
  const SortingSettings& s = *input.settings;
  MarkReport report;
  uint16_t bad = platform::GetBe16(table + idbt::kBadBlocks);
  // Capped at the bad count, so the 16-bit subtraction below cannot wrap.
  const uint32_t gap = std::min<uint32_t>(GapBlocks(input), bad);
  bad = static_cast<uint16_t>(bad - gap);

  table[idbt::kErrorBitThreshold] = s.sortingECC;
  uint8_t flags = 0;
  if (s.interfaceMode != 0) flags |= idbt::kSortingFlagInterface;
  if (s.forceOnePg != 0) flags |= idbt::kSortingFlagForceOnePg;
  if (s.sortingBadColumn != 0) flags |= idbt::kSortingFlagBadColumn;
  if (s.idbtByDie != 0) flags |= idbt::kSortingFlagByDie;
  table[idbt::kSortingFlags] = flags;
  table[idbt::kSortingLevel] = s.sortingLevel;
  table[idbt::kSortingMode] = s.sortingMode;
  table[idbt::kModeBits] = s.modeBits;
  table[idbt::kPatternType] = s.patternType;
  // Unlike the fields above, a zero setting leaves the byte already in the table.
  if (s.obpMlc != 0) table[idbt::kObpMlc] = s.obpMlc;
  std::memcpy(table + idbt::kVersionBytes, kVersionBytes, sizeof kVersionBytes);
  idbt::PutDate(table, input.year, input.month, input.day);
  table[idbt::kUnitSetByte] = input.unit_set_byte;
  if (s.sortingLevel == SORTING_LEVEL_SCAN_INITIAL_DEFECT) {
    table[idbt::kTableFlags] = static_cast<uint8_t>(table[idbt::kTableFlags] & ~kLevel6ClearedFlag);
  }

  const uint32_t total = platform::GetBe16(table + idbt::kTotalBlocks);
  // When both fields name the same block, the second pass finds its bit set, so the block is
  // counted once.
  for (size_t field : {idbt::kIdbt1pBlock, idbt::kSoftEccBlock}) {
    const uint32_t block = platform::GetBe16(table + field);
    report.lines.push_back(Format(
        field == idbt::kIdbt1pBlock ? "IDBT Block:%u" : "Soft ECC IDBT blcok:%u ", block, 0));
    if (MarkTableBlock(table, block, total, &report.lines)) ++report.newly_marked;
    if (s.tlc != 0 && block < total) {
      // Blocks pair as 2n and 2n + 1: 6 goes with 7 and 7 with 6. MarkTableBlock refuses a partner
      // past the last block.
      const uint32_t partner = block % 2 == 0 ? block + 1 : block - 1;
      if (MarkTableBlock(table, partner, total, &report.lines)) ++report.newly_marked;
    }
  }
  const uint16_t good = platform::GetBe16(table + idbt::kGoodBlocks);
  // With 20 bad blocks, 5 gap blocks and 2 newly marked, the bad count becomes 17 and a good count
  // of 1,000 becomes 998. The good count stops at 0 and does not gain the gap blocks.
  platform::PutBe16(table + idbt::kBadBlocks, static_cast<uint16_t>(bad + report.newly_marked));
  platform::PutBe16(
      table + idbt::kGoodBlocks,
      static_cast<uint16_t>(good > report.newly_marked ? good - report.newly_marked : 0));
  // Comes last because the writes above change the header it is computed from.
  idbt::SetChecksum(table);
  return report;
}

void MarkRecord(uint8_t* record, size_t size, const MarkInput& input,
                std::vector<std::string>* lines) {
  for (size_t slot : {size_t{0}, idbt::kTable2pOffset}) {
    if (slot + idbt::kTableBytes > size) continue;
    MarkReport report = MarkTable(record + slot, input);
    // Without a list the table is still marked; only the log lines are dropped.
    if (lines == nullptr) continue;
    const unsigned planes = slot == 0 ? 1 : 2;
    for (std::string& line : report.lines) lines->push_back(std::to_string(planes) + "P " + line);
  }
}

void ComposeImage(uint8_t* image, const uint8_t* source) {
  uint8_t* two = image + idbt::kTable2pOffset;
  const uint8_t* source_two = source + idbt::kTable2pOffset;
  // The whole-table copy comes first. It also brings the 1P slot's page addresses into the 2P
  // slot, and the copies from `source_two` below replace them with the 2P slot's own.
  std::memcpy(two, source, idbt::kTableBytes);
  for (const auto& field : kOnePlaneFields)
    std::memcpy(image + field[0], source + field[0], field[1]);
  for (size_t g = 0; g < idbt::kPageGroupCount; ++g) {
    const size_t at = kGroupPageAddress + idbt::kPageGroupBytes * g;
    std::memcpy(image + at, source + at, 2);
    std::memcpy(two + at, source_two + at, 2);
  }
  for (size_t at : {idbt::kTablePage5Address, idbt::kTablePage6Address}) {
    std::memcpy(image + at, source + at, 2);
    std::memcpy(two + at, source_two + at, 2);
  }
  std::memcpy(two + idbt::kPlacements, source_two + idbt::kPlacements, 2);
}

bool HoldsBothTables(const std::vector<uint8_t>& record) {
  return record.size() >= idbt::kTable2pOffset + idbt::kTableBytes;
}

}  // namespace sorting::idbtwrite
