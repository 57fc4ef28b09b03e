#pragma once

#include <cstdint>
#include <vector>

#include "engine/later_phases.h"
#include "sorting_api.h"

namespace sorting {

class CSortingEngine;

// Writes the initial bad-block table of every unit after the read compare: completes each unit's
// table image from its result record (sorting data, table-block marks, checksum), computes the
// unit's grade text and capacity into the engine's SortingResult, and writes the image into the
// unit's 1P table block and its soft-ECC table block through the host's page events, reading every
// table page back. `units` holds one entry per unit (per die with idbtByDie) in channel, bank, die
// order; entries of units outside the unit set are empty and are skipped. A unit whose table shows
// 32 or fewer good blocks is not written.
//
// Returns SORTING_ERROR_NONE when every table block was written and verified, else the error of
// the last failure (SORTING_ERROR_BAD_BLOCKS_TOO_MUCH, SORTING_ERROR_VERIFY_IDBT,
// SORTING_ERROR_EVENT_FUNCTION, ...); a failed unit leaves the other units' writing going on,
// while a refused status or a failed soft-ECC switch ends the writing at once.
uint32_t WriteInitialBadBlockTables(CSortingEngine& engine, const SortingSettings& settings,
                                    std::vector<UnitTable>* units);

}  // namespace sorting
