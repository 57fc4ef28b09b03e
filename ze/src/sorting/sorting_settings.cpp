#include "sorting/sorting_settings.h"

#include "device/command_units.h"
#include "idbt/die_interleave.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ze {

namespace {

// The library knows one code per interface kind: 1 for ONFI DDR, 2 for every Toggle DDR code.
uint8_t InterfaceModeOf(uint8_t flash_interface) {
  if (flash_interface == 1) return 1;
  if (flash_interface == 2 || flash_interface == 3) return 2;
  return 0;
}

// Read-retry modes whose chips need the IDBT block's empty pages written; mode 21 asks for its
// own fill bit.
uint8_t IdbtFillOf(uint8_t read_retry_mode) {
  switch (read_retry_mode) {
    case 3:
    case 4:
    case 17:
    case 18:
      return 0x01;
    case 21:
      return 0x02;
    default:
      return 0;
  }
}

// The spare bytes a page keeps after its data code words, up to the controller's spare code word.
uint8_t UserDataSizeOf(const ZeMpParameters& p, uint16_t parity_size) {
  const uint32_t code_word = p.ecc_base < 16 ? kSectorBytes << p.ecc_base : 0;
  if (code_word == 0) return 0;
  const uint64_t words = p.page_size / code_word;
  const uint64_t used = words * (code_word + parity_size);
  const uint64_t raw = uint64_t{p.page_size} + p.spare_size;
  if (used >= raw) return 0;
  return static_cast<uint8_t>(std::min<uint64_t>(raw - used, kSortingUserDataSize));
}

}  // namespace

SortingTableGeometry SortingTableGeometryOf(const ZeMpParameters& p) {
  SortingTableGeometry g{p.blocks_per_die, p.dies};
  // Without the switch the sorting counts the flash as it is; the tables' rounding of several dies
  // up to a power of two is no concern of the sorting.
  if (p.die_interleave == 0) return g;
  DieInterleaveGeometry joined;
  switch (ComputeDieInterleave(p, &joined)) {
    case DieInterleaveProblem::kNone:
      g.blocks = joined.blocks;
      g.dies = joined.dies;
      break;
    case DieInterleaveProblem::kNoDiesLeft:
      g.dies = 0;
      break;
    case DieInterleaveProblem::kTooManyBlocks:
      g.blocks = std::numeric_limits<uint32_t>::max();
      break;
  }
  return g;
}

SortingSettingsProblem FillSortingSettings(const SortingSettingsInputs& in, SortingSettings* out) {
  std::memset(out, 0, sizeof(*out));
  if (in.parameters == nullptr || in.options == nullptr) return SortingSettingsProblem::kNoRecords;
  const ZeMpParameters& p = *in.parameters;
  const ZeSortingOptions& o = *in.options;
  const SortingTableGeometry table = SortingTableGeometryOf(p);
  // Sharing two dies out over four units would leave a unit with none: the tables would count no
  // blocks at all, so the run is refused before the library sees it.
  if (table.dies == 0) return SortingSettingsProblem::kDiesBecomeZero;
  if (table.blocks > std::numeric_limits<uint16_t>::max()) {
    return SortingSettingsProblem::kTableBlocksTooLarge;
  }

  out->size = SORTING_SETTINGS_SIZE;
  out->version = SORTING_SETTINGS_VERSION;
  out->pagesPerBlock = p.pages_per_block;
  out->physicalBlocks = static_cast<uint16_t>(table.blocks);
  out->realPhysicalBlocks = p.blocks_per_die;
  out->pageSize = p.page_size;
  out->ECCParitySize = in.parity_size;
  out->spareSize = p.spare_size;
  out->eccBase = p.ecc_base;
  out->sortingECC = static_cast<uint8_t>(o.ecc + 3);
  out->userDataThreshold = kSortingUserDataThreshold;
  out->userDataSize = UserDataSizeOf(p, in.parity_size);
  out->sortingLevel = o.level;
  out->sortingMode = o.mode;
  out->modeBits = in.pseudo_plane ? 1 : o.mode_bits;
  out->patternType = o.pattern;
  out->logPrefix = o.setting_byte_3;
  out->portIndex = o.setting_byte_10;
  out->channels = p.channels;
  out->banks = p.banks;
  out->interfaceMode = InterfaceModeOf(p.flash_interface);
  out->flashType = p.group_page_type;
  out->quickStartBlock = o.setting_word_14;
  out->quickNumber = o.setting_word_16;
  out->quickSortingMode = o.setting_byte_11;
  out->dieSortingBlocks = o.setting_word_18;
  out->dieSortingMethod = o.setting_byte_20;
  out->eccMaxThreshold = in.ecc_bits;
  out->diesPerCE = static_cast<uint8_t>(table.dies);
  out->realDiesPerCE = p.dies;
  std::memcpy(out->patternBytes, &o.setting_word_12, sizeof(out->patternBytes));
  out->planes = static_cast<uint8_t>((p.planes & ~ZE_MP_PLANES_PSEUDO) |
                                     (in.pseudo_plane ? SORTING_PLANES_PSEUDO : 0));
  out->tlc = p.tlc_type;
  // Quick sorting and the defect scan do not sort bad columns, and the third AdvSetting number
  // turns the bad-column sorting off for any level.
  const bool no_bad_columns = o.level == ZE_SORTING_LEVEL_QUICK ||
                              o.level == ZE_SORTING_LEVEL_SCAN_INITIAL_DEFECT ||
                              in.adv_settings.sorting_b() != 0;
  out->sortingBadColumn = (in.bad_column_switch && !no_bad_columns) ? 1 : 0;
  out->sortingOption =
      static_cast<uint8_t>(((p.option_bits_a & ZE_MP_OPTION_A_SORTING) != 0 ? 0x01 : 0) |
                           ((p.option_bits_b & ZE_MP_OPTION_B_SORTING) != 0 ? 0x04 : 0));
  // The library clears its copy of the OBP flag; it goes over as the run has it all the same.
  out->obpMlc = p.obp_flag;
  out->idbtFill = IdbtFillOf(p.read_retry_mode);
  out->sectorDebug = o.ecc_evaluation;
  out->forceOnePg = o.one_plane_or_mlc;
  out->idbtByDie = o.die_interleave_scan;
  out->stopWord = in.stop_word;
  // The second AdvSetting number keeps the read-retry tables out of the sorting.
  out->readRetryMode = in.adv_settings.sorting_a() != 0 ? 0 : p.read_retry_mode;
  out->scanOption85 = p.sorting_values[0];
  out->scanOptions = p.sorting_values[1];
  out->scanOption87 = p.sorting_values[2];
  out->scanOption88 = p.sorting_values[3];
  constexpr size_t kReservedStart = 89;
  static_assert(kSortingLogFolderOffset - kReservedStart + sizeof(kSortingLogFolder) <=
                    sizeof(SortingSettings::reserved89),
                "the log folder lies in the reserved bytes after offset 89");
  std::memcpy(out->reserved89 + (kSortingLogFolderOffset - kReservedStart), kSortingLogFolder,
              sizeof(kSortingLogFolder) - 1);
  out->logObject = in.log_object;
  return SortingSettingsProblem::kNone;
}

const volatile int32_t* StopWordOf(const ZeMpParameters& parameters) {
#if UINTPTR_MAX > 0xFFFFFFFF
  return parameters.stop_word;
#else
  return reinterpret_cast<const volatile int32_t*>(
      static_cast<uintptr_t>(parameters.sorting_value));
#endif
}

}  // namespace ze
