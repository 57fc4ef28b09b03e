#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/firmware_image.h"

// The firmware image package as the production run reads it: the same file the device library
// loads, parsed by the same reader (formats/firmware_image.h), with the station's own lookup of a
// module's bytes by section type and tag (the LED endings take the "NAND" module of the sections
// of type bit 0x40).
namespace station {

// The parsed package: the header, its header chunk record (at most one, without tags), the
// sections with their chunk records and pieces, and one 256-byte block per section.
class CImagePackageModel {
 public:
  using Header = ze::FirmwareImageHeader;
  using Section = ze::FirmwareSection;
  using ChunkRecord = ze::FirmwareModuleEntry;
  using Block = std::array<uint8_t, ze::firmware_file::kSectionBlockSize>;

  CImagePackageModel() = default;
  virtual ~CImagePackageModel() = default;

  // Empties the model and takes the header fields (its lists are not taken).
  void SetHeader(const Header& header);
  const Header& header() const { return header_; }

  void AddHeaderChunk(const ChunkRecord& chunk) { header_chunks_.push_back(chunk); }
  size_t HeaderChunkCount() const { return header_chunks_.size(); }
  const ChunkRecord* GetHeaderChunk(size_t index) const;

  // A section and its block are added together.
  void AddSection(const Section& section, const Block& block);
  size_t SectionCount() const { return sections_.size(); }
  const Section* GetSection(size_t index) const;
  const Block* GetBlock(size_t index) const;

 private:
  Header header_;
  std::vector<ChunkRecord> header_chunks_;
  std::vector<Section> sections_;
  std::vector<Block> blocks_;
};

class CImagePackage {
 public:
  CImagePackage();
  virtual ~CImagePackage();
  CImagePackage(const CImagePackage&) = delete;
  CImagePackage& operator=(const CImagePackage&) = delete;

  // Reads the whole file into memory. False for a null name, a file that cannot be opened or
  // read, and an empty file.
  bool ReadFile(const char* file_name);
  // Reads and parses the file. False as ReadFile, and for a package that does not hold together
  // (a count, offset or data range past the end of the file) or is no firmware image: nothing of
  // such a file is kept.
  bool Load(const char* file_name);
  bool loaded() const { return loaded_; }
  uint32_t file_size() const { return static_cast<uint32_t>(file_.size()); }
  const CImagePackageModel* model() const { return model_.get(); }

  // The bytes of the chunk that carries `tag` in the sections of type `mask` (every section for
  // mask 0; else those whose type bits hold all bits of the mask). With a mask the last such
  // chunk in the file wins; with mask 0 the first with a non-zero start and length. `count`
  // bytes are copied from the chunk's start: what the file holds of them, the rest zero. With no
  // matching chunk the buffer is zeroed and the length is 0, and the result is still true. False
  // for a null tag or buffer, a zero count, no loaded package, or a section that takes part but
  // has no chunk records (even when a later section would match).
  bool GetSectionByType(uint16_t mask, const uint8_t* tag, uint8_t* buffer, uint32_t count,
                        uint32_t* length) const;

 private:
  std::vector<uint8_t> file_;
  std::unique_ptr<CImagePackageModel> model_;
  bool loaded_ = false;
};

}  // namespace station
