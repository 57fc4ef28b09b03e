// The device library's firmware image reader. Invariants: an image it accepts gives the same
// sections, modules and chunks when read a second time; every module and chunk it hands out lies
// inside the file and is copied from there byte for byte.
#include <cstring>
#include <string>
#include <vector>

#include "formats/firmware_image.h"
#include "fuzz_support.h"

namespace {

using namespace ze;

// Everything the reader interprets, as one text, so two reads compare in one step.
std::string Describe(const FirmwareImageHeader& header) {
  std::string text =
      std::to_string(header.section_count) + "/" + std::to_string(header.header_entry_offset) + ":";
  for (const FirmwareSection& section : header.sections) {
    text +=
        " mask " + std::to_string(section.mask) + " block " + std::to_string(section.block_offset);
    for (const FirmwareModuleEntry& entry : section.entries) {
      text +=
          " entry " + std::to_string(entry.image_start) + "+" + std::to_string(entry.image_length);
      for (const VendorModuleTag& tag : entry.tags) {
        text.append(" ").append(reinterpret_cast<const char*>(tag.data()), tag.size());
      }
    }
    for (const FirmwareChunk& chunk : section.chunks) {
      text += " chunk " + std::to_string(chunk.start) + "+" + std::to_string(chunk.length);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  CFirmwareImage first;
  CFirmwareImage second;
  const bool loaded = first.LoadBytes(file);
  FUZZ_CHECK(second.LoadBytes(file) == loaded);
  if (!loaded) {
    FUZZ_CHECK(!first.loaded() && first.header() == nullptr);
    return 0;
  }
  FUZZ_CHECK(first.file_size() == size);
  FUZZ_CHECK(Describe(*first.header()) == Describe(*second.header()));
  FUZZ_CHECK(first.header()->blocks.size() == first.header()->sections.size());

  std::vector<uint8_t> module(size + 1);
  std::vector<uint8_t> again(size + 1);
  for (const FirmwareSection& section : first.header()->sections) {
    for (const FirmwareModuleEntry& entry : section.entries) {
      for (const VendorModuleTag& tag : entry.tags) {
        uint32_t length = 0;
        uint32_t length_again = 0;
        const bool found = first.ModuleByTag(
            section.mask, tag.data(), static_cast<uint32_t>(module.size()), module.data(), &length);
        FUZZ_CHECK(second.ModuleByTag(section.mask, tag.data(), static_cast<uint32_t>(again.size()),
                                      again.data(), &length_again) == found);
        FUZZ_CHECK(length == length_again);
        FUZZ_CHECK(length <= size);
        if (found) {
          FUZZ_CHECK(length > 0);
          FUZZ_CHECK(std::memcmp(module.data(), again.data(), length) == 0);
          // The module is a piece of the file.
          bool in_file = false;
          for (size_t at = 0; at + length <= size && !in_file; at += firmware_file::kUnitSize) {
            in_file = std::memcmp(data + at, module.data(), length) == 0;
          }
          FUZZ_CHECK(in_file);
        }
      }
    }
    // The chunks of this section's mask, all of them and the first one; a capacity short by one
    // byte must fail without writing.
    for (uint8_t number : {uint8_t{0}, uint8_t{1}}) {
      uint32_t length = 0;
      uint32_t length_again = 0;
      const uint32_t capacity = static_cast<uint32_t>(module.size()) * 2;
      std::vector<uint8_t> chunks(capacity, 0xA5);
      std::vector<uint8_t> chunks_again(capacity, 0xA5);
      const bool placed =
          first.SectionsByMask(section.mask, number, capacity, chunks.data(), &length);
      FUZZ_CHECK(second.SectionsByMask(section.mask, number, capacity, chunks_again.data(),
                                       &length_again) == placed);
      FUZZ_CHECK(length == length_again && chunks == chunks_again);
      if (!placed) {
        FUZZ_CHECK(length == 0);
        continue;
      }
      FUZZ_CHECK(length > 0 && length <= capacity);
      std::vector<uint8_t> tight(length - 1, 0x5A);
      uint32_t tight_length = 0;
      if (!tight.empty()) {
        FUZZ_CHECK(
            !first.SectionsByMask(section.mask, number, length - 1, tight.data(), &tight_length));
        FUZZ_CHECK(tight == std::vector<uint8_t>(length - 1, 0x5A));
      }
    }
  }
  return 0;
}
