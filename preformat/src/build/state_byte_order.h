#pragma once

#include "preformat_api.h"

namespace preformat {

// Turns every multi-byte field the state record lists from host order into big-endian, the form
// the controller firmware reads. Offsets 0 to 3, 5, 9 and 207 to 210 and the single bytes stay.
void ConvertStateToBigEndian(ReadNftlStateInfo& state);

}  // namespace preformat
