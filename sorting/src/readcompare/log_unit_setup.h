#pragma once

#include <cstdint>
#include <string>

#include "sorting_api.h"
#include "vor_api.h"

namespace sorting {

// How the sorting log of one unit is set up: the records and arguments it is initialised with.
struct LogUnitSetup {
  SortingLogGeometry geometry{};
  SortingLogUnitInfo unit{};
  uint32_t analysis_mask = 0;
  uint8_t record_mode = 0;
  uint16_t pages_compared = 0;
};

// Record modes of the read compare (the device's and the sorting log's).
inline constexpr uint8_t kRecordBlock = 16;
inline constexpr uint8_t kRecordPage = 32;
inline constexpr uint8_t kRecordSector = 64;
inline constexpr uint8_t kRecordSectorDebug = 128;

// Analysis mode mask bits.
inline constexpr uint32_t kAnalyseByBlock = 0x04;
inline constexpr uint32_t kAnalyseLevel3 = 0x08;
inline constexpr uint32_t kAnalysePseudoPlane = 0x10;
inline constexpr uint32_t kAnalyseByPlane = 0x20;

uint8_t RecordMode(const SortingSettings& settings);
// Pages compared per block: one in three with modeBits bit 3.
uint16_t PagesCompared(const SortingSettings& settings);

// The geometry as Set Parameter and Get Parameter leave it, with the unit's block count and the
// pages actually compared.
SortingLogGeometry LogGeometry(const SortingSettings& settings, uint32_t table_blocks,
                               uint16_t pages_compared, uint16_t buffer_bytes,
                               uint8_t code_words_per_page);
SortingLogUnitInfo LogUnitInfo(const SortingSettings& settings, uint8_t record_mode,
                               uint32_t table_blocks, uint16_t pages_compared);
// `force_one_pg` is the settings copy's after the one-plane and pseudo-plane rules.
uint32_t AnalysisMask(const SortingSettings& settings, bool force_one_pg, bool pseudo_plane);

// The log file tag: prefix, port, channel, bank and die; "_S" in the one-in-three pass,
// "_ByPlane" when the mask analyses by plane.
std::string LogTag(const SortingSettings& settings, int channel, int bank, int die, bool by_plane);
// The position of the highest set bit of a unit-mask nibble (0 for none).
int HighestBit(uint8_t nibble);

// The nine 32-bit words of the geometry and the five of the unit info, as the log library takes
// them by value.
void GeometryWords(const SortingLogGeometry& geometry, uint32_t (&words)[9]);
void UnitInfoWords(const SortingLogUnitInfo& unit, uint32_t (&words)[5]);

}  // namespace sorting
