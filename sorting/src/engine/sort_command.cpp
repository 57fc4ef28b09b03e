/*
 * Passes the engine's calls on to the SORT_ functions through one context that lives as long as
 * the object. Most methods wrap the caller's memory in a transfer buffer, issue one command and
 * turn a non-zero answer into true. CheckReady differs, because its 0 has two meanings and needs
 * the error record to tell them apart. The constructor can end without a context, so valid() has
 * to be asked before the first command.
 */
#include "engine/sort_command.h"

namespace sorting {

namespace {

// One buffer type serves both directions, so const is cast away here even for data that is only
// sent. The buffer merely points at the caller's memory, which has to stay alive until the command
// returns.
SortTransferBuffer Transfer(const void* data, uint32_t length) {
  return SortTransferBuffer{length, const_cast<void*>(data)};
}

}  // namespace

// A failed SORT_Initialize throws nothing; it leaves the context null, and the two settings are
// skipped because they need one.
CSortCommand::CSortCommand() : context_(SORT_Initialize()) {
  if (context_ == nullptr) return;
  SORT_SetBusSelector(context_, 0);
  SORT_SetTimeoutValue(context_, kTimeoutSeconds);
}

// Copying is deleted in the class, so the context has a single owner and is destroyed once.
CSortCommand::~CSortCommand() {
  if (context_ != nullptr) SORT_Destroy(context_);
}

// Takes no drive handle: the selector is set on the context, not sent to a particular device.
bool CSortCommand::SetFunctionSelector(uint8_t selector) {
  return SORT_SetFunctionSelector(context_, selector) != 0;
}

bool CSortCommand::FlashPowerCtrl(HANDLE device, int value) {
  return SORT_FlashPowerCtrl(context_, device, value, nullptr) != 0;
}

bool CSortCommand::SetFeature(HANDLE device, int a, int b, uint32_t c) {
  return SORT_SetFeature(context_, device, a, b, c, nullptr) != 0;
}

bool CSortCommand::GetParameter(HANDLE device, void* data, uint32_t length) {
  const SortTransferBuffer buffer = Transfer(data, length);
  return SORT_GetParameter(context_, device, &buffer, nullptr) != 0;
}

bool CSortCommand::SetParameter(HANDLE device, const void* data, uint32_t length) {
  const SortTransferBuffer buffer = Transfer(data, length);
  return SORT_SetParameter(context_, device, &buffer, nullptr) != 0;
}

bool CSortCommand::SetPattern(HANDLE device, int unit, const void* data, uint32_t length) {
  const SortTransferBuffer buffer = Transfer(data, length);
  return SORT_SetPattern(context_, device, unit, &buffer, nullptr) != 0;
}

bool CSortCommand::SetTable(HANDLE device, int unit, int kind, int value, const void* data,
                            uint32_t length) {
  const SortTransferBuffer buffer = Transfer(data, length);
  return SORT_SetTable(context_, device, unit, kind, value, &buffer, nullptr) != 0;
}

// A caller with nothing to transfer passes null and 0, as the engine does for its stop, and the
// command then gets a buffer of length 0.
bool CSortCommand::SortingOperation(HANDLE device, int unit, int flags, int options, int operation,
                                    int die, int count, int start_block, void* data,
                                    uint32_t length) {
  const SortTransferBuffer buffer = Transfer(data, length);
  return SORT_SortingOperation(context_, device, unit, flags, options, operation, die, count,
                               start_block, &buffer, nullptr) != 0;
}

bool CSortCommand::GetResult(HANDLE device, int index, void* data, uint32_t length) {
  const SortTransferBuffer buffer = Transfer(data, length);
  return SORT_GetResult(context_, device, index, &buffer, nullptr) != 0;
}

// Moves no data, yet hands over a buffer of length 0, where ScanInitDefect passes a null pointer
// instead.
bool CSortCommand::SortingOperationBadColumn(HANDLE device, int unit, int flag) {
  const SortTransferBuffer buffer = Transfer(nullptr, 0);
  return SORT_SortingOperationBadColumn(context_, device, unit, flag, 0, 0, 0, 0, &buffer,
                                        nullptr) != 0;
}

bool CSortCommand::FullReadOperation(HANDLE device, int unit, int flags, int block, int page,
                                     int sectors, void* data, uint32_t length) {
  const SortTransferBuffer buffer = Transfer(data, length);
  return SORT_FullReadOperation(context_, device, unit, flags, block, page, sectors, &buffer,
                                nullptr) != 0;
}

bool CSortCommand::ScanInitDefect(HANDLE device, int unit, int first_block, int pages, int blocks,
                                  int flags, int value) {
  return SORT_ScanInitDefect(context_, device, unit, first_block, pages, blocks, flags, value,
                             nullptr, nullptr) != 0;
}

bool CSortCommand::SetBadColumn(HANDLE device, int unit, int value, int plane, const void* data,
                                uint32_t length) {
  const SortTransferBuffer buffer = Transfer(data, length);
  return SORT_SetBadColumn(context_, device, unit, value, plane, &buffer, nullptr) != 0;
}

CSortCommand::Ready CSortCommand::CheckReady(HANDLE device, uint32_t* reply) {
  // SORT_CheckReady answers 0 for "ready" and for a failed command alike; the error record is
  // written only on failure, so a record that keeps its marker means the device answered.
  constexpr uint32_t kUntouched = 0xFFFFFFFFu;
  // Both fields start with a marker because a failure may show in just one of them: a SCSI status
  // of 2 with the Windows error still untouched counts as failed.
  SortErrorInfo error{0xFF, kUntouched};
  uint32_t answer = 0;
  const int busy = SORT_CheckReady(context_, device, &answer, &error);
  // The record matters only when the answer is 0; a non-zero answer already means busy.
  if (busy == 0 && (error.windows_error != kUntouched || error.scsi_status != 0xFF)) {
    return Ready::kFailed;
  }
  // Written only when the device answered, so after kFailed the caller's variable keeps its old
  // value.
  if (reply != nullptr) *reply = answer;
  return busy != 0 ? Ready::kBusy : Ready::kReady;
}

}  // namespace sorting
