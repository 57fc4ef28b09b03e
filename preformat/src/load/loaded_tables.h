#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "load/idbt_header.h"

// What the defect-table loading leaves for the later steps of a build: per CE the header copy,
// descriptor, bad-block bitmap, block-mapping pages, PGT pages and, when the build needs them,
// the SLC tables; and the figures the load settled on.
namespace preformat::load {

inline constexpr size_t kPgtSlotBytes = 8192;
inline constexpr size_t kBitmapBytes = 2048;
inline constexpr size_t kMaxCes = 8;

struct SlcTables {
  std::array<uint8_t, 512> header{};
  IdbtDescriptor descriptor;
  std::vector<uint8_t> bitmap;                                 // 2,048 bytes
  std::array<std::vector<uint8_t>, kMaxPageGroups> page_maps;  // (pages per block + 7) / 8
  std::array<std::vector<uint8_t>, kMaxPageGroups> block_maps;
  std::array<uint16_t, kMaxPageGroups> pmt_offset{};
  std::vector<uint8_t> pgt;  // PGT pages in 8,192-byte slots, when read
  // Page numbers of the good pages of the page map, then 0xFFFF up to pages per block.
  std::vector<uint16_t> good_pages;
};

struct CeTables {
  std::array<uint8_t, 512> header{};
  IdbtDescriptor descriptor;
  std::vector<uint8_t> bitmap;                               // 2,048 bytes, set = bad
  std::vector<uint8_t> page_map;                             // older layout only
  std::array<std::vector<uint8_t>, kMaxPageGroups> mapping;  // block-mapping page per group
  std::vector<uint8_t> pgt;                                  // 8,192-byte slot per PGT page
  // The older layout's table pages or the further block-mapping pages of version 0x12, back to
  // back; empty unless the CE's table takes one of those paths.
  std::vector<uint8_t> slc_area;
  SlcTables slc;
  bool slc_loaded = false;
  uint16_t largest_bad_columns = 0;
};

struct LoadedTables {
  std::vector<CeTables> ces;
  uint8_t page_groups = 0;  // numberOfPBD
  uint8_t interleave = 1;
  bool slc_only = false;
  bool bad_columns_valid = false;
  uint16_t largest_bad_columns = 0;
};

}  // namespace preformat::load
