#pragma once

#include <cstdint>

namespace ze {

// What the page primitives and the controller tables read of the run's production parameters.
// The production flow fills it from its copy of ZeMpParameters at the start of a run; until then
// it describes no flash (zero sizes), which the primitives that need a size refuse.
struct ZeRunFlash {
  uint8_t banks = 0;            // chip enables per channel (byte 22)
  uint8_t dies = 0;             // dies per chip enable (byte 23)
  uint8_t planes = 0;           // planes, pseudo-plane bit removed (byte 24)
  uint8_t read_retry_mode = 0;  // the read-retry mode code (byte 30)
  uint8_t tlc_type = 0;         // 0 none, 1, 2, 3 (byte 36)
  uint16_t page_size = 0;       // bytes (byte 45)
  uint16_t spare_size = 0;      // bytes (byte 47)
  // The register table is written with byte 3 = 0x40 when the run asks for it.
  bool register_write_flag = false;
};

}  // namespace ze
