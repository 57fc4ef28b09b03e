#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host_files.h"
#include "sim/drive_config.h"

// One block of the flash array in its file (layout in device_choices.h): the map of programmed
// sectors, the recipe of each page written from a pattern, and the raw pages written from host
// data. A missing file is an erased block.
namespace sim {

struct NandBlockLayout {
  uint32_t pages = 0;
  uint32_t raw_page_size = 0;
  uint32_t sectors_per_page = 0;
  uint32_t map_size = 0;        // bytes of the sector map
  uint64_t recipes_offset = 0;  // where the page recipes start in the file
  uint64_t data_offset = 0;     // where page 0 starts in the file
};

NandBlockLayout BlockLayoutOf(const FlashGeometry& flash);

// A page kept as how to make it rather than as its bytes: byte i of the raw page is byte
// (offset + i) mod its length of the controller's pattern `pattern`.
struct PageRecipe {
  uint32_t pattern = 0;
  uint64_t offset = 0;
  bool operator==(const PageRecipe&) const = default;
};

// A block's file opened for work. It keeps the block's map and recipes in memory and writes
// every change through to the file before the call returns. A change the host's file system
// fails leaves the block as it was, in memory and, as far as the host lets it, in the file: a
// page's sectors count as programmed only once the map that lists them is written, and a file
// made for the change goes again. Every operation asks the host first (host_files.h).
class NandBlockFile {
 public:
  // Reads the block's file; an absent file is an erased block. False with a reason when the
  // file cannot be read or does not match the layout.
  static bool Load(std::string path, const NandBlockLayout& layout, NandBlockFile* block,
                   std::string* reason);

  NandBlockFile() = default;
  ~NandBlockFile();
  NandBlockFile(NandBlockFile&& other) noexcept;
  NandBlockFile& operator=(NandBlockFile&& other) noexcept;

  bool IsProgrammed(uint32_t page, uint64_t sector) const;
  // The highest page with a programmed sector; none for an erased block.
  std::optional<uint32_t> HighestProgrammedPage() const { return highest_; }
  // The recipe of a page written from a pattern.
  std::optional<PageRecipe> RecipeOf(uint32_t page) const;

  // Writes host bytes at `offset` of a page's raw bytes and marks sectors [first, first + count)
  // programmed.
  bool WriteBytes(uint32_t page, uint64_t offset, std::span<const uint8_t> data, uint64_t first,
                  uint64_t count, std::string* reason);
  // Programs a whole page from a pattern.
  bool WriteRecipe(uint32_t page, const PageRecipe& recipe, std::string* reason);
  // Reads bytes from `offset` of a page's raw bytes written as host data.
  bool ReadBytes(uint32_t page, uint64_t offset, std::span<uint8_t> out, std::string* reason) const;
  // Erases the block: the file goes.
  bool Erase(std::string* reason);

 private:
  // Opens the file, making it (head, map, recipes) when the block had none; `made` tells.
  bool EnsureFile(bool* made, std::string* reason);
  // Takes a file this change made away again.
  void DropMadeFile();
  void Close();
  void MarkProgrammed(uint32_t page, uint64_t sector);
  bool WriteAt(uint64_t position, std::span<const uint8_t> bytes, std::string* reason);
  // Writes the changed map; when it fails, the map and highest page of before come back.
  bool Commit(bool made, const std::vector<uint8_t>& map_before,
              std::optional<uint32_t> highest_before, std::string* reason);
  // Notes the host's failure for the drive and fails with its text.
  bool HostFailed(HostOperation operation, int error, std::string* reason) const;

  std::string path_;
  NandBlockLayout layout_;
  int fd_ = -1;  // open once the file exists
  std::vector<uint8_t> map_;
  std::vector<uint8_t> recipes_;  // one entry a page
  std::optional<uint32_t> highest_;
};

}  // namespace sim
