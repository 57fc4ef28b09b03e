/* The device library: opens a drive's controller, identifies it and carries it through the
 * controller-level production flow. Every function returns 0 (or null) on failure and leaves the
 * reason in ZE_GetLastError; the handle is checked first. */
#ifndef ZE_API_H
#define ZE_API_H

#include <stddef.h>
#include <stdint.h>

#include "win_types.h"
#include "ze_mp_records.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZE_EXPORT __attribute__((visibility("default")))

/* The device-library handle: opaque, from ZE_OpenDevice or ZE_OpenDowngradeDevice. */
typedef void* ZE_HANDLE;

#pragma pack(push, 1)

/* What ZE_Inquiry reports. The texts are not terminated and belong to the handle: they stay
 * valid until the next inquiry on it or until it is closed. */
typedef struct ZeInquiryInfo {
  uint8_t id[4];         /* identification bytes 0, 1, 3 and 4 of the inquiry reply */
  uint8_t vendor_length; /* always 8 */
  const char* vendor;
  uint8_t model_length;
  const char* model;
  uint8_t trailing_length;
  const char* trailing;
} ZeInquiryInfo;

/* The device map handed to a ZeDeviceMapCallback; the map bytes live for the call only. */
typedef struct ZeDeviceMap {
  uint8_t channels;   /* at most 2 */
  uint8_t banks;      /* chip enables, at most 8 */
  uint8_t third;      /* third dimension (identification bytes per chip), at most 16 */
  uint8_t reserved;   /* 0 */
  uint16_t size;      /* channels x banks x third; 0 when a count is out of range */
  const uint8_t* map; /* null when size is 0 */
} ZeDeviceMap;

/* ZE_MSG_BLOCK_BITMAP while the read-retry table is read from the flash: the raw one-time-
 * programmable data of one chip enable for the host to decode. The host answers in place: status
 * 0 with the sets, the registers per set and at most result_size bytes of the decoded table (its
 * copies, each followed by its inverse) in the zeroed result buffer. */
typedef struct ZeBlockBitmapMessage {
  uint8_t status;      /* set by the host; 0: sets, registers and result are the table */
  uint8_t reserved;    /* 0 */
  uint16_t raw_length; /* bytes at raw */
  const uint8_t* raw;
  uint8_t sets;      /* set by the host */
  uint8_t registers; /* set by the host */
  uint16_t result_size;
  uint8_t* result;
} ZeBlockBitmapMessage;

/* ZE_MSG_SERIAL before the system blocks are written: the host may give the drive's serial text.
 * It answers in place: a text pointer (the zeroed 32-byte buffer offered, or its own) and the
 * length, at most 31; a null text pointer keeps the serial text as it is. */
typedef struct ZeSerialMessage {
  char* text;
  uint8_t length;
  uint8_t reserved[11]; /* 0 */
} ZeSerialMessage;

/* ZE_MSG_CAPACITY, in two forms. After the table build `value` points at the capacity
 * (512-byte sectors, host order) and `answer` at a zeroed 32-bit: a nonzero answer the host
 * leaves there becomes the capacity; `value` is not read back. During the build, the table
 * builder's capacity request sends `value` pointing at its event record, whose 32-bit at 0 is the
 * proposed capacity in host order (the host may change it in place), `answer` at a zeroed
 * 32-bit, and `flags` clear: a host that sets ZE_CAPACITY_ANSWER_SET in flags makes its
 * big-endian answer the device capacity instead. */
typedef struct CapacityMessage {
  void* value;
  uint32_t* answer;
  uint32_t flags;
  uint8_t reserved[4]; /* 0 */
} CapacityMessage;

#define ZE_CAPACITY_ANSWER_SET 0x01u

/* ZE_MSG_FW_PATH during the IDBT search: the library names the firmware the IDBT asks for (`mode`
 * 1 SLC-only, 2 OBP MLC) and offers a zeroed buffer of ZE_FIRMWARE_PATH_BUFFER bytes at `path`;
 * the host copies the image's path into it, its terminating zero included, and sets `accepted`
 * to 1. */
#define ZE_FIRMWARE_PATH_BUFFER 257
typedef struct ZeFirmwarePathMessage {
  uint8_t mode;
  uint8_t accepted;
  char* path;
  uint8_t reserved[14 - sizeof(char*)]; /* 0 */
} ZeFirmwarePathMessage;

#pragma pack(pop)

#if defined(__i386__)
#ifdef __cplusplus
static_assert(sizeof(ZeInquiryInfo) == 19, "ZeInquiryInfo is 19 bytes");
static_assert(offsetof(ZeInquiryInfo, model_length) == 9, "model length at 9");
static_assert(offsetof(ZeInquiryInfo, model) == 10, "model text pointer at 10");
static_assert(sizeof(ZeDeviceMap) == 10, "ZeDeviceMap is 10 bytes");
static_assert(offsetof(ZeDeviceMap, map) == 6, "map pointer at 6");
static_assert(sizeof(ZeBlockBitmapMessage) == 16, "ZeBlockBitmapMessage is 16 bytes");
static_assert(offsetof(ZeBlockBitmapMessage, raw) == 4, "raw data pointer at 4");
static_assert(offsetof(ZeBlockBitmapMessage, sets) == 8, "sets at 8");
static_assert(offsetof(ZeBlockBitmapMessage, result_size) == 10, "result size at 10");
static_assert(offsetof(ZeBlockBitmapMessage, result) == 12, "result pointer at 12");
static_assert(sizeof(ZeSerialMessage) == 16, "ZeSerialMessage is 16 bytes");
static_assert(offsetof(ZeSerialMessage, length) == 4, "serial length at 4");
static_assert(sizeof(CapacityMessage) == 16, "CapacityMessage is 16 bytes");
static_assert(offsetof(CapacityMessage, answer) == 4, "capacity answer pointer at 4");
static_assert(offsetof(CapacityMessage, flags) == 8, "capacity flags at 8");
#endif
#endif
#ifdef __cplusplus
static_assert(sizeof(ZeFirmwarePathMessage) == 16, "ZeFirmwarePathMessage is 16 bytes");
static_assert(offsetof(ZeFirmwarePathMessage, path) == 2, "path buffer pointer at 2");
#endif

typedef void (*ZeDeviceMapCallback)(const ZeDeviceMap* map, void* user);

/* Progress and requests of the device library. A zero result stops the step that sent it.
 * The library always passes size 0. */
typedef int (*ZeMessageHandler)(int code, const void* payload, int size, void* context);

enum ZeMessageCode {
  ZE_MSG_START = 0x1000,
  ZE_MSG_MP_DONE = 0x1001,
  ZE_MSG_DEVICE_MAP = 0x1003,
  ZE_MSG_PARAMETERS = 0x1004,
  ZE_MSG_RESET = 0x1005,
  ZE_MSG_ERASE = 0x1006,
  ZE_MSG_PREFORMAT = 0x1007,
  ZE_MSG_WRITE_LINF = 0x1008,
  ZE_MSG_WRITE_PINF = 0x1009,
  ZE_MSG_WRITE_FIRMWARE = 0x100A,
  ZE_MSG_BOOT = 0x100B,
  ZE_MSG_CAPACITY = 0x100C,
  ZE_MSG_SERIAL = 0x100D,
  ZE_MSG_FW_PATH = 0x100E,
  ZE_MSG_BLOCK_BITMAP = 0x100F
};

/* ZeErrorCode values of the open, identification and command exports. */
#define ZE_ERROR_VENDOR_MISMATCH 0x20000000u    /* the inquiry's vendor text is not the maker's */
#define ZE_ERROR_FIRMWARE_PATH 0x20010000u      /* no firmware path given or set */
#define ZE_ERROR_UNKNOWN_MODULE 0x20020000u     /* the module list names an unknown tag */
#define ZE_ERROR_NAND_COMMAND 0x2000100Eu       /* a NAND erase or read command failed */
#define ZE_ERROR_PARAMETER_BLOCK 0x20001010u    /* the NAND parameter block was not accepted */
#define ZE_ERROR_PAGE_WRITE 0x2000101Au         /* a NAND page write failed */
#define ZE_ERROR_RETRY_TABLE_UPLOAD 0x20001021u /* the 2048-byte retry table upload failed */
#define ZE_ERROR_FIRMWARE_SWITCH 0x20001060u    /* the TEPF switch or boot command failed */
#define ZE_ERROR_REGISTER_READ 0x20001084u
#define ZE_ERROR_REGISTER_WRITE 0x20001085u
#define ZE_ERROR_REGISTER_WRITE_CLOSE 0x20001086u
#define ZE_ERROR_REGISTER_READ_OPEN 0x20001087u
#define ZE_ERROR_READ_RETRY_TABLE 0x2000108Au
/* An operation this build of the library does not carry yet. */
#define ZE_ERROR_NOT_AVAILABLE 0x2000F0F0u

ZE_EXPORT ZE_HANDLE ZE_OpenDevice(HANDLE drive);
ZE_EXPORT ZE_HANDLE ZE_OpenDowngradeDevice(HANDLE drive);
ZE_EXPORT BOOL ZE_CloseDevice(ZE_HANDLE handle);
ZE_EXPORT uint32_t ZE_GetLastError(ZE_HANDLE handle);
ZE_EXPORT BOOL ZE_SetFirmwareFilePath(ZE_HANDLE handle, const char* path);
ZE_EXPORT BOOL ZE_Inquiry(ZE_HANDLE handle, ZeInquiryInfo* out);
ZE_EXPORT BOOL ZE_GetDeviceMap(ZE_HANDLE handle, ZeDeviceMapCallback fn, void* user);
ZE_EXPORT BOOL ZE_BootFirmware(ZE_HANDLE handle);
ZE_EXPORT BOOL ZE_ExecuteFileDisable(ZE_HANDLE handle, BOOL disable);
ZE_EXPORT BOOL ZE_Preformat(ZE_HANDLE handle, const ZeMpParameters* parameters,
                            const ZeDeviceInfo* device_info);
ZE_EXPORT BOOL ZE_RegisterDeviceMessageHandler(ZE_HANDLE handle, ZeMessageHandler fn,
                                               void* context);
ZE_EXPORT BOOL ZE_IsONFIDDRFlash(ZE_HANDLE handle, int flash_type);
ZE_EXPORT BOOL ZE_GetNFTLVersion(ZE_HANDLE handle, uint32_t* out);
ZE_EXPORT BOOL ZE_EraseDevice(ZE_HANDLE handle, const ZeMpParameters* parameters, int mode);
ZE_EXPORT BOOL ZE_SetCERouter(ZE_HANDLE handle, int channel, uint32_t routing);

#ifdef __cplusplus
}
#endif

#endif
