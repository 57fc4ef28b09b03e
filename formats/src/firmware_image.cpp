/*
 * Parses a firmware image into header, section and module records and copies module or code bytes
 * out to callers. Load checks the file's size, reads it whole and hands it to LoadBytes, which
 * runs Parse and then IdentificationFault before it stores anything in the object. Records keep
 * only unit starts and lengths, so the lookups turn them into bytes through DataAt, which needs
 * the file bytes held beside the parsed header. Both lookups choose sections with the same mask
 * test, and they fail while no image is loaded.
 */
#include "formats/firmware_image.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/byte_order.h"

namespace ze {

namespace {

using namespace firmware_file;

// These checks tie the offset constants to the order in which the parser reads its fields; a
// changed size that breaks the layout stops the build.
static_assert(kHeaderEntryOffset + 2 <= kSectionCountOffset);
static_assert(kSectionCountOffset + 1 == kHeaderSize, "the section records follow the header");
static_assert(kSectionEntryCountOffset + 1 == kSectionHeadSize,
              "the entry offsets follow the section head");
static_assert(kSectionChunkCountInMiddle < kSectionMiddleSize);
static_assert(kEntryTagCountOffset + 1 == kEntryHeadSize, "the tags follow the entry head");
// The limit is 65,535 x 512 + 65,535 = 33,619,455 bytes, so the cast to 32 bits in LoadBytes loses
// nothing.
static_assert(kMaxFileSize <= UINT32_MAX, "the file size is kept as a 32-bit value");

// Reads little-endian fields one after another from a position in the file. Any field that would
// run past the end of the file fails the reader for good and reads as 0, so a parse checks once
// at the end of a record instead of before every field.
class FieldReader {
 public:
  // An offset equal to the file size is accepted here, and the first field read then fails. The
  // reader only views the bytes, so they must outlive it.
  FieldReader(std::span<const uint8_t> file, size_t offset) : file_(file), offset_(offset) {
    ok_ = offset <= file.size();
  }

  bool ok() const { return ok_; }
  size_t offset() const { return offset_; }

  uint8_t U8() {
    const uint8_t* p = Take(1);
    return p == nullptr ? 0 : p[0];
  }
  uint16_t U16() {
    const uint8_t* p = Take(2);
    return p == nullptr ? 0 : platform::GetLe16(p);
  }
  uint32_t U32() {
    const uint8_t* p = Take(4);
    return p == nullptr ? 0 : platform::GetLe32(p);
  }
  template <size_t N>
  std::array<uint8_t, N> Bytes() {
    std::array<uint8_t, N> out{};
    if (const uint8_t* p = Take(N)) std::copy_n(p, N, out.begin());
    return out;
  }

 private:
  // While ok_ holds, offset_ is at most the file size, so the subtraction cannot wrap. With two
  // bytes left, a U32 fails and leaves the offset where it was; a U8 after it also yields 0,
  // although a byte is there.
  const uint8_t* Take(size_t size) {
    if (!ok_ || size > file_.size() - offset_) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* p = file_.data() + offset_;
    offset_ += size;
    return p;
  }

  std::span<const uint8_t> file_;
  size_t offset_;
  bool ok_ = true;
};

// Whether `length` bytes from unit `start` lie inside a file of `file_size` bytes.
bool DataFits(uint16_t start, uint16_t length, size_t file_size) {
  const size_t offset = size_t{start} * kUnitSize;
  // The first test must come first, as it keeps the subtraction from wrapping. Start 2 with length
  // 100 needs a file of at least 1,124 bytes; length 0 fits even right at the end.
  return offset <= file_size && length <= file_size - offset;
}

// The entry head at `offset`, and its tag list when `with_tags`.
std::optional<FirmwareModuleEntry> ReadEntry(std::span<const uint8_t> file, size_t offset,
                                             bool with_tags) {
  // The entry gets a reader of its own because its offset counts from the start of the file; the
  // caller's position in the section record does not move. With three tags an entry takes 14 + 3 x
  // 4 = 26 bytes.
  FieldReader reader(file, offset);
  FirmwareModuleEntry entry;
  entry.kept_0 = reader.U32();
  entry.image_start = reader.U16();
  entry.image_length = reader.U16();
  entry.kept_8 = reader.U8();
  entry.kept_9 = reader.U32();
  entry.tag_count = reader.U8();
  static_assert(4 + 2 + 2 + 1 + 4 + 1 == kEntryHeadSize);
  if (with_tags) {
    entry.tags.reserve(entry.tag_count);
    // After a failed read this loop still runs on, adding zero tags, but the count is one byte, so
    // it ends after 255 at the latest and the check below drops the entry.
    for (size_t i = 0; i < entry.tag_count; ++i) entry.tags.push_back(reader.Bytes<kTagSize>());
  }
  if (!reader.ok()) return std::nullopt;
  return entry;
}

// One section record from the reader's position; the reader ends right after it.
std::optional<FirmwareSection> ReadSection(std::span<const uint8_t> file, FieldReader& reader) {
  // A record takes 32 + 2E + 8 + 4C + 2 bytes: with two entries and three chunks that is 58. The
  // length must come out exactly, since the next section is read from where this one ends.
  FirmwareSection section;
  section.kept_0 = reader.U32();
  section.kept_4 = reader.U32();
  section.kept_8 = reader.U16();
  section.block_offset = reader.U16();
  section.kept_12 = reader.U32();
  section.mask = reader.U16();
  section.kept_18 = reader.U16();
  section.kept_20 = reader.U32();
  section.kept_24 = reader.U32();
  section.kept_28 = reader.U16();
  section.kept_30 = reader.U8();
  section.entry_count = reader.U8();
  static_assert(4 + 4 + 2 + 2 + 4 + 2 + 2 + 4 + 4 + 2 + 1 + 1 == kSectionHeadSize);
  for (size_t i = 0; i < section.entry_count && reader.ok(); ++i) {
    const uint16_t offset = reader.U16();
    // A failed read gives offset 0, which would otherwise be parsed as an entry at the start of
    // the file.
    if (!reader.ok()) break;
    std::optional<FirmwareModuleEntry> entry = ReadEntry(file, offset, true);
    if (!entry || !DataFits(entry->image_start, entry->image_length, file.size())) {
      return std::nullopt;
    }
    section.entries.push_back(std::move(*entry));
  }
  // If the entry loop stopped on a failed reader, these fields read as 0, no chunk is read, and
  // the last check refuses the section.
  section.kept_after_entries = reader.U32();
  section.kept_after_entries_4 = reader.U8();
  section.kept_after_entries_5 = reader.U8();
  section.chunk_count = reader.U8();
  section.kept_after_entries_7 = reader.U8();
  static_assert(4 + 1 + 1 == kSectionChunkCountInMiddle && 4 + 1 + 1 + 1 + 1 == kSectionMiddleSize);
  for (size_t i = 0; i < section.chunk_count && reader.ok(); ++i) {
    FirmwareChunk chunk;
    chunk.start = reader.U16();
    chunk.length = reader.U16();
    static_assert(2 + 2 == kChunkSize);
    // The range is tested only for a chunk that was really read; a failed one is stored as zeros
    // and goes away with the section.
    if (reader.ok() && !DataFits(chunk.start, chunk.length, file.size())) return std::nullopt;
    section.chunks.push_back(chunk);
  }
  section.kept_closing_0 = reader.U8();
  section.kept_closing_1 = reader.U8();
  static_assert(1 + 1 == kSectionTailSize);
  if (!reader.ok()) return std::nullopt;
  return section;
}

// Returns null as soon as one record fails, so a caller gets either the complete set of records or
// none. The records hold copies and no view of `file`, which lets LoadBytes move the bytes
// afterwards.
std::unique_ptr<FirmwareImageHeader> Parse(std::span<const uint8_t> file) {
  auto header = std::make_unique<FirmwareImageHeader>();
  FieldReader reader(file, 0);
  header->kept_0 = reader.U32();
  header->kept_4 = reader.U32();
  header->kept_8 = reader.U16();
  header->kept_10 = reader.U16();
  header->kept_12 = reader.U32();
  header->kept_16 = reader.U8();
  header->kept_17 = reader.U8();
  header->kept_18 = reader.U16();
  header->kept_20 = reader.U16();
  header->kept_22 = reader.U16();
  header->kept_24 = reader.U8();
  header->kept_25 = reader.Bytes<2>();
  header->kept_27 = reader.U8();
  header->kept_28 = reader.U16();
  header->kept_30 = reader.U16();
  header->kept_32 = reader.U16();
  header->header_entry_offset = reader.U16();
  header->kept_36 = reader.U16();
  header->kept_38 = reader.U8();
  header->section_count = reader.U8();
  // The offset test proves that the reads above add up to the header size, because the same reader
  // goes straight on with the first section.
  if (!reader.ok() || reader.offset() != kHeaderSize) return nullptr;

  if (header->header_entry_offset != 0) {
    header->header_entry = ReadEntry(file, header->header_entry_offset, false);
    if (!header->header_entry) return nullptr;
  }
  for (size_t i = 0; i < header->section_count; ++i) {
    std::optional<FirmwareSection> section = ReadSection(file, reader);
    if (!section) return nullptr;
    header->sections.push_back(std::move(*section));
  }
  // Blocks are taken in section order, so blocks[i] belongs to sections[i]. A block must lie in
  // the file with all its 256 bytes.
  for (const FirmwareSection& section : header->sections) {
    if (section.block_offset > file.size() ||
        kSectionBlockSize > file.size() - section.block_offset) {
      return nullptr;
    }
    auto& block = header->blocks.emplace_back();
    std::copy_n(file.begin() + section.block_offset, kSectionBlockSize, block.begin());
  }
  return header;
}

// Accepts 0x21 to 0x7E, so a tag padded with spaces or zero bytes is refused.
bool IsTagCharacter(uint8_t c) {
  return c > 0x20 && c < 0x7F;
}

// What makes a parsed file a firmware image rather than any file that happens to parse: at least
// one section, something in it (a module or a chunk of code), and module tags of four printable
// characters. Empty when it is one, else why not.
std::string IdentificationFault(const FirmwareImageHeader& header) {
  if (header.sections.empty()) return "it has no section";
  // An entry counts even if its image is empty, and an entry without tags passes the tag check.
  bool holds_something = false;
  for (const FirmwareSection& section : header.sections) {
    holds_something |= !section.entries.empty() || !section.chunks.empty();
    for (const FirmwareModuleEntry& entry : section.entries) {
      for (const VendorModuleTag& tag : entry.tags) {
        if (!std::all_of(tag.begin(), tag.end(), IsTagCharacter)) {
          return "a module entry names no module (a tag of four printable characters)";
        }
      }
    }
  }
  if (!holds_something) return "no section holds a module or code";
  return {};
}

// `tag` must point to four readable bytes; all four are compared exactly, so case matters.
bool HoldsTag(const FirmwareModuleEntry& entry, const uint8_t* tag) {
  return std::any_of(entry.tags.begin(), entry.tags.end(), [tag](const VendorModuleTag& served) {
    return std::equal(served.begin(), served.end(), tag);
  });
}

// A section may have more bits than asked for: section mask 6 matches 2 but not 3, as bit 0 is
// missing. Mask 0 matches every section.
bool SectionMatches(const FirmwareSection& section, uint16_t mask) {
  return (section.mask & mask) == mask;
}

// Rounds up to the boundary: 5 gives 8, while 8 stays 8 and 0 stays 0.
size_t AlignedLength(size_t length) {
  return (length + kChunkAlignment - 1) / kChunkAlignment * kChunkAlignment;
}

}  // namespace

CFirmwareImage::CFirmwareImage() = default;
CFirmwareImage::~CFirmwareImage() = default;

// Pointers obtained from header() are dangling after this, and so also after any new load, which
// starts with it.
void CFirmwareImage::Clear() {
  file_size_ = 0;
  file_.clear();
  header_.reset();
}

bool CFirmwareImage::Load(const char* path, std::string* fault) {
  Clear();
  std::string ignored;
  // A stand-by string lets the code below write the cause without testing for null each time.
  if (fault == nullptr) fault = &ignored;
  if (path == nullptr) {
    *fault = "no path";
    return false;
  }
  // With an error code the file system calls report failure through it instead of throwing.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    *fault = "there is no file of that name";
    return false;
  }
  const uintmax_t size = std::filesystem::file_size(path, error);
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  if (error || size == 0 || size > kMaxFileSize) {
    *fault = error ? "its size cannot be read"
                   : "its size of " + std::to_string(size) + " bytes is not that of an image";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (in) {
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A file that shrank since its size was taken gives fewer bytes and is refused here.
  if (!in || static_cast<uintmax_t>(in.gcount()) != size) {
    *fault = "it cannot be read";
    return false;
  }
  return LoadBytes(std::move(bytes), fault);
}

bool CFirmwareImage::LoadBytes(std::vector<uint8_t> bytes, std::string* fault) {
  Clear();
  std::string ignored;
  if (fault == nullptr) fault = &ignored;
  if (bytes.empty() || bytes.size() > kMaxFileSize) {
    *fault = "its size of " + std::to_string(bytes.size()) + " bytes is not that of an image";
    return false;
  }
  std::unique_ptr<FirmwareImageHeader> header = Parse(bytes);
  if (header == nullptr) {
    *fault = "its records do not hold together (a count or offset runs past the end of the file)";
    return false;
  }
  *fault = IdentificationFault(*header);
  // On success the caller's fault string is left empty. Nothing has been stored up to this point,
  // so each failure above leaves the object cleared.
  if (!fault->empty()) return false;
  // The size has to be taken before the bytes are moved away.
  file_size_ = static_cast<uint32_t>(bytes.size());
  file_ = std::move(bytes);
  header_ = std::move(header);
  return true;
}

// The result is a view into file_, valid until the next Clear or load. Unit 3 with length 700
// gives bytes 1,536 to 2,235; a zero length or a range outside the file gives an empty view.
std::span<const uint8_t> CFirmwareImage::DataAt(uint16_t start, uint16_t length) const {
  if (!DataFits(start, length, file_.size())) return {};
  return std::span<const uint8_t>(file_).subspan(size_t{start} * kUnitSize, length);
}

bool CFirmwareImage::ModuleByTag(uint16_t mask, const char* tag, uint32_t capacity,
                                 uint8_t* destination, uint32_t* length) const {
  // A text shorter than a tag names no module; reading it as four bytes would run past its end.
  if (tag != nullptr && strnlen(tag, kTagSize) < kTagSize) {
    if (length != nullptr) *length = 0;
    return false;
  }
  uint8_t bytes[kTagSize];
  if (tag != nullptr) std::memcpy(bytes, tag, kTagSize);
  // A null tag is passed on so that the other overload sets the length to 0 and fails. Of a longer
  // text only the first four characters count.
  return ModuleByTag(mask, tag == nullptr ? nullptr : bytes, capacity, destination, length);
}

bool CFirmwareImage::ModuleByTag(uint16_t mask, const uint8_t* tag, uint32_t capacity,
                                 uint8_t* destination, uint32_t* length) const {
  if (length == nullptr) return false;
  *length = 0;
  // A caller that only wants the length still needs a destination and a nonzero capacity,
  // otherwise it gets 0.
  if (tag == nullptr || destination == nullptr || capacity == 0 || !header_) return false;

  const FirmwareModuleEntry* match = nullptr;
  for (const FirmwareSection& section : header_->sections) {
    if (!SectionMatches(section, mask)) continue;
    // A visited section that serves no module ends the search, even when a later section would
    // serve the tag.
    if (section.entries.empty()) return false;
    bool served = false;
    for (const FirmwareModuleEntry& entry : section.entries) {
      if (!HoldsTag(entry, tag)) continue;
      // Later matches replace earlier ones, so within one section the last entry with the tag
      // wins.
      match = &entry;
      // An entry with start 0 or length 0 does not end a search without a mask: if the first
      // section has such an entry and the second a filled one, the second is used.
      if (entry.image_start != 0 && entry.image_length != 0) served = true;
    }
    // Without a mask the first section that really holds the module decides; with a mask the
    // last match in the file does.
    if (mask == 0 && served) break;
  }
  if (match == nullptr) return false;
  *length = match->image_length;
  const std::span<const uint8_t> image = DataAt(match->image_start, match->image_length);
  // The length is already set here, so an image of 3,000 bytes with a capacity of 2,048 fails but
  // reports 3,000.
  if (image.empty() || image.size() > capacity) return false;
  std::copy(image.begin(), image.end(), destination);
  return true;
}

bool CFirmwareImage::SectionsByMask(uint16_t mask, uint8_t chunk_number, uint32_t capacity,
                                    uint8_t* destination, uint32_t* length) const {
  if (length == nullptr) return false;
  *length = 0;
  if (mask == 0 || destination == nullptr || capacity == 0 || !header_) return false;

  // Everything is checked before the first byte is placed, so a failure leaves the destination
  // as it was and a success leaves nothing of an earlier section behind.
  std::vector<const FirmwareSection*> matching;
  for (const FirmwareSection& section : header_->sections) {
    if (!SectionMatches(section, mask)) continue;
    // One unfit section fails the whole call: with sections of two and three chunks, chunk 3 is
    // refused although the last section has it. Number 0 passes the second test.
    if (section.chunks.empty() || chunk_number > section.chunks.size()) return false;
    matching.push_back(&section);
  }
  if (matching.empty()) return false;

  if (chunk_number != 0) {
    // One chunk: the last matching section gives it.
    const FirmwareChunk& chunk = matching.back()->chunks[chunk_number - 1];
    const std::span<const uint8_t> data = DataAt(chunk.start, chunk.length);
    if (data.empty() || data.size() != chunk.length || data.size() > capacity) return false;
    std::copy(data.begin(), data.end(), destination);
    *length = chunk.length;
    return true;
  }

  // The first pass only measures. Chunks of 5 and 8 bytes add up to 8 + 8 = 16.
  size_t total = 0;
  for (const FirmwareSection* section : matching) {
    for (const FirmwareChunk& chunk : section->chunks) {
      if (DataAt(chunk.start, chunk.length).size() != chunk.length) return false;
      total += AlignedLength(chunk.length);
    }
  }
  // The capacity must also cover the gap after the last chunk, so a single 5-byte chunk needs 8
  // bytes. Unlike in ModuleByTag, the length stays 0 when the room is too small.
  if (total == 0 || total > capacity) return false;
  size_t placed = 0;
  for (const FirmwareSection* section : matching) {
    for (const FirmwareChunk& chunk : section->chunks) {
      const std::span<const uint8_t> data = DataAt(chunk.start, chunk.length);
      const size_t padded = AlignedLength(chunk.length);
      std::copy(data.begin(), data.end(), destination + placed);
      // With chunks of 5 and 8 bytes, zeros go to bytes 5 to 7 and the second chunk starts at 8.
      std::fill(destination + placed + data.size(), destination + placed + padded, uint8_t{0});
      placed += padded;
    }
  }
  *length = static_cast<uint32_t>(placed);
  return true;
}

}  // namespace ze
