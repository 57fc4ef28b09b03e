#pragma once

namespace ze {

// One line of the library's own diagnostics (standard error), for what happens outside a
// production run's log.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ze
