#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/drive_config.h"

// One block of the flash array in its file (layout in device_choices.h): the map of programmed
// sectors and the raw pages. A missing file is an erased block.
namespace sim {

struct NandBlockLayout {
  uint32_t pages = 0;
  uint32_t raw_page_size = 0;
  uint32_t sectors_per_page = 0;
  uint32_t map_size = 0;     // bytes of the sector map
  uint64_t data_offset = 0;  // where page 0 starts in the file
};

NandBlockLayout BlockLayoutOf(const FlashGeometry& flash);

class NandBlockFile {
 public:
  NandBlockFile(std::string path, const NandBlockLayout& layout)
      : path_(std::move(path)), layout_(layout) {}

  // The map of programmed sectors: all clear for an erased block. False with a reason when the
  // file cannot be read or its head does not match the layout.
  bool ReadMap(std::vector<uint8_t>* map, std::string* reason) const;
  // Reads `out.size()` bytes from `offset` of a page's raw bytes; the caller reads only sectors
  // the map shows programmed, inside the raw page.
  bool ReadBytes(uint32_t page, uint64_t offset, std::span<uint8_t> out, std::string* reason) const;
  // Writes bytes of a page and the new map, creating the file when the block was erased.
  bool WriteBytes(uint32_t page, uint64_t offset, std::span<const uint8_t> data,
                  const std::vector<uint8_t>& map, std::string* reason) const;
  // Erases the block: the file goes.
  bool Remove(std::string* reason) const;

  bool IsProgrammed(const std::vector<uint8_t>& map, uint32_t page, uint64_t sector) const;
  void MarkProgrammed(std::vector<uint8_t>* map, uint32_t page, uint64_t sector) const;

 private:
  std::string path_;
  NandBlockLayout layout_;
};

}  // namespace sim
