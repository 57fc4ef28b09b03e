#pragma once

#include <cstdint>
#include <span>

namespace ze {

// The firmware name text the system block writer puts into the firmware code before the code
// goes to flash. `code` is searched from its start for "NAND" with "Flash" one byte after it; at
// the first hit the 16 bytes from the "N" are cleared (as many as the code still holds) and the
// name is written there. `name_field` is the ZeDeviceInfo name field at byte 106: a length byte
// (cut to 16, and to what the field holds) and the characters. 1 when patched, 0 when the text
// is absent.
int PatchFirmwareText(std::span<uint8_t> code, std::span<const uint8_t> name_field);

}  // namespace ze
