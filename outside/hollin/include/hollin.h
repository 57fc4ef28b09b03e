/* The flash-part database library: identifies the flash part behind an ID read from a drive's
 * chips, names its part number and lists a vendor's parts, from two INI files beside the program:
 *
 * - the part database (FlashDatabase.ini): one section per part, "[<part name>-<ID prefix>]",
 *   the ID prefix in upper-case hexadecimal after the section name's last dash, with the keys
 *   listed at HLN_FLASH_INFO below. An ID is looked up by its longest matching prefix.
 * - the part-number index (PNIndex.ini): one section per ID prefix, "[<ID prefix>]", with the key
 *   "PartNumber" and, optionally, "CE1" .. "CE8" for the number a drive with that many
 *   chip-enables per channel carries.
 *
 * A missing file gives a handle all the same: it finds nothing in that file. Every export checks
 * its handle against the live ones first and returns 0 for a null, destroyed or foreign handle or
 * a null argument it needs. No export throws. */
#ifndef HOLLIN_H
#define HOLLIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HLN_EXPORT __attribute__((visibility("default")))

typedef void* HLN_HANDLE;

#define HLN_FLASH_INFO_SIZE 103
#define HLN_VENDOR_TEXT_SIZE 16
#define HLN_FLASH_ID_TEXT_SIZE 32
/* The part name in the record holds 9 characters at most (one more byte for the zero). */
#define HLN_PART_TEXT_SIZE 10
/* The caller's part-number buffer of HLN_GetFlashPartNumberByID(Ex). */
#define HLN_PART_NUMBER_SIZE 50

/* planes: bit 7 marks a pseudo-plane part (the low four bits are the plane count). */
#define HLN_PLANES_PSEUDO 0x80u

/* The flash information record, filled from the part's FlashDatabase.ini section. Texts are
 * zero-terminated and cut to their field; numbers are little-endian; a missing key gives 0. The
 * bytes the callers read are fixed by them; the rest of the layout is this library's own choice:
 * the copy-back word at 62, the pseudo-plane bit of byte 92, the "INT" items at 88..102 and the
 * reserved bytes (always 0). */
#pragma pack(push, 1)
typedef struct HLN_FLASH_INFO {
  char vendor[HLN_VENDOR_TEXT_SIZE];    /* 0: "Vendor" */
  char flashId[HLN_FLASH_ID_TEXT_SIZE]; /* 16: "FlashID" (the section's ID prefix when missing) */
  char partText[HLN_PART_TEXT_SIZE];    /* 48: the part name of the section header */
  uint32_t cacheSupport;                /* 58: "CacheSupport" */
  uint32_t copyBackSupport;             /* 62: "CopyBackSupport" (ours) */
  uint32_t multiPlane;                  /* 66: "MultiPlane" */
  uint16_t blocks;                      /* 70: "Blocks" (per die) */
  uint16_t pageSize;                    /* 72: "PageSize" */
  uint16_t spareSize;                   /* 74: "Sparesize" */
  uint16_t pagesPerBlock;               /* 76: "Pagesperblock" */
  uint8_t dieCount;                     /* 78: "Die", 0 read as 1 */
  uint8_t planeCount;                   /* 79: low four bits of "Planes" */
  uint8_t cellType;                     /* 80: "MLC": 0 SLC, 1 MLC, 2 TLC */
  uint8_t columnAddressCycles;          /* 81: "ColumnAddrCycles" */
  uint8_t rowAddressCycles;             /* 82: "RowAddrCycles" */
  uint8_t reserved83[2];                /* 83, 84 */
  uint8_t interfaceFlags;               /* 85: "Interface" (bits 0, 1, 2) */
  uint8_t reserved86;                   /* 86 */
  uint8_t groupPageType;                /* 87: "PLM" */
  uint8_t cycleTimeSdr;                 /* 88: "INT" item 1 */
  uint8_t cycleTimeDdr;                 /* 89: "INT" item 3 */
  uint8_t vendorVariant;                /* 90: "INT" item 14 */
  uint8_t readRetryType;                /* 91: "INT" item 4 */
  uint8_t planes;                       /* 92: "Planes" (bit 7 pseudo-plane) */
  uint8_t ioDriving;                    /* 93: "INT" item 5 */
  uint8_t reserved94;                   /* 94 */
  uint8_t cellVariant;                  /* 95: "INT" item 6 */
  uint8_t reserved96;                   /* 96 */
  uint8_t intItems7To11[5];             /* 97..101: "INT" items 7 to 11 */
  uint8_t optionFlags;                  /* 102: "INT" item 12 */
} HLN_FLASH_INFO;
#pragma pack(pop)

/* Called once per part of a vendor: `index` counts the vendor's parts from 0, `part_text` is
 * "<part name>-<ID prefix>" as the section header has it. A result of 0 ends the enumeration. */
typedef int (*HLN_ENUM_CALLBACK)(int index, const char* part_text, void* context);

/* Opens both files (either path may be null or name a missing file) and returns a handle; null
 * only when no memory is left. */
HLN_EXPORT HLN_HANDLE HLN_Initialize(const char* database_path, const char* pn_index_path);

/* Fills `info` (HLN_FLASH_INFO_SIZE bytes, zeroed here first) with the part whose ID prefix is
 * the longest one that begins `flash_id` (upper-case hexadecimal). Returns 1 when found; 0 when
 * no part matches, for an empty ID or one of zeros only ("0000000000", no flash), and then
 * `info` is all zeros. */
HLN_EXPORT int HLN_GetFlashInfoByID(HLN_HANDLE handle, const char* flash_id, HLN_FLASH_INFO* info);

/* Writes the part number of `flash_id` into `part_number` (HLN_PART_NUMBER_SIZE bytes, at most 49
 * characters and a zero): the "PartNumber" of the longest PNIndex.ini section that prefixes the
 * ID, else the record's part text. Returns 1 when a number was written, else 0 (buffer left
 * as it was). */
HLN_EXPORT int HLN_GetFlashPartNumberByID(HLN_HANDLE handle, const HLN_FLASH_INFO* info,
                                          const char* flash_id, char* part_number);

/* As HLN_GetFlashPartNumberByID, but a section's "CE<n>" key, with n the chip-enables per
 * channel, wins over its "PartNumber". */
HLN_EXPORT int HLN_GetFlashPartNumberByIDEx(HLN_HANDLE handle, const HLN_FLASH_INFO* info,
                                            const char* flash_id, uint8_t ces_per_channel,
                                            char* part_number);

/* Calls `callback` for each part whose "Vendor" equals `vendor` (letter case ignored), in file
 * order. Returns 1 when the enumeration ran (also for a vendor without parts), 0 when refused. */
HLN_EXPORT int HLN_EnumFlashByVendor(HLN_HANDLE handle, const char* vendor,
                                     HLN_ENUM_CALLBACK callback, void* context);

/* Releases the handle; 1 when it was live, else 0. */
HLN_EXPORT int HLN_Destroy(HLN_HANDLE handle);

#ifdef __cplusplus
}

static_assert(sizeof(HLN_FLASH_INFO) == HLN_FLASH_INFO_SIZE, "HLN_FLASH_INFO is 103 bytes");
static_assert(offsetof(HLN_FLASH_INFO, flashId) == 16, "flash ID text at 16");
static_assert(offsetof(HLN_FLASH_INFO, partText) == 48, "part text at 48");
static_assert(offsetof(HLN_FLASH_INFO, cacheSupport) == 58, "cache support at 58");
static_assert(offsetof(HLN_FLASH_INFO, copyBackSupport) == 62, "copy-back support at 62");
static_assert(offsetof(HLN_FLASH_INFO, multiPlane) == 66, "multi-plane at 66");
static_assert(offsetof(HLN_FLASH_INFO, blocks) == 70, "blocks at 70");
static_assert(offsetof(HLN_FLASH_INFO, pageSize) == 72, "page size at 72");
static_assert(offsetof(HLN_FLASH_INFO, spareSize) == 74, "spare size at 74");
static_assert(offsetof(HLN_FLASH_INFO, pagesPerBlock) == 76, "pages per block at 76");
static_assert(offsetof(HLN_FLASH_INFO, dieCount) == 78, "die count at 78");
static_assert(offsetof(HLN_FLASH_INFO, planeCount) == 79, "plane count at 79");
static_assert(offsetof(HLN_FLASH_INFO, cellType) == 80, "cell type at 80");
static_assert(offsetof(HLN_FLASH_INFO, columnAddressCycles) == 81, "column cycles at 81");
static_assert(offsetof(HLN_FLASH_INFO, rowAddressCycles) == 82, "row cycles at 82");
static_assert(offsetof(HLN_FLASH_INFO, interfaceFlags) == 85, "interface flags at 85");
static_assert(offsetof(HLN_FLASH_INFO, groupPageType) == 87, "group page type at 87");
static_assert(offsetof(HLN_FLASH_INFO, cycleTimeSdr) == 88, "SDR cycle time at 88");
static_assert(offsetof(HLN_FLASH_INFO, cycleTimeDdr) == 89, "DDR cycle time at 89");
static_assert(offsetof(HLN_FLASH_INFO, vendorVariant) == 90, "vendor variant at 90");
static_assert(offsetof(HLN_FLASH_INFO, readRetryType) == 91, "read-retry type at 91");
static_assert(offsetof(HLN_FLASH_INFO, planes) == 92, "planes at 92");
static_assert(offsetof(HLN_FLASH_INFO, ioDriving) == 93, "I/O driving at 93");
static_assert(offsetof(HLN_FLASH_INFO, cellVariant) == 95, "cell variant at 95");
static_assert(offsetof(HLN_FLASH_INFO, intItems7To11) == 97, "INT items 7..11 at 97");
static_assert(offsetof(HLN_FLASH_INFO, optionFlags) == 102, "option flags at 102");
#endif

#endif
