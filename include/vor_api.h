/* The sorting analysis and sorting log library. The sorting library creates one sorting log per
 * unit (channel, bank, die): it hands over the scanned result of every block, the log groups the
 * blocks into clusters of equal usable pages through the analysis engine (the VOR functions),
 * fills the caller's result record with the unit's tables and writes the dated log folder.
 *
 * Handles are opaque numbers looked up before use: a null, closed or foreign handle is refused
 * (0 or -1 as documented). No export throws. Records are packed and little-endian.
 *
 * Bit maps: bit n is bit (n mod 8) of byte n / 8; a clear bit means usable (good page, good code
 * word, member block), a set bit unusable or absent. */
#ifndef VOR_API_H
#define VOR_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VOR_EXPORT __attribute__((visibility("default")))

typedef void* VOR_HANDLE;
typedef void* SORTINGLOG_HANDLE;

/* Pages per block above this cannot be compared as whole maps: such units are refused. */
#define VOR_MAX_PAGES_PER_BLOCK 2040
/* Units of this many blocks or more use the large-unit layouts. */
#define VOR_LARGE_UNIT_BLOCKS 16384

/* The output record of VORAnalyse and VORAnalyse104 (103,972 bytes each); VORAnalyse fills bytes
 * 75,776 onward, VORAnalyse104 the capacity record at its head and the group bytes. */
#define VOR_OUTPUT_RECORD_BYTES 103972
#define VOR_OUTPUT_COPIED_OFFSET 75776
#define VOR_USED_BLOCKS_OFFSET 75776
#define VOR_CLUSTER_MAPS_OFFSET 79360
#define VOR_CLUSTER_MAPS_STRIDE 4096
#define VOR_NIBBLE_MAP_OFFSET 95744
#define VOR_NIBBLE_MAP_BYTES 8192
#define VOR_SECTOR_RECORDS_OFFSET 103936
#define VOR_PLANE_PARITY_OFFSET 103968
/* The capacity record of VORAnalyse104: used-block map, four group block maps, nibble map. */
#define VOR_CAPACITY_RECORD_BYTES 73728
#define VOR_CAPACITY_MAP_BYTES 8192
#define VOR_CAPACITY_NIBBLE_OFFSET 40960
/* The caller's result record: a fixed part of 138,240 bytes whose last 2,048 bytes follow a
 * per-block page table ((pages + 7) / 8 bytes per block) starting at byte 136,192. Allocate
 * VOR_RESULT_RECORD_BYTES(blocks, pages); the fixed layout stays where it is. */
#define VOR_RESULT_FIXED_BYTES 138240
#define VOR_RESULT_PAGE_TABLE_OFFSET 136192
#define VOR_RESULT_RECORD_BYTES(blocks, pages) \
  ((size_t)VOR_RESULT_FIXED_BYTES + (size_t)(blocks) * (((size_t)(pages) + 7) / 8))

#pragma pack(push, 1)

/* How the code words of one page are used by a cluster. */
typedef struct VorSectorRecord {
  uint8_t good_code_words;
  uint8_t first_code_word;
  uint8_t spare_position;
  uint8_t reserved;        /* the plane mode in the output record */
  uint32_t code_word_mask; /* bit n set = code word n not used */
} VorSectorRecord;

/* VORAnalyse's summary on a block engine. */
typedef struct VorAnalyseSummary {
  uint32_t lost_pages[4];
  uint8_t* unmapped_blocks; /* caller's map of (blocks + 7) / 8 bytes; member blocks of clusters
                               that were not chosen are cleared in it; may be null */
  uint8_t chosen_clusters;
} VorAnalyseSummary;

/* The geometry of the unit: the first nine 32-bit arguments of SortingLogInitialize. */
typedef struct SortingLogGeometry {
  uint16_t total_blocks;
  uint16_t pages_per_block;
  uint32_t page_bytes;
  uint32_t sectors_per_page;
  uint32_t writer_value_a;
  uint32_t code_word_multiplier;
  uint8_t ecc_value;
  uint8_t code_words_per_page;
  uint8_t reserved_a[2];
  uint32_t buffer_bytes;
  uint8_t code_word_counting;
  uint8_t error_levels;
  uint8_t must_be_one;
  uint8_t reserved_b;
  uint32_t pinf_pages; /* low 16 bits */
} SortingLogGeometry;

/* The unit's record mode and block range: arguments 11 to 15 of SortingLogInitialize. */
typedef struct SortingLogUnitInfo {
  uint8_t reserved_a;
  uint8_t record_mode; /* 16, 32, 64 or 128 */
  uint8_t reserved_b;
  uint8_t error_threshold;
  uint16_t first_block;
  uint16_t max_blocks;
  uint8_t code_word_analysis[12];
} SortingLogUnitInfo;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(VorSectorRecord) == 8, "VorSectorRecord layout");
static_assert(offsetof(VorSectorRecord, code_word_mask) == 4, "VorSectorRecord layout");
static_assert(offsetof(VorAnalyseSummary, unmapped_blocks) == 16, "VorAnalyseSummary layout");
static_assert(sizeof(SortingLogGeometry) == 36, "SortingLogGeometry layout");
static_assert(offsetof(SortingLogGeometry, ecc_value) == 20, "SortingLogGeometry layout");
static_assert(offsetof(SortingLogGeometry, buffer_bytes) == 24, "SortingLogGeometry layout");
static_assert(offsetof(SortingLogGeometry, error_levels) == 29, "SortingLogGeometry layout");
static_assert(offsetof(SortingLogGeometry, pinf_pages) == 32, "SortingLogGeometry layout");
static_assert(sizeof(SortingLogUnitInfo) == 20, "SortingLogUnitInfo layout");
static_assert(offsetof(SortingLogUnitInfo, first_block) == 4, "SortingLogUnitInfo layout");
static_assert(offsetof(SortingLogUnitInfo, code_word_analysis) == 8, "SortingLogUnitInfo layout");
#endif

/* Code 1: record is one byte preset to 255 the host sets to the wanted plane parity.
 * Code 0: record is a 16-bit block proposed as a system block and a 16-bit score the host
 * writes; 1 accepts the block, anything else refuses it. */
typedef int (*SortingLogEventFunction)(int code, void* record, void* context);

/* --- The analysis engine --- */
VOR_EXPORT VOR_HANDLE VORInitialize(uint32_t total_blocks, uint32_t pages_per_block,
                                    uint32_t run_width, uint32_t cluster_mode, uint32_t mode_byte,
                                    uint32_t min_cluster_size, uint32_t min_good_pages,
                                    uint32_t run_rule, uint32_t group_page_kind, uint32_t mode_mask,
                                    uint32_t code_words_per_page, SortingLogEventFunction event,
                                    void* context);
VOR_EXPORT int VORInsertBlock(VOR_HANDLE engine, uint32_t block, const uint8_t* page_map,
                              const VorSectorRecord* sector, uint32_t plane_mode);
/* `summary` is a VorAnalyseSummary on a block engine and a VorSectorRecord on a code-word engine
 * (cluster mode 64 or 128); `output` (may be null) holds VOR_OUTPUT_RECORD_BYTES. */
VOR_EXPORT int VORAnalyse(VOR_HANDLE engine, void* summary, uint8_t* output);
/* `output` holds VOR_OUTPUT_RECORD_BYTES: the capacity record fills its first
 * VOR_CAPACITY_RECORD_BYTES and each group written sets its byte at 103,936 + 8 k; `result` holds
 * VOR_RESULT_RECORD_BYTES for the unit; `groups` (may be null) receives the groups written. */
VOR_EXPORT int VORAnalyse104(VOR_HANDLE engine, uint8_t* output, uint8_t* result, int* groups);
VOR_EXPORT int VORAnalyseSMT(VOR_HANDLE engine, VorSectorRecord* result);
VOR_EXPORT int VORGetClusterCount(VOR_HANDLE engine);
VOR_EXPORT int VORGetClusterPMT(VOR_HANDLE engine, int index, const uint8_t** map);
VOR_EXPORT int VORGetClusterBMT(VOR_HANDLE engine, int index, const uint8_t** map);
VOR_EXPORT int VORGetClusterSMTInfo(VOR_HANDLE engine, int index, const VorSectorRecord** record);
VOR_EXPORT int VORGetClusterPlaneMode(VOR_HANDLE engine, int index, uint8_t* plane_mode);
VOR_EXPORT void VORAddCluster(void);
VOR_EXPORT int VORDestroy(VOR_HANDLE engine);

/* --- The sorting log --- */
VOR_EXPORT SORTINGLOG_HANDLE SortingLogInitialize(
    uint32_t g0, uint32_t g1, uint32_t g2, uint32_t g3, uint32_t g4, uint32_t g5, uint32_t g6,
    uint32_t g7, uint32_t g8, uint32_t log_mask, uint32_t u0, uint32_t u1, uint32_t u2, uint32_t u3,
    uint32_t u4, uint32_t arg16, uint32_t group_page_kind_and_layout, uint32_t analysis_mode_mask,
    uint32_t code_word_analysis_mode, uint32_t min_cluster_size);
VOR_EXPORT int SortingLogRegisterEventFunction(SORTINGLOG_HANDLE log, SortingLogEventFunction event,
                                               void* context);
/* Creates the folder "<program folder>/<yyyymmddhhmmss>_<tag without its first two characters>"
 * whatever the log mask, then in it the files the mask selects and nothing else: with a mask that
 * selects no file (0 when logging is off) the folder stays empty. A folder or file that cannot be
 * created leaves those files closed; the analysis is built all the same. 0 for a null handle or
 * tag, else 1. */
VOR_EXPORT int SortingLogCreateLogFile(SORTINGLOG_HANDLE log, const char* tag);
VOR_EXPORT int SortingLogGetSupportLength(SORTINGLOG_HANDLE log, const SortingLogUnitInfo* unit);
VOR_EXPORT int SortingLogGetBufOffset(SORTINGLOG_HANDLE log, const SortingLogUnitInfo* unit);
/* `data` holds `count` block records (record mode 16: (count + 7) / 8 bytes). */
VOR_EXPORT int SortingLogAllBlock(SORTINGLOG_HANDLE log, const uint8_t* data, int offset,
                                  int count);
/* `map` holds (total blocks + 7) / 8 bytes. */
VOR_EXPORT int SortingLogEraseFailBMT(SORTINGLOG_HANDLE log, const uint8_t* map);
VOR_EXPORT int SortingLogCluster(SORTINGLOG_HANDLE log, int plane);
/* `result` holds VOR_RESULT_RECORD_BYTES(total blocks, pages per block). */
VOR_EXPORT int SortingLogAnalyse(SORTINGLOG_HANDLE log, uint8_t* result);
VOR_EXPORT int SortingLogGetVersion(char* buffer);
VOR_EXPORT int SortingLogQuillet(SORTINGLOG_HANDLE log, const char* text, ...);
VOR_EXPORT int SortingLogDestroy(SORTINGLOG_HANDLE log);

#ifdef __cplusplus
}
#endif

#endif
