/*
 * Turns numeric error codes into a name, a meaning and a ready-made line of text by searching
 * constant tables. A library code is looked up whole first, and only then tried as a sorting or
 * table-build code, whose family offset is taken off before its own table is searched. System
 * codes have a separate table and a separate lookup, and nothing here detects which kind a number
 * is, so the caller has to pick the right function. The line functions add formatting on top of
 * the two lookups. The only shared state is constant, so no call order is needed.
 */
#include "ze_errors/error_text.h"

#include <cstdio>

#include "platform/error_codes.h"
#include "preformat_api.h"
#include "production/mp_errors.h"
#include "sorting_api.h"
#include "ze_api.h"
#include "ze_mp_records.h"

namespace ze {

namespace {

// One row of a lookup table. Find returns the first row whose code matches, so a second row with
// the same value would compile and never be reached.
struct Entry {
  // Holds the value in the form the table's lookup passes in: the full code in kLibraryErrors, the
  // unfolded engine or builder code in kSortingErrors and kPreformatErrors, and the plain system
  // number in kSystemErrors. A folded value placed in the sorting or builder table would never
  // match.
  uint32_t code;
  // Both pointers refer to string literals, which live as long as the program, so descriptions can
  // be copied and kept freely and nobody has to release them.
  ErrorDescription description;
};

// Where two constants of the library share a value, the entry names the exported one and its
// text covers every fault the value is left for.
constexpr Entry kLibraryErrors[] = {
    {0, {"no error", "the device reported no error"}},
    {ZE_ERROR_VENDOR_MISMATCH,
     {"ZE_ERROR_VENDOR_MISMATCH", "the inquiry's vendor text is not the maker's"}},
    {mp_error::kModuleDownload,
     {"ZE_ERROR_MODULE_DOWNLOAD",
      "a firmware module is not in the firmware image, or its download to the controller failed"}},
    {ZE_ERROR_NAND_COMMAND, {"ZE_ERROR_NAND_COMMAND", "a NAND erase or read command failed"}},
    {ZE_ERROR_PARAMETER_BLOCK,
     {"ZE_ERROR_PARAMETER_BLOCK",
      "the NAND parameter block (the ECC block of the run) was not accepted or not derived"}},
    {mp_error::kControllerDescriptor,
     {"ZE_ERROR_CONTROLLER_DESCRIPTOR", "the controller descriptor was not read or not accepted"}},
    {mp_error::kFlashParameterBlock,
     {"ZE_ERROR_FLASH_PARAMETER_BLOCK",
      "the drive refused the flash parameter block: the run's flash geometry or settings do not "
      "match its flash"}},
    {mp_error::kControlCommand,
     {"ZE_ERROR_CONTROL_COMMAND",
      "a NAND control command (reset, erase query) failed, or the initial-defect scan found no "
      "IDBT on every chip enable"}},
    {mp_error::kStatusPoll,
     {"ZE_ERROR_STATUS_POLL",
      "the drive stayed busy past the ready wait, or its status poll failed"}},
    {mp_error::kSystemPageReadBack,
     {"ZE_ERROR_SYSTEM_PAGE_READ_BACK", "a system block page could not be read back"}},
    {ZE_ERROR_PAGE_WRITE, {"ZE_ERROR_PAGE_WRITE", "a NAND page write failed"}},
    {ZE_ERROR_RETRY_TABLE_UPLOAD,
     {"ZE_ERROR_RETRY_TABLE_UPLOAD",
      "the 2048-byte retry table upload, or the scramble seed table upload, failed"}},
    {mp_error::kNftlState, {"ZE_ERROR_NFTL_STATE", "the NFTL firmware's state could not be read"}},
    {ZE_ERROR_FIRMWARE_SWITCH,
     {"ZE_ERROR_FIRMWARE_SWITCH",
      "the firmware switch failed: the drive did not come back running another firmware"}},
    {mp_error::kDeviceMapRefused,
     {"ZE_ERROR_DEVICE_MAP_REFUSED", "the host refused the device map message"}},
    {mp_error::kNotDdrFlash,
     {"ZE_ERROR_NOT_DDR_FLASH",
      "the run asks for a DDR interface the flash vendor does not offer"}},
    {mp_error::kNoSystemBlock,
     {"ZE_ERROR_NO_SYSTEM_BLOCK", "the table build's state record names no system block"}},
    {mp_error::kLinfRecordMissing,
     {"ZE_ERROR_LINF_RECORD_MISSING", "the LINF page read back holds no LINF record"}},
    {mp_error::kSystemPageMismatch,
     {"ZE_ERROR_PAGE_MISMATCH", "a page read back differs from what was written"}},
    {mp_error::kFirmwareCode,
     {"ZE_ERROR_FIRMWARE_CODE", "the firmware code is not in the firmware image"}},
    {mp_error::kCapacityRefused,
     {"ZE_ERROR_CAPACITY_REFUSED", "the host refused the capacity of the table build"}},
    {mp_error::kSerialRefused,
     {"ZE_ERROR_SERIAL_REFUSED", "the host refused the serial number request"}},
    {mp_error::kSerialTooLong,
     {"ZE_ERROR_SERIAL_TOO_LONG", "the host's serial number text is longer than 31 characters"}},
    {mp_error::kBoot,
     {"ZE_ERROR_BOOT", "the drive did not start its flash firmware after the run"}},
    {mp_error::kFirmPage,
     {"ZE_ERROR_FIRM_PAGE", "the FIRM page of the system block cannot be built"}},
    {mp_error::kSystemPagePosition,
     {"ZE_ERROR_SYSTEM_PAGE_POSITION", "a planned system block page position is not usable"}},
    {ZE_ERROR_REGISTER_READ, {"ZE_ERROR_REGISTER_READ", "reading the register table failed"}},
    {ZE_ERROR_REGISTER_WRITE, {"ZE_ERROR_REGISTER_WRITE", "writing the register table failed"}},
    {ZE_ERROR_REGISTER_WRITE_CLOSE,
     {"ZE_ERROR_REGISTER_WRITE_CLOSE", "closing the register table write failed"}},
    {ZE_ERROR_REGISTER_READ_OPEN,
     {"ZE_ERROR_REGISTER_READ_OPEN", "opening the register table read failed"}},
    {mp_error::kSystemPageList,
     {"ZE_ERROR_SYSTEM_PAGE_LIST", "the system page list could not be read from the PMT page"}},
    {ZE_ERROR_READ_RETRY_TABLE,
     {"ZE_ERROR_READ_RETRY_TABLE", "building or sending the read-retry table failed"}},
    {mp_error::kDieInterleaveGeometry,
     {"ZE_ERROR_DIE_INTERLEAVE_GEOMETRY",
      "the die interleave geometry is refused: a unit would keep no die, or the joined blocks do "
      "not fit the tables' 16-bit fields"}},
    {ZE_ERROR_NOT_AVAILABLE,
     {"ZE_ERROR_NOT_AVAILABLE", "the operation is not in this build of the device library"}},
    {ZE_ERROR_PAGE_OVERFLOW,
     {"ZE_ERROR_PAGE_OVERFLOW", "a system block page's contents do not fit the page"}},
    {ZE_ERROR_FIRMWARE_PATH,
     {"ZE_ERROR_FIRMWARE_PATH", "no firmware image given or set, or the one given was refused"}},
    {ZE_ERROR_UNKNOWN_MODULE,
     {"ZE_ERROR_UNKNOWN_MODULE", "the module list names a module the library does not know"}},
    {mp_error::kIdbtTable,
     {"ZE_ERROR_IDBT_TABLE",
      "the IDBT search found more than one page-mode chip enable, or the LDBT table command "
      "failed"}},
    {mp_error::kIdbtTooManyChipEnables,
     {"ZE_ERROR_IDBT_TOO_MANY_CHIP_ENABLES",
      "the flash has more chip enables than the IDBT buffer and the table builder's records hold"}},
};

// The sorting engine's codes, as they reach the host folded into 0x20004000.
constexpr Entry kSortingErrors[] = {
    {SORTING_ERROR_EVENT_FUNCTION,
     {"SORTING_ERROR_EVENT_FUNCTION", "sorting: the host's event function failed"}},
    {SORTING_ERROR_STATUS_FUNCTION,
     {"SORTING_ERROR_STATUS_FUNCTION", "sorting: the host's status function failed"}},
    {SORTING_ERROR_SET_PARAMETER,
     {"SORTING_ERROR_SET_PARAMETER", "sorting: the drive refused the sorting parameters"}},
    {SORTING_ERROR_GET_PARAMETER,
     {"SORTING_ERROR_GET_PARAMETER", "sorting: reading the sorting parameters back failed"}},
    {SORTING_ERROR_SET_PATTERN,
     {"SORTING_ERROR_SET_PATTERN", "sorting: the drive refused the test pattern"}},
    {SORTING_ERROR_SET_TABLE, {"SORTING_ERROR_SET_TABLE", "sorting: a table upload failed"}},
    {SORTING_ERROR_ERASE, {"SORTING_ERROR_ERASE", "sorting: an erase pass failed"}},
    {SORTING_ERROR_WRITE, {"SORTING_ERROR_WRITE", "sorting: a write pass failed"}},
    {SORTING_ERROR_READ_COMPARE,
     {"SORTING_ERROR_READ_COMPARE", "sorting: a read-and-compare pass failed"}},
    {SORTING_ERROR_GET_RESULT,
     {"SORTING_ERROR_GET_RESULT", "sorting: the drive's sorting result could not be read"}},
    {SORTING_ERROR_NOT_TLC, {"SORTING_ERROR_NOT_TLC", "sorting: the flash is not TLC flash"}},
    {SORTING_ERROR_POWER, {"SORTING_ERROR_POWER", "sorting: a power step failed"}},
    {SORTING_ERROR_SET_FEATURE,
     {"SORTING_ERROR_SET_FEATURE", "sorting: the flash refused a set-feature command"}},
    {SORTING_ERROR_SET_BLOCK_MAPPING,
     {"SORTING_ERROR_SET_BLOCK_MAPPING", "sorting: the block mapping could not be set"}},
    {SORTING_ERROR_BAD_BLOCKS_TOO_MUCH,
     {"SORTING_ERROR_BAD_BLOCKS_TOO_MUCH", "sorting: the flash has more bad blocks than allowed"}},
    {SORTING_ERROR_MULTI_CHANNEL,
     {"SORTING_ERROR_MULTI_CHANNEL", "sorting: a multi-channel fault (a reserved code)"}},
    {SORTING_ERROR_DATA_LENGTH,
     {"SORTING_ERROR_DATA_LENGTH", "sorting: a transfer's data length is wrong"}},
    {SORTING_ERROR_SET_ALPHA_TABLE,
     {"SORTING_ERROR_SET_ALPHA_TABLE", "sorting: the alpha table could not be set"}},
    {SORTING_ERROR_VERIFY_IDBT,
     {"SORTING_ERROR_VERIFY_IDBT", "sorting: the IDBT written did not verify"}},
    {SORTING_ERROR_QUICK_PARAMETER,
     {"SORTING_ERROR_QUICK_PARAMETER", "sorting: the quick sorting's parameters were refused"}},
    {SORTING_ERROR_INVALID_LEVEL,
     {"SORTING_ERROR_INVALID_LEVEL", "sorting: an invalid sorting level (a reserved code)"}},
    {SORTING_ERROR_USER_STOP, {"SORTING_ERROR_USER_STOP", "sorting: the operator stopped the run"}},
    {SORTING_ERROR_DEFECT_TABLE_READ,
     {"SORTING_ERROR_DEFECT_TABLE_READ", "sorting: the vendor defect table could not be read"}},
    {SORTING_ERROR_PHASE_NOT_AVAILABLE,
     {"SORTING_ERROR_PHASE_NOT_AVAILABLE",
      "sorting: the settings ask for a phase this build of the sorting engine lacks"}},
    {SORTING_ERROR_INVALID_SETTINGS,
     {"SORTING_ERROR_INVALID_SETTINGS",
      "sorting: the settings give a geometry the run cannot work with (zero, too large)"}},
    {SORTING_ERROR_BUSY_TIMEOUT,
     {"SORTING_ERROR_BUSY_TIMEOUT", "sorting: a device step stayed busy for 60 minutes"}},
    {SORTING_ERROR_SORTING_LOG,
     {"SORTING_ERROR_SORTING_LOG",
      "sorting: the sorting log library refused a unit's log object, its folder or analysis"}},
    {SORTING_ERROR_ANALYSIS_LOCK,
     {"SORTING_ERROR_ANALYSIS_LOCK",
      "sorting: the analysis lock could not be opened or another holder kept it too long"}},
    {SORTING_ERROR_IDBT_PAGE_PLAN,
     {"SORTING_ERROR_IDBT_PAGE_PLAN",
      "sorting: a unit's IDBT cannot be written whole (its block or pages are misplaced)"}},
    {SORTING_ERROR_DEFECT_DECODER,
     {"SORTING_ERROR_DEFECT_DECODER",
      "sorting: the vendor defect table decoder is missing, does not load or lacks its entry"}},
    {SORTING_ERROR_NO_DEFECT_TABLE,
     {"SORTING_ERROR_NO_DEFECT_TABLE", "sorting: a unit holds no vendor defect table"}},
};

// The table builder's codes, as they reach the host folded as (code + 1024) | 0x20001000. The
// builder ORs the codes of an inner and an outer failure, so a value it does not list is a
// combination.
constexpr Entry kPreformatErrors[] = {
    {PF_ERROR_MEMORY,
     {"PF_ERROR_MEMORY", "table build: out of memory, or a record its buffers cannot carry"}},
    {PF_ERROR_STRUCTURE,
     {"PF_ERROR_STRUCTURE",
      "table build: a record's version or length, or a count its records cannot hold"}},
    {PF_ERROR_LOAD_IDBT, {"PF_ERROR_LOAD_IDBT", "table build: the IDBT could not be loaded"}},
    {PF_ERROR_ERASE_FAIL_MAP,
     {"PF_ERROR_ERASE_FAIL_MAP", "table build: the erase-failure map could not be built"}},
    {PF_ERROR_SYSTEM_BLOCKS,
     {"PF_ERROR_SYSTEM_BLOCKS", "table build: the system blocks could not be placed"}},
    {PF_ERROR_GROUP_A_MAP,
     {"PF_ERROR_GROUP_A_MAP", "table build: the group A map could not be built"}},
    {PF_ERROR_LDBT, {"PF_ERROR_LDBT", "table build: the LDBT could not be written"}},
    {PF_ERROR_PMT_INFO, {"PF_ERROR_PMT_INFO", "table build: the PMT information write failed"}},
    {PF_ERROR_L2P_BLOCK, {"PF_ERROR_L2P_BLOCK", "table build: the L2P block write failed"}},
    {PF_ERROR_PGT_BLOCK, {"PF_ERROR_PGT_BLOCK", "table build: the PGT block write failed"}},
    {PF_ERROR_UNIFORM_SETTING,
     {"PF_ERROR_UNIFORM_SETTING", "table build: the uniform setting write failed"}},
    {PF_ERROR_AUTO_SWITCH, {"PF_ERROR_AUTO_SWITCH", "table build: the auto switch failed"}},
    {PF_ERROR_SEED_TABLE, {"PF_ERROR_SEED_TABLE", "table build: the seed table write failed"}},
    {PF_ERROR_READ_BMT, {"PF_ERROR_READ_BMT", "table build: the block-mapping table read failed"}},
    {PF_ERROR_READ_PGT, {"PF_ERROR_READ_PGT", "table build: the page-group table read failed"}},
    {PF_ERROR_READ_BAD_COLUMN,
     {"PF_ERROR_READ_BAD_COLUMN", "table build: the bad-column table read failed"}},
    {PF_ERROR_READ_SLC_IDBT, {"PF_ERROR_READ_SLC_IDBT", "table build: the SLC IDBT read failed"}},
    {PF_ERROR_RETURN_CAPACITY,
     {"PF_ERROR_RETURN_CAPACITY",
      "table build: the flash leaves no capacity (too small for its reserve and system blocks)"}},
    {PF_ERROR_STEP_NOT_AVAILABLE,
     {"PF_ERROR_STEP_NOT_AVAILABLE",
      "table build: the build reached a step this build of the table builder does not have"}},
};

namespace os = platform::error;

// Kept apart from the library's tables and reached only through DescribeSystemError. Zero has a
// row here as well, so a system code of 0 reads as ERROR_SUCCESS and not as unknown.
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
    {os::kDiskFull, {"ERROR_DISK_FULL", "no room left on the disk"}},
    {os::kSemTimeout, {"ERROR_SEM_TIMEOUT", "the device did not answer in time"}},
    {os::kIoDevice, {"ERROR_IO_DEVICE", "the device failed the request"}},
    {os::kDeviceNotConnected, {"ERROR_DEVICE_NOT_CONNECTED", "the device is not connected"}},
    {os::kNoBackend,
     {"ERROR_NO_BACKEND", "the path names a backend (such as sim:) this program did not register"}},
};

// The shared answer of both lookups when no table or family claims a code. Its name and text are
// real strings and not null pointers, because the line functions hand both straight to a %s
// conversion.
constexpr ErrorDescription kUnknown = {"unknown", "a code this build does not name"};

// Searches a table from front to back. Taking the array by reference lets the compiler deduce N,
// so tables of different lengths share this code and a row can be added without updating a count.
template <size_t N>
const ErrorDescription* Find(const Entry (&table)[N], uint32_t code) {
  // The loop variable has to stay a reference: the address of its description is returned, and
  // with a copy that address would dangle as soon as the function ended.
  for (const Entry& entry : table) {
    if (entry.code == code) return &entry.description;
  }
  // A null result means only that this table has no such row. The caller decides what follows:
  // another table, a family's general answer or kUnknown.
  return nullptr;
}

// Folding code 0 yields the bare family base, 0x20004000. Its low 12 bits are clear, which the
// test in DescribeLibraryError relies on: it clears those bits of a code and compares the rest
// with this value.
constexpr uint32_t kSortingFamily = mp_error::SortingErrorCode(0);
// The folded form of builder code 0. Subtracting it from a folded value gives the builder's own
// code back, for example 0x20001405 - 0x20001400 = 5.
constexpr uint32_t kPreformatFirst = mp_error::PreformatErrorCode(0);
// Table builder codes stay below 1024, so their folded values never reach another family.
constexpr uint32_t kPreformatLast = mp_error::PreformatErrorCode(1023);
// Ties the range test and the subtraction in DescribeLibraryError to the folding rule. Code 0
// gives 0 + 1024 = 0x400 and code 1023 gives 1023 + 1024 = 2047 = 0x7FF, each combined with
// 0x20001000. If the folding changes, the build stops here instead of codes being reported under
// wrong names.
static_assert(kPreformatFirst == 0x20001400u && kPreformatLast == 0x200017FFu);

}  // namespace

// The steps run from the most exact to the most general: a full match in the library's table, then
// the sorting family, then the table builder's range, then kUnknown. Each family has its own
// fallback, so a code without a row still tells which stage of the run failed.
ErrorDescription DescribeLibraryError(uint32_t code) {
  // Code 0 ends here with "no error", so the family tests below only see nonzero codes. A row in
  // this table also wins over a family whose range would include the same value.
  if (const ErrorDescription* found = Find(kLibraryErrors, code)) return *found;
  // Clearing the low 12 bits leaves the family: 0x20004005 becomes 0x20004000 and matches. The
  // bare base carries no engine code, so it is kept out; it also lies above kPreformatLast and
  // therefore ends as kUnknown.
  if ((code & ~0xFFFu) == kSortingFamily && code != kSortingFamily) {
    // The low 12 bits are the engine's own code, the form kSortingErrors is keyed by: 0x20004005
    // is looked up as 5.
    if (const ErrorDescription* found = Find(kSortingErrors, code & 0xFFFu)) return *found;
    return {"SORTING_ERROR", "the sorting run failed with a code the sorting engine does not name"};
  }
  // The lower bound is exclusive because 0x20001400 stands for builder code 0, which is no
  // failure. The upper bound is inclusive, so builder codes 1 to 1023 are accepted.
  if (code > kPreformatFirst && code <= kPreformatLast) {
    if (const ErrorDescription* found = Find(kPreformatErrors, code - kPreformatFirst)) {
      return *found;
    }
    // Reached for a value in the range that has no row. Combining codes with OR cannot leave the
    // range, since values below 1024 use only the low ten bits: 1 | 4 gives 5, which arrives as
    // 0x20001405. The single causes are not separated again, so the raw number in the printed line
    // is the only trace of them.
    return {"PF_ERROR", "the table build failed with several causes (the builder ORs its codes)"};
  }
  return kUnknown;
}

// A single exact search with no families or ranges, so a number without a row comes back as
// kUnknown.
ErrorDescription DescribeSystemError(uint32_t code) {
  const ErrorDescription* found = Find(kSystemErrors, code);
  return found != nullptr ? *found : kUnknown;
}

// Prints the code as eight hexadecimal digits with leading zeros, so the family can be read from
// the number even when the name is only a general one such as PF_ERROR.
std::string LibraryErrorLine(uint32_t code) {
  const ErrorDescription d = DescribeLibraryError(code);
  // The present rows fit in this buffer. With a longer one snprintf would cut the line at 239
  // characters and still terminate it, so a new row can lose its end but cannot overrun the array.
  char line[240];
  std::snprintf(line, sizeof(line), "0x%08X %s: %s", code, d.name, d.text);
  // The return type makes a std::string from the array, so the caller gets its own copy and
  // nothing points at the local buffer.
  return line;
}

// Prints the code in decimal, unlike LibraryErrorLine, so the two kinds of code can be told apart
// in a log.
std::string SystemErrorLine(uint32_t code) {
  const ErrorDescription d = DescribeSystemError(code);
  char line[240];
  std::snprintf(line, sizeof(line), "error %u %s: %s", code, d.name, d.text);
  return line;
}

// Takes library codes only. With code 0 the caller's text is returned unchanged, so an empty
// `without_code` gives an empty line.
std::string FailureLine(uint32_t code, const std::string& without_code) {
  return code != 0 ? LibraryErrorLine(code) : without_code;
}

// The code is a system code here, not a library one. When there is a reason, only the code's name
// is added, since the reason already explains the failure; a code without a row shows as, for
// example, "(error 9999 unknown)".
std::string OpenFailureLine(uint32_t code, const std::string& reason) {
  if (reason.empty()) return SystemErrorLine(code);
  return reason + " (error " + std::to_string(code) + " " + DescribeSystemError(code).name + ")";
}

}  // namespace ze
