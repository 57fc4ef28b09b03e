#pragma once

#include <cstdint>

// The error codes of the production flow and its base operations (ZE_GetLastError).
namespace ze::mp_error {

inline constexpr uint32_t kEraseCommand = 0x2000100Eu;
inline constexpr uint32_t kEccBlock = 0x20001010u;
inline constexpr uint32_t kControllerDescriptor = 0x20001011u;
inline constexpr uint32_t kFlashParameterBlock = 0x20001012u;
inline constexpr uint32_t kControlCommand = 0x20001017u;
inline constexpr uint32_t kStatusPoll = 0x20001018u;
inline constexpr uint32_t kScramble = 0x20001021u;
inline constexpr uint32_t kNftlState = 0x20001028u;
inline constexpr uint32_t kTepfSwitch = 0x20001060u;
inline constexpr uint32_t kDeviceMapRefused = 0x20001076u;
inline constexpr uint32_t kNotDdrFlash = 0x20001077u;
inline constexpr uint32_t kBoot = 0x20001081u;
inline constexpr uint32_t kModuleDownload = 0x20000046u;
inline constexpr uint32_t kNoFirmwarePath = 0x20010000u;
// The IDBT search and the LDBT upload: more than one page-mode chip enable, or the table command
// failed; and a flash with more chip enables than the IDBT buffer and the preformat records hold
// (refused before any command).
inline constexpr uint32_t kIdbtTable = 0x201A2000u;
inline constexpr uint32_t kIdbtTooManyChipEnables = 0x201A2001u;
// The initial-defect scan: no IDBT on every chip enable after all attempts (the code the control
// command shares), and a die interleave geometry refused before the run's geometry changes (a
// unit would keep no die, or the joined blocks would not fit the tables' 16-bit fields); the
// sorting step refuses the same geometries with it before the sorting library sees them.
inline constexpr uint32_t kIdbtNotFound = 0x20001017u;
inline constexpr uint32_t kDieInterleaveGeometry = 0x2000F0D1u;

// The system block writer: the host refused the serial request or answered a serial text
// longer than 31 characters, the FIRM page cannot be built, a planned page position is not
// usable, the firmware code is not in the image, a page write or the read-back of a page failed,
// a buffer page read back differs, no LINF record in the LINF page read back.
inline constexpr uint32_t kSerialRefused = 0x2000107Fu;
inline constexpr uint32_t kSerialTooLong = 0x20001080u;
inline constexpr uint32_t kFirmPage = 0x20001082u;
inline constexpr uint32_t kSystemPagePosition = 0x20001083u;
inline constexpr uint32_t kFirmwareCode = 0x2000107Du;
inline constexpr uint32_t kSystemPageWrite = 0x2000101Au;
inline constexpr uint32_t kSystemPageReadBack = 0x20001019u;
inline constexpr uint32_t kSystemPageMismatch = 0x2000107Cu;
inline constexpr uint32_t kLinfRecordMissing = 0x2000107Bu;

// A failed sorting run and a failed table build fold the other library's code into the device's.
constexpr uint32_t SortingErrorCode(uint32_t sorting_error) {
  return 0x20004000u | sorting_error;
}
constexpr uint32_t PreformatErrorCode(uint32_t preformat_error) {
  return (preformat_error + 1024u) | 0x20001000u;
}

}  // namespace ze::mp_error

// The table build (preformat step): no system block in the state record, the host refused the
// capacity, the system page list could not be read from the PMT page.
namespace ze::mp_error {
inline constexpr uint32_t kNoSystemBlock = 0x2000107Au;
inline constexpr uint32_t kCapacityRefused = 0x2000107Eu;
inline constexpr uint32_t kSystemPageList = 0x20001089u;
}  // namespace ze::mp_error
