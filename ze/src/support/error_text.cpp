/*
 * Turns numeric error codes into a name and a short explanation. Library codes and
 * operating-system codes have separate tables, so a caller must know which kind of code it holds.
 * Both kinds go through one search, which answers with a placeholder when the table lacks the
 * code. The Describe functions return the pair of texts, and the Line functions fetch that pair
 * and format it for printing. Nothing is kept between calls.
 */
#include "support/error_text.h"

#include <cstdio>

#include "platform/error_codes.h"
#include "ze_api.h"

namespace ze {

namespace {

struct Entry {
  uint32_t code;
  ErrorDescription description;
};

// A library code without a row here is still reported, but its line reads "unknown"; a new code
// therefore needs its row in this table.
constexpr Entry kLibraryErrors[] = {
    {0, {"no error", "the device reported no error"}},
    {ZE_ERROR_VENDOR_MISMATCH,
     {"ZE_ERROR_VENDOR_MISMATCH", "the inquiry's vendor text is not the maker's"}},
    {ZE_ERROR_FIRMWARE_PATH, {"ZE_ERROR_FIRMWARE_PATH", "no firmware path given or set"}},
    {ZE_ERROR_UNKNOWN_MODULE,
     {"ZE_ERROR_UNKNOWN_MODULE", "the module list names a module the library does not know"}},
    {ZE_ERROR_NAND_COMMAND, {"ZE_ERROR_NAND_COMMAND", "a NAND erase or read command failed"}},
    {ZE_ERROR_PARAMETER_BLOCK,
     {"ZE_ERROR_PARAMETER_BLOCK", "the NAND parameter block was not accepted"}},
    {ZE_ERROR_PAGE_WRITE, {"ZE_ERROR_PAGE_WRITE", "a NAND page write failed"}},
    {ZE_ERROR_RETRY_TABLE_UPLOAD,
     {"ZE_ERROR_RETRY_TABLE_UPLOAD", "the 2048-byte retry table upload failed"}},
    {ZE_ERROR_FIRMWARE_SWITCH,
     {"ZE_ERROR_FIRMWARE_SWITCH",
      "the firmware switch failed: the drive did not come back running another firmware"}},
    {ZE_ERROR_REGISTER_READ, {"ZE_ERROR_REGISTER_READ", "reading the register table failed"}},
    {ZE_ERROR_REGISTER_WRITE, {"ZE_ERROR_REGISTER_WRITE", "writing the register table failed"}},
    {ZE_ERROR_REGISTER_WRITE_CLOSE,
     {"ZE_ERROR_REGISTER_WRITE_CLOSE", "closing the register table write failed"}},
    {ZE_ERROR_REGISTER_READ_OPEN,
     {"ZE_ERROR_REGISTER_READ_OPEN", "opening the register table read failed"}},
    {ZE_ERROR_READ_RETRY_TABLE,
     {"ZE_ERROR_READ_RETRY_TABLE", "building or sending the read-retry table failed"}},
    {ZE_ERROR_NOT_AVAILABLE,
     {"ZE_ERROR_NOT_AVAILABLE", "the operation is not in this build of the device library"}},
    {ZE_ERROR_PAGE_OVERFLOW,
     {"ZE_ERROR_PAGE_OVERFLOW", "a system block page's contents do not fit the page"}},
};

namespace os = platform::error;

// The codes come from the platform constants, while the names shown are the Windows ones, whatever
// system this runs on.
constexpr Entry kSystemErrors[] = {
    {os::kSuccess, {"ERROR_SUCCESS", "no error"}},
    {os::kFileNotFound, {"ERROR_FILE_NOT_FOUND", "nothing answers at this path"}},
    {os::kPathNotFound, {"ERROR_PATH_NOT_FOUND", "the path does not exist"}},
    {os::kAccessDenied, {"ERROR_ACCESS_DENIED", "no permission to open the device"}},
    {os::kInvalidHandle, {"ERROR_INVALID_HANDLE", "the drive handle is not open"}},
    {os::kNotEnoughMemory, {"ERROR_NOT_ENOUGH_MEMORY", "out of memory"}},
    {os::kNotReady, {"ERROR_NOT_READY", "the device is not ready"}},
    {os::kCrc, {"ERROR_CRC", "a data error on the way to or from the device"}},
    {os::kGenFailure, {"ERROR_GEN_FAILURE", "the device is not functioning"}},
    {os::kNotSupported, {"ERROR_NOT_SUPPORTED", "the request is not supported"}},
    {os::kInvalidParameter, {"ERROR_INVALID_PARAMETER", "the request was malformed"}},
    {os::kSemTimeout, {"ERROR_SEM_TIMEOUT", "the device did not answer in time"}},
    {os::kIoDevice, {"ERROR_IO_DEVICE", "the device failed the request"}},
    {os::kDeviceNotConnected, {"ERROR_DEVICE_NOT_CONNECTED", "the device is not connected"}},
};

// The length N is taken from the table's type, so both tables share this search and a new row
// needs no count kept in step.
template <size_t N>
ErrorDescription Find(const Entry (&table)[N], uint32_t code) {
  // Rows are tried in order; if two rows held the same code, the first would answer.
  for (const Entry& entry : table) {
    if (entry.code == code) return entry.description;
  }
  // An unlisted code still gets a printable pair, so the Line functions need no check of their
  // own.
  return {"unknown", "a code this build does not name"};
}

}  // namespace

ErrorDescription DescribeLibraryError(uint32_t code) {
  return Find(kLibraryErrors, code);
}

ErrorDescription DescribeSystemError(uint32_t code) {
  return Find(kSystemErrors, code);
}

std::string LibraryErrorLine(uint32_t code) {
  const ErrorDescription d = DescribeLibraryError(code);
  char line[200];
  // Eight hexadecimal digits with leading zeros: code 0 gives "0x00000000 no error: the device
  // reported no error". Text past 199 characters would be cut, not overrun the buffer.
  std::snprintf(line, sizeof(line), "0x%08X %s: %s", code, d.name, d.text);
  return line;
}

std::string SystemErrorLine(uint32_t code) {
  const ErrorDescription d = DescribeSystemError(code);
  char line[200];
  // System codes print in decimal, unlike the library's, so the two kinds can be told apart in a
  // log.
  std::snprintf(line, sizeof(line), "error %u %s: %s", code, d.name, d.text);
  return line;
}

}  // namespace ze
