/*
 * Derives a run's device flag byte and its scramble mode from the production parameters, without
 * changing them.
 */
#include "production/run_parameters.h"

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

uint8_t DeviceFlagOf(const ZeMpParameters& p) {
  uint8_t flag = p.option_bits_a & kDeviceFlagOptionBits;
  if (p.obp_flag != 0 || p.tlc_type != 0) flag |= kDeviceFlagMultiLevel;
  // Shares 0x08 with an option bit, so either source sets it. With no option bits, TLC type 2
  // gives 0x48, and 0xC8 with scrambling on.
  if (TlcWithExtraPages(p.tlc_type)) flag |= kDeviceFlagTlcPaged;
  return flag;
}

uint8_t ScrambleModeOf(const ZeMpParameters& p) {
  return static_cast<uint8_t>((p.scramble != 0 ? kScrambleOn : 0) | DeviceFlagOf(p));
}

}  // namespace ze
