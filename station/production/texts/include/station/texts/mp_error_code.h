#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The one 32-bit code a port's run ends with, and its English text and display number.
//
// Bits of an MpErrorCode:
//   29     the device library's own error code
//   28     a production step of the station failed
//   16..27 device-library error index 1..43; 0 when bits 0..15 tell a module error
//   12..15 group of a module error (4: sorting library)
//   0..11  index within the group
namespace station::texts {

inline constexpr uint32_t kDeviceLibraryErrorBit = 0x20000000;
inline constexpr uint32_t kProductionStepErrorBit = 0x10000000;
inline constexpr uint32_t kLibraryIndexMask = 0x0FFF0000;
inline constexpr uint32_t kLibraryIndexShift = 16;
inline constexpr uint32_t kModuleGroupMask = 0x0000F000;
inline constexpr uint32_t kModuleGroupShift = 12;
inline constexpr uint32_t kModuleIndexMask = 0x00000FFF;
inline constexpr uint32_t kSortingGroup = 4;
// Module indexes from here on belong to the preformat library.
inline constexpr uint32_t kPreformatFirstIndex = 1024;

// The production steps' codes.
inline constexpr uint32_t MP_ERR_FORMAT = 0x10004000;
inline constexpr uint32_t MP_ERR_COPY_TEST = 0x10000001;
inline constexpr uint32_t MP_ERR_PARTITION = 0x10000002;
inline constexpr uint32_t MP_ERR_CHECK_FAT = 0x10000003;
inline constexpr uint32_t MP_ERR_PRELOAD = 0x10000004;
inline constexpr uint32_t MP_ERR_DISK_LETTER = 0x10000005;
inline constexpr uint32_t MP_ERR_CREATE_HANDLE = 0x10000006;
inline constexpr uint32_t MP_ERR_GROUP_A_TEST = 0x10000007;
inline constexpr uint32_t MP_ERR_OVERLAP_TEST = 0x10000008;
inline constexpr uint32_t MP_ERR_ECC_TABLE = 0x10000009;

// The display bases the operator window adds to the low twelve bits.
inline constexpr uint32_t kDisplayBaseModule = 0;
inline constexpr uint32_t kDisplayBaseSorting = 1000;
inline constexpr uint32_t kDisplayBaseProductionStep = 2000;
inline constexpr uint32_t kDisplayBaseLibraryIndex = 3000;
inline constexpr uint32_t kDisplayBaseOther = 4000;

// Texts of codes that fall in a group but have no text of their own.
inline constexpr const char* kProductionStepNotDefined = "MP error code not defined";
inline constexpr const char* kSortingNotDefined = "Sorting Module error code not defined";
inline constexpr const char* kPreformatNotDefined = "SDK Module error code not defined ..";
inline constexpr const char* kModuleNotDefined = "SDK Module error code not defined";

// The English text of the code into *text. True when the code has a text of its own. A code of a
// group without a text of its own gets the group's "not defined" text and false. A device-library
// index above 43 has no text at all: *text stays as the caller passed it and the result is false.
// A code with neither bit 28 nor bit 29 is no error of the run: *text is left alone, true.
bool ErrorText(uint32_t code, std::string* text);

// The display base of the code: 3000 for a device-library error with an index, 1000 for a
// sorting-library error, 0 for the other module errors, 2000 for a production step, 4000 else.
uint32_t ErrorCategoryBase(uint32_t code);

// What the operator sees for the code: its low twelve bits plus its display base.
uint32_t ErrorDisplayNumber(uint32_t code);

// Every code that has a text of its own, with that text, in ascending order per group: the
// production steps, the device-library indexes, the sorting, preformat and module groups. The
// station's language files hold one localised text per display number of this list, except 3000,
// which the 43 device-library index texts share.
struct ErrorTextEntry {
  uint32_t code;
  const char* text;
};
std::vector<ErrorTextEntry> ErrorTextList();

}  // namespace station::texts
