#pragma once

#include <array>
#include <cstdint>

#include "ze_mp_records.h"

namespace ze {

// The access number that makes the AdvSetting numbers count.
inline constexpr int32_t kAdvSettingAccess = 3518;
inline constexpr uint32_t kForcedCeRouting = 0x76540000;
inline constexpr uint16_t kTlcForcedPagesPerBlock = 258;

// The five numbers of the AdvSetting text; all zero unless the first is the access number.
using AdvSettings = std::array<int32_t, 5>;
// Scans the field as "%d,%d,%d,%d,%d", never past its 256 bytes (the station may fill it
// without a terminating zero).
AdvSettings ParseAdvSettings(const char (&text)[ZE_MP_ADV_SETTING_TEXT_SIZE]);

// The head checks of a run: both records given, version 24 and length 388, and a sorting-options
// record when sorting is on.
bool RunRecordsAcceptable(const ZeMpParameters* parameters, const ZeDeviceInfo* info);

// What the normalisation of the caller's records decides for the run.
struct RunNormalisation {
  bool pseudo_plane = false;
  bool pages_per_block_forced = false;
};

// Normalises the caller's planes byte in place: a pseudo-plane mark is taken off (and clears
// force-1-plane); the byte keeps its plane count only.
RunNormalisation NormalisePlanes(ZeMpParameters* parameters);

// Sets the library's fields of the sorting-options record, the TLC pages per block and the
// force-1-plane switch of the caller's record. Without a sorting-options record (sorting off,
// pointer null) the rules read a zeroed record held here, so force-1-plane is set as for a record
// whose plane option is not 1, and nothing is written through the null pointer.
void ApplySortingOptions(ZeMpParameters* parameters, RunNormalisation* run);

// The device flag byte and the scramble mode byte of a run.
uint8_t DeviceFlagOf(const ZeMpParameters& parameters);
uint8_t ScrambleModeOf(const ZeMpParameters& parameters);

}  // namespace ze
