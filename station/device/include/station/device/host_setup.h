#pragma once

#include <string>

// Machine settings the station changes while it runs, kept in the platform's key store
// (platform/key_store.h). On this host they are values in that store only: AutoPlay, the USB
// lower-filter driver and the serial-number flags change no behaviour of the host.
namespace station {

// disable 1 switches AutoRun and AutoPlay off for every drive; 0 puts the machine's earlier values
// back.
//
// Switching off first records the earlier values (or their absence) under HKLM
// "SOFTWARE\ZEWKOstrel\AutoPlaySaved", once: a record left by a run that ended without restoring is
// kept, so the values from before that run come back. Then it writes, as 32-bit values:
//   HKLM and HKCU "SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\Explorer":
//     "NoDriveTypeAutoRun" 0xFF, "NoDriveAutoRun" 0x3FFFFFF, "NoAutoRun" 0,
//     "DontSetAutoplayCheckbox" 0;
//   HKLM and HKCU "SOFTWARE\Policies\Microsoft\Windows\Explorer": "NoAutoplayfornonVolume" 0;
//   HKLM "SYSTEM\CurrentControlSet\services\ShellHWDetection": "Start" 4.
// Each key is opened or created; the HKCU value is written only when the HKLM one was. When the
// values cannot be recorded nothing is changed.
//
// Restoring writes every recorded value back exactly (type and data) and deletes the values that
// were absent, then drops the record; without a record (nothing was switched off) it changes
// nothing. The result is true when every step succeeded; a failed restore keeps the record for the
// next try.
bool SetAutoPlayPolicy(int disable);

// Installs the USB lower-filter driver shipped in "<program folder>ZEMPUSBFilter/x86/
// ZEMPUSBFilter.sys": replaces the service "ZEMPUSBFilter" (display name "Ostrel Filters Driver",
// kernel driver, automatic start, normal error control, "system32\DRIVERS\ZEMPUSBFilter.sys",
// group "PnP Filter"), copies the driver to "<system folder>/DRIVERS/ZEMPUSBFilter.sys"
// (platform/system_folders.h) and adds "ZEMPUSBFilter" to the multi-text value "LowerFilters" of
// the USB device class key, keeping the other drivers listed there. True when the filter is
// registered (already listed in any letter case, or added); false when the folder is empty, the
// driver file is missing or the copy failed. Waits 200, 100 and 300 ms on the process clock around
// the service change, as the service manager needs on the original machine.
bool InstallUsbFilterDriver(const std::string& program_folder);
// The same with the running program's folder.
bool InstallUsbFilterDriver();

// Removes every "ZEMPUSBFilter" entry (any letter case) from "LowerFilters", keeping the other
// drivers, and deletes the value when none is left. True unless that change failed (also when the
// class key or the value is missing). The service stays installed.
bool RemoveUsbFilterDriver();

// For "vid:pid" writes the one-byte binary 0x01 "IgnoreHWSerNum<vid><pid>" under HKLM
// "SYSTEM\CurrentControlSet\Control\UsbFlags" (opened or created). False for a null text, a text
// without ':' and when the write fails.
bool SetIgnoreHwSerialNumber(const char* vid_pid);

}  // namespace station
