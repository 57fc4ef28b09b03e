/* The SORT command library: sends the commands of a controller's sorting firmware module over
 * SCSI pass-through on a drive handle its caller opened. One command context carries the bus and
 * function selectors, the time-out and the exception handler; the caller passes its own drive
 * handle with every command. Every function returns 1 on success and 0 on failure (0 for a null
 * context); SORT_Initialize returns the context or null. */
#ifndef SORT_API_H
#define SORT_API_H

#include <stddef.h>
#include <stdint.h>

#include "win_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SORT_EXPORT __attribute__((visibility("default")))

/* The command context: opaque, from SORT_Initialize, released by SORT_Destroy. */
typedef struct CSortContext CSortContext;

#pragma pack(push, 1)

/* The data phase of a data-carrying command: its length in bytes (the transfer length of the
 * request) and the caller's buffer. */
typedef struct SortTransferBuffer {
  uint32_t length;
  void* data;
} SortTransferBuffer;

/* What a failed command leaves for its caller: the SCSI status byte and the operating-system
 * error of the attempt that ended it. Written only when a command fails. A command the device
 * refused (any status but GOOD through a driver call that worked) leaves its status and error 0. */
typedef struct SortErrorInfo {
  uint8_t scsi_status;
  uint32_t windows_error;
} SortErrorInfo;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(SortErrorInfo) == 5, "SortErrorInfo is 5 bytes");
static_assert(offsetof(SortErrorInfo, windows_error) == 1, "error at byte 1");
static_assert(offsetof(SortTransferBuffer, data) == 4, "data pointer at byte 4");
#if defined(__i386__)
static_assert(sizeof(SortTransferBuffer) == 8, "SortTransferBuffer is 8 bytes");
#endif
#endif

/* Called after every failed attempt of a request with the address of the drive handle (the
 * handler may store a new one there, say after reopening the drive), the attempt's
 * operating-system error, the attempt number (from 0) and the registered context. Nonzero: wait
 * and try again with the handle now in *device; 0: the command fails. */
typedef int (*SortScsiExceptionHandler)(HANDLE* device, uint32_t windowsError, int attempt,
                                        void* context);

/* --- Context ------------------------------------------------------------------------------ */
SORT_EXPORT CSortContext* SORT_Initialize(void);
SORT_EXPORT int SORT_Destroy(CSortContext* context);
SORT_EXPORT int SORT_GetBusSelector(CSortContext* context, uint8_t* selector);
/* Keeps the low byte. Only bus 0 sends commands; on buses 1 and 2 nothing is sent. */
SORT_EXPORT int SORT_SetBusSelector(CSortContext* context, int selector);
SORT_EXPORT int SORT_GetFunctionSelector(CSortContext* context, uint8_t* selector);
/* Keeps the low byte: byte 1 of every later command block (the module's index). */
SORT_EXPORT int SORT_SetFunctionSelector(CSortContext* context, int selector);
SORT_EXPORT int SORT_GetTimeoutValue(CSortContext* context, uint32_t* seconds);
/* Seconds given to every request; 0 is sent as 10. */
SORT_EXPORT int SORT_SetTimeoutValue(CSortContext* context, uint32_t seconds);
SORT_EXPORT int SORT_GetEncryptionSeed(CSortContext* context, uint16_t* seed);
/* Keeps the low 16 bits; no command sends it. */
SORT_EXPORT int SORT_SetEncryptionSeed(CSortContext* context, int seed);
/* Bus 0 only: 0 while another bus is selected. */
SORT_EXPORT int SORT_RegisterSCSIExceptionHandler(CSortContext* context,
                                                  SortScsiExceptionHandler handler,
                                                  void* handlerContext);

/* --- Commands ----------------------------------------------------------------------------- */
/* Integer arguments are cut to the width of their block field. `error` may be null. With a bus
 * other than 0 selected nothing is sent: SORT_SetBadColumn and SORT_GetBadColumn return 1, the
 * others 0. */
SORT_EXPORT int SORT_FlashPowerCtrl(CSortContext* context, HANDLE device, int p1,
                                    SortErrorInfo* error);
SORT_EXPORT int SORT_LedCtrl(CSortContext* context, HANDLE device, int p1, int p2,
                             SortErrorInfo* error);
SORT_EXPORT int SORT_SetFeature(CSortContext* context, HANDLE device, int p1, int p2, uint32_t p3,
                                SortErrorInfo* error);
SORT_EXPORT int SORT_GetParameter(CSortContext* context, HANDLE device,
                                  const SortTransferBuffer* buffer, SortErrorInfo* error);
SORT_EXPORT int SORT_SetParameter(CSortContext* context, HANDLE device,
                                  const SortTransferBuffer* buffer, SortErrorInfo* error);
SORT_EXPORT int SORT_SetPattern(CSortContext* context, HANDLE device, int p1,
                                const SortTransferBuffer* buffer, SortErrorInfo* error);
SORT_EXPORT int SORT_SetTable(CSortContext* context, HANDLE device, int p1, int p2, int p3,
                              const SortTransferBuffer* buffer, SortErrorInfo* error);
/* p1 unit selector, p2 flags, p3 options (2 bits), p4 operation, p5 16-bit value, p6 block
 * count, p7 start block (at most 0x3FFF; a larger one is refused without sending). */
SORT_EXPORT int SORT_SortingOperation(CSortContext* context, HANDLE device, int p1, int p2, int p3,
                                      int p4, int p5, int p6, int p7,
                                      const SortTransferBuffer* buffer, SortErrorInfo* error);
SORT_EXPORT int SORT_SortingInternalCBOperation(CSortContext* context, HANDLE device, int p1,
                                                int p2, int p3, int p4, int p5, int p6,
                                                const SortTransferBuffer* buffer,
                                                SortErrorInfo* error);
SORT_EXPORT int SORT_SortingOperationEx(CSortContext* context, HANDLE device, int p1, int p2,
                                        int p3, int p4, int p5, const SortTransferBuffer* buffer,
                                        SortErrorInfo* error);
SORT_EXPORT int SORT_SortingOperationBadColumn(CSortContext* context, HANDLE device, int p1, int p2,
                                               int p3, int p4, int p5, int p6,
                                               const SortTransferBuffer* buffer,
                                               SortErrorInfo* error);
SORT_EXPORT int SORT_GetResult(CSortContext* context, HANDLE device, int p1,
                               const SortTransferBuffer* buffer, SortErrorInfo* error);
/* 1 while the device reports busy (first reply byte not 0), 0 when it is ready AND when the
 * command failed: a caller that must tell the two apart looks at `error`, which is written only
 * on failure, or at the reply, which is written only on success. */
SORT_EXPORT int SORT_CheckReady(CSortContext* context, HANDLE device, uint32_t* reply,
                                SortErrorInfo* error);
SORT_EXPORT int SORT_ReadRetrySimulation(CSortContext* context, HANDLE device,
                                         SortErrorInfo* error);
/* Reads 4 bytes into the caller's 4-byte buffer. */
SORT_EXPORT int SORT_GetVersion(CSortContext* context, HANDLE device, uint8_t* version,
                                SortErrorInfo* error);
SORT_EXPORT int SORT_FullReadOperation(CSortContext* context, HANDLE device, int p1, int p2, int p3,
                                       int p4, int p5, const SortTransferBuffer* buffer,
                                       SortErrorInfo* error);
SORT_EXPORT int SORT_ScanInitDefect(CSortContext* context, HANDLE device, int p1, int p2, int p3,
                                    int p4, int p5, int p6, const SortTransferBuffer* buffer,
                                    SortErrorInfo* error);
SORT_EXPORT int SORT_SetBadColumn(CSortContext* context, HANDLE device, int p1, int p2, int p3,
                                  const SortTransferBuffer* buffer, SortErrorInfo* error);
SORT_EXPORT int SORT_GetBadColumn(CSortContext* context, HANDLE device, int p1, int p2,
                                  const SortTransferBuffer* buffer, SortErrorInfo* error);

#ifdef __cplusplus
}
#endif

#endif
