#pragma once

#include <array>
#include <cstdint>

#include "preformat_api.h"
#include "production/mp_run_state.h"
#include "ze_mp_records.h"

namespace ze {

// What the table build is told about the flash and the run, taken from the run state.
struct PreformatInputs {
  const ZeMpParameters* parameters = nullptr;
  // The banks of a channel the tables count: with die interleave, chip enables x its factor.
  uint8_t banks = 0;
  const MpRunState::IdbtSearch* idbt = nullptr;
  // The flash parameter block the controller received (the blocks of a parameter unit).
  const std::array<uint8_t, MpRunState::kFlashParameterBlockSize>* flash_parameter_block = nullptr;
  uint8_t controller_kind = 0;
  const PreformatLogHolder* log = nullptr;
};

// The reserves of a multi-level flash with SLC page groups, and of other flash.
inline constexpr uint16_t kReserveFreeBlocksPageGroups = 10;
inline constexpr uint16_t kReserveFreeBlocks = 30;
inline constexpr uint16_t kReserveSlcBlocksOnePlane = 30;
inline constexpr uint16_t kReserveSlcBlocks = 40;

// The blocks of a parameter unit as the flash parameter block states them: the unit's blocks (as
// the tables number them), but no more than a zone the zone table of an L2P page holds for every
// one of the tables' `chip_enables`, since the table build cuts its zones by this count. A larger
// unit becomes several zones.
uint16_t ParameterUnitBlocks(uint32_t unit_blocks, uint32_t chip_enables);

// Reserve mode: TLC or OBP flash that keeps its multi-level firmware (the IDBT did not ask for
// SLC-only operation). The tables are then built with an SLC page group beside the main one.
bool PreformatReserveMode(const ZeMpParameters& p, const MpRunState::IdbtSearch& idbt);

// The table build's input record. The CE count and IDBT places are the IDBT search's; the
// caller checks that the record can hold them.
PreFormatInfo MakePreFormatInfo(const PreformatInputs& in);

}  // namespace ze
