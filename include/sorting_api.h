/* The sorting library: sorts the flash of one drive per engine through the controller's sorting
 * firmware. The host (the device library) creates an engine on its drive handle, registers an event
 * function (mode switches and table-page I/O the engine asks of it) and a status function (phases
 * and progress), hands over a SortingSettings block to SortingFlash and reads the SortingResult,
 * the per-unit SortingIDBTResult and the last error.
 *
 * Every export takes the engine handle first and returns 0 at once for a null handle. No export
 * throws. Records are packed and little-endian. Records that carry pointers have their documented
 * sizes on the 32-bit build; on 64-bit builds the pointer fields widen and the fields after them
 * move, which is why a host sets SortingSettings.size to SORTING_SETTINGS_SIZE and never to a
 * literal. */
#ifndef SORTING_API_H
#define SORTING_API_H

#include <stddef.h>
#include <stdint.h>

#include "win_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SORTING_EXPORT __attribute__((visibility("default")))

/* The engine handle: opaque, from SortingInitialize. */
typedef void* SORTING_HANDLE;

#define SORTING_SETTINGS_VERSION 25
#define SORTING_RESULT_SIZE 40
#define SORTING_RESULT_VERSION 17
#define SORTING_IDBT_RESULT_VERSION 17

/* sortingLevel */
enum SortingLevel {
  SORTING_LEVEL_NORMAL = 0,
  SORTING_LEVEL_NORMAL2 = 1,
  SORTING_LEVEL_NORMAL3 = 2,
  SORTING_LEVEL_FORCE_HALF_CAPACITY = 3,
  SORTING_LEVEL_TLC_AB_CAPACITY = 4,
  SORTING_LEVEL_QUICK_SORTING = 5,
  SORTING_LEVEL_SCAN_INITIAL_DEFECT = 6,
  SORTING_LEVEL_ERASE_MODE = 7,
  SORTING_LEVEL_8 = 8,
  SORTING_LEVEL_9 = 9
};

/* sortingMode */
enum SortingMode {
  SORTING_MODE_PAGE = 0,
  SORTING_MODE_BLOCK = 1,
  SORTING_MODE_SECTOR = 2,
  SORTING_MODE_SECTOR_DEBUG = 3
};

/* modeBits */
#define SORTING_MODE_BIT_SPEED 0x01u
#define SORTING_MODE_BIT_ONE_THIRD 0x08u
#define SORTING_MODE_BIT_ERASE_FAIL_BITMAPS 0x10u

/* sortingOption */
#define SORTING_OPTION_NO_IDBT_WRITE 0x01u
#define SORTING_OPTION_LEVEL3_ANALYSIS 0x02u
#define SORTING_OPTION_FACTORY_BAD_COLUMNS 0x04u

/* planes: bit 7 marks a pseudo-plane flash. */
#define SORTING_PLANES_PSEUDO 0x80u

#pragma pack(push, 1)

/* The log holder the host keeps for its per-port log: a pointer-sized first field of the host's
 * own, then the log handle (0 = no log). The engine only reads the handle. */
typedef struct SortingLogHolder {
  void* table;
  uint32_t handle;
} SortingLogHolder;

/* What the host hands to SortingFlash. Reserved bytes are written zero by the host. */
typedef struct SortingSettings {
  uint16_t size;   /* SORTING_SETTINGS_SIZE */
  uint8_t version; /* SORTING_SETTINGS_VERSION */
  uint8_t reserved3;
  uint16_t pagesPerBlock;
  uint16_t physicalBlocks;     /* blocks of one die as the tables count them */
  uint16_t realPhysicalBlocks; /* blocks of one die as the flash has them */
  uint16_t pageSize;           /* data bytes of one page, a multiple of 512 */
  uint16_t ECCParitySize;
  uint16_t spareSize;
  uint8_t eccBase; /* data code word = 512 << eccBase */
  uint8_t sortingECC;
  uint8_t userDataThreshold;
  uint8_t userDataSize;
  uint8_t sortingLevel; /* enum SortingLevel */
  uint8_t sortingMode;  /* enum SortingMode */
  uint8_t reserved22;
  uint8_t modeBits;    /* SORTING_MODE_BIT_* */
  uint8_t patternType; /* 2 runs as 1 */
  uint8_t reserved25;
  uint8_t logPrefix; /* 0 runs as 'X' */
  uint8_t portIndex; /* 0-based */
  uint8_t channels;
  uint8_t banks;
  uint8_t interfaceMode;
  uint8_t flashType;
  uint16_t quickStartBlock;
  uint16_t quickNumber;
  uint8_t quickSortingMode; /* 0-12 */
  uint8_t reserved37;
  uint16_t partialPages;
  uint16_t trimCapacity;
  uint16_t dieSortingBlocks;
  uint8_t dieSortingMethod;
  uint8_t quickOneThird;
  uint8_t eccMaxThreshold;
  uint8_t diesPerCE; /* 1 or more: a run with 0 is refused (SORTING_ERROR_INVALID_SETTINGS) */
  uint8_t realDiesPerCE;
  uint8_t reserved49;
  uint8_t patternBytes[2];
  uint8_t planes; /* SORTING_PLANES_PSEUDO marks a pseudo-plane flash */
  uint8_t tlc;
  uint8_t sortingBadColumn;
  uint8_t sortingOption; /* SORTING_OPTION_* */
  uint8_t obpMlc;
  uint8_t idbtFill;
  uint8_t reserved58[6];
  uint32_t sectorDebug;
  uint32_t forceOnePg;
  uint32_t idbtByDie;
  /* The run stops when the word holds 1; null = none. The station sets it from another thread:
   * the engine reads it with an atomic load. */
  const volatile int32_t* stopWord;
  const uint16_t* quickList; /* quickNumber block numbers for quick sorting mode 12 */
  uint8_t readRetryMode;
  uint8_t scanOption85;
  uint8_t scanOptions; /* level 6: bit 0 runs the erase phase */
  uint8_t scanOption87;
  uint8_t scanOption88;
  uint8_t reserved89[272];
  const SortingLogHolder* logObject; /* null = no log lines */
} SortingSettings;

#define SORTING_SETTINGS_SIZE ((uint16_t)sizeof(SortingSettings))

/* What a run found, read with SortingGetResult and sent with status 1. */
typedef struct SortingResult {
  uint16_t size;   /* SORTING_RESULT_SIZE */
  uint8_t version; /* SORTING_RESULT_VERSION */
  uint8_t reserved3;
  uint32_t
      pageTableKind; /* 0 none, 1 page-disturbance or half capacity, 2 no dummy pages, 3 TLC A/B */
  uint32_t reserved8;
  uint32_t hasGrade;
  uint32_t unitSet;  /* 8 bits per channel, one bit per bank */
  uint32_t capacity; /* usable 512-byte sectors over all units */
  char grade[16];
} SortingResult;

/* The summary of one unit's initial bad-block table, sent with status 8. */
typedef struct SortingIDBTResult {
  uint16_t size; /* sizeof(SortingIDBTResult): 12 on the 32-bit build */
  uint8_t version;
  uint8_t flags;
  uint16_t totalBlocks;
  uint16_t badBlocks;
  const uint8_t* blockList; /* the table's block bitmap; null when the table is empty */
} SortingIDBTResult;

/* The record of an event. The host may write into it where the code says so. */
typedef struct SortingEventRecord {
  uint8_t channel;
  uint8_t bank;
  uint16_t block;
  uint16_t page;
  uint8_t reserved6;
  uint8_t sectors;
  uint16_t byteCount;
  uint8_t reserved10;
  uint8_t writeOption; /* SORTING_WRITE_* */
  void* data;
} SortingEventRecord;

/* What the host writes at the head of the event-9 record. */
typedef struct SortingFactoryBadColumnReply {
  uint16_t value;
  const void* data; /* SORTING_FACTORY_BAD_COLUMN_BYTES bytes */
} SortingFactoryBadColumnReply;

/* The record of event 14 (SORTING_EVENT_ECC_INFO). The engine fills the budget; the host may
 * ask the controller for a stronger ECC by setting nextEcc nonzero and nextParitySize. */
typedef struct SortingEccInfo {
  uint16_t badColumnBudget; /* spare bytes no code word uses (negative values wrapped) */
  uint16_t nextParitySize;  /* host */
  uint8_t reserved4;
  uint8_t nextEcc; /* host: nonzero = the controller uses nextParitySize */
  uint8_t reserved6[10];
} SortingEccInfo;

/* The record of a status report: four words whose meaning depends on the code. Word 1 carries a
 * pointer for codes 1, 8 and 9. */
typedef struct SortingStatusRecord {
  uint32_t word0;
  union {
    uint32_t word1;
    const void* pointer;
  };
  uint32_t word2;
  uint32_t word3;
} SortingStatusRecord;

/* The record of event 18 (SORTING_EVENT_READ_RETRY): the host reads a chip's register (mode 0,
 * parameters[0] the register address) or its one-time-programmable read-retry area (mode 1 or 2,
 * the four parameter bytes of the read) into `data`, `length` bytes. */
typedef struct SortingReadRetryRecord {
  uint8_t chipEnable;
  uint8_t channel;
  uint8_t mode;
  uint8_t parameters[4];
  uint8_t reserved7;
  uint32_t length;
  void* data;
} SortingReadRetryRecord;

#pragma pack(pop)

#define SORTING_FACTORY_BAD_COLUMN_BYTES 0x8000

/* writeOption of a page write */
#define SORTING_WRITE_DATA 0
#define SORTING_WRITE_DUMMY 4
#define SORTING_WRITE_FILL_FF 8

#ifdef __cplusplus
static_assert(offsetof(SortingSettings, pagesPerBlock) == 4, "pagesPerBlock at 4");
static_assert(offsetof(SortingSettings, pageSize) == 10, "pageSize at 10");
static_assert(offsetof(SortingSettings, eccBase) == 16, "eccBase at 16");
static_assert(offsetof(SortingSettings, sortingLevel) == 20, "sortingLevel at 20");
static_assert(offsetof(SortingSettings, modeBits) == 23, "modeBits at 23");
static_assert(offsetof(SortingSettings, logPrefix) == 26, "logPrefix at 26");
static_assert(offsetof(SortingSettings, channels) == 28, "channels at 28");
static_assert(offsetof(SortingSettings, quickStartBlock) == 32, "quickStartBlock at 32");
static_assert(offsetof(SortingSettings, quickSortingMode) == 36, "quickSortingMode at 36");
static_assert(offsetof(SortingSettings, partialPages) == 38, "partialPages at 38");
static_assert(offsetof(SortingSettings, dieSortingMethod) == 44, "dieSortingMethod at 44");
static_assert(offsetof(SortingSettings, realDiesPerCE) == 48, "realDiesPerCE at 48");
static_assert(offsetof(SortingSettings, patternBytes) == 50, "patternBytes at 50");
static_assert(offsetof(SortingSettings, planes) == 52, "planes at 52");
static_assert(offsetof(SortingSettings, sortingOption) == 55, "sortingOption at 55");
static_assert(offsetof(SortingSettings, obpMlc) == 56, "obpMlc at 56");
static_assert(offsetof(SortingSettings, idbtFill) == 57, "idbtFill at 57");
static_assert(offsetof(SortingSettings, sectorDebug) == 64, "sectorDebug at 64");
static_assert(offsetof(SortingSettings, idbtByDie) == 72, "idbtByDie at 72");
static_assert(offsetof(SortingSettings, stopWord) == 76, "stop word at 76");
static_assert(sizeof(SortingResult) == 40, "SortingResult is 40 bytes");
static_assert(offsetof(SortingResult, unitSet) == 16, "unit set at 16");
static_assert(offsetof(SortingResult, capacity) == 20, "capacity at 20");
static_assert(offsetof(SortingResult, grade) == 24, "grade at 24");
static_assert(offsetof(SortingIDBTResult, blockList) == 8, "block list at 8");
static_assert(offsetof(SortingEventRecord, writeOption) == 11, "write option at 11");
static_assert(offsetof(SortingEventRecord, data) == 12, "data pointer at 12");
static_assert(offsetof(SortingFactoryBadColumnReply, data) == 2, "bad-column pointer at 2");
static_assert(sizeof(SortingEccInfo) == 16, "SortingEccInfo is 16 bytes");
static_assert(offsetof(SortingEccInfo, nextParitySize) == 2, "next parity size at 2");
static_assert(offsetof(SortingEccInfo, nextEcc) == 5, "next ECC at 5");
static_assert(offsetof(SortingStatusRecord, word2) == 4 + sizeof(void*), "word 2 after word 1");
static_assert(offsetof(SortingReadRetryRecord, mode) == 2, "read-retry mode at 2");
static_assert(offsetof(SortingReadRetryRecord, parameters) == 3, "read-retry parameters at 3");
static_assert(offsetof(SortingReadRetryRecord, length) == 8, "read-retry length at 8");
static_assert(offsetof(SortingReadRetryRecord, data) == 12, "read-retry pointer at 12");
#if defined(__i386__)
static_assert(offsetof(SortingSettings, quickList) == 80, "quick list at 80");
static_assert(offsetof(SortingSettings, readRetryMode) == 84, "readRetryMode at 84");
static_assert(offsetof(SortingSettings, scanOptions) == 86, "scanOptions at 86");
static_assert(offsetof(SortingSettings, logObject) == 361, "log object at 361");
static_assert(sizeof(SortingSettings) == 365, "SortingSettings is 365 bytes");
static_assert(sizeof(SortingIDBTResult) == 12, "SortingIDBTResult is 12 bytes");
static_assert(sizeof(SortingEventRecord) == 16, "SortingEventRecord is 16 bytes");
static_assert(sizeof(SortingStatusRecord) == 16, "SortingStatusRecord is 16 bytes");
static_assert(sizeof(SortingReadRetryRecord) == 16, "SortingReadRetryRecord is 16 bytes");
#endif
#endif

/* Asked of the host through the event function. */
enum SortingEventCode {
  SORTING_EVENT_OPEN = 0,      /* host writes the function selector at record byte 0 */
  SORTING_EVENT_SORT_MODE = 1, /* to the sorting firmware */
  SORTING_EVENT_NAND_MODE = 2, /* back to the normal firmware */
  SORTING_EVENT_ERASE = 3,
  SORTING_EVENT_WRITE = 4,
  SORTING_EVENT_READ = 5,
  SORTING_EVENT_WRITE_512 = 6,
  SORTING_EVENT_SOFT_ECC_BEGIN = 7,
  SORTING_EVENT_SOFT_ECC_END = 8,
  SORTING_EVENT_FACTORY_BAD_COLUMN = 9, /* host writes a SortingFactoryBadColumnReply */
  SORTING_EVENT_ENABLE_BAD_COLUMN = 10,
  SORTING_EVENT_STATUS_CHECK = 12,
  SORTING_EVENT_ECC_INFO = 14,
  SORTING_EVENT_NAND_BLOCK_15 = 15,
  SORTING_EVENT_NAND_BLOCK_16 = 16,
  SORTING_EVENT_ECC_MODE = 17,
  SORTING_EVENT_READ_RETRY = 18,
  SORTING_EVENT_BLOCK_BITMAP = 19
};

/* Reported to the host through the status function. */
enum SortingStatusCode {
  SORTING_STATUS_START = 0,
  SORTING_STATUS_RESULT = 1,
  SORTING_STATUS_ERASE = 2,
  SORTING_STATUS_WRITE = 3,
  SORTING_STATUS_READ_COMPARE = 4,
  SORTING_STATUS_PRETEST = 5,
  SORTING_STATUS_COMPARE_DONE = 6,
  SORTING_STATUS_FACTORY_MARK = 7,
  SORTING_STATUS_IDBT_RESULT = 8,
  SORTING_STATUS_QUICK_LIST = 9,
  SORTING_STATUS_DEFECT_SCAN = 10,
  SORTING_STATUS_IDBT_WRITE = 11
};

/* Why the last SortingFlash failed (SortingGetLastError). */
enum SortingErrorCode {
  SORTING_ERROR_NONE = 0,
  SORTING_ERROR_EVENT_FUNCTION = 1,
  SORTING_ERROR_STATUS_FUNCTION = 2,
  SORTING_ERROR_SET_PARAMETER = 3,
  SORTING_ERROR_GET_PARAMETER = 4,
  SORTING_ERROR_SET_PATTERN = 5,
  SORTING_ERROR_SET_TABLE = 6,
  SORTING_ERROR_ERASE = 7,
  SORTING_ERROR_WRITE = 8,
  SORTING_ERROR_READ_COMPARE = 9,
  SORTING_ERROR_GET_RESULT = 10,
  SORTING_ERROR_NOT_TLC = 11,
  SORTING_ERROR_POWER = 12,
  SORTING_ERROR_SET_FEATURE = 13,
  SORTING_ERROR_SET_BLOCK_MAPPING = 14,
  SORTING_ERROR_BAD_BLOCKS_TOO_MUCH = 15,
  SORTING_ERROR_MULTI_CHANNEL = 16, /* reserved */
  SORTING_ERROR_DATA_LENGTH = 17,
  SORTING_ERROR_SET_ALPHA_TABLE = 18,
  SORTING_ERROR_VERIFY_IDBT = 19,
  SORTING_ERROR_QUICK_PARAMETER = 20,
  SORTING_ERROR_INVALID_LEVEL = 21, /* reserved */
  SORTING_ERROR_USER_STOP = 22,
  SORTING_ERROR_DEFECT_TABLE_READ = 26,
  /* This build's own codes: */
  SORTING_ERROR_PHASE_NOT_AVAILABLE = 27, /* the settings ask for a phase this build lacks */
  SORTING_ERROR_INVALID_SETTINGS = 28,    /* geometry the run cannot work with (zero, too large) */
  SORTING_ERROR_BUSY_TIMEOUT = 29,        /* a device step stayed busy for 60 minutes */
  SORTING_ERROR_SORTING_LOG = 30,         /* the sorting log library refused a unit's log object,
                                             its registration, log folder or analysis */
  SORTING_ERROR_ANALYSIS_LOCK = 31,       /* the analysis lock could not be opened or another
                                             holder kept it past the bounded wait */
  /* A unit's table names its table block outside the unit, or places two table pages on one
   * page or a table page outside the block: the table cannot be written whole. */
  SORTING_ERROR_IDBT_PAGE_PLAN = 32,
  SORTING_ERROR_DEFECT_DECODER = 33, /* level 4: the vendor defect table decoder is missing, does
                                        not load or lacks its entry */
  SORTING_ERROR_NO_DEFECT_TABLE = 34 /* level 4: a unit holds no vendor defect table */
};

/* Nonzero: the host did it; 0: failure. */
typedef int (*SortingEventFunction)(int code, void* record, void* context);
/* Nonzero: go on; 0: stop the run. */
typedef int (*SortingStatusFunction)(int code, void* record, void* context);

/* A new engine on the host's drive handle; 0 for a handle of 0 or when memory runs out. */
SORTING_EXPORT SORTING_HANDLE SortingInitialize(HANDLE device);
SORTING_EXPORT int SortingDestroy(SORTING_HANDLE engine);
SORTING_EXPORT int SortingRegisterEventFunction(SORTING_HANDLE engine,
                                                SortingEventFunction function, void* context);
SORTING_EXPORT int SortingRegisterStatusFunction(SORTING_HANDLE engine,
                                                 SortingStatusFunction function, void* context);
/* Leaves the sorting log off whatever the argument; SortingLogFileEnableEx turns it on. */
SORTING_EXPORT int SortingLogFileEnable(SORTING_HANDLE engine, int enable);
SORTING_EXPORT int SortingLogFileEnableEx(SORTING_HANDLE engine, int enable, int mask);
SORTING_EXPORT int SortingFactoryMarkEnable(SORTING_HANDLE engine, int enable);
SORTING_EXPORT int SortingFlashPowerControlEnable(SORTING_HANDLE engine, int enable);
SORTING_EXPORT int SortingEraseAfterSortingEnable(SORTING_HANDLE engine, int enable);
/* 1 when the run is done; 0 when it failed (SortingGetLastError names why). */
SORTING_EXPORT int SortingFlash(SORTING_HANDLE engine, const SortingSettings* settings);
SORTING_EXPORT int SortingGetResult(SORTING_HANDLE engine, SortingResult* result);
/* Returns 1 for any engine, also when nothing was filled (null record, unit out of range). */
SORTING_EXPORT int SortingGetIDBTResult(SORTING_HANDLE engine, int channel, int bank,
                                        SortingIDBTResult* result);
SORTING_EXPORT int SortingGetLastError(SORTING_HANDLE engine);

#ifdef __cplusplus
}
#endif

#endif
