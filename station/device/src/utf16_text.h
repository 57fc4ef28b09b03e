#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace station {

// UTF-16LE text (as USB string descriptors and hub driver names carry it) as the station's 8-bit
// text, UTF-8: `units` 16-bit code units from `bytes`. A lone surrogate becomes '?'.
std::string Utf16LeToText(const uint8_t* bytes, size_t units);

}  // namespace station
