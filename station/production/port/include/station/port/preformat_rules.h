#pragma once

#include <array>
#include <cstdint>
#include <string>

// The rules by which the production parameters are chosen: flash interface and cycle time, the
// controller model's clock and AC timing, the format switches and a few flag bytes.
namespace station::port {

inline constexpr size_t kAcTimingBytes = 17;
inline constexpr size_t kPllBytes = 4;  // M, N, system clock, NFC clock

struct InterfaceChoice {
  uint8_t mode = 0;  // 0 asynchronous, 1 ONFI DDR, 2 Toggle DDR, 3
  uint8_t cycle_time = 0;
  bool ddr = false;  // modes 1 to 3
};

// By the flash's interface flags F (bits 0, 1, 2) and the DDRFlash setting D: F bits 0 and 2 with
// D give mode 2, else F bit 0 without bit 2 mode 3, else F bit 1 with D mode 1, else mode 0. DDR
// modes take the DDR cycle time, mode 0 the other.
InterfaceChoice ChooseInterface(uint8_t interface_flags, int32_t ddr_flash, uint8_t cycle_sdr,
                                uint8_t cycle_ddr);

enum class ControllerModel : uint8_t { kGeneral, kZe270, kZe170 };

// "170" anywhere in the model text, else "270", else the general rule.
ControllerModel ModelOf(const std::string& title);

struct ClockInputs {
  ControllerModel model = ControllerModel::kGeneral;
  int32_t cycle_time = 0;
  // Hynix flash (vendor code 2) of read-retry type 0x11, 0x12, 0x14 or 0x15: its cycle time
  // grows by 2 when the timing mode is 0.
  bool hynix_retry = false;
  int32_t timing_mode = 0;
  bool timing_from_settings = false;  // EnableACTimingSetting 1
  std::array<uint8_t, kPllBytes> settings_pll{};
  std::array<uint8_t, kAcTimingBytes> settings_ac{};
};

struct ClockChoice {
  uint8_t cycle_time = 0;
  std::array<uint8_t, kPllBytes> pll{};
  std::array<uint8_t, kAcTimingBytes> ac{};
};

ClockChoice ChooseClock(const ClockInputs& in);

struct FormatChoice {
  uint8_t sorting_level = 0;
  uint32_t mp_switch = 0;       // ZeMpParameters byte 67
  uint32_t sorting_switch = 0;  // byte 71
};

// LowLevelFormat L, SortingOnly O, FormatLevel V and the SortingLevel setting.
FormatChoice ChooseFormat(int32_t low_level, int32_t sorting_only, int32_t format_level,
                          int32_t sorting_level);

// ZeMpParameters byte 40: 1 for smart capacity (SortingOptimum 1, CapacitySetting 1,
// SmartCapacityCalculate on), 0x10 for flash option bit 0, 0x02 for the save-log value 1, 0x06 for
// 0x2071.
uint8_t OptionBitsB(int32_t sorting_optimum, int32_t capacity_setting, int32_t smart_capacity,
                    uint8_t flash_options, uint32_t save_log);

// ZeMpParameters byte 42: on the "270" and "170" models flashIODriving - 1, or when it is 0 the
// flash's own driving (3.3 V) or 0 (1.8 V); on the others flashIODriving.
uint8_t FlashDriving(ControllerModel model, uint8_t flash_io_driving, int32_t vccq_18v,
                     uint8_t flash_driving);

// The sorting ECC threshold: ECCThreshold as configured with the real-ECC flag 1, else
// level x (ECCThreshold + 1) / 10 + 2 x ECCTuning + 2, in 8 bits.
uint8_t EccThreshold(uint32_t real_ecc, uint8_t ecc_level, int32_t ecc_threshold,
                     int32_t ecc_tuning);

// ZeDeviceInfo byte 127: the read/write state (0x80 for state 4) and the idle state shifted by 2.
uint8_t LedByte(int32_t rw_state, int32_t idle_state);

// 1 << shift in `bits` bits; 0 for a shift outside the field (negative or too large).
uint32_t ShiftedBit(int32_t shift, uint32_t bits);

}  // namespace station::port
