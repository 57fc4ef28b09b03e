#pragma once

// The codes the production-record reader stores when a step fails, and their texts.
namespace viewer {

enum RecordReaderError : int {
  kErrorNone = 0,
  kErrorOpenDisk = 11,
  kErrorInquiry = 12,
  kErrorBuffer = 13,
  kErrorNotOpen = 14,
  kErrorDownGradeVersion = 15,  // reserved: no step stores it
  kErrorExecFilePath = 16,
  kErrorExec = 17,
  kErrorFlashId = 18,
  kErrorScramble = 19,
  kErrorSsd = 20,
  kErrorFlashOrganisation = 21,
  kErrorLinf = 22,
  kErrorPinf = 23,
  kErrorNandRead = 24,
  kErrorInquiryAfterExec = 25,
  kErrorMpInfo = 26,
  kErrorIdbt = 27,
  kErrorNftlVersion = 28,  // reserved: no step stores it
  kErrorStop = 29,
};

// The stored text of a code; empty for a code outside the table.
const char* RecordReaderErrorText(int code);

}  // namespace viewer
