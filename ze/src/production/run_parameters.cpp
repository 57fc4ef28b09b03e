#include "production/run_parameters.h"

#include <cstdio>
#include <cstring>

namespace ze {

namespace {
constexpr uint8_t kDeviceFlagOptionBits = ZE_MP_OPTION_A_DEVICE_FLAGS;
constexpr uint8_t kDeviceFlagMultiLevel = 0x40;
constexpr uint8_t kDeviceFlagTlcPaged = 0x08;
constexpr uint8_t kScrambleOn = 0x80;

bool TlcWithExtraPages(uint8_t tlc_type) {
  return tlc_type == 2 || tlc_type == 3;
}
}  // namespace

AdvSettings ParseAdvSettings(const char (&text)[ZE_MP_ADV_SETTING_TEXT_SIZE]) {
  char bounded[ZE_MP_ADV_SETTING_TEXT_SIZE + 1] = {};
  std::memcpy(bounded, text, ZE_MP_ADV_SETTING_TEXT_SIZE);
  AdvSettings values{};
  if (bounded[0] == '\0') return values;
  std::sscanf(bounded, "%d,%d,%d,%d,%d", &values[0], &values[1], &values[2], &values[3],
              &values[4]);
  if (values[0] != kAdvSettingAccess) values = {};
  return values;
}

bool RunRecordsAcceptable(const ZeMpParameters* parameters, const ZeDeviceInfo* info) {
  if (parameters == nullptr || info == nullptr) return false;
  if (parameters->sorting_switch != 0 && parameters->sorting_options == nullptr) return false;
  return parameters->version == ZE_MP_PARAMETERS_VERSION &&
         parameters->length == ZE_MP_PARAMETERS_LENGTH;
}

RunNormalisation NormalisePlanes(ZeMpParameters* p) {
  RunNormalisation run;
  if ((p->planes & ZE_MP_PLANES_PSEUDO) != 0) {
    run.pseudo_plane = true;
    p->force_one_plane = 0;
  }
  p->planes &= ZE_MP_PLANES_COUNT_MASK;
  return run;
}

void ApplySortingOptions(ZeMpParameters* p, RunNormalisation* run) {
  ZeSortingOptions none{};
  ZeSortingOptions& options = p->sorting_options != nullptr ? *p->sorting_options : none;
  options.one_plane_or_mlc =
      ((p->obp_flag == 0 && p->tlc_type == 0) || options.plane_option == 1) ? 1 : 0;
  if (TlcWithExtraPages(p->tlc_type)) {
    p->pages_per_block = kTlcForcedPagesPerBlock;
    run->pages_per_block_forced = true;
  }
  if (options.plane_option == 1 && p->force_one_plane == 0) {
    options.mode_bits = 1;
  } else {
    p->force_one_plane = 1;
    options.mode_bits = 0;
  }
}

uint8_t DeviceFlagOf(const ZeMpParameters& p) {
  uint8_t flag = p.option_bits_a & kDeviceFlagOptionBits;
  if (p.obp_flag != 0 || p.tlc_type != 0) flag |= kDeviceFlagMultiLevel;
  if (TlcWithExtraPages(p.tlc_type)) flag |= kDeviceFlagTlcPaged;
  return flag;
}

uint8_t ScrambleModeOf(const ZeMpParameters& p) {
  return static_cast<uint8_t>((p.scramble != 0 ? kScrambleOn : 0) | DeviceFlagOf(p));
}

}  // namespace ze
