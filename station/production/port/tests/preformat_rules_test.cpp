// The rules the production parameters are chosen by, case by case.
#include "station/port/preformat_rules.h"

#include <gtest/gtest.h>

namespace station::port {
namespace {

// Bit 0 outranks bit 1. With bit 2 also set it gives mode 2 when the DDR setting is on and 0 when
// it is off; without bit 2 it gives mode 3 either way. Bit 1 without bit 0 gives mode 1, and only
// when the setting is on.
TEST(PreformatRulesTest, InterfaceModeByFlagsAndDdrSetting) {
  const struct {
    uint8_t flags;
    int32_t ddr;
    uint8_t mode;
  } cases[] = {
      {0x05, 1, 2}, {0x07, 1, 2}, {0x05, 0, 0}, {0x01, 0, 3}, {0x01, 1, 3}, {0x03, 0, 3},
      {0x02, 1, 1}, {0x06, 1, 1}, {0x02, 0, 0}, {0x04, 1, 0}, {0x00, 1, 0}, {0x07, 0, 0},
  };
  for (const auto& c : cases) {
    const InterfaceChoice choice = ChooseInterface(c.flags, c.ddr, 20, 9);
    SCOPED_TRACE(testing::Message() << "flags " << int{c.flags} << " DDR " << c.ddr);
    EXPECT_EQ(choice.mode, c.mode);
    // The flag follows the chosen mode and not the setting: flags 0x01 with setting 0 still give
    // true, and flags 0x04 with setting 1 give false.
    EXPECT_EQ(choice.ddr, c.mode != 0);
    EXPECT_EQ(choice.cycle_time, c.mode != 0 ? 9 : 20);
  }
}

TEST(PreformatRulesTest, ModelByItsText) {
  EXPECT_EQ(ModelOf("270"), ControllerModel::kZe270);
  EXPECT_EQ(ModelOf("ZE270"), ControllerModel::kZe270);
  EXPECT_EQ(ModelOf("170"), ControllerModel::kZe170);
  // "170" is looked for first.
  EXPECT_EQ(ModelOf("170-270"), ControllerModel::kZe170);
  // Text with neither number, the empty text included, falls to the general rule instead of
  // failing.
  EXPECT_EQ(ModelOf("260EN"), ControllerModel::kGeneral);
  EXPECT_EQ(ModelOf(""), ControllerModel::kGeneral);
}

// The settings' bytes differ from the models' tables, so a result shows which source it came from.
ClockInputs Clock(ControllerModel model, int32_t cycle, bool hynix = false, int32_t mode = 0) {
  ClockInputs in;
  in.model = model;
  in.cycle_time = cycle;
  in.hynix_retry = hynix;
  in.timing_mode = mode;
  in.settings_pll = {0x71, 0x72, 0x73, 0x74};
  for (size_t i = 0; i < in.settings_ac.size(); ++i) in.settings_ac[i] = uint8_t(0x60 + i);
  return in;
}

TEST(PreformatRulesTest, ClockOfEachModelByCycleTime) {
  using P = std::array<uint8_t, kPllBytes>;
  // A non-zero timing mode is added to the cycle time and takes the place of the 2 that
  // hynix_retry adds. ZE270 at 6 with mode 3 and the retry goes 6 + 3 = 9, then 10; adding both
  // would end at 12. ZE170 is raised to its minimum before the addition: 7 becomes 8, then 10,
  // where 7 + 2 would end at 9.
  const struct {
    ControllerModel model;
    int32_t cycle;
    bool hynix;
    int32_t timing_mode;
    uint8_t cycle_out;
    P pll;
  } cases[] = {
      // ZE270: 5 becomes 6; 9, 11, 13 go up one; outside 5..15 the last entry.
      {ControllerModel::kZe270, 5, false, 0, 6, {4, 4, 9, 11}},
      {ControllerModel::kZe270, 6, false, 0, 6, {4, 4, 9, 11}},
      {ControllerModel::kZe270, 7, false, 0, 7, {3, 3, 9, 11}},
      {ControllerModel::kZe270, 8, false, 0, 8, {6, 6, 6, 8}},
      {ControllerModel::kZe270, 9, false, 0, 10, {2, 2, 9, 11}},
      {ControllerModel::kZe270, 11, false, 0, 12, {6, 6, 4, 6}},
      {ControllerModel::kZe270, 13, false, 0, 14, {6, 6, 3, 5}},
      {ControllerModel::kZe270, 15, false, 0, 15, {5, 5, 7, 9}},
      {ControllerModel::kZe270, 3, false, 0, 3, {5, 5, 7, 9}},
      {ControllerModel::kZe270, 16, false, 0, 16, {5, 5, 7, 9}},
      // The Hynix adjustment comes after 5 -> 6 and before the odd values go up.
      {ControllerModel::kZe270, 5, true, 0, 8, {6, 6, 6, 8}},
      {ControllerModel::kZe270, 7, true, 0, 10, {2, 2, 9, 11}},
      {ControllerModel::kZe270, 6, true, 3, 10, {2, 2, 9, 11}},
      {ControllerModel::kZe270, 6, false, 1, 7, {3, 3, 9, 11}},
      // ZE170: below 8 becomes 8.
      {ControllerModel::kZe170, 3, false, 0, 8, {0, 0, 5, 7}},
      {ControllerModel::kZe170, 7, true, 0, 10, {0, 0, 4, 6}},
      {ControllerModel::kZe170, 9, false, 0, 9, {0, 0, 4, 6}},
      {ControllerModel::kZe170, 11, false, 0, 11, {0, 0, 4, 6}},
      {ControllerModel::kZe170, 12, false, 0, 12, {0, 0, 3, 5}},
      {ControllerModel::kZe170, 13, false, 0, 13, {0, 0, 3, 5}},
      {ControllerModel::kZe170, 14, false, 0, 14, {0, 0, 2, 4}},
      {ControllerModel::kZe170, 15, false, 0, 15, {0, 0, 1, 3}},
      {ControllerModel::kZe170, 14, false, 2, 16, {0, 0, 0, 0}},
      // The general rule takes the settings' clock; the cycle time grows by the timing mode.
      {ControllerModel::kGeneral, 20, false, 3, 23, {0x71, 0x72, 0x73, 0x74}},
      {ControllerModel::kGeneral, 20, true, 0, 22, {0x71, 0x72, 0x73, 0x74}},
      {ControllerModel::kGeneral, 20, false, 0, 20, {0x71, 0x72, 0x73, 0x74}},
  };
  // Both named models share this AC timing at each cycle time tested; only the PLL bytes vary.
  const std::array<uint8_t, kAcTimingBytes> model_ac = {
      0x0D, 0x0A, 0x3C, 0x18, 0x46, 0x32, 0x32, 0x32, 0x46, 0xFE, 0x10, 0x10, 0x10, 0, 0, 0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.model) << " cycle " << c.cycle << " hynix " << c.hynix
                                    << " mode " << c.timing_mode);
    const ClockInputs in = Clock(c.model, c.cycle, c.hynix, c.timing_mode);
    const ClockChoice choice = ChooseClock(in);
    EXPECT_EQ(choice.cycle_time, c.cycle_out);
    EXPECT_EQ(choice.pll, c.pll);
    EXPECT_EQ(choice.ac, c.model == ControllerModel::kGeneral ? in.settings_ac : model_ac);
  }
}

// The switch replaces just the two byte tables. The model's cycle time steps still run, so 9
// becomes 10 on ZE270 and stays 9 on ZE170.
TEST(PreformatRulesTest, TimingFromTheSettingsReplacesTheModelsClock) {
  for (ControllerModel model : {ControllerModel::kZe270, ControllerModel::kZe170}) {
    ClockInputs in = Clock(model, 9);
    in.timing_from_settings = true;
    const ClockChoice choice = ChooseClock(in);
    EXPECT_EQ(choice.pll, in.settings_pll);
    EXPECT_EQ(choice.ac, in.settings_ac);
    // The cycle time still follows the model.
    EXPECT_EQ(choice.cycle_time, model == ControllerModel::kZe270 ? 10 : 9);
  }
}

// A non-zero low_level takes the level passed in, 9, and is itself the sorting switch, so 2 gives
// 2. With low_level 0 the format level decides: 2 gives level 7, 1 and 3 give 6, 0 and 4 give 0
// with sorting off. mp_switch is 0 just in the rows with format level 2.
TEST(PreformatRulesTest, FormatRule) {
  const struct {
    int32_t low_level;
    int32_t sorting_only;
    int32_t format_level;
    uint8_t level;
    uint32_t mp;
    uint32_t sorting;
  } cases[] = {
      {1, 0, 0, 9, 1, 1}, {1, 1, 2, 9, 0, 1}, {2, 0, 3, 9, 1, 2}, {0, 0, 2, 7, 0, 1},
      {0, 1, 2, 7, 0, 1}, {0, 0, 1, 6, 1, 1}, {0, 1, 3, 6, 1, 1}, {0, 0, 0, 0, 1, 0},
      {0, 1, 0, 0, 1, 0}, {0, 0, 4, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "L " << c.low_level << " O " << c.sorting_only << " V " << c.format_level);
    const FormatChoice choice = ChooseFormat(c.low_level, c.sorting_only, c.format_level, 9);
    EXPECT_EQ(choice.sorting_level, c.level);
    EXPECT_EQ(choice.mp_switch, c.mp);
    EXPECT_EQ(choice.sorting_switch, c.sorting);
  }
}

// Each source sets its own bits. 0x01 needs optimum and smart on and a capacity of 1, not 2; 0x10
// comes from the lowest bit of the flash options, so 0xFE adds nothing. The full row is 0x01 +
// 0x10 + 0x06 = 0x17.
TEST(PreformatRulesTest, OptionBitsB) {
  const struct {
    int32_t optimum;
    int32_t capacity;
    int32_t smart;
    uint8_t flash_options;
    uint32_t save_log;
    uint8_t bits;
  } cases[] = {
      {1, 1, 1, 0x00, 0, 0x01}, {0, 1, 1, 0x00, 0, 0x00},      {1, 2, 1, 0x00, 0, 0x00},
      {1, 1, 0, 0x00, 0, 0x00}, {0, 0, 0, 0x01, 0, 0x10},      {0, 0, 0, 0xFE, 0, 0x00},
      {0, 0, 0, 0x00, 1, 0x02}, {0, 0, 0, 0x00, 0x2071, 0x06}, {1, 1, 1, 0x03, 0x2071, 0x17},
      {0, 0, 0, 0x00, 2, 0x00},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OptionBitsB(c.optimum, c.capacity, c.smart, c.flash_options, c.save_log), c.bits)
        << c.optimum << " " << c.capacity << " " << c.smart << " " << int{c.flash_options} << " "
        << c.save_log;
  }
}

// The named models get the setting less one, 9 to 8 and 1 to 0, so a setting of 0 needs a rule of
// its own. The general model gets its setting unchanged, 0 included.
TEST(PreformatRulesTest, FlashDrivingByModelAndVoltage) {
  const struct {
    ControllerModel model;
    uint8_t setting;
    int32_t vccq_18v;
    uint8_t out;
  } cases[] = {
      {ControllerModel::kZe270, 9, 0, 8},    {ControllerModel::kZe170, 1, 1, 0},
      {ControllerModel::kZe270, 0, 0, 0x36}, {ControllerModel::kZe170, 0, 1, 0},
      {ControllerModel::kGeneral, 9, 0, 9},  {ControllerModel::kGeneral, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FlashDriving(c.model, c.setting, c.vccq_18v, 0x36), c.out)
        << int(c.model) << " " << int{c.setting} << " " << c.vccq_18v;
  }
}

TEST(PreformatRulesTest, EccThresholdLedByteAndShifts) {
  // A first argument of 1 takes the third argument as it stands. With 0, the 72 row is 72 + 2 * 3
  // + 2 = 80, while 40 gives 36 and not the 44 of that sum.
  EXPECT_EQ(EccThreshold(0, 40, 7, 1), 36);
  EXPECT_EQ(EccThreshold(1, 40, 7, 1), 7);
  EXPECT_EQ(EccThreshold(2, 40, 7, 1), 36);
  EXPECT_EQ(EccThreshold(0, 72, 9, 3), 80);
  EXPECT_EQ(EccThreshold(0, 255, 9, 100), (255 + 200 + 2) & 0xFF);  // kept in 8 bits
  // The first argument sits in the low bits; the second adds 0x80 for 1, 0x08 for 2 and nothing
  // for 0.
  EXPECT_EQ(LedByte(4, 1), 0x84);
  EXPECT_EQ(LedByte(1, 2), 0x09);
  EXPECT_EQ(LedByte(0, 0), 0x00);
  EXPECT_EQ(ShiftedBit(0, 16), 1u);
  EXPECT_EQ(ShiftedBit(15, 16), 0x8000u);
  // A position outside 0 to width - 1 gives no bit. C++ leaves a shift by a negative count
  // undefined, so the range matters before the shift.
  EXPECT_EQ(ShiftedBit(16, 16), 0u);
  EXPECT_EQ(ShiftedBit(-1, 16), 0u);
  EXPECT_EQ(ShiftedBit(7, 8), 0x80u);
  EXPECT_EQ(ShiftedBit(8, 8), 0u);
}

}  // namespace
}  // namespace station::port
