#pragma once

#include <cstdint>

#include "sortcmd/vendor_command_block.h"
#include "vendor_functions.h"

// Command blocks of the firmware's sorting module ("SORT"). One builder per command, named after
// the command's export; each places its arguments by its command's table of field positions. Every
// builder takes the function selector (byte 1: the module's index), the transport's four signature
// bytes (bytes 12..15), the command's own integer arguments in the export's order and, where the
// block carries it, the transfer length (bytes 8..9, low 16 bits). Each value is cut to the width
// of its field. A builder returns false and writes nothing when it has no output block, no
// signature, or arguments that cannot be carried without corrupting another field.
namespace sortcmd {

// Function codes of the sorting module (byte 2). No command uses code 7.
enum class SortCommandCode : uint8_t {
  kSortingOperation = vendor::sort::kSortingOperation,
  kGetParameter = vendor::sort::kGetParameter,
  kControl = vendor::sort::kControl,
  kSetParameter = vendor::sort::kSetParameter,
  kSetPattern = vendor::sort::kSetPattern,
  kSortingOperationEx = vendor::sort::kSortingOperationEx,
  kGetResult = vendor::sort::kGetResult,
  kReadyCheck = vendor::sort::kReadyCheck,
  kFullRead = vendor::sort::kFullRead,
  kScanInitDefect = vendor::sort::kScanInitDefect,
  kSetBadColumn = vendor::sort::kSetBadColumn,
  kGetBadColumn = vendor::sort::kGetBadColumn,
  kSetTable = vendor::sort::kSetTable,
  kSortingOperationBadColumn = vendor::sort::kSortingOperationBadColumn,
  kSortingInternalCopyBack = vendor::sort::kSortingInternalCopyBack,
  kGetVersion = vendor::sort::kGetVersion,
};

// Byte 3 of a control command.
inline constexpr uint8_t kControlSetFeature = vendor::sort::kControlSetFeature;
inline constexpr uint8_t kControlPowerAndLed = vendor::sort::kControlPowerAndLed;

// The largest start block a sorting operation can carry: byte 10 leaves it six bits above byte 11.
inline constexpr uint32_t kMaxSortingStartBlock = 0x3FFF;

// The sorting module's commands, one per export.
enum class SortCommand : uint8_t {
  kSortingOperation,
  kGetParameter,
  kFlashPowerCtrl,
  kLedCtrl,
  kSetFeature,
  kSetParameter,
  kSetPattern,
  kSortingOperationEx,
  kGetResult,
  kCheckReady,
  kReadRetrySimulation,
  kFullReadOperation,
  kScanInitDefect,
  kSetBadColumn,
  kGetBadColumn,
  kSetTable,
  kSortingOperationBadColumn,
  kSortingInternalCBOperation,
  kGetVersion,
};

// The data phase of a command: kIn device to host, kOut host to device, kNone no data (the
// executors send it as a data-in request with a transfer length of 0).
enum class SortDirection : uint8_t { kNone, kIn, kOut };

struct SortCommandTraits {
  SortCommandCode code;
  SortDirection direction;
  // The fixed size of the command's own reply area; 0 when the caller's buffer sets the length.
  uint32_t fixed_transfer_length;
};

// Replies of the ready check and the version query are four bytes.
inline constexpr uint32_t kSortShortReplyLength = 4;

constexpr SortCommandTraits TraitsOf(SortCommand command) {
  using C = SortCommandCode;
  using D = SortDirection;
  switch (command) {
    case SortCommand::kSortingOperation:
      return {C::kSortingOperation, D::kIn, 0};
    case SortCommand::kGetParameter:
      return {C::kGetParameter, D::kIn, 0};
    case SortCommand::kFlashPowerCtrl:
      return {C::kControl, D::kNone, 0};
    case SortCommand::kLedCtrl:
      return {C::kControl, D::kNone, 0};
    case SortCommand::kSetFeature:
      return {C::kControl, D::kNone, 0};
    case SortCommand::kSetParameter:
      return {C::kSetParameter, D::kOut, 0};
    case SortCommand::kSetPattern:
      return {C::kSetPattern, D::kOut, 0};
    case SortCommand::kSortingOperationEx:
      return {C::kSortingOperationEx, D::kIn, 0};
    case SortCommand::kGetResult:
      return {C::kGetResult, D::kIn, 0};
    case SortCommand::kCheckReady:
      return {C::kReadyCheck, D::kIn, kSortShortReplyLength};
    case SortCommand::kReadRetrySimulation:
      return {C::kReadyCheck, D::kNone, 0};
    case SortCommand::kFullReadOperation:
      return {C::kFullRead, D::kIn, 0};
    case SortCommand::kScanInitDefect:
      return {C::kScanInitDefect, D::kIn, 0};
    case SortCommand::kSetBadColumn:
      return {C::kSetBadColumn, D::kOut, 0};
    case SortCommand::kGetBadColumn:
      return {C::kGetBadColumn, D::kIn, 0};
    case SortCommand::kSetTable:
      return {C::kSetTable, D::kOut, 0};
    case SortCommand::kSortingOperationBadColumn:
      return {C::kSortingOperationBadColumn, D::kIn, 0};
    case SortCommand::kSortingInternalCBOperation:
      return {C::kSortingInternalCopyBack, D::kIn, 0};
    case SortCommand::kGetVersion:
      return {C::kGetVersion, D::kIn, kSortShortReplyLength};
  }
  return {C::kGetVersion, D::kNone, 0};
}

using vendor::VendorCommandBlock;

// Code 0. p3 is the top two bits of byte 10 (higher bits are cut off); p7, the start block, is
// split over the low bits of byte 10 and byte 11. A p7 above kMaxSortingStartBlock would spill
// into p3's bits and is refused. The transfer length is not in the block.
bool BuildSortingOperationCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                              uint32_t p3, uint32_t p4, uint32_t p5, uint32_t p6, uint32_t p7,
                              VendorCommandBlock* block);
// Code 1.
bool BuildGetParameterCdb(uint8_t selector, const uint8_t* signature, VendorCommandBlock* block);
// Code 2, byte 3 = 1.
bool BuildFlashPowerCtrlCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                            VendorCommandBlock* block);
// Code 2, byte 3 = 1.
bool BuildLedCtrlCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                     VendorCommandBlock* block);
// Code 2, byte 3 = 0; p3 is a 32-bit field.
bool BuildSetFeatureCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                        uint32_t p3, VendorCommandBlock* block);
// Code 3.
bool BuildSetParameterCdb(uint8_t selector, const uint8_t* signature, VendorCommandBlock* block);
// Code 4.
bool BuildSetPatternCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                        uint32_t transfer_length, VendorCommandBlock* block);
// Code 5.
bool BuildSortingOperationExCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                                uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5,
                                uint32_t transfer_length, VendorCommandBlock* block);
// Code 6.
bool BuildGetResultCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                       uint32_t transfer_length, VendorCommandBlock* block);
// Code 8 with a 4-byte reply.
bool BuildCheckReadyCdb(uint8_t selector, const uint8_t* signature, VendorCommandBlock* block);
// Code 8 without data.
bool BuildReadRetrySimulationCdb(uint8_t selector, const uint8_t* signature,
                                 VendorCommandBlock* block);
// Code 9; the transfer length is not in the block.
bool BuildFullReadOperationCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                               uint32_t p3, uint32_t p4, uint32_t p5, VendorCommandBlock* block);
// Code 10; the transfer length is not in the block.
bool BuildScanInitDefectCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                            uint32_t p3, uint32_t p4, uint32_t p5, uint32_t p6,
                            VendorCommandBlock* block);
// Code 11.
bool BuildSetBadColumnCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                          uint32_t p3, uint32_t transfer_length, VendorCommandBlock* block);
// Code 12.
bool BuildGetBadColumnCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                          uint32_t transfer_length, VendorCommandBlock* block);
// Code 13.
bool BuildSetTableCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                      uint32_t p3, uint32_t transfer_length, VendorCommandBlock* block);
// Code 14; the transfer length is not in the block.
bool BuildSortingOperationBadColumnCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                                       uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5,
                                       uint32_t p6, VendorCommandBlock* block);
// Code 15; the transfer length is not in the block.
bool BuildSortingInternalCBOperationCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                                        uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5,
                                        uint32_t p6, VendorCommandBlock* block);
// Code 255 with a 4-byte reply.
bool BuildGetVersionCdb(uint8_t selector, const uint8_t* signature, VendorCommandBlock* block);

}  // namespace sortcmd
