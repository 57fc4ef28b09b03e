#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "load/load_host.h"
#include "load/loaded_tables.h"

// Loading of every CE's initial defect tables at the start of a build: IDBT headers, bad-block
// bitmaps, block-mapping and PGT pages, SLC tables and bad-column lists, with the ECC layout
// the bad columns leave.
namespace preformat::load {

// Codes a failed load leaves (the build's last-error values of these steps).
inline constexpr uint32_t kCodeMemory = 1;
inline constexpr uint32_t kCodeIdbt = 4;
inline constexpr uint32_t kCodeGroupAMap = 8;
inline constexpr uint32_t kCodeBlockMapping = 0x10;
inline constexpr uint32_t kCodePgt = 0x11;
inline constexpr uint32_t kCodeBadColumns = 0x12;
inline constexpr uint32_t kCodeSlcTables = 0x13;

struct CeAddress {
  uint16_t block = 0;
  uint16_t page = 0;
  uint8_t address_byte = 0;
};

// The build options the load reads, taken from the caller's input record.
struct LoadInput {
  uint8_t channels = 1;
  uint8_t ces = 1;
  std::array<CeAddress, kMaxCes> addresses{};
  bool is_tlc = false;
  bool multi_page_group = false;
  bool force_one_pg = false;
  uint16_t page_size = 0;
};

struct LoadResult {
  uint32_t code = 0;                    // 0 on success
  bool clear_multi_page_group = false;  // the table says SLC only
};

// State record offsets the load writes (host order; the build converts them at its end).
inline constexpr size_t kStateBytes = 243;
inline constexpr size_t kStateInfoBlocks = 18;
inline constexpr size_t kStatePageGroups = 118;
inline constexpr size_t kStateGroupRecords = 119;
inline constexpr size_t kStateGroupRecordBytes = 20;
inline constexpr size_t kStateStartSpareColumn = 8;

// Loads the tables of `input.ces` CEs into `tables` and writes the information-block locations,
// the page-group count and the groups' spare column offsets into `state`. False with
// `result->code` set (never 0) and the cause logged when a read, a check or the host fails.
bool LoadInitialTables(const LoadInput& input, LoadHost& host, LoadedTables* tables,
                       std::span<uint8_t, kStateBytes> state, LoadResult* result);

}  // namespace preformat::load
