#include "station/device/debug_print.h"

namespace station {

void DebugPrint(const char* /*format*/, ...) {}

}  // namespace station
