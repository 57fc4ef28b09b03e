#pragma once

#include <cstdint>

#include "station/port/mp_device.h"

// What the production steps of a port send out: status codes to the window and lines to the
// port's report log.
namespace station::port {

// The status callback of the device with (code, its run settings, its port record, context),
// when it has one.
void SendPortStatus(PortStatusCallback callback, CProductionSetting* settings, CPortRecord* port,
                    void* context, uint32_t code);

// A printf-formatted line for the device's report log (written only while its log is on).
void ReportLine(CMPDevice& device, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace station::port
