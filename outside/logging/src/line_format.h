#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace scrivel {

// "[hh:mm:ss.mmm] " for a span in milliseconds; hours keep counting past 99 and never wrap, so a
// long run's lines stay in order.
std::string ElapsedPrefix(uint64_t elapsed_ms);

// One finished line: level column, the optional elapsed prefix, the text and the line end.
std::string FormatLine(int level, bool with_elapsed, uint64_t elapsed_ms, std::string_view text);

// The text of one hex-dump row: "<offset>: <byte> <byte> ...", upper-case, offset at least four
// digits.
std::string FormatHexRow(size_t offset, const uint8_t* bytes, size_t count);

}  // namespace scrivel
