#pragma once

#include <cstdint>

#include "station/device/auto_lock.h"
#include "station/device/debug_print.h"
#include "station/device/scsi_utility.h"

// Small helpers the production run shares with the device access and the operator window.
namespace station::port {

// The scope lock and the trace function are the device access's own: one class, one function.
using station::CAutoLock;
using station::DebugPrint;

// A drive handle with the SCSI utility object that sends the standard commands on it.
using CScsiHandle = station::SptiDriveHandle;

// A VID or PID text read as "%X" reads it (blanks, an optional "0x", hex digits up to the first
// other character); 0 when it does not parse, for a null text and for a value past 32 bits.
uint32_t HexTextToNumber(const char* text);

}  // namespace station::port
