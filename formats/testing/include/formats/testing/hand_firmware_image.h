#pragma once

// A firmware image file laid out by hand at the offsets of the format, for the tests of its
// readers. Kept independent of the simulator's writer, so that reader and writer cannot agree on
// a wrong layout. Header at 0, section records from 40, the 256-byte blocks from 0x300, data
// units 4 to 23 (a pattern that differs at every offset), then the module entries, the header
// entry last.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/firmware_image.h"
#include "platform/byte_order.h"

namespace formats::testing {

using ze::FirmwareChunk;

struct EntryPlan {
  std::vector<std::string> tags;
  uint16_t start = 0;
  uint16_t length = 0;
};

struct SectionPlan {
  uint16_t mask = 0;
  std::vector<EntryPlan> entries;
  std::vector<FirmwareChunk> chunks;
};

inline constexpr size_t kBlocksOffset = 0x300;
inline constexpr uint16_t kFirstDataUnit = 4;
inline constexpr uint16_t kEndDataUnit = 24;

inline uint8_t PatternAt(size_t offset) {
  return static_cast<uint8_t>(offset * 13 + offset / 512 + 7);
}

struct HandImage {
  std::vector<uint8_t> bytes;
  std::vector<size_t> records;               // offset of each section record
  std::vector<std::vector<size_t>> entries;  // offset of each module entry, per section
  std::vector<std::vector<size_t>> chunks;   // offset of each chunk field, per section
  size_t header_entry = 0;

  std::vector<uint8_t> Slice(uint16_t start, uint16_t length) const {
    const auto first = bytes.begin() + size_t{start} * 512;
    return std::vector<uint8_t>(first, first + length);
  }
};

inline HandImage BuildImage(const std::vector<SectionPlan>& sections) {
  HandImage image;
  size_t entries_size = 14;  // the header entry
  for (const SectionPlan& section : sections) {
    for (const EntryPlan& entry : section.entries) entries_size += 14 + 4 * entry.tags.size();
  }
  const size_t entries_start = size_t{kEndDataUnit} * 512;
  image.bytes.assign(entries_start + entries_size, 0);
  std::vector<uint8_t>& b = image.bytes;
  for (size_t offset = size_t{kFirstDataUnit} * 512; offset < entries_start; ++offset) {
    b[offset] = PatternAt(offset);
  }
  b[39] = static_cast<uint8_t>(sections.size());
  size_t record = 40;
  size_t entry = entries_start;
  for (size_t s = 0; s < sections.size(); ++s) {
    const SectionPlan& section = sections[s];
    image.records.push_back(record);
    const size_t block = kBlocksOffset + 256 * s;
    std::fill_n(b.begin() + block, 256, static_cast<uint8_t>(0xA0 + s));
    platform::PutLe16(&b[record + 10], static_cast<uint16_t>(block));
    platform::PutLe16(&b[record + 16], section.mask);
    b[record + 31] = static_cast<uint8_t>(section.entries.size());
    size_t field = record + 32;
    auto& entry_offsets = image.entries.emplace_back();
    for (const EntryPlan& plan : section.entries) {
      platform::PutLe16(&b[field], static_cast<uint16_t>(entry));
      field += 2;
      entry_offsets.push_back(entry);
      platform::PutLe16(&b[entry + 4], plan.start);
      platform::PutLe16(&b[entry + 6], plan.length);
      b[entry + 13] = static_cast<uint8_t>(plan.tags.size());
      for (size_t t = 0; t < plan.tags.size(); ++t) {
        std::copy_n(plan.tags[t].begin(), 4, b.begin() + entry + 14 + 4 * t);
      }
      entry += 14 + 4 * plan.tags.size();
    }
    b[field + 6] = static_cast<uint8_t>(section.chunks.size());
    field += 8;
    auto& chunk_fields = image.chunks.emplace_back();
    for (const FirmwareChunk& chunk : section.chunks) {
      chunk_fields.push_back(field);
      platform::PutLe16(&b[field], chunk.start);
      platform::PutLe16(&b[field + 2], chunk.length);
      field += 4;
    }
    record = field + 2;
  }
  EXPECT_LE(record, kBlocksOffset) << "too many records for the hand-made layout";
  // What no record claims reads as 0xFF: a count or offset taken from there runs off the file.
  std::fill(b.begin() + static_cast<std::ptrdiff_t>(std::min(record, kBlocksOffset)),
            b.begin() + kBlocksOffset, uint8_t{0xFF});
  // The header entry names three tags that are not there: its tag list is never read.
  image.header_entry = entry;
  platform::PutLe16(&b[34], static_cast<uint16_t>(entry));
  platform::PutLe16(&b[entry + 4], 1);
  platform::PutLe16(&b[entry + 6], 40);
  b[entry + 13] = 3;
  return image;
}

}  // namespace formats::testing
