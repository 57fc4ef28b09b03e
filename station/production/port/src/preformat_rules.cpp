/*
 * Turns settings and flash properties into interface, clock, format and option values. The
 * functions keep no shared state: each result follows from the arguments and the constant tables.
 * ChooseClock is the one with several stages: it limits and adjusts the cycle time first and looks
 * up the PLL bytes afterwards, because the tables are keyed by the adjusted time. The controller
 * model selects the branch there and in FlashDriving.
 */
#include "station/port/preformat_rules.h"

namespace station::port {

namespace {

constexpr uint8_t kInterfaceBit0 = 0x01;
constexpr uint8_t kInterfaceBit1 = 0x02;
constexpr uint8_t kInterfaceBit2 = 0x04;

// The AC timing the ZE270 and ZE170 rules start from (bytes 0 to 12).
constexpr std::array<uint8_t, 13> kModelAcTiming = {0x0D, 0x0A, 0x3C, 0x18, 0x46, 0x32, 0x32,
                                                    0x32, 0x46, 0xFE, 0x10, 0x10, 0x10};

struct PllEntry {
  int32_t cycle_time;
  std::array<uint8_t, kPllBytes> pll;
};

constexpr PllEntry kZe270Pll[] = {
    {5, {5, 5, 9, 11}},  {6, {4, 4, 9, 11}}, {7, {3, 3, 9, 11}}, {8, {6, 6, 6, 8}},
    {10, {2, 2, 9, 11}}, {12, {6, 6, 4, 6}}, {14, {6, 6, 3, 5}}, {15, {5, 5, 7, 9}},
};
constexpr std::array<uint8_t, kPllBytes> kZe270OtherPll = {5, 5, 7, 9};

constexpr PllEntry kZe170Pll[] = {
    {8, {0, 0, 5, 7}},  {9, {0, 0, 4, 6}},  {10, {0, 0, 4, 6}}, {11, {0, 0, 4, 6}},
    {12, {0, 0, 3, 5}}, {13, {0, 0, 3, 5}}, {14, {0, 0, 2, 4}}, {15, {0, 0, 1, 3}},
};
constexpr std::array<uint8_t, kPllBytes> kZe170OtherPll = {0, 0, 0, 0};

template <size_t N>
std::array<uint8_t, kPllBytes> PllOf(const PllEntry (&table)[N], int32_t cycle_time,
                                     const std::array<uint8_t, kPllBytes>& other) {
  for (const PllEntry& entry : table) {
    if (entry.cycle_time == cycle_time) return entry.pll;
  }
  return other;
}

// A Hynix retry flash with timing mode 0 gets two extra steps; otherwise the mode itself is added.
// Time 8 becomes 10 with retry and mode 0, but 9 with mode 1, retry or not.
int32_t HynixAdjusted(const ClockInputs& in, int32_t cycle_time) {
  if (in.hynix_retry && in.timing_mode == 0) return cycle_time + 2;
  return cycle_time + in.timing_mode;
}

void UseModelAcTiming(ClockChoice* choice) {
  // Clears the bytes beyond the 13 model values, so they are zero rather than left unset.
  choice->ac.fill(0);
  for (size_t i = 0; i < kModelAcTiming.size(); ++i) choice->ac[i] = kModelAcTiming[i];
}

}  // namespace

InterfaceChoice ChooseInterface(uint8_t interface_flags, int32_t ddr_flash, uint8_t cycle_sdr,
                                uint8_t cycle_ddr) {
  const bool bit0 = (interface_flags & kInterfaceBit0) != 0;
  const bool bit1 = (interface_flags & kInterfaceBit1) != 0;
  const bool bit2 = (interface_flags & kInterfaceBit2) != 0;
  InterfaceChoice choice;
  // The order decides when several bits are set: flags 0x07 with a DDR flash give mode 2, not 1.
  // Mode 3 does not look at ddr_flash, so flags 0x01 give it even when that is 0. Flags 0x05
  // without a DDR flash match no branch and keep the default mode.
  if (bit0 && bit2 && ddr_flash != 0) {
    choice.mode = 2;
  } else if (bit0 && !bit2) {
    choice.mode = 3;
  } else if (bit1 && ddr_flash != 0) {
    choice.mode = 1;
  }
  choice.ddr = choice.mode != 0;
  choice.cycle_time = choice.ddr ? cycle_ddr : cycle_sdr;
  return choice;
}

ControllerModel ModelOf(const std::string& title) {
  // 170 is looked for first, so a title holding both numbers counts as kZe170.
  if (title.find("170") != std::string::npos) return ControllerModel::kZe170;
  if (title.find("270") != std::string::npos) return ControllerModel::kZe270;
  return ControllerModel::kGeneral;
}

ClockChoice ChooseClock(const ClockInputs& in) {
  ClockChoice choice;
  int32_t cycle = in.cycle_time;
  switch (in.model) {
    case ControllerModel::kGeneral:
      cycle = HynixAdjusted(in, cycle);
      choice.ac = in.settings_ac;
      choice.pll = in.settings_pll;
      break;
    case ControllerModel::kZe270:
      // This runs before the adjustment, so 5 with retry and mode 0 goes to 6 and then 8, which
      // picks {6, 6, 6, 8}.
      if (cycle == 5) cycle = 6;
      UseModelAcTiming(&choice);
      cycle = HynixAdjusted(in, cycle);
      if (cycle >= 5 && cycle <= 15) {
        // The table has no entries for 9, 11 and 13, so they move up to the next one. The raised
        // value is also the cycle time returned: 7 with mode 2 becomes 9, then 10.
        if (cycle == 9 || cycle == 11 || cycle == 13) ++cycle;
        choice.pll = PllOf(kZe270Pll, cycle, kZe270OtherPll);
      } else {
        choice.pll = kZe270OtherPll;
      }
      break;
    case ControllerModel::kZe170:
      // The lower limit applies before the adjustment, and there is no upper one: 14 with retry
      // and mode 0 becomes 16, which is not in the table and gets the all-zero PLL bytes.
      if (cycle < 8) cycle = 8;
      UseModelAcTiming(&choice);
      cycle = HynixAdjusted(in, cycle);
      choice.pll = PllOf(kZe170Pll, cycle, kZe170OtherPll);
      break;
  }
  // The settings replace only the AC and PLL bytes; the cycle time still follows the model's rule.
  if (in.model != ControllerModel::kGeneral && in.timing_from_settings) {
    choice.ac = in.settings_ac;
    choice.pll = in.settings_pll;
  }
  choice.cycle_time = static_cast<uint8_t>(cycle);
  return choice;
}

// A nonzero low_level takes precedence: its value becomes the sorting switch and the caller's
// sorting_level is used. With low_level 0, format_level decides, and a level other than 1, 2 or 3
// leaves mp_switch 1, sorting_switch 0 and the default sorting level.
FormatChoice ChooseFormat(int32_t low_level, int32_t sorting_only, int32_t format_level,
                          int32_t sorting_level) {
  FormatChoice choice;
  choice.mp_switch = low_level != 0 && sorting_only != 0 ? 0 : 1;
  choice.sorting_switch = static_cast<uint32_t>(low_level);
  if (low_level != 0) {
    choice.sorting_level = static_cast<uint8_t>(sorting_level);
  } else if (format_level == 2) {
    choice.sorting_level = 7;
    choice.mp_switch = 0;
    choice.sorting_switch = 1;
  } else if (format_level == 1 || format_level == 3) {
    choice.sorting_level = 6;
    choice.mp_switch = 1;
    choice.sorting_switch = 1;
  }
  return choice;
}

uint8_t OptionBitsB(int32_t sorting_optimum, int32_t capacity_setting, int32_t smart_capacity,
                    uint8_t flash_options, uint32_t save_log) {
  uint8_t bits = sorting_optimum == 1 && capacity_setting == 1 && smart_capacity != 0 ? 1 : 0;
  if ((flash_options & 0x01) != 0) bits |= 0x10;
  if (save_log == 1) bits |= 0x02;
  // This value sets bit 0x04 on top of the 0x02 that a save_log of 1 gives.
  if (save_log == 0x2071) bits |= 0x06;
  return bits;
}

uint8_t FlashDriving(ControllerModel model, uint8_t flash_io_driving, int32_t vccq_18v,
                     uint8_t flash_driving) {
  if (model == ControllerModel::kGeneral) return flash_io_driving;
  // Here a nonzero setting counts from one, so 3 gives 2, and 0 means that no setting was made.
  if (flash_io_driving != 0) return static_cast<uint8_t>(flash_io_driving - 1);
  return vccq_18v == 0 ? flash_driving : 0;
}

uint8_t EccThreshold(uint32_t real_ecc, uint8_t ecc_level, int32_t ecc_threshold,
                     int32_t ecc_tuning) {
  if (real_ecc == 1) return static_cast<uint8_t>(ecc_threshold);
  // The product is divided before the tuning is added, and the division drops the fraction: level
  // 7, threshold 40 and tuning 1 give 287 / 10 = 28, then 28 + 2 + 2 = 32. The 64-bit sums cannot
  // overflow, but only the low byte is returned.
  const int64_t threshold =
      int64_t{ecc_level} * (int64_t{ecc_threshold} + 1) / 10 + 2 * int64_t{ecc_tuning} + 2;
  return static_cast<uint8_t>(threshold);
}

uint8_t LedByte(int32_t rw_state, int32_t idle_state) {
  // A state of 4 has its own bit, as a plain 4 would fall on the bit of idle_state 1. States 4 and
  // 1 together give 0x84.
  const uint32_t rw = rw_state == 4 ? 0x80u : static_cast<uint32_t>(rw_state);
  return static_cast<uint8_t>(rw | static_cast<uint32_t>(idle_state) << 2);
}

uint32_t ShiftedBit(int32_t shift, uint32_t bits) {
  // The check comes before the shift because shifting by a negative count is undefined. With bits
  // 8, shift 3 gives 8 and shift 8 gives 0.
  if (shift < 0 || static_cast<uint32_t>(shift) >= bits) return 0;
  return uint32_t{1} << shift;
}

}  // namespace station::port
