#pragma once

#include <cstdint>

#include "records/mp_record_checks.h"
#include "sorting_api.h"
#include "ze_mp_records.h"

namespace ze {

// What the sorting step knows of a run when it fills the sorting library's settings: the run's
// copy of the production parameters, the host's sorting options and what the run and the device
// derived from them.
struct SortingSettingsInputs {
  const ZeMpParameters* parameters = nullptr;
  const ZeSortingOptions* options = nullptr;
  AdvSettings adv_settings{};
  bool pseudo_plane = false;
  // The ECC calculation of the run's strength: parity bytes per code word and correctable bits.
  uint16_t parity_size = 0;
  uint8_t ecc_bits = 0;
  // The device's bad-column switch.
  bool bad_column_switch = false;
  // The word the station sets to 1 to stop the run; null: the run cannot be stopped.
  const volatile int32_t* stop_word = nullptr;
  // The holder of the run's log handle; null: the library writes no log lines.
  const SortingLogHolder* log_object = nullptr;
};

enum class SortingSettingsProblem {
  kNone,
  kNoRecords,  // parameters or options missing
  // Die interleave would share the chip enables' dies out to fewer than one die per table unit.
  kDiesBecomeZero,
  // The blocks of the dies put together no longer fit the settings' 16-bit field.
  kTableBlocksTooLarge,
};

// The spare code word the controller's ECC layout keeps after the data code words of a page.
inline constexpr uint8_t kSortingUserDataSize = 8;
// The spare error threshold the station hands to every sorting.
inline constexpr uint8_t kSortingUserDataThreshold = 6;
// The log folder the library writes its files under.
inline constexpr char kSortingLogFolder[] = ".\\";
inline constexpr size_t kSortingLogFolderOffset = 97;

// The blocks and dies of one table unit the sorting counts: with the die-interleave switch on and
// more than 4 dies over all chip enables, the dies of a chip enable are shared out over the units
// and the blocks of the dies put together.
struct SortingTableGeometry {
  uint32_t blocks = 0;
  uint32_t dies = 0;
};
SortingTableGeometry SortingTableGeometryOf(const ZeMpParameters& parameters);

// Fills `out` (zeroed first, whatever the outcome). Nothing but the inputs is read.
SortingSettingsProblem FillSortingSettings(const SortingSettingsInputs& inputs,
                                           SortingSettings* out);

// The address of the station's stop word in the run's parameters: the field at 83 on 32-bit
// builds, the trailing pointer field on 64-bit builds.
const volatile int32_t* StopWordOf(const ZeMpParameters& parameters);

}  // namespace ze
