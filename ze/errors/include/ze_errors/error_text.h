#pragma once

#include <cstdint>
#include <string>

// One table of every code the libraries and the platform leave as a last error, with a name and a
// one-line meaning: the device library's own codes, the sorting engine's codes folded into
// 0x20004000, the table builder's folded as (code + 1024) | 0x20001000, and the operating-system
// codes of the platform. Every tool and log that reports a code takes its words from here.
namespace ze {

// A code's name and what it means, for diagnostics and tools.
struct ErrorDescription {
  const char* name;
  const char* text;
};

// A ZeErrorCode of the library (0 reads as "no error"); an unknown code gets the name "unknown".
ErrorDescription DescribeLibraryError(uint32_t code);
// An operating-system error code as the executors and the platform report it.
ErrorDescription DescribeSystemError(uint32_t code);

// "0x20001060 ZE_ERROR_FIRMWARE_SWITCH: the TEPF switch or boot command failed" and
// "error 121 ERROR_SEM_TIMEOUT: the device did not answer in time".
std::string LibraryErrorLine(uint32_t code);
std::string SystemErrorLine(uint32_t code);

// The cause of a failure whose code may be missing: the library's line for a nonzero code, else
// `without_code` (a failure is never reported as "no error").
std::string FailureLine(uint32_t code, const std::string& without_code);

// Why a drive could not be opened: the backend's own reason with the code when it gave one
// ("drive.ini, line 1: ... (error 2 ERROR_FILE_NOT_FOUND)"), else the code's line.
std::string OpenFailureLine(uint32_t code, const std::string& reason);

}  // namespace ze
