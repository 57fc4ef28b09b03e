#pragma once

#include <string>

#include "nand_array.h"
#include "sim/api.h"

// The boot check of the controller's boot code: the system block the host wrote on channel 0,
// chip enable 0 (device_choices.h, "Boot from the system block").
namespace sim::boot {

enum class BootCheck : uint8_t {
  kSound,        // a LINF page leads to a sound PINF page and FIRM page
  kRefused,      // no system block the controller can boot from
  kStorageFault  // the drive folder could not be read
};

struct SystemBlockFound {
  NandPageAddress linf;
  NandPageAddress pinf;
  NandPageAddress firm;
};

// Reads the array as the boot code does, the LINF record's block being a block number of the
// first bank when `units` banks share each chip enable (die interleave). `reason` says why a
// check refused, or what failed to be read on a storage fault. Tests read a produced drive's
// system block back through it.
SIM_API BootCheck CheckSystemBlock(NandArray& array, uint32_t units, SystemBlockFound* found,
                                   std::string* reason);

}  // namespace sim::boot
