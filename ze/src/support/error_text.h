#pragma once

#include <cstdint>
#include <string>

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

}  // namespace ze
