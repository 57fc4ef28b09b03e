#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The partition manager's records. They hold host order; what goes to the drive is a big-endian
// copy made when the list is applied (pm_records.cpp), so a record survives a failed write
// unchanged and can be applied again.
namespace station {

inline constexpr size_t kPmMaxEntries = 7;
inline constexpr size_t kPmNameLength = 7;
inline constexpr size_t kPmSectorSize = 512;
inline constexpr std::array<uint8_t, 4> kPmMagic = {'P', '.', 'M', '.'};

#pragma pack(push, 1)
struct PmEntry {
  uint32_t start = 0;  // first sector
  uint32_t size = 0;   // sectors
  uint8_t type = 0;    // the P.M. area number; 0 for entry 0
  std::array<uint8_t, kPmNameLength> name{};
};

struct PmExtent {
  uint32_t start = 0;
  uint32_t size = 0;
};

struct PmHeader {
  std::array<uint8_t, 4> magic = kPmMagic;
  uint32_t total = 0;  // sectors of all partitions with the reserved ones
  uint8_t zero = 0;
  uint8_t last_index = 0;  // entries after entry 0
  std::array<uint8_t, 6> reserved{};
};

struct PmPartitionList {
  PmHeader header;
  std::array<PmEntry, kPmMaxEntries> entries{};
};

struct PmDescriptor {
  PmHeader header;
  std::array<PmEntry, kPmMaxEntries> entries{};
  std::array<uint8_t, 32> reserved0{};
  std::array<uint8_t, 10> vendor = {'M', 'a', 'r', 'v', 'e', 'l', 'o', 0, 0, 0};
  std::array<uint8_t, 22> reserved1{};
  std::array<PmExtent, 8> extents{};  // (start, size) of each entry
  uint8_t last = 0;
};
#pragma pack(pop)

static_assert(sizeof(PmEntry) == 16);
static_assert(offsetof(PmEntry, size) == 4);
static_assert(offsetof(PmEntry, type) == 8);
static_assert(offsetof(PmEntry, name) == 9);
static_assert(sizeof(PmExtent) == 8);
static_assert(sizeof(PmHeader) == 16);
static_assert(offsetof(PmHeader, total) == 4);
static_assert(offsetof(PmHeader, last_index) == 9);
static_assert(sizeof(PmPartitionList) == 128);
static_assert(offsetof(PmPartitionList, entries) == 16);
static_assert(sizeof(PmDescriptor) == 257);
static_assert(offsetof(PmDescriptor, reserved0) == 128);
static_assert(offsetof(PmDescriptor, vendor) == 160);
static_assert(offsetof(PmDescriptor, extents) == 192);
static_assert(offsetof(PmDescriptor, last) == 256);

// The key record at byte kPmTextOffset of the table sector: length, kind, the text scrambled,
// the text plain.
inline constexpr size_t kPmTextOffset = 128;
inline constexpr size_t kPmTextRecordLength = 82;
inline constexpr size_t kPmTextLength = 16;
using PmTextRecord = std::array<uint8_t, kPmTextRecordLength>;
PmTextRecord BuildPmTextRecord(const uint8_t* text, size_t length);

// The reply of the table query: last sector number, a value not used here, reserved sectors.
struct PmTableReply {
  uint32_t last_sector = 0;
  uint32_t unused = 0;
  uint32_t reserved_sectors = 0;
};
PmTableReply ParsePmTableReply(const std::array<uint8_t, 12>& reply);

// The first `count` entries as the drive takes them: start and size big-endian.
void PutPmEntriesBe(const PmEntry* entries, size_t count, uint8_t* out);
void PutPmHeaderBe(const PmHeader& header, uint8_t* out);

}  // namespace station
