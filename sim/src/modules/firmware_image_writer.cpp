/*
 * Builds firmware image files from a layout of sections, modules and chunks. BuildFirmwareImage
 * works in two passes: the first gives each record and piece of data its offset and refuses what
 * does not fit its field, the second fills a buffer of the final size at those offsets. The
 * narrowing casts of the second pass rely on the checks of the first. MakeSyntheticSection
 * supplies generated content, and the two Write functions carry a built image to a path.
 */
#include "sim/firmware_image_writer.h"

#include <algorithm>

#include "config_checks.h"
#include "image_file.h"
#include "platform/byte_order.h"
#include "reason.h"
#include "sim/module_image.h"
#include "vendor_functions.h"

namespace sim {

namespace {

using namespace firmware_image_layout;

// The largest values the file's fields can carry: one byte for counts, two for record offsets,
// unit numbers and data lengths.
constexpr size_t kMaxCount = 0xFF;
constexpr size_t kMaxRecordOffset = 0xFFFF;
constexpr size_t kMaxUnit = 0xFFFF;
constexpr size_t kMaxDataLength = 0xFFFF;
// The header's first eight bytes, kept by the reader and not interpreted: they mark the file as
// one of ours when it is looked at with a hex dump.
constexpr uint8_t kSignature[8] = {'S', 'I', 'M', 'F', 'W', 'I', 'M', 'G'};

// The entry count is the last byte of a section head, so the entry offsets start right behind it.
static_assert(kSectionEntryCountField + 1 == kSectionHeadSize);
static_assert(kEntryTagCountField + 1 == kEntryHeadSize);
// For an empty section the fill pass moves on by the head, 8 bytes and 2 closing bytes. That sum
// must equal this size, because the first pass reserves records with SectionRecordSize.
static_assert(SectionRecordSize(0, 0) == 42);

// An offset already on a unit stays where it is. If a unit were 16 bytes, 32 would stay 32 and 33
// would become 48.
size_t RoundUpToUnit(size_t offset) {
  return (offset + kUnitSize - 1) / kUnitSize * kUnitSize;
}

// Places one piece of data on the next unit at or after `next`; false when its start or length
// leaves the 16-bit fields that carry them. The file ends where its last piece ends.
bool PlaceData(size_t* next, size_t length, uint16_t* start_units, std::string* reason) {
  // The start is counted in units, which lets a 16-bit field reach byte 65535 * kUnitSize. Bytes
  // skipped by the rounding stay zero in the finished file.
  const size_t unit = RoundUpToUnit(*next) / kUnitSize;
  if (unit > kMaxUnit || length > kMaxDataLength) {
    *reason = "data of " + std::to_string(length) + " bytes at unit " + std::to_string(unit) +
              " does not fit the 16-bit start and length";
    return false;
  }
  *start_units = static_cast<uint16_t>(unit);
  *next = unit * kUnitSize + length;
  return true;
}

// Without this check a count of 256 would be stored as 0 and the reader would skip the items.
bool CheckCount(const std::string& what, size_t count, std::string* reason) {
  if (count <= kMaxCount) return true;
  *reason = std::to_string(count) + " " + what + " do not fit an 8-bit count";
  return false;
}

// Only the start of a record is tested, since its end is not stored anywhere. Offset 65536 would
// otherwise be written as 0.
bool CheckRecordOffset(const std::string& what, size_t offset, std::string* reason) {
  if (offset <= kMaxRecordOffset) return true;
  *reason = what + " at offset " + std::to_string(offset) + " lies beyond a 16-bit offset";
  return false;
}

// Writes the fixed part of an entry; the caller copies the tags behind it. The tag count is cut to
// one byte, so it must have passed CheckCount.
void PutEntryHead(uint8_t* entry, uint16_t start, uint16_t length, size_t tag_count) {
  platform::PutLe16(entry + kEntryStartField, start);
  platform::PutLe16(entry + kEntryLengthField, length);
  entry[kEntryTagCountField] = static_cast<uint8_t>(tag_count);
}

// Repeatable filler that steps by 7 and wraps at 256: seed 1 gives 132, 139, 146 and so on. The
// same length and seed give the same bytes.
std::vector<uint8_t> Pattern(size_t length, uint32_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed * 131 + i * 7 + 1);
  return bytes;
}

}  // namespace

// Puts the inqu tag first, then the served tags in their order, then the exec and tepf tags. A
// repeated tag keeps its first place, so a served list that already names one of the added tags
// does not yield it twice.
std::vector<std::string> OfferedTagsFor(const std::vector<std::string>& served) {
  std::vector<std::string> offered = {vendor::inqu::kTag};
  for (const std::string& tag : served) offered.push_back(tag);
  offered.push_back(vendor::exec::kTag);
  offered.push_back(vendor::tepf::kTag);
  std::vector<std::string> unique;
  for (const std::string& tag : offered) {
    if (std::find(unique.begin(), unique.end(), tag) == unique.end()) unique.push_back(tag);
  }
  return unique;
}

// Each group becomes one module. Its entry lists just the group's tags, while its image is made
// with the longer list from OfferedTagsFor. Chunks get filler seeded with mask plus index, so with
// mask 16 three chunks use seeds 16, 17 and 18. The caller's section is replaced only on success.
bool MakeSyntheticSection(uint16_t mask, const std::vector<std::vector<std::string>>& groups,
                          uint16_t version, uint32_t module_size,
                          const std::vector<uint16_t>& chunk_lengths, FirmwareImageSection* section,
                          std::string* reason_out) {
  Reason reason(reason_out);
  FirmwareImageSection made;
  made.mask = mask;
  for (const std::vector<std::string>& group : groups) {
    FirmwareImageModule& module = made.modules.emplace_back();
    module.tags = group;
    if (!MakeModuleImage(OfferedTagsFor(group), version, module_size, &module.image, reason)) {
      return false;
    }
  }
  for (size_t i = 0; i < chunk_lengths.size(); ++i) {
    made.chunks.push_back(Pattern(chunk_lengths[i], static_cast<uint32_t>(mask + i)));
  }
  *section = std::move(made);
  return true;
}

// The output is assigned in the last step, so a refused layout leaves the caller's bytes as they
// were.
bool BuildFirmwareImage(const FirmwareImageLayout& layout, std::vector<uint8_t>* file,
                        std::string* reason_out) {
  Reason reason(reason_out);
  if (!CheckCount("sections", layout.sections.size(), reason)) return false;

  // Records first: the section records back to back, then the entries, the header entry and the
  // blocks, all within reach of 16-bit offsets.
  size_t next = kHeaderSize;
  // All section records are sized before the first entry is placed, because the entries begin
  // where the last record ends. The records get no offset check of their own: a reader finds them
  // by walking from one to the next, not through a stored offset.
  for (const FirmwareImageSection& section : layout.sections) {
    if (!CheckCount("module entries", section.modules.size(), reason) ||
        !CheckCount("chunks", section.chunks.size(), reason)) {
      return false;
    }
    next += SectionRecordSize(section.modules.size(), section.chunks.size());
  }
  std::vector<std::vector<size_t>> entry_offsets;
  for (const FirmwareImageSection& section : layout.sections) {
    std::vector<size_t>& offsets = entry_offsets.emplace_back();
    for (const FirmwareImageModule& module : section.modules) {
      if (!CheckCount("tags", module.tags.size(), reason)) return false;
      for (const std::string& tag : module.tags) {
        // The entry reserves four bytes for each tag and the copy below writes a tag's full
        // length, so a longer tag would run over its slot.
        if (!CheckModuleTag(tag, reason)) return false;
      }
      if (!CheckRecordOffset("a module entry", next, reason)) return false;
      offsets.push_back(next);
      next += kEntryHeadSize + 4 * module.tags.size();
    }
  }
  // This entry has no tags, so the bare head is all the room it needs.
  const size_t header_entry = next;
  if (!CheckRecordOffset("the header entry", header_entry, reason)) return false;
  next += kEntryHeadSize;
  std::vector<size_t> block_offsets;
  for (size_t i = 0; i < layout.sections.size(); ++i) {
    if (!CheckRecordOffset("a section block", next, reason)) return false;
    block_offsets.push_back(next);
    next += kBlockSize;
  }

  // Then the data, each piece on a unit of its own.
  std::vector<std::vector<uint16_t>> image_starts;
  // Both lists are indexed by section and then by position, like entry_offsets, and the fill pass
  // looks them up with the same indexes.
  std::vector<std::vector<uint16_t>> chunk_starts;
  for (const FirmwareImageSection& section : layout.sections) {
    std::vector<uint16_t>& images = image_starts.emplace_back();
    for (const FirmwareImageModule& module : section.modules) {
      // The loops fix the order of the data: a section's images, then its chunks, then the next
      // section's.
      if (!PlaceData(&next, module.image.size(), &images.emplace_back(), reason)) return false;
    }
    std::vector<uint16_t>& chunks = chunk_starts.emplace_back();
    for (const std::vector<uint8_t>& chunk : section.chunks) {
      if (!PlaceData(&next, chunk.size(), &chunks.emplace_back(), reason)) return false;
    }
  }

  // By now next is the end of the last piece and so the file's size. The zero fill also supplies
  // the gaps between units and the record bytes that are not set below.
  std::vector<uint8_t> out(next, 0);
  std::copy(std::begin(kSignature), std::end(kSignature), out.begin());
  platform::PutLe16(&out[kHeaderEntryOffsetField], static_cast<uint16_t>(header_entry));
  out[kSectionCountField] = static_cast<uint8_t>(layout.sections.size());
  // The header entry names the header itself; the reader keeps it and looks nothing up by it.
  PutEntryHead(&out[header_entry], 0, static_cast<uint16_t>(kHeaderSize), 0);

  size_t record = kHeaderSize;
  for (size_t s = 0; s < layout.sections.size(); ++s) {
    const FirmwareImageSection& section = layout.sections[s];
    uint8_t* head = &out[record];
    platform::PutLe16(head + kSectionBlockOffsetField, static_cast<uint16_t>(block_offsets[s]));
    platform::PutLe16(head + kSectionMaskField, section.mask);
    head[kSectionEntryCountField] = static_cast<uint8_t>(section.modules.size());
    size_t field = record + kSectionHeadSize;
    for (size_t m = 0; m < section.modules.size(); ++m) {
      const FirmwareImageModule& module = section.modules[m];
      // The record holds only the entry's offset; the entry itself lies behind all the section
      // records.
      platform::PutLe16(&out[field], static_cast<uint16_t>(entry_offsets[s][m]));
      field += 2;
      uint8_t* entry = &out[entry_offsets[s][m]];
      PutEntryHead(entry, image_starts[s][m], static_cast<uint16_t>(module.image.size()),
                   module.tags.size());
      for (size_t t = 0; t < module.tags.size(); ++t) {
        std::copy(module.tags[t].begin(), module.tags[t].end(), entry + kEntryHeadSize + 4 * t);
      }
      std::copy(module.image.begin(), module.image.end(),
                out.begin() + size_t{image_starts[s][m]} * kUnitSize);
    }
    // Four kept bytes, two kept bytes, then C and one more kept byte.
    out[field + 6] = static_cast<uint8_t>(section.chunks.size());
    field += 8;
    // Each field holds a start in units and a length in bytes, the same pair that an entry head
    // carries for its image.
    for (size_t c = 0; c < section.chunks.size(); ++c) {
      const std::vector<uint8_t>& chunk = section.chunks[c];
      platform::PutLe16(&out[field], chunk_starts[s][c]);
      platform::PutLe16(&out[field + 2], static_cast<uint16_t>(chunk.size()));
      field += 4;
      std::copy(chunk.begin(), chunk.end(), out.begin() + size_t{chunk_starts[s][c]} * kUnitSize);
    }
    // Two zero bytes close the record. The step must match the size reserved in the first pass, or
    // the next record would miss its place: 2 entries and 1 chunk make a record 2 * 2 + 4 = 8
    // bytes longer than an empty one.
    record = field + 2;
    // The block carries the section's number, so a block taken from the wrong section shows.
    std::fill_n(out.begin() + block_offsets[s], kBlockSize, static_cast<uint8_t>(0xB0 + s));
  }
  *file = std::move(out);
  return true;
}

// The image is built in memory first, so a refused layout does not touch the path.
bool WriteFirmwareImage(const std::string& path, const FirmwareImageLayout& layout,
                        std::string* reason_out) {
  Reason reason(reason_out);
  std::vector<uint8_t> bytes;
  if (!BuildFirmwareImage(layout, &bytes, reason)) return false;
  return WriteImageFile(path, bytes, reason);
}

// Writes a fixed image with one section: two modules of version 3 and no chunks. The section is
// added to the layout empty and filled in place, and the && keeps the file from being written when
// that fails.
bool WriteProductionImage(const std::string& path, std::string* reason) {
  FirmwareImageLayout layout;
  return MakeSyntheticSection(kProductionSectionMask, {{"SORT", "NAND"}, {"NAND", "NFTL", "LEDC"}},
                              3, kProductionModuleSize, {}, &layout.sections.emplace_back(),
                              reason) &&
         WriteFirmwareImage(path, layout, reason);
}

}  // namespace sim
