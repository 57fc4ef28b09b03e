#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace station {

// Puts the boot program of a data volume at `offset` of a boot sector: it shows that the disk
// holds no operating system, waits for a key and hands the start back to the firmware.
void PutBootProgram(std::span<uint8_t> sector, size_t offset);

// Largest program PutBootProgram writes.
size_t BootProgramSize();

}  // namespace station
