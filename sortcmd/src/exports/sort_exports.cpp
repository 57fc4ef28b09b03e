// The SORT_ exports: the context functions and one command function per sorting command.
#include <array>
#include <new>

#include "platform/byte_order.h"
#include "platform/error_codes.h"
#include "sort_api.h"
#include "sort_context.h"
#include "sortcmd/sort_cdb.h"

namespace {

using sortcmd::SortCommand;
using sortcmd::SortDirection;
using sortcmd::VendorCommandBlock;

// A negative argument wraps instead of failing here: -1 becomes 0xFFFFFFFF, and the builder then
// cuts it to its field's width or refuses it.
uint32_t U(int value) {
  return static_cast<uint32_t>(value);
}

// The data phase a caller described; a null description is a command without data.
struct DataPhase {
  uint32_t length = 0;
  void* data = nullptr;
};
// Takes over the length and the pointer, not the bytes, so the caller's buffer has to stay valid
// until the command returns.
DataPhase PhaseOf(const SortTransferBuffer* buffer) {
  if (buffer == nullptr) return {};
  return {buffer->length, buffer->data};
}

// What the other buses answer: they send nothing, and the bad-column commands report success.
constexpr int kOtherBusFails = 0;
// With this answer a caller on another bus gets 1 although no block was built and its buffer was
// not touched.
constexpr int kOtherBusSucceeds = 1;

// Runs one command on bus 0: `build` fills the block from the context's selector and the
// transport's tag. A block its builder refuses (an argument that would corrupt another field) is
// not sent and fails with the invalid-parameter error.
template <typename Build>
int RunCommand(CSortContext* context, HANDLE device, SortCommand command, int other_bus,
               DataPhase phase, SortErrorInfo* error, Build build) {
  // The early returns here leave *error as it was, so after a 0 the caller can't tell from it
  // alone which check ended the call.
  if (context == nullptr) return 0;
  // Tested before the device handle, so on another bus even a null device gets the other-bus
  // answer.
  if (context->bus_selector != sortcmd::kSortScsiBus) return other_bus;
  if (device == nullptr || !context->scsi) return 0;
  const sortcmd::CSortTransport& transport = *context->scsi;
  VendorCommandBlock block{};
  // The selector is read at the time of the call, so SORT_SetFunctionSelector has to come before
  // the command it is meant for.
  if (!build(context->function_selector, transport.signature(), &block)) {
    if (error != nullptr) {
      // Nothing reached the device, so the status is cleared to keep an earlier command's status
      // from being taken for this one's answer.
      error->scsi_status = 0;
      error->windows_error = platform::error::kInvalidParameter;
    }
    return 0;
  }
  // The direction comes from the command's traits and not from the caller: a buffer passed to a
  // data-out command is read, one passed to a data-in command is filled.
  const sortcmd::SortCommandTraits traits = sortcmd::TraitsOf(command);
  // The full 32-bit length goes to the transport here, also for commands whose block has no length
  // field.
  return transport.Send(device, block, traits.direction, context->timeout, phase.length, phase.data,
                        context->seed, error);
}

}  // namespace

extern "C" {

// A new context starts on bus 0 with function selector, seed and time-out all 0; the transport
// sends a time-out of 0 as 10 seconds. Allocation failure comes back as null, because no exception
// may cross into a C caller.
CSortContext* SORT_Initialize(void) {
  auto* context = new (std::nothrow) CSortContext;
  if (context == nullptr) return nullptr;
  // Bus 0 is selected at once because RunCommand and the handler registration both return 0 while
  // its transport does not exist.
  if (!context->SelectBus(sortcmd::kSortScsiBus)) {
    delete context;
    return nullptr;
  }
  return context;
}

// The context owns its transports, so they go with it, along with the handler registration. The
// handler's own context is a plain pointer and stays the caller's to free. The handle must not be
// used afterwards.
int SORT_Destroy(CSortContext* context) {
  if (context == nullptr) return 0;
  delete context;
  return 1;
}

// Gives back the stored byte, which can also be a bus on which no command is sent.
int SORT_GetBusSelector(CSortContext* context, uint8_t* selector) {
  if (context == nullptr || selector == nullptr) return 0;
  *selector = context->bus_selector;
  return 1;
}

// The value is cut to a byte first, so 256 selects bus 0. A bus above 2 is stored and reported as
// success, but later commands then give their other-bus answer. When memory runs out the result is
// 0, yet the selector has already changed.
int SORT_SetBusSelector(CSortContext* context, int selector) {
  if (context == nullptr) return 0;
  return context->SelectBus(static_cast<uint8_t>(selector)) ? 1 : 0;
}

int SORT_GetFunctionSelector(CSortContext* context, uint8_t* selector) {
  if (context == nullptr || selector == nullptr) return 0;
  *selector = context->function_selector;
  return 1;
}

// Cut to a byte, so 256 is kept as 0. The value becomes byte 1 of the blocks built from then on,
// and is not checked against the device here.
int SORT_SetFunctionSelector(CSortContext* context, int selector) {
  if (context == nullptr) return 0;
  context->function_selector = static_cast<uint8_t>(selector);
  return 1;
}

// Reports the stored number, so a context left at its default gives 0 and not the 10 seconds the
// transport uses in its place.
int SORT_GetTimeoutValue(CSortContext* context, uint32_t* seconds) {
  if (context == nullptr || seconds == nullptr) return 0;
  *seconds = context->timeout;
  return 1;
}

// Applies to the commands sent after this call; setting 0 goes back to the transport's default.
int SORT_SetTimeoutValue(CSortContext* context, uint32_t seconds) {
  if (context == nullptr) return 0;
  context->timeout = seconds;
  return 1;
}

// A fresh context reports 0, and after a set the low 16 bits of the value given.
int SORT_GetEncryptionSeed(CSortContext* context, uint16_t* seed) {
  if (context == nullptr || seed == nullptr) return 0;
  *seed = context->seed;
  return 1;
}

// Cut to 16 bits, so 0x12345 is kept as 0x2345. The seed is handed to the transport beside the
// block and not to the builders, so changing it leaves the block's bytes the same.
int SORT_SetEncryptionSeed(CSortContext* context, int seed) {
  if (context == nullptr) return 0;
  context->seed = static_cast<uint16_t>(seed);
  return 1;
}

// Bus 0 has to be the selected bus at this moment, even though its transport may exist while
// another is selected. The registration lasts until the next call or SORT_Destroy, and a null
// handler brings back the transport's own retry rule. handlerContext is kept as a pointer, so it
// must outlive the registration.
int SORT_RegisterSCSIExceptionHandler(CSortContext* context, SortScsiExceptionHandler handler,
                                      void* handlerContext) {
  if (context == nullptr || context->bus_selector != sortcmd::kSortScsiBus || !context->scsi) {
    return 0;
  }
  context->scsi->SetHandler(handler, handlerContext);
  return 1;
}

// Shares function code 2 and byte 3 = 1 with SORT_LedCtrl, so the parameter bytes placed by the
// builder are what tell the two apart. The empty phase means no data is moved.
int SORT_FlashPowerCtrl(CSortContext* context, HANDLE device, int p1, SortErrorInfo* error) {
  return RunCommand(context, device, SortCommand::kFlashPowerCtrl, kOtherBusFails, {}, error,
                    [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildFlashPowerCtrlCdb(sel, sig, U(p1), b);
                    });
}

int SORT_LedCtrl(CSortContext* context, HANDLE device, int p1, int p2, SortErrorInfo* error) {
  return RunCommand(context, device, SortCommand::kLedCtrl, kOtherBusFails, {}, error,
                    [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildLedCtrlCdb(sel, sig, U(p1), U(p2), b);
                    });
}

// p3 is already unsigned and fills a 32-bit field, so it goes through without a cast or a cut.
int SORT_SetFeature(CSortContext* context, HANDLE device, int p1, int p2, uint32_t p3,
                    SortErrorInfo* error) {
  return RunCommand(context, device, SortCommand::kSetFeature, kOtherBusFails, {}, error,
                    [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildSetFeatureCdb(sel, sig, U(p1), U(p2), p3, b);
                    });
}

// The block holds no length, so the buffer's length reaches the transport alone.
int SORT_GetParameter(CSortContext* context, HANDLE device, const SortTransferBuffer* buffer,
                      SortErrorInfo* error) {
  return RunCommand(context, device, SortCommand::kGetParameter, kOtherBusFails, PhaseOf(buffer),
                    error, [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildGetParameterCdb(sel, sig, b);
                    });
}

// The buffer is the source here: its bytes go from host to device, so it must be filled before the
// call.
int SORT_SetParameter(CSortContext* context, HANDLE device, const SortTransferBuffer* buffer,
                      SortErrorInfo* error) {
  return RunCommand(context, device, SortCommand::kSetParameter, kOtherBusFails, PhaseOf(buffer),
                    error, [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildSetParameterCdb(sel, sig, b);
                    });
}

int SORT_SetPattern(CSortContext* context, HANDLE device, int p1, const SortTransferBuffer* buffer,
                    SortErrorInfo* error) {
  // Taken once so that the length in the block and the length given to the transport come from the
  // same reading of the buffer. The block keeps its low 16 bits: 0x10200 bytes appear there as
  // 0x0200.
  const DataPhase phase = PhaseOf(buffer);
  return RunCommand(context, device, SortCommand::kSetPattern, kOtherBusFails, phase, error,
                    [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildSetPatternCdb(sel, sig, U(p1), phase.length, b);
                    });
}

// Like SORT_SetPattern, sends the buffer to the device with its length in the block too.
int SORT_SetTable(CSortContext* context, HANDLE device, int p1, int p2, int p3,
                  const SortTransferBuffer* buffer, SortErrorInfo* error) {
  const DataPhase phase = PhaseOf(buffer);
  return RunCommand(context, device, SortCommand::kSetTable, kOtherBusFails, phase, error,
                    [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildSetTableCdb(sel, sig, U(p1), U(p2), U(p3), phase.length,
                                                       b);
                    });
}

// p7 is refused above 0x3FFF: 16383 is sent, while 16384, or -1 after its wrap, fails with the
// invalid-parameter error before anything is sent. p3 has two bits, so 5 goes out as 1.
int SORT_SortingOperation(CSortContext* context, HANDLE device, int p1, int p2, int p3, int p4,
                          int p5, int p6, int p7, const SortTransferBuffer* buffer,
                          SortErrorInfo* error) {
  return RunCommand(context, device, SortCommand::kSortingOperation, kOtherBusFails,
                    PhaseOf(buffer), error,
                    [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildSortingOperationCdb(sel, sig, U(p1), U(p2), U(p3), U(p4),
                                                               U(p5), U(p6), U(p7), b);
                    });
}

int SORT_SortingInternalCBOperation(CSortContext* context, HANDLE device, int p1, int p2, int p3,
                                    int p4, int p5, int p6, const SortTransferBuffer* buffer,
                                    SortErrorInfo* error) {
  return RunCommand(context, device, SortCommand::kSortingInternalCBOperation, kOtherBusFails,
                    PhaseOf(buffer), error,
                    [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildSortingInternalCBOperationCdb(
                          sel, sig, U(p1), U(p2), U(p3), U(p4), U(p5), U(p6), b);
                    });
}

// Differs from SORT_SortingOperation in that its block also carries the transfer length, which is
// why the phase is taken before the lambda.
int SORT_SortingOperationEx(CSortContext* context, HANDLE device, int p1, int p2, int p3, int p4,
                            int p5, const SortTransferBuffer* buffer, SortErrorInfo* error) {
  const DataPhase phase = PhaseOf(buffer);
  return RunCommand(context, device, SortCommand::kSortingOperationEx, kOtherBusFails, phase, error,
                    [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildSortingOperationExCdb(sel, sig, U(p1), U(p2), U(p3),
                                                                 U(p4), U(p5), phase.length, b);
                    });
}

// Despite its name it answers 0 on another bus, unlike SORT_SetBadColumn and SORT_GetBadColumn.
int SORT_SortingOperationBadColumn(CSortContext* context, HANDLE device, int p1, int p2, int p3,
                                   int p4, int p5, int p6, const SortTransferBuffer* buffer,
                                   SortErrorInfo* error) {
  return RunCommand(context, device, SortCommand::kSortingOperationBadColumn, kOtherBusFails,
                    PhaseOf(buffer), error,
                    [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildSortingOperationBadColumnCdb(
                          sel, sig, U(p1), U(p2), U(p3), U(p4), U(p5), U(p6), b);
                    });
}

// The caller's buffer length decides how much is asked for, both in the block and in the
// transport, as the command has no fixed reply size.
int SORT_GetResult(CSortContext* context, HANDLE device, int p1, const SortTransferBuffer* buffer,
                   SortErrorInfo* error) {
  const DataPhase phase = PhaseOf(buffer);
  return RunCommand(context, device, SortCommand::kGetResult, kOtherBusFails, phase, error,
                    [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildGetResultCdb(sel, sig, U(p1), phase.length, b);
                    });
}

// A result of 0 means either that the command was not carried out or that the first reply byte was
// 0. In the first case *reply is left alone, in the second it is written, so a caller can preset
// it to tell them apart.
int SORT_CheckReady(CSortContext* context, HANDLE device, uint32_t* reply, SortErrorInfo* error) {
  // The reply lands in a local array, so the caller may pass a null reply and still get the ready
  // answer.
  std::array<uint8_t, sortcmd::kSortShortReplyLength> answer{};
  const int sent = RunCommand(context, device, SortCommand::kCheckReady, kOtherBusFails,
                              {static_cast<uint32_t>(answer.size()), answer.data()}, error,
                              [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                                return sortcmd::BuildCheckReadyCdb(sel, sig, b);
                              });
  if (sent == 0) return 0;
  // The caller's word holds the four reply bytes as they lie in memory.
  if (reply != nullptr) *reply = platform::GetLe32(answer.data());
  // The first byte alone decides: reply bytes 00 01 00 00 give *reply = 0x100 but a result of 0.
  return answer[0] != 0 ? 1 : 0;
}

// Uses the same function code as SORT_CheckReady, but without a reply, so 1 here means that the
// command was accepted and says nothing about readiness.
int SORT_ReadRetrySimulation(CSortContext* context, HANDLE device, SortErrorInfo* error) {
  return RunCommand(context, device, SortCommand::kReadRetrySimulation, kOtherBusFails, {}, error,
                    [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildReadRetrySimulationCdb(sel, sig, b);
                    });
}

// The device's reply is written straight to version, which must have room for 4 bytes. With a null
// version the transport fails the request with the invalid-parameter error, because a data phase
// needs a buffer.
int SORT_GetVersion(CSortContext* context, HANDLE device, uint8_t* version, SortErrorInfo* error) {
  return RunCommand(context, device, SortCommand::kGetVersion, kOtherBusFails,
                    {sortcmd::kSortShortReplyLength, version}, error,
                    [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildGetVersionCdb(sel, sig, b);
                    });
}

// The length is absent from the block, so the size of the caller's buffer shows up in the
// transport request alone.
int SORT_FullReadOperation(CSortContext* context, HANDLE device, int p1, int p2, int p3, int p4,
                           int p5, const SortTransferBuffer* buffer, SortErrorInfo* error) {
  return RunCommand(
      context, device, SortCommand::kFullReadOperation, kOtherBusFails, PhaseOf(buffer), error,
      [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
        return sortcmd::BuildFullReadOperationCdb(sel, sig, U(p1), U(p2), U(p3), U(p4), U(p5), b);
      });
}

int SORT_ScanInitDefect(CSortContext* context, HANDLE device, int p1, int p2, int p3, int p4,
                        int p5, int p6, const SortTransferBuffer* buffer, SortErrorInfo* error) {
  return RunCommand(context, device, SortCommand::kScanInitDefect, kOtherBusFails, PhaseOf(buffer),
                    error, [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildScanInitDefectCdb(sel, sig, U(p1), U(p2), U(p3), U(p4),
                                                             U(p5), U(p6), b);
                    });
}

// Answers 1 on another bus without sending the table, so success proves a transfer only while bus
// 0 is selected.
int SORT_SetBadColumn(CSortContext* context, HANDLE device, int p1, int p2, int p3,
                      const SortTransferBuffer* buffer, SortErrorInfo* error) {
  const DataPhase phase = PhaseOf(buffer);
  return RunCommand(context, device, SortCommand::kSetBadColumn, kOtherBusSucceeds, phase, error,
                    [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildSetBadColumnCdb(sel, sig, U(p1), U(p2), U(p3),
                                                           phase.length, b);
                    });
}

// On another bus the result is 1 and the buffer keeps its old content, so a caller has to know the
// selected bus before reading it.
int SORT_GetBadColumn(CSortContext* context, HANDLE device, int p1, int p2,
                      const SortTransferBuffer* buffer, SortErrorInfo* error) {
  const DataPhase phase = PhaseOf(buffer);
  return RunCommand(context, device, SortCommand::kGetBadColumn, kOtherBusSucceeds, phase, error,
                    [&](uint8_t sel, const uint8_t* sig, VendorCommandBlock* b) {
                      return sortcmd::BuildGetBadColumnCdb(sel, sig, U(p1), U(p2), phase.length, b);
                    });
}

}  // extern "C"
