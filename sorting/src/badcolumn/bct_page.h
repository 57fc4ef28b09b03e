#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The "_BCT" page: the bad columns of every plane of one unit, kept for the table image on flash.
//   0-3 "_BCT", 4-5 content length L (big-endian, from byte 0 to the end of the last plane entry),
//   6 version 1, 7 plane count, 8.. per plane a big-endian count n and n big-endian columns,
//   L a check byte making bytes 0 to L sum to 0 modulo 256, the rest 0.
namespace sorting {

constexpr size_t kBctPageBytes = 4096;
constexpr size_t kBctHeaderBytes = 8;
constexpr uint8_t kBctVersion = 1;
constexpr uint8_t kBctSignature[4] = {0x5F, 0x42, 0x43, 0x54};
using BctPage = std::array<uint8_t, kBctPageBytes>;

// Plane lists in plane order.
using BctPlaneLists = std::vector<std::vector<uint16_t>>;

// L for these lists: 8 + the sum of (2 + 2n).
size_t BctContentLength(const BctPlaneLists& planes);
// The whole page; false (page untouched) for more than 255 planes or content whose check byte
// would not fit the page (L above 4095).
bool BuildBctPage(const BctPlaneLists& planes, BctPage* page);

enum class BctParse {
  kOk,
  kTooShort,         // fewer bytes than the header
  kNoSignature,      // not "_BCT"
  kBadVersion,       // byte 6 not 1
  kLengthPastData,   // L (or its check byte) past the bytes given
  kEntriesMismatch,  // the plane entries do not end at L
  kBadCheckByte,     // bytes 0 to L do not sum to 0
};
const char* BctParseText(BctParse result);

// Reads a page read back from flash; `planes` is filled only on kOk.
BctParse ParseBctPage(const uint8_t* data, size_t length, BctPlaneLists* planes);

}  // namespace sorting
