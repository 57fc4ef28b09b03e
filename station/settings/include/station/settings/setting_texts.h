#pragma once

#include <cstdint>
#include <string>

#include "station/settings/string_table.h"

namespace station {

// Display texts of coded setting values and port results. The texts of resource ids follow the
// string table's language; the others are the same in every language. "N/A" for a code without a
// text.

// The scan type held in bits 4 and up of SortingMode.
int32_t ScanTypeOfSortingMode(int32_t sorting_mode);

std::string ScanTypeText(int32_t code, const CStringTable& strings);
// low_level set: value 0..4 gives "Low level" and the digit value + 1; clear: the format level.
std::string FormatLevelText(int32_t value, bool low_level, const CStringTable& strings);
std::string OptimumText(int32_t value, const CStringTable& strings);
std::string DrivingCurrentText(int32_t code);
std::string DriveStrengthText(int32_t code);
std::string LevelText(int32_t code);
// The format summary of a port's result from its two one-byte codes.
std::string FormatSummaryText(uint8_t first, uint8_t second);

}  // namespace station
