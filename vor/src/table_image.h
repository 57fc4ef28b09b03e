#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vor_api.h"

// The unit's table image as the analysis fills it (16-bit fields in host order, little-endian)
// and its conversion to the big-endian form kept on the flash.
namespace vor::table {

inline constexpr size_t kImageBytes = 0x7000;
inline constexpr size_t kImage2pOffset = 0x7000;
inline constexpr size_t kImageHeaderBytes = 512;
inline constexpr size_t kImageAnalysisBytes = 28160;  // from the analysis output, at byte 512
inline constexpr size_t kResult103Bytes = 28168;
inline constexpr size_t kLargeRecordOffset = 61440;
inline constexpr size_t kLargePageTable = 74752;  // from the large record's start
inline constexpr uint8_t kVersion103 = 0x11;
inline constexpr uint8_t kVersionLarge = 0x12;
inline constexpr size_t kFirstPinf103 = 229;
inline constexpr size_t kSecondPinf103 = 291;
inline constexpr size_t kUsableCapacity103 = 263;  // 32-bit, 512-byte sectors
inline constexpr size_t kFirstPinfLarge = 268;
inline constexpr size_t kSecondPinfLarge = 441;
inline constexpr size_t kLargeListCount = 358;
inline constexpr size_t kLargeListOffset = 20;
// The page-address list at 20 must end before the bitmap-sector byte at 28.
inline constexpr size_t kLargeListMax = 4;
static_assert(kImageHeaderBytes + kImageAnalysisBytes == kImageBytes);
static_assert(kLargeRecordOffset + kLargePageTable == VOR_RESULT_PAGE_TABLE_OFFSET);
static_assert(VOR_OUTPUT_COPIED_OFFSET + kResult103Bytes <= VOR_OUTPUT_RECORD_BYTES);

// Exchanges the bytes of the 16-bit fields named for the 103 layout.
void ConvertImage103(uint8_t* image);
// Converts the large-unit record (from byte 61,440 of the result record); false, with nothing
// changed, when a list count would run the list past the record's header fields.
bool ConvertLarge(uint8_t* record);

// Table flags (byte 9).
uint8_t TableFlags(uint32_t analysis_mode_mask, uint8_t record_mode, uint8_t ecc_value);

// Event code 0: a block proposed to the host and the score it writes back.
#pragma pack(push, 1)
struct BlockProposal {
  uint16_t block;
  uint16_t score;
};
#pragma pack(pop)
static_assert(sizeof(BlockProposal) == 4);

// Proposes `candidates` in order: the first the host accepts (or the first at all without an
// event function); else the refused one with the smallest score among the first ten, first on
// ties; 0xFFFF when there is none.
uint16_t ChooseBlock(const std::vector<uint16_t>& candidates, SortingLogEventFunction event,
                     void* context);

// The PINF location (6 bytes): 0, block, page, 0 (host order); all 0xFF when not found.
struct PinfRule {
  uint32_t pinf_pages;  // n: low 16 bits of the geometry's ninth dword
  uint32_t total_blocks;
  uint32_t pages_per_block;
};
// Writes the location at `at`; `start` the first block to consider. False (left 0xFF) when no
// page or block is found or when n gives no block spacing (fewer than 64 pages, or so many that
// 256 / s is 0).
bool FindPinf(uint8_t* at, const PinfRule& rule, const uint8_t* page_map, const uint8_t* block_map,
              uint32_t start, SortingLogEventFunction event, void* context, uint16_t* block_out);

// The system block: scanning the good blocks of `block_map` from the last one down; with
// `even_without_host` the first even good block from the top is taken without asking.
uint16_t ChooseSystemBlock(const uint8_t* block_map, uint32_t total_blocks, bool even_without_host,
                           SortingLogEventFunction event, void* context);

}  // namespace vor::table
