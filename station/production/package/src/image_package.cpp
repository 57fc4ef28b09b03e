/*
 * Turns an image file into a checked in-memory model and answers tag lookups from it. Load calls
 * ReadFile, has a local parser check the bytes, copies the parsed records into the model and sets
 * loaded_ last. The model gives a chunk's position and length while GetSectionByType takes the
 * bytes from file_, so both must come from the same load. ReadFile alone leaves loaded_ false, and
 * lookups are refused until a Load succeeds.
 */
#include "station/package/image_package.h"

#include <algorithm>
#include <fstream>

namespace station {

namespace {

using ze::firmware_file::kUnitSize;

// Compares as many bytes as a stored tag has and looks for no terminator, so `tag` must point to
// at least that many readable bytes.
bool HoldsTag(const CImagePackageModel::ChunkRecord& chunk, const uint8_t* tag) {
  return std::any_of(chunk.tags.begin(), chunk.tags.end(), [tag](const ze::VendorModuleTag& own) {
    return std::equal(own.begin(), own.end(), tag);
  });
}

}  // namespace

void CImagePackageModel::SetHeader(const Header& header) {
  header_ = header;
  header_.header_entry.reset();
  header_.sections.clear();
  header_.blocks.clear();
  header_chunks_.clear();
  sections_.clear();
  blocks_.clear();
}

const CImagePackageModel::ChunkRecord* CImagePackageModel::GetHeaderChunk(size_t index) const {
  return index < header_chunks_.size() ? &header_chunks_[index] : nullptr;
}

void CImagePackageModel::AddSection(const Section& section, const Block& block) {
  sections_.push_back(section);
  blocks_.push_back(block);
}

const CImagePackageModel::Section* CImagePackageModel::GetSection(size_t index) const {
  return index < sections_.size() ? &sections_[index] : nullptr;
}

const CImagePackageModel::Block* CImagePackageModel::GetBlock(size_t index) const {
  return index < blocks_.size() ? &blocks_[index] : nullptr;
}

CImagePackage::CImagePackage() : model_(std::make_unique<CImagePackageModel>()) {}
CImagePackage::~CImagePackage() = default;

bool CImagePackage::ReadFile(const char* file_name) {
  file_.clear();
  loaded_ = false;
  if (file_name == nullptr) return false;
  std::ifstream in(file_name, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  // Checked before the buffer is allocated: tellg gives -1 on failure, and an oversized file must
  // not decide how much memory is taken.
  if (size <= 0 || static_cast<uint64_t>(size) > ze::firmware_file::kMaxFileSize) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  if (!in || in.gcount() != size) return false;
  file_ = std::move(bytes);
  return true;
}

bool CImagePackage::Load(const char* file_name) {
  if (file_name == nullptr || model_ == nullptr || !ReadFile(file_name)) return false;
  ze::CFirmwareImage parser;
  if (!parser.LoadBytes(file_)) {
    file_.clear();
    model_->SetHeader({});
    return false;
  }
  const ze::FirmwareImageHeader& header = *parser.header();
  model_->SetHeader(header);
  if (header.header_entry) model_->AddHeaderChunk(*header.header_entry);
  for (size_t i = 0; i < header.sections.size(); ++i) {
    model_->AddSection(header.sections[i], header.blocks[i]);
  }
  loaded_ = true;
  return true;
}

bool CImagePackage::GetSectionByType(uint16_t mask, const uint8_t* tag, uint8_t* buffer,
                                     uint32_t count, uint32_t* length) const {
  if (tag == nullptr || buffer == nullptr || count == 0 || !loaded_) return false;
  size_t start = 0;
  uint32_t found_length = 0;
  bool matched = false;
  bool done = false;
  for (size_t s = 0; s < model_->SectionCount() && !done; ++s) {
    const CImagePackageModel::Section& section = *model_->GetSection(s);
    // All bits of the mask are needed: for mask 0x42 a section of 0x43 takes part, while one of
    // 0x41 shares only 0x40 and is passed over.
    if (mask != 0 && (section.mask & mask) != mask) continue;
    if (section.entries.empty()) return false;
    for (const CImagePackageModel::ChunkRecord& chunk : section.entries) {
      if (!HoldsTag(chunk, tag)) continue;
      matched = true;
      start = size_t{chunk.image_start} * kUnitSize;
      found_length = chunk.image_length;
      // With mask 0 a match lacking a start or length is remembered but the search goes on. If no
      // better one follows, the last match stands.
      if (mask == 0 && start != 0 && found_length != 0) {
        done = true;
        break;
      }
    }
  }
  // Only the chunk's own bytes are handed out: without a match nothing of the file is, since a
  // caller would write it to the drive as code; past the file's end the buffer reads zero.
  std::fill_n(buffer, count, uint8_t{0});
  if (matched && start < file_.size()) {
    const size_t available = std::min<size_t>(count, file_.size() - start);
    std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(start), available, buffer);
  }
  // The length recorded for the chunk, not the number of bytes copied: it can be below or above
  // `count`.
  if (length != nullptr) *length = found_length;
  return true;
}

}  // namespace station
