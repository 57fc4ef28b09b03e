#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Numbers and lists as the drive folder's files and the tool write them.
namespace sim {

// Decimal, or hex after "0x"; nothing else in the text; at most `max`.
std::optional<uint32_t> ParseUnsigned(std::string_view text, uint32_t max = UINT32_MAX);
std::optional<bool> ParseBool(std::string_view text);
// Exactly four comma-separated byte values ("0x12,0x34,86,120").
std::optional<std::array<uint8_t, 4>> ParseFourBytes(std::string_view text);
std::string FormatFourBytes(const std::array<uint8_t, 4>& bytes);
std::string FormatHexByte(uint8_t value);  // "0x0C"
// Flash ID bytes as upper- or lower-case hexadecimal digit pairs ("98DE98927656"), 1 to `max`
// bytes; "none" is no bytes.
std::optional<std::vector<uint8_t>> ParseHexId(std::string_view text, size_t max);
std::string FormatHexId(const std::vector<uint8_t>& bytes);  // upper case; "none" when empty
// Comma-separated items, blanks around each trimmed; an empty text is an empty list.
std::vector<std::string> SplitList(std::string_view text);
std::string JoinList(const std::vector<std::string>& items);

}  // namespace sim
