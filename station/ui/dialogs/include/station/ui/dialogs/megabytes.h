#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Capacities the settings dialogs take in megabytes and the record keeps in sectors of 512 bytes.
namespace station::ui {

// Megabytes a capacity field takes: their sectors (MB x 2048) still fit 32 bits unsigned.
constexpr uint32_t kMaxCapacityMegabytes = 2097151;
constexpr uint32_t kSectorsPerMegabyte = 2048;

// A capacity field's text: decimal digits (blanks around them allowed) up to the limit; none for
// anything else, negatives included.
std::optional<uint32_t> ParseMegabytes(const std::string& text);
// Sectors as stored (a 32-bit pattern, read unsigned) shown in megabytes.
std::string MegabytesText(int32_t sectors);
// The stored pattern of the sectors of megabytes within the limit.
int32_t SectorsOf(uint32_t megabytes);

}  // namespace station::ui
