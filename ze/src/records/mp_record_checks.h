#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ze_mp_records.h"

// The checks and the normalisation a production run applies to the station's records before it
// copies them, and bounded readers of their texts. Pure functions: the flow calls them and keeps
// what they report in its run state.
namespace ze {

enum class MpRecordProblem {
  kNone,
  kNoParameters,      // the ZeMpParameters pointer is null
  kNoDeviceInfo,      // the ZeDeviceInfo pointer is null
  kWrongLength,       // the record length is not 388
  kWrongVersion,      // the version is not 24
  kNoSortingOptions,  // the sorting switch is set and the sorting options pointer is null
};

// The first problem of the records, or kNone. The flow ends such a run with 0 at once and leaves
// the last error as it was.
MpRecordProblem CheckMpRecords(const ZeMpParameters* parameters, const ZeDeviceInfo* info);
const char* MpRecordProblemText(MpRecordProblem problem);

// What the normalisation reports to the run state.
struct MpNormalisation {
  bool pseudo_plane = false;            // PseudoPlaneFlag: the planes byte had bit 7 set
  bool pages_per_block_forced = false;  // PagesPerBlockForced: TLC type 2 or 3
};

// Normalises the caller's records in place, as the run works on them:
// - planes with bit 7 set: PseudoPlaneFlag, force-1-plane cleared; planes keep their low 4 bits;
// - sorting options value at 35 := 1 when both the OBP flag and the TLC type are 0, or when
//   plane option (byte 6) is 1; else 0;
// - TLC type 2 or 3: pages per block := 258, PagesPerBlockForced;
// - plane option 1 with force-1-plane off keeps two-plane operation (mode bits := 1); otherwise
//   force-1-plane := 1 and mode bits := 0.
// `sorting_options` may be null (the sorting switch off and no record given): the rules then read
// a zeroed record of their own and write nothing, so a run without sorting options forces one
// plane. A null record is never dereferenced.
MpNormalisation NormaliseMpParameters(ZeMpParameters& parameters,
                                      ZeSortingOptions* sorting_options);

// The five numbers of the AdvSetting text. They count only when the first is the access number;
// otherwise all five are 0.
inline constexpr int32_t kAdvSettingsAccessNumber = 3518;
inline constexpr uint32_t kDefaultCeRouting = 0x76543210u;
inline constexpr uint32_t kForcedCeRouting = 0x76540000u;

struct AdvSettings {
  std::array<int32_t, 5> values{};
  // The second and third numbers, for the sorting step.
  int32_t sorting_a() const { return values[1]; }
  int32_t sorting_b() const { return values[2]; }
  bool supervisor_mode() const { return values[3] != 0; }
  // Both channels' CE routing words become kForcedCeRouting.
  bool force_ce_routing() const { return values[4] != 0; }
};

// Scans the AdvSetting field as "%d,%d,%d,%d,%d" within its 256 bytes (a field without a
// terminating zero ends at its last byte). Numbers are read as far as the text matches; a number
// outside 32 bits saturates. An empty text gives all zero.
AdvSettings ParseAdvSettings(const ZeMpParameters& parameters);

// The texts of the record, each ending at its terminating zero or at the end of its field.
std::string FlashIdText(const ZeMpParameters& parameters);     // 16 bytes at 4
std::string AdvSettingText(const ZeMpParameters& parameters);  // 256 bytes at 95
// A length-prefixed text of ZeDeviceInfo: its length byte, cut to the field's capacity.
std::string DeviceInfoText(const ZeText31& text);
std::string FirmwareNameText(const ZeDeviceInfo& info);  // at most 16 characters
std::string VendorText(const ZeDeviceInfo& info);        // at most 8 characters

}  // namespace ze
