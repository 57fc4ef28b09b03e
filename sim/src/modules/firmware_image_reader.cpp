/*
 * Parses a firmware image into a FirmwareImageLayout by walking its section records in order and
 * following their offsets to module entries, module images and chunks. Range checks a stretch of
 * the file before it is read and hands back a span of just those bytes. The layout reaches the
 * caller only after the whole walk has passed.
 */
#include <algorithm>

#include "platform/byte_order.h"
#include "reason.h"
#include "sim/firmware_image_writer.h"

// The tool's reading of an image file: enough to show what a file holds and to check what the
// writer wrote. Every count and offset comes from the file and is checked against its size.
namespace sim {

namespace {

using namespace firmware_image_layout;

// A range of the file; false with a reason when it does not lie inside.
bool Range(std::span<const uint8_t> file, size_t offset, size_t length, const std::string& what,
           std::span<const uint8_t>* range, std::string* reason) {
  // The first test keeps the subtraction from wrapping, while offset + length could overflow. In a
  // 100-byte file, 20 bytes at offset 90 fail because only 10 remain.
  if (offset > file.size() || length > file.size() - offset) {
    *reason = what + " (" + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
              ") runs past the " + std::to_string(file.size()) + "-byte file";
    return false;
  }
  *range = file.subspan(offset, length);
  return true;
}

// Needs four readable bytes: a 16-bit start in units, then a 16-bit length in bytes. A start of 3
// means byte 3 * kUnitSize. An empty piece must still start within the file or at its end.
bool ReadData(std::span<const uint8_t> file, const uint8_t* start_and_length,
              const std::string& what, std::vector<uint8_t>* data, std::string* reason) {
  const size_t start = size_t{platform::GetLe16(start_and_length)} * kUnitSize;
  const size_t length = platform::GetLe16(start_and_length + 2);
  std::span<const uint8_t> range;
  if (!Range(file, start, length, what, &range, reason)) return false;
  data->assign(range.begin(), range.end());
  return true;
}

bool ReadModule(std::span<const uint8_t> file, size_t offset, const std::string& what,
                FirmwareImageModule* module, std::string* reason) {
  std::span<const uint8_t> head;
  if (!Range(file, offset, kEntryHeadSize, what, &head, reason)) return false;
  // The count is one byte, so the tags take at most 255 * 4 = 1020 bytes.
  const size_t tag_count = head[kEntryTagCountField];
  std::span<const uint8_t> tags;
  if (!Range(file, offset + kEntryHeadSize, 4 * tag_count, what + "'s tags", &tags, reason) ||
      !ReadData(file, &head[kEntryStartField], what + "'s image", &module->image, reason)) {
    return false;
  }
  for (size_t t = 0; t < tag_count; ++t) {
    module->tags.emplace_back(tags.begin() + 4 * t, tags.begin() + 4 * t + 4);
  }
  return true;
}

}  // namespace

bool ReadFirmwareImage(std::span<const uint8_t> file, FirmwareImageLayout* layout,
                       std::string* reason_out) {
  Reason reason(reason_out);
  std::span<const uint8_t> header;
  if (!Range(file, 0, kHeaderSize, "the header", &header, reason)) return false;
  const size_t header_entry = platform::GetLe16(&header[kHeaderEntryOffsetField]);
  std::span<const uint8_t> entry;
  // An offset of 0 means there is no header entry. Otherwise the entry has to lie inside the file,
  // but its content is not used.
  if (header_entry != 0 &&
      !Range(file, header_entry, kEntryHeadSize, "the header entry", &entry, reason)) {
    return false;
  }
  FirmwareImageLayout read;
  size_t record = kHeaderSize;
  for (size_t s = 0; s < header[kSectionCountField]; ++s) {
    const std::string what = "section " + std::to_string(s + 1);
    // The record's size depends on counts inside it, so it is checked in three widening steps: the
    // head gives the entry count, the record without chunks gives the chunk count, and both
    // together give the full size.
    std::span<const uint8_t> head;
    if (!Range(file, record, kSectionHeadSize, what, &head, reason)) return false;
    const size_t entries = head[kSectionEntryCountField];
    std::span<const uint8_t> rest;
    if (!Range(file, record, SectionRecordSize(entries, 0), what, &rest, reason)) return false;
    // The chunk count follows the two-byte entry offsets and six more bytes: with 3 entries it
    // lies 12 bytes past the head.
    const size_t chunks = rest[kSectionHeadSize + 2 * entries + 6];
    std::span<const uint8_t> whole;
    if (!Range(file, record, SectionRecordSize(entries, chunks), what, &whole, reason)) {
      return false;
    }
    FirmwareImageSection& section = read.sections.emplace_back();
    section.mask = platform::GetLe16(&whole[kSectionMaskField]);
    for (size_t e = 0; e < entries; ++e) {
      const size_t offset = platform::GetLe16(&whole[kSectionHeadSize + 2 * e]);
      if (!ReadModule(file, offset, what + " entry " + std::to_string(e + 1),
                      &section.modules.emplace_back(), reason)) {
        return false;
      }
    }
    for (size_t c = 0; c < chunks; ++c) {
      // Chunk fields begin 8 bytes after the entry offsets and take 4 bytes each: with 2 entries,
      // the second chunk's field lies 16 bytes past the head.
      const size_t field = kSectionHeadSize + 2 * entries + 8 + 4 * c;
      if (!ReadData(file, &whole[field], what + " chunk " + std::to_string(c + 1),
                    &section.chunks.emplace_back(), reason)) {
        return false;
      }
    }
    // The block must be present, but its bytes are not kept in the layout.
    std::span<const uint8_t> block;
    if (!Range(file, platform::GetLe16(&whole[kSectionBlockOffsetField]), kBlockSize,
               what + "'s block", &block, reason)) {
      return false;
    }
    record += whole.size();
  }
  *layout = std::move(read);
  return true;
}

}  // namespace sim
