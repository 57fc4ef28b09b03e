/*
 * Passes status codes to an optional callback and formats log lines in a fixed buffer on the
 * stack.
 */
#include "port_reports.h"

#include <cstdarg>
#include <cstdio>

namespace station::port {

namespace {

constexpr size_t kLineSize = 512;

}  // namespace

void SendPortStatus(PortStatusCallback callback, CProductionSetting* settings, CPortRecord* port,
                    void* context, uint32_t code) {
  if (callback != nullptr) callback(code, settings, port, context);
}

void ReportLine(CMPDevice& device, const char* format, ...) {
  if (device.IsLogEnabled() != 1) return;
  char line[kLineSize];
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf ends the text inside the buffer, so a longer line is cut to 511 characters.
  std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  device.LogText(line);
}

}  // namespace station::port
