/*
 * Translates the run settings into the records, mode codes and file tag with which a unit's
 * sorting log is set up. The record mode and the compared page count are worked out first, because
 * the geometry and unit records take them as arguments. The finished records are then cut into
 * little-endian 32-bit words. Every function depends on its arguments alone.
 */
#include "readcompare/log_unit_setup.h"

#include <cstdio>
#include <cstring>

#include "engine/sort_command_codes.h"
#include "platform/byte_order.h"

namespace sorting {

// Scans upwards so that the last set bit wins: 0b0101 gives 2. A result of 0 means either bit 0 or
// no bit at all.
int HighestBit(uint8_t nibble) {
  int bit = 0;
  for (int b = 0; b < 4; ++b) {
    if ((nibble >> b & 1) != 0) bit = b;
  }
  return bit;
}

uint8_t RecordMode(const SortingSettings& settings) {
  // The separate sectorDebug flag outranks every sortingMode.
  if (settings.sortingMode == SORTING_MODE_SECTOR_DEBUG || settings.sectorDebug != 0) {
    return kRecordSectorDebug;
  }
  if (settings.sortingMode == SORTING_MODE_BLOCK) return kRecordBlock;
  if (settings.sortingMode == SORTING_MODE_SECTOR) return kRecordSector;
  return kRecordPage;
}

uint16_t PagesCompared(const SortingSettings& settings) {
  if ((settings.modeBits & SORTING_MODE_BIT_ONE_THIRD) != 0) {
    // Rounds up, so 256 pages give 86.
    return static_cast<uint16_t>((settings.pagesPerBlock + 2u) / 3u);
  }
  return settings.pagesPerBlock;
}

SortingLogGeometry LogGeometry(const SortingSettings& settings, uint32_t table_blocks,
                               uint16_t pages_compared, uint16_t buffer_bytes,
                               uint8_t code_words_per_page) {
  SortingLogGeometry g{};
  // eccBase is a shift: 1 makes a code word of two sectors, 2 one of four. The parity bytes are
  // added below.
  const uint32_t code_word = kSectorBytes << settings.eccBase;
  g.total_blocks = static_cast<uint16_t>(table_blocks);
  g.pages_per_block = pages_compared;
  g.page_bytes = settings.pageSize;
  g.sectors_per_page = settings.pageSize / kSectorBytes;
  g.writer_value_a = settings.userDataSize;
  g.code_word_multiplier = code_word + settings.ECCParitySize;
  g.ecc_value = settings.eccBase;
  g.code_words_per_page = code_words_per_page;
  g.buffer_bytes = buffer_bytes;
  g.code_word_counting = 0;
  g.error_levels = settings.eccMaxThreshold;
  g.must_be_one = 1;
  // Keeps the full block size, while pages_per_block above may be the reduced count, such as 256
  // against 86.
  g.pinf_pages = settings.pagesPerBlock;
  return g;
}

SortingLogUnitInfo LogUnitInfo(const SortingSettings& settings, uint8_t record_mode,
                               uint32_t table_blocks, uint16_t pages_compared) {
  SortingLogUnitInfo u{};
  u.reserved_a = 1;
  u.record_mode = record_mode;
  u.reserved_b = 0;
  u.error_threshold = settings.sortingECC;
  u.first_block = 0;
  u.max_blocks = static_cast<uint16_t>(table_blocks);
  // Bytes 0 and 1 hold the page count, low byte first; byte 3 holds the sectors per page.
  platform::PutLe16(u.code_word_analysis, pages_compared);
  u.code_word_analysis[2] = 0;
  u.code_word_analysis[3] = static_cast<uint8_t>(settings.pageSize / kSectorBytes);
  return u;
}

uint32_t AnalysisMask(const SortingSettings& settings, bool force_one_pg, bool pseudo_plane) {
  // Each bit is added at most once, so the sums act as an OR: by plane with pseudo-plane is 0x30.
  uint32_t mask = force_one_pg ? kAnalyseByBlock : kAnalyseByPlane;
  if (pseudo_plane) mask += kAnalysePseudoPlane;
  if (settings.sortingLevel == SORTING_LEVEL_FORCE_HALF_CAPACITY &&
      (settings.sortingOption & SORTING_OPTION_LEVEL3_ANALYSIS) != 0) {
    mask += kAnalyseLevel3;
  }
  return mask;
}

std::string LogTag(const SortingSettings& settings, int channel, int bank, int die, bool by_plane) {
  const char prefix = static_cast<char>(settings.logPrefix == 0 ? 'X' : settings.logPrefix);
  char tag[64];
  // Ports are numbered from 1 in the tag: port index 0, channel 1, bank 2, die 0 and no prefix
  // give X_1_C1_B2_D0.
  std::snprintf(tag, sizeof tag, "%c_%d_C%d_B%d_D%d", prefix, settings.portIndex + 1, channel, bank,
                die);
  std::string text = tag;
  if ((settings.modeBits & SORTING_MODE_BIT_ONE_THIRD) != 0) text += "_S";
  if (by_plane) text += "_ByPlane";
  return text;
}

void GeometryWords(const SortingLogGeometry& geometry, uint32_t (&words)[9]) {
  uint8_t bytes[sizeof geometry];
  std::memcpy(bytes, &geometry, sizeof bytes);
  // Reads 36 bytes, so the record must be at least that long; the byte copy avoids any alignment
  // demand.
  for (size_t i = 0; i < 9; ++i) words[i] = platform::GetLe32(bytes + 4 * i);
}

void UnitInfoWords(const SortingLogUnitInfo& unit, uint32_t (&words)[5]) {
  uint8_t bytes[sizeof unit];
  std::memcpy(bytes, &unit, sizeof bytes);
  for (size_t i = 0; i < 5; ++i) words[i] = platform::GetLe32(bytes + 4 * i);
}

}  // namespace sorting
