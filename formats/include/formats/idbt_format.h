#pragma once

#include <cstddef>
#include <cstdint>

// The initial bad-block table (IDBT) of one unit as it is kept on the flash: per plane count a
// 0x7000-byte table of seven 4,096-byte pages, the header page first. In the header page every
// 16-bit field is big-endian; the capacities and the date are little-endian.
namespace sorting::idbt {

inline constexpr size_t kPageBytes = 4096;
inline constexpr size_t kTableBytes = 0x7000;       // one plane count: seven pages
inline constexpr size_t kTable2pOffset = 0x7000;    // the 2P table in the composed image
inline constexpr size_t kBadColumnOffset = 0xE000;  // the bad-column page in the composed image
inline constexpr size_t kImageBytes = kBadColumnOffset + kPageBytes;

// Header page fields.
inline constexpr size_t kHeaderBytes = 512;
inline constexpr size_t kSignature = 0;  // "IDBT"
inline constexpr size_t kFiller = 4;     // "XXXX"
inline constexpr size_t kLayoutVersion = 8;
inline constexpr uint8_t kLayoutVersionValue = 0x11;
inline constexpr size_t kTableFlags = 9;
inline constexpr size_t kTotalBlocks = 10;
inline constexpr size_t kGoodBlocks = 12;
inline constexpr size_t kBadBlocks = 14;
inline constexpr size_t kPagesPerBlock = 16;
inline constexpr size_t kSectorsPerPage = 18;
inline constexpr size_t kHeaderPageAddress = 20;
inline constexpr size_t kBitmapSectors = 22;
inline constexpr size_t kErrorBitThreshold = 23;
inline constexpr size_t kEccMaxThreshold = 24;
inline constexpr size_t kPageGroupsInUse = 25;
inline constexpr size_t kSortingFlags = 26;
inline constexpr size_t kSortingLevel = 27;
inline constexpr size_t kSortingMode = 28;
inline constexpr size_t kModeBits = 29;
inline constexpr size_t kPatternType = 30;
inline constexpr size_t kObpMlc = 31;
inline constexpr size_t kPageGroups = 32;
inline constexpr size_t kPageGroupBytes = 48;
inline constexpr size_t kPageGroupCount = 4;
inline constexpr size_t kTablePage5Address = 224;
inline constexpr size_t kTablePage6Address = 226;
inline constexpr size_t kFirstPinf = 229;
inline constexpr size_t kIdbt1pBlock = 236;
inline constexpr size_t kIdbt2pBlock = 242;
inline constexpr size_t k2pHeaderPageAddress = 244;
inline constexpr size_t kGrade = 247;
inline constexpr size_t kGradeBytes = 16;
inline constexpr size_t kUsableCapacity = 263;  // little-endian
inline constexpr size_t kUnitSetByte = 268;
inline constexpr size_t kVersionBytes = 269;
inline constexpr size_t kDate = 273;  // little-endian: year x 65,536 + month x 256 + day
inline constexpr size_t kPlacements = 277;
inline constexpr size_t kSoftEccBlock = 286;
inline constexpr size_t kSecondPinf = 291;
inline constexpr size_t kChecksum = 511;
inline constexpr size_t kSortingDataInfoBytes = 276;

// Table flags (byte 9).
inline constexpr uint8_t kFlagFineResults = 0x80;
inline constexpr uint8_t kFlagAlways = 0x40;
inline constexpr uint8_t kFlagByPlane = 0x03;
// Sorting flags (byte 26).
inline constexpr uint8_t kSortingFlagInterface = 0x80;
inline constexpr uint8_t kSortingFlagForceOnePg = 0x40;
inline constexpr uint8_t kSortingFlagBadColumn = 0x20;
inline constexpr uint8_t kSortingFlagByDie = 0x10;

// Page-group record fields, relative to the record.
inline constexpr size_t kGroupMarker = 0;  // 0xC0
inline constexpr size_t kGroupKind = 1;    // 20
inline constexpr size_t kGroupMappingPage = 4;
inline constexpr size_t kGroupInUse = 18;
inline constexpr size_t kGroupSectorsPerTablePage = 22;
inline constexpr size_t kGroupSectorByteCount = 26;
inline constexpr size_t kGroupBlockTableOffset = 28;
inline constexpr size_t kGroupCapacity = 30;  // little-endian

// The block bitmap: one bit per block (bit b of byte b / 8), set = bad.
inline constexpr size_t kBitmap = 512;
inline constexpr size_t kBitmapBytes = 2048;
inline constexpr uint32_t kMaxBlocks = kBitmapBytes * 8;

// The 12-byte mark written as one 512-byte unit: 0xCC, "IDBT", seven zero bytes.
inline constexpr uint8_t kMark[12] = {0xCC, 'I', 'D', 'B', 'T', 0, 0, 0, 0, 0, 0, 0};

// True when bytes 0 to 511 sum to 0 modulo 256: a header this engine wrote.
bool ChecksumValid(const uint8_t* header);
// Sets byte 511 so that the header sums to 0 modulo 256.
void SetChecksum(uint8_t* header);

// True when `block` is marked bad; blocks past the bitmap count as bad.
bool BlockMarked(const uint8_t* header_page, uint32_t block);
// Marks `block` bad; true when its bit was newly set, false when it was set already or the block
// lies past the bitmap.
bool MarkBlock(uint8_t* header_page, uint32_t block);
// Marks `block` and adds one to the bad count (byte 14) when its bit was newly set.
void MarkBlockCounted(uint8_t* header_page, uint32_t block);

// The date field: year x 65,536 + month x 256 + day, little-endian.
void PutDate(uint8_t* header, unsigned year, unsigned month, unsigned day);

// The capacity of page group `group` in 512-byte sectors (little-endian).
uint32_t GroupCapacity(const uint8_t* header, size_t group);

}  // namespace sorting::idbt
