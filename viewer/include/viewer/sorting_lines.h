#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// One die's sorting record as the viewer keeps it: the first 278 bytes of its decoded IDBT page
// (276 bytes and the 16-bit value after them), and the report lines made of it.
namespace viewer {

inline constexpr size_t kSortingRecordBytes = 276;

#pragma pack(push, 1)
struct SortingDataInfo {
  std::array<uint8_t, kSortingRecordBytes> bytes{};
  uint16_t extra = 0;  // the page's bytes 276..277 as stored
};
#pragma pack(pop)
static_assert(sizeof(SortingDataInfo) == 278);
static_assert(offsetof(SortingDataInfo, extra) == 276);

// Offsets in the page (16-bit counts big-endian, the year little-endian).
namespace sorting_record {
inline constexpr size_t kGoodBlocks = 12;
inline constexpr size_t kBadBlocks = 14;
inline constexpr size_t kEccSetting = 23;
inline constexpr size_t kDdrFlags = 26;
inline constexpr uint8_t kDdrBit = 0x80;
inline constexpr size_t kLevel = 27;
inline constexpr size_t kMode = 28;
inline constexpr size_t kPattern = 30;
inline constexpr size_t kVersion = 269;  // four bytes, printed last first
inline constexpr size_t kDay = 273;
inline constexpr size_t kMonth = 274;
inline constexpr size_t kYear = 275;  // two bytes: the second lies in `extra`
}  // namespace sorting_record

// The record of a decoded page (at least 278 bytes).
SortingDataInfo SortingRecordOfPage(const uint8_t* page);

// Appends the sorting lines of `record` to `text`; nothing when either is missing.
void FormatSortingInfo(const SortingDataInfo* record, std::string* text);

}  // namespace viewer
