#pragma once

namespace station {

// Trace lines of the port manager and the production run. The station keeps no such trace: the
// call writes nothing. The format is still checked against its arguments at compile time.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace station
