/*
 * Turns the record reader's numeric error codes into the texts shown to the operator, by a search
 * through one constant table.
 */
#include "viewer/record_reader_error.h"

namespace viewer {

namespace {

struct ErrorText {
  int code;
  const char* text;
};

// A new error code needs an entry here, or the operator gets an empty message. With duplicate
// codes the first entry would win.
constexpr ErrorText kTexts[] = {
    {kErrorOpenDisk, "Open Disk Fail"},
    {kErrorInquiry, "Inquiry Fail"},
    {kErrorBuffer, "Please Check buf or size(need more than 2048) of input"},
    {kErrorNotOpen, "Please Do Open Function First"},
    {kErrorDownGradeVersion, "Check DownGrade Version Fail"},
    {kErrorExecFilePath, "Can't Find Exec File Path"},
    {kErrorExec, "Exec Fail"},
    {kErrorFlashId, "Read Flash ID Fail"},
    {kErrorScramble, "Config Scramble Fail"},
    {kErrorSsd, "Config SSD Fail"},
    {kErrorFlashOrganisation, "Config Flash Organ fail "},
    {kErrorLinf, "Can't Find LINF"},
    {kErrorPinf, "Can't Find PINF"},
    {kErrorNandRead, "NAND Read Fail"},
    {kErrorInquiryAfterExec, "Inquiry After Exec Error"},
    {kErrorMpInfo, "Load MP info fail"},
    {kErrorIdbt, "Check IDBT fail"},
    {kErrorNftlVersion, "Check NFTL Version fail"},
    {kErrorStop, "Stop Reading"},
};

}  // namespace

const char* RecordReaderErrorText(int code) {
  for (const ErrorText& entry : kTexts) {
    if (entry.code == code) return entry.text;
  }
  // An unknown code gives an empty string, not null, so callers can build a std::string from the
  // result; the literals need no freeing.
  return "";
}

}  // namespace viewer
