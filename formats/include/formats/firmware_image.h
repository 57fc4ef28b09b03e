#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The execute-firmware image file: one file with the firmware of every command module and
// controller variant. It is made outside this system; the device library only reads it. All
// multi-byte fields of the file are little-endian; "units" are 512 bytes.
namespace ze {

using VendorModuleTag = std::array<uint8_t, 4>;

// Fixed sizes and the offsets of the fields the reader interprets; every other field is kept as
// read and not interpreted.
namespace firmware_file {
inline constexpr size_t kUnitSize = 512;
inline constexpr size_t kHeaderSize = 40;
inline constexpr size_t kHeaderEntryOffset = 34;  // 16-bit offset of the header entry, 0 = none
inline constexpr size_t kSectionCountOffset = 39;
inline constexpr size_t kSectionBlockSize = 256;
// Section record: fixed head, E entry offsets, 8 bytes, C chunks, 2 closing bytes.
inline constexpr size_t kSectionHeadSize = 32;
inline constexpr size_t kSectionBlockOffset = 10;
inline constexpr size_t kSectionMaskOffset = 16;
inline constexpr size_t kSectionEntryCountOffset = 31;
inline constexpr size_t kSectionMiddleSize = 8;  // after the entry offsets
inline constexpr size_t kSectionChunkCountInMiddle = 6;
inline constexpr size_t kSectionTailSize = 2;
inline constexpr size_t kChunkSize = 4;
// Module entry: 14-byte head, then T four-character tags.
inline constexpr size_t kEntryHeadSize = 14;
inline constexpr size_t kEntryImageStartOffset = 4;
inline constexpr size_t kEntryImageLengthOffset = 6;
inline constexpr size_t kEntryTagCountOffset = 13;
inline constexpr size_t kTagSize = 4;
// Chunks appended one after another start on this boundary.
inline constexpr size_t kChunkAlignment = 4;
// The largest file the format can address: a 16-bit unit start plus a 16-bit length. A bigger
// file holds bytes no record can reach, so the reader refuses it rather than hold it in memory.
inline constexpr size_t kMaxFileSize = 0xFFFF * kUnitSize + 0xFFFF;
}  // namespace firmware_file

// One piece of firmware code of a section: where it starts (units) and how long it is (bytes).
struct FirmwareChunk {
  uint16_t start = 0;   // units
  uint16_t length = 0;  // bytes
};

// A module entry: the image of one firmware command module and the tags it serves.
struct FirmwareModuleEntry {
  uint32_t kept_0 = 0;
  uint16_t image_start = 0;   // units
  uint16_t image_length = 0;  // bytes
  uint8_t kept_8 = 0;
  uint32_t kept_9 = 0;
  uint8_t tag_count = 0;  // T as read; the header entry has no tag list, so its tags stay empty
  std::vector<VendorModuleTag> tags;
};

struct FirmwareSection {
  uint32_t kept_0 = 0;
  uint32_t kept_4 = 0;
  uint16_t kept_8 = 0;
  uint16_t block_offset = 0;  // the section's 256-byte block
  uint32_t kept_12 = 0;
  uint16_t mask = 0;  // section mask bits
  uint16_t kept_18 = 0;
  uint32_t kept_20 = 0;
  uint32_t kept_24 = 0;
  uint16_t kept_28 = 0;
  uint8_t kept_30 = 0;
  uint8_t entry_count = 0;  // E
  std::vector<FirmwareModuleEntry> entries;
  uint32_t kept_after_entries = 0;
  uint8_t kept_after_entries_4 = 0;
  uint8_t kept_after_entries_5 = 0;
  uint8_t chunk_count = 0;  // C
  uint8_t kept_after_entries_7 = 0;
  std::vector<FirmwareChunk> chunks;
  uint8_t kept_closing_0 = 0;
  uint8_t kept_closing_1 = 0;
};

struct FirmwareImageHeader {
  uint32_t kept_0 = 0;
  uint32_t kept_4 = 0;
  uint16_t kept_8 = 0;
  uint16_t kept_10 = 0;
  uint32_t kept_12 = 0;
  uint8_t kept_16 = 0;
  uint8_t kept_17 = 0;
  uint16_t kept_18 = 0;
  uint16_t kept_20 = 0;
  uint16_t kept_22 = 0;
  uint8_t kept_24 = 0;
  std::array<uint8_t, 2> kept_25{};
  uint8_t kept_27 = 0;
  uint16_t kept_28 = 0;
  uint16_t kept_30 = 0;
  uint16_t kept_32 = 0;
  uint16_t header_entry_offset = 0;  // 0 = none
  uint16_t kept_36 = 0;
  uint8_t kept_38 = 0;
  uint8_t section_count = 0;  // S
  std::optional<FirmwareModuleEntry> header_entry;
  std::vector<FirmwareSection> sections;
  std::vector<std::array<uint8_t, firmware_file::kSectionBlockSize>> blocks;  // one per section
};

// The image file read whole into memory and parsed. Every count and offset of the file is checked
// against its size when it is loaded: a file that does not hold together is refused whole, so the
// lookups work on records that are known to lie inside the file.
class CFirmwareImage {
 public:
  CFirmwareImage();
  virtual ~CFirmwareImage();
  CFirmwareImage(const CFirmwareImage&) = delete;
  CFirmwareImage& operator=(const CFirmwareImage&) = delete;

  // Reads and parses the file. False for a null path, a file that cannot be read, an empty file,
  // one that does not parse or one that does not identify as an image (no section, nothing in
  // its sections, a module tag that is no tag); `fault` (when not null) then says which. A failed
  // load leaves no image, so nothing is ever taken from an earlier file by mistake.
  bool Load(const char* path, std::string* fault = nullptr);
  // Parses bytes already in memory, with the same checks and outcome as Load.
  bool LoadBytes(std::vector<uint8_t> bytes, std::string* fault = nullptr);
  // Drops the image loaded last.
  void Clear();
  bool loaded() const { return header_ != nullptr; }
  uint32_t file_size() const { return file_size_; }
  const FirmwareImageHeader* header() const { return header_.get(); }

  // The image of the module that serves `tag`, searched in the sections whose mask bits hold all
  // bits of `mask` (mask 0: every section). `length` is always set: the module's length when one
  // was found, else 0. False when no module was found, when its image is empty, or when it is
  // longer than `capacity` (then nothing is copied and `length` says how much room it needs).
  bool ModuleByTag(uint16_t mask, const uint8_t* tag, uint32_t capacity, uint8_t* destination,
                   uint32_t* length) const;
  bool ModuleByTag(uint16_t mask, const char* tag, uint32_t capacity, uint8_t* destination,
                   uint32_t* length) const;
  // The chunks of the sections whose mask bits hold all bits of `mask` (nonzero). Chunk number n
  // (from 1) copies chunk n of the last matching section; chunk number 0 appends every chunk of
  // every matching section, each starting on a 4-byte boundary with the gap zero-filled.
  // `length` is always set: the bytes placed, gaps included; 0 on failure. False for mask 0, when
  // no section matches, when a matching section has no chunks or fewer than n, when nothing was
  // placed, or when the result does not fit in `capacity`; a failure leaves `destination` as it
  // was.
  bool SectionsByMask(uint16_t mask, uint8_t chunk_number, uint32_t capacity, uint8_t* destination,
                      uint32_t* length) const;

 private:
  // The file bytes of a record's data: `length` bytes from unit `start`, checked at load.
  std::span<const uint8_t> DataAt(uint16_t start, uint16_t length) const;

  uint32_t file_size_ = 0;
  std::vector<uint8_t> file_;
  std::unique_ptr<FirmwareImageHeader> header_;
};

}  // namespace ze
