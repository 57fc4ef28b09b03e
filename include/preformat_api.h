/* The table builder: computes the flash translation tables of one drive from the initial defect
 * tables the sorting run left on the flash, and writes them through its host. The library owns no
 * device: every flash operation is a request to the host's PreformatEventFunction.
 *
 * A host calls PF_Initialize, PF_RegisterEventFunction, PF_BuildNFTL (a PreFormatInfo it filled
 * and a ReadNftlStateInfo it preset), PF_GetLastError when the build returned 0, then PF_Destroy.
 *
 * Every export that takes a context returns 0 at once for a null (or unknown) context. No export
 * throws. Records are packed. PreFormatInfo and the event records are little-endian; the state
 * record is big-endian in every listed multi-byte field after a successful build only. Records
 * that carry pointers have their documented sizes on the 32-bit build; on 64-bit builds the
 * pointer fields widen and the fields after them move, which is why a host sets
 * PreFormatInfo.structureLength to PREFORMAT_INFO_SIZE and never to a literal. */
#ifndef PREFORMAT_API_H
#define PREFORMAT_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PREFORMAT_EXPORT __attribute__((visibility("default")))

/* The build context: opaque, from PF_Initialize. */
typedef void* PF_CONTEXT;

/* structureVersion values a build accepts. */
#define PREFORMAT_INFO_VERSION 16
#define PREFORMAT_INFO_VERSION_B 18
/* The CE entries of IDBTAddress, and how many of them a build can hold in its state record. */
#define PREFORMAT_MAX_IDBT_ENTRIES 8
#define PREFORMAT_MAX_CES 4
#define PREFORMAT_MAX_PAGE_GROUPS 4
#define PREFORMAT_STATE_SIZE 243
/* The zone table of an L2P zone page: blocksPerZone positions of one 16-bit block number per CE
 * fit in it when blocksPerZone x CEs x 2 is at most this many bytes. */
#define PREFORMAT_ZONE_TABLE_BYTES 5632

/* options */
#define PREFORMAT_OPTION_GROUP_B_MAPPING 0x01u

#pragma pack(push, 1)

/* The log holder the host keeps for its per-run log: a pointer-sized first field of the host's
 * own, then the logging library handle (0 = no log). The builder only reads the handle. */
typedef struct PreformatLogHolder {
  void* table;
  uint32_t handle;
} PreformatLogHolder;

/* Where the sorting run left the initial defect table of one CE. */
typedef struct PreformatIdbtEntry {
  uint16_t block;
  uint16_t page;
  uint8_t addressByte; /* sent in byte 6 of every defect-table read of this CE */
} PreformatIdbtEntry;

typedef struct PreformatIdbtAddress {
  uint8_t numberOfDevices; /* CE count: 1 to PREFORMAT_MAX_CES */
  PreformatIdbtEntry entry[PREFORMAT_MAX_IDBT_ENTRIES];
} PreformatIdbtAddress;

/* What the host hands to PF_BuildNFTL: the flash and the build options. */
typedef struct PreFormatInfo {
  uint16_t structureLength; /* PREFORMAT_INFO_SIZE */
  uint8_t structureVersion; /* PREFORMAT_INFO_VERSION or PREFORMAT_INFO_VERSION_B */
  uint8_t numberOfChannels; /* CE n lies on channel n % channels, bank n / channels */
  uint8_t numberOfBanks;
  uint8_t hostValues[4];  /* the host's own; the build does not read them */
  uint8_t cellType;       /* group page type; 0 = no group restriction */
  uint8_t numberOfPlanes; /* 1, 2 or 4 (3 runs as 2); the build writes back its plane count */
  uint8_t isTlc;          /* nonzero: three-bit cells; the bad-column table must be present */
  uint16_t pageSize;
  uint16_t pagesPerBlock;
  uint16_t blocksPerZone;
  uint16_t freeBlocksPerPG;
  uint16_t slcBlocksPerPG;
  uint32_t multiPageGroup; /* cleared by the build when the defect table says SLC only */
  uint32_t forceOnePG;
  uint32_t forceOnePlane;
  uint32_t scrambleRemap;
  uint32_t returnEraseFailMap;
  uint32_t eraseFailWord;
  uint32_t smartCapacity;
  uint8_t seedTableKind;
  const PreformatLogHolder* logObject; /* null = no log lines */
  uint8_t options;                     /* PREFORMAT_OPTION_* */
  uint8_t reserved56;
  PreformatIdbtAddress IDBTAddress;
} PreFormatInfo;

#define PREFORMAT_INFO_SIZE ((uint16_t)sizeof(PreFormatInfo))

/* One information-block location of the state record. */
typedef struct NftlPinfLocation {
  uint8_t device;
  uint16_t block; /* big-endian after a successful build */
  uint16_t page;  /* big-endian after a successful build */
  uint8_t sectorOffset;
} NftlPinfLocation;

/* One page group of the state record; every multi-byte field big-endian after a successful build.
 */
typedef struct NftlPageGroup {
  uint32_t capacity; /* 512-byte sectors */
  uint16_t pagesPerBlock;
  uint16_t columnOffset;
  uint16_t startSpareColumnOffset;
  uint16_t firstGoodPage;
  uint8_t sectorsPerPage;
  uint8_t codewordJumpFlagType;
  uint8_t Is2pPG;
  uint8_t startZoneNo;
  uint16_t word16;
  uint16_t word18;
} NftlPageGroup;

/* The NFTL state the controller firmware will use: preset by the host (fwPINFBlockNo all 0xFF),
 * filled by the build. */
typedef struct ReadNftlStateInfo {
  uint8_t reserved0[4];
  uint8_t numberOfZones;
  uint8_t reserved5;
  uint8_t numberOfDevices;
  uint8_t numberOfChannels;
  uint8_t numberOfBanks;
  uint8_t reserved9;
  uint32_t Capacity; /* 512-byte sectors over all page groups */
  uint32_t capacityWord2;
  NftlPinfLocation fwPINFBlockNo[8];
  uint16_t planeEraseSystemBlock[2]; /* the two system blocks erased plane by plane */
  uint16_t pageGroupWord[PREFORMAT_MAX_PAGE_GROUPS];
  uint16_t idbtBlock[PREFORMAT_MAX_IDBT_ENTRIES];
  uint16_t idbtPage[PREFORMAT_MAX_IDBT_ENTRIES];
  uint8_t reserved110[8];
  uint8_t numberOfPBD; /* page groups, 1 to 4 */
  NftlPageGroup pageGroup[PREFORMAT_MAX_PAGE_GROUPS];
  uint16_t pageGroupWord2[PREFORMAT_MAX_PAGE_GROUPS];
  uint8_t reserved207[4];
  uint16_t slcBoundary[PREFORMAT_MAX_PAGE_GROUPS][PREFORMAT_MAX_CES]; /* [group][CE] */
} ReadNftlStateInfo;

/* The page address block of write (2) and read (3) requests. */
typedef struct PreformatPageRequest {
  uint8_t channel;
  uint8_t bank; /* CE index / channels */
  uint16_t block;
  uint16_t page;
  uint8_t addressByte; /* the CE's IDBT address byte for defect-table reads, else 0 */
  uint8_t sectorCount;
  uint16_t length;
  uint8_t mode;  /* PF_MODE_* */
  uint8_t flags; /* reads only: PF_READ_DEFECT_TABLE_PATH */
  void* data;
} PreformatPageRequest;

typedef struct PreformatEraseRequest {
  uint8_t channel;
  uint8_t bank;
  uint16_t block;
} PreformatEraseRequest;

typedef struct PreformatBlockStatusRequest {
  uint8_t ce;
  uint8_t reserved1;
  uint32_t length; /* 512 */
  void* list;
  uint16_t listOffset; /* CE index x 512 */
} PreformatBlockStatusRequest;

typedef struct PreformatBadColumnRequest {
  uint8_t channel;
  uint8_t bank;
  uint8_t die;
  uint8_t plane;
  uint16_t words;   /* list length in 16-bit words, the leading count word included */
  const void* list; /* count word, then the columns, big-endian as on the flash */
  uint8_t enable;   /* 1 with every other field 0: switch the bad-column table on */
} PreformatBadColumnRequest;

typedef struct PreformatEccLayout {
  uint16_t largestBadColumnCount; /* in */
  uint16_t spareColumnCount;      /* out */
  uint8_t unitFlag;               /* out: nonzero = 1,024-byte units, else 512 */
  uint8_t eccSetting;             /* out */
} PreformatEccLayout;

/* Out: nonzero bytes are failures. In: scope at byte 4 (the read's page field). */
typedef struct PreformatEccStatus {
  uint8_t any;
  uint8_t dataFail;     /* the first 8 KB */
  uint8_t dataFailHigh; /* bytes beyond 8 KB */
  uint8_t spareFail;
  uint8_t scope; /* PF_ECC_SCOPE_* */
} PreformatEccStatus;

typedef struct PreformatAutoSwitch {
  uint8_t chosenPlanes;
  uint8_t tablePlanes;
} PreformatAutoSwitch;

typedef struct PreformatSeedTable {
  const void* table;
  uint16_t length;
} PreformatSeedTable;

/* The record of one request, built zeroed by the builder for each call and alive only for it. */
typedef union PreformatEventRecord {
  uint8_t bytes[12 + sizeof(void*)];
  PreformatPageRequest page;           /* PF_EVENT_WRITE_PAGE, PF_EVENT_READ_PAGE */
  PreformatEraseRequest erase;         /* PF_EVENT_ERASE_BLOCK */
  PreformatBlockStatusRequest status;  /* PF_EVENT_READ_BLOCK_STATUS */
  PreformatBadColumnRequest badColumn; /* PF_EVENT_SET_BAD_COLUMN */
  uint8_t eccConfig;                   /* PF_EVENT_CONFIG_ECC */
  PreformatEccLayout eccLayout;        /* PF_EVENT_CALC_ECC */
  PreformatEccStatus eccStatus;        /* PF_EVENT_ECC_STATUS */
  uint32_t hostValue;                  /* PF_EVENT_HOST_VALUE */
  PreformatAutoSwitch autoSwitch;      /* PF_EVENT_AUTO_SWITCH */
  PreformatSeedTable seedTable;        /* PF_EVENT_WRITE_SEED_TABLE */
} PreformatEventRecord;

#pragma pack(pop)

#define PREFORMAT_EVENT_RECORD_SIZE ((size_t)sizeof(PreformatEventRecord))

#ifdef __cplusplus
static_assert(offsetof(PreFormatInfo, structureVersion) == 2, "structureVersion at 2");
static_assert(offsetof(PreFormatInfo, numberOfChannels) == 3, "numberOfChannels at 3");
static_assert(offsetof(PreFormatInfo, numberOfBanks) == 4, "numberOfBanks at 4");
static_assert(offsetof(PreFormatInfo, cellType) == 9, "cellType at 9");
static_assert(offsetof(PreFormatInfo, numberOfPlanes) == 10, "numberOfPlanes at 10");
static_assert(offsetof(PreFormatInfo, isTlc) == 11, "isTlc at 11");
static_assert(offsetof(PreFormatInfo, pageSize) == 12, "pageSize at 12");
static_assert(offsetof(PreFormatInfo, pagesPerBlock) == 14, "pagesPerBlock at 14");
static_assert(offsetof(PreFormatInfo, blocksPerZone) == 16, "blocksPerZone at 16");
static_assert(offsetof(PreFormatInfo, freeBlocksPerPG) == 18, "freeBlocksPerPG at 18");
static_assert(offsetof(PreFormatInfo, slcBlocksPerPG) == 20, "slcBlocksPerPG at 20");
static_assert(offsetof(PreFormatInfo, multiPageGroup) == 22, "multiPageGroup at 22");
static_assert(offsetof(PreFormatInfo, forceOnePG) == 26, "forceOnePG at 26");
static_assert(offsetof(PreFormatInfo, forceOnePlane) == 30, "forceOnePlane at 30");
static_assert(offsetof(PreFormatInfo, scrambleRemap) == 34, "scrambleRemap at 34");
static_assert(offsetof(PreFormatInfo, returnEraseFailMap) == 38, "returnEraseFailMap at 38");
static_assert(offsetof(PreFormatInfo, eraseFailWord) == 42, "eraseFailWord at 42");
static_assert(offsetof(PreFormatInfo, smartCapacity) == 46, "smartCapacity at 46");
static_assert(offsetof(PreFormatInfo, seedTableKind) == 50, "seedTableKind at 50");
static_assert(offsetof(PreFormatInfo, logObject) == 51, "logObject at 51");
static_assert(sizeof(PreformatIdbtEntry) == 5, "an IDBT entry is 5 bytes");
static_assert(offsetof(PreformatIdbtEntry, addressByte) == 4, "address byte at entry byte 4");
static_assert(sizeof(PreformatIdbtAddress) == 41, "IDBTAddress is 41 bytes");
static_assert(sizeof(NftlPinfLocation) == 6, "an information-block location is 6 bytes");
static_assert(sizeof(NftlPageGroup) == 20, "a page-group record is 20 bytes");
static_assert(offsetof(NftlPageGroup, sectorsPerPage) == 12, "sectorsPerPage at 12");
static_assert(offsetof(NftlPageGroup, startZoneNo) == 15, "startZoneNo at 15");
static_assert(sizeof(ReadNftlStateInfo) == PREFORMAT_STATE_SIZE, "the state record is 243 bytes");
static_assert(offsetof(ReadNftlStateInfo, numberOfZones) == 4, "numberOfZones at 4");
static_assert(offsetof(ReadNftlStateInfo, numberOfDevices) == 6, "numberOfDevices at 6");
static_assert(offsetof(ReadNftlStateInfo, numberOfChannels) == 7, "numberOfChannels at 7");
static_assert(offsetof(ReadNftlStateInfo, numberOfBanks) == 8, "numberOfBanks at 8");
static_assert(offsetof(ReadNftlStateInfo, Capacity) == 10, "Capacity at 10");
static_assert(offsetof(ReadNftlStateInfo, capacityWord2) == 14, "second word at 14");
static_assert(offsetof(ReadNftlStateInfo, fwPINFBlockNo) == 18, "fwPINFBlockNo at 18");
static_assert(offsetof(ReadNftlStateInfo, planeEraseSystemBlock) == 66, "system blocks at 66");
static_assert(offsetof(ReadNftlStateInfo, pageGroupWord) == 70, "group words at 70");
static_assert(offsetof(ReadNftlStateInfo, idbtBlock) == 78, "IDBT blocks at 78");
static_assert(offsetof(ReadNftlStateInfo, idbtPage) == 94, "IDBT pages at 94");
static_assert(offsetof(ReadNftlStateInfo, numberOfPBD) == 118, "numberOfPBD at 118");
static_assert(offsetof(ReadNftlStateInfo, pageGroup) == 119, "page groups at 119");
static_assert(offsetof(ReadNftlStateInfo, pageGroupWord2) == 199, "group words at 199");
static_assert(offsetof(ReadNftlStateInfo, slcBoundary) == 211, "slcBoundary at 211");
static_assert(offsetof(PreformatPageRequest, addressByte) == 6, "address byte at 6");
static_assert(offsetof(PreformatPageRequest, sectorCount) == 7, "sector count at 7");
static_assert(offsetof(PreformatPageRequest, length) == 8, "length at 8");
static_assert(offsetof(PreformatPageRequest, mode) == 10, "mode at 10");
static_assert(offsetof(PreformatPageRequest, flags) == 11, "flags at 11");
static_assert(offsetof(PreformatPageRequest, data) == 12, "data pointer at 12");
static_assert(offsetof(PreformatBlockStatusRequest, length) == 2, "list length at 2");
static_assert(offsetof(PreformatBlockStatusRequest, list) == 6, "list pointer at 6");
static_assert(offsetof(PreformatBadColumnRequest, words) == 4, "word count at 4");
static_assert(offsetof(PreformatBadColumnRequest, list) == 6, "list pointer at 6");
static_assert(offsetof(PreformatEccLayout, spareColumnCount) == 2, "spare columns at 2");
static_assert(offsetof(PreformatEccLayout, unitFlag) == 4, "unit flag at 4");
static_assert(offsetof(PreformatEccLayout, eccSetting) == 5, "ECC setting at 5");
static_assert(offsetof(PreformatEccStatus, scope) == 4, "check scope at 4");
static_assert(offsetof(PreformatSeedTable, length) == sizeof(void*), "seed length after pointer");
#if defined(__i386__)
static_assert(sizeof(PreFormatInfo) == 98, "PreFormatInfo is 98 bytes");
static_assert(offsetof(PreFormatInfo, options) == 55, "options at 55");
static_assert(offsetof(PreFormatInfo, IDBTAddress) == 57, "IDBTAddress at 57");
static_assert(sizeof(PreformatEventRecord) == 16, "an event record is 16 bytes");
static_assert(offsetof(PreformatBlockStatusRequest, listOffset) == 10, "list offset at 10");
static_assert(offsetof(PreformatBadColumnRequest, enable) == 10, "enable flag at 10");
static_assert(offsetof(PreformatSeedTable, length) == 4, "seed length at 4");
static_assert(sizeof(PreformatLogHolder) == 8, "the log handle is the second 32-bit word");
#endif
#endif

/* Requests to the host (PreformatEventFunction's code). */
enum PreformatEventCode {
  PF_EVENT_ERASE_BLOCK = 1,
  PF_EVENT_WRITE_PAGE = 2,
  PF_EVENT_READ_PAGE = 3, /* always followed by PF_EVENT_ECC_STATUS */
  PF_EVENT_READ_BLOCK_STATUS = 6,
  PF_EVENT_SET_BAD_COLUMN = 8,
  PF_EVENT_CONFIG_ECC = 9,
  PF_EVENT_CALC_ECC = 10,
  PF_EVENT_ECC_STATUS = 12,
  PF_EVENT_HOST_VALUE = 13,
  PF_EVENT_AUTO_SWITCH = 14,
  PF_EVENT_WRITE_SEED_TABLE = 15
};

/* Access mode bits of a page request (byte 10). */
#define PF_MODE_SPARE 0x02u         /* the 512-byte spare buffer instead of the page data */
#define PF_MODE_DEFECT_AREA 0x10u   /* every read of the defect-table area */
#define PF_MODE_BLOCK_MAPPING 0x01u /* added for block mapping table pages */
#define PF_MODE_DEFECT_TABLE 0x18u  /* defect-table reads through the host's defect path */
#define PF_MODE_BLOCK_MAPPING_TABLE 0x19u
/* Byte 11 of a read. */
#define PF_READ_DEFECT_TABLE_PATH 0x08u

/* ECC check scope of PF_EVENT_ECC_STATUS. */
#define PF_ECC_SCOPE_SPARE 1u
#define PF_ECC_SCOPE_DATA 2u
#define PF_ECC_SCOPE_ALL 3u

/* Why the last PF_BuildNFTL failed (PF_GetLastError). The first failure's code stands. */
enum PreformatErrorCode {
  PF_ERROR_NONE = 0,
  PF_ERROR_MEMORY = 1,    /* also a record the buffers cannot carry ("DataStructureCheck fail:") */
  PF_ERROR_STRUCTURE = 2, /* structureVersion, structureLength or a count the records cannot hold */
  PF_ERROR_LOAD_IDBT = 4,
  PF_ERROR_ERASE_FAIL_MAP = 6,
  PF_ERROR_SYSTEM_BLOCKS = 7,
  PF_ERROR_GROUP_A_MAP = 8,
  PF_ERROR_LDBT = 9,
  PF_ERROR_PMT_INFO = 0xA,
  PF_ERROR_L2P_BLOCK = 0xB,
  PF_ERROR_PGT_BLOCK = 0xC,
  PF_ERROR_UNIFORM_SETTING = 0xD,
  PF_ERROR_AUTO_SWITCH = 0xE,
  PF_ERROR_SEED_TABLE = 0xF,
  PF_ERROR_READ_BMT = 0x10,
  PF_ERROR_READ_PGT = 0x11,
  PF_ERROR_READ_BAD_COLUMN = 0x12,
  PF_ERROR_READ_SLC_IDBT = 0x13,
  PF_ERROR_RETURN_CAPACITY = 0x14,
  /* This build's own code: */
  PF_ERROR_STEP_NOT_AVAILABLE = 0x15 /* the build reached a step this library does not have */
};

/* Nonzero: the host did it; 0: failure. `context` is what PF_RegisterEventFunction was given. */
typedef int (*PreformatEventFunction)(int code, PreformatEventRecord* record, void* context);

/* A new context; null when memory runs out. PF_GetLastError of it is 0. */
PREFORMAT_EXPORT PF_CONTEXT PF_Initialize(void);
/* Stores the function and its context (a later call replaces both); 1. Without a function every
 * request counts as done. */
PREFORMAT_EXPORT int PF_RegisterEventFunction(PF_CONTEXT context, PreformatEventFunction function,
                                              void* event_context);
/* No effect: logging follows the log holder of PreFormatInfo alone. 1. */
PREFORMAT_EXPORT int PF_SetLogEnable(PF_CONTEXT context, int enable);
/* 1 when the tables are built and written, 0 when the build failed (PF_GetLastError names why).
 * Both records stay the caller's. */
PREFORMAT_EXPORT int PF_BuildNFTL(PF_CONTEXT context, PreFormatInfo* info,
                                  ReadNftlStateInfo* state);
PREFORMAT_EXPORT uint32_t PF_GetLastError(PF_CONTEXT context);
/* The library file's version: high 32-bit word to major, low to minor. 0 when a pointer is null;
 * 1 otherwise, also when the version cannot be read (the outputs are then left as they were). */
PREFORMAT_EXPORT int PF_GetVersion(int* major, int* minor);
PREFORMAT_EXPORT int PF_Destroy(PF_CONTEXT context);

#ifdef __cplusplus
}
#endif

#endif
