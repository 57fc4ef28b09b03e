/*
 * Keeps one flash block in one file: a fixed head, a bitmap with one bit per sector, then the raw
 * pages from a sector-aligned offset. A caller reads the map, tests or marks sectors in memory,
 * and hands the marked map back together with the page bytes. Nothing is cached between calls, as
 * reads and writes open the file anew. Erasing deletes the file, which is why a missing file
 * yields an all-clear map.
 */
#include "nand_block_file.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "nand_geometry.h"
#include "platform/byte_order.h"

namespace sim {

namespace {

constexpr char kMagic[8] = {'S', 'I', 'M', 'N', 'A', 'N', 'D', 'B'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeadSize = 32;
constexpr size_t kVersionOffset = 8;
constexpr size_t kPagesOffset = 12;
constexpr size_t kRawPageSizeOffset = 16;
constexpr size_t kSectorsOffset = 20;
constexpr size_t kMapSizeOffset = 24;
constexpr size_t kDataOffsetOffset = 28;
// Ties the head size to its last field: the sector map starts right at kHeadSize, so the two must
// move together.
static_assert(kDataOffsetOffset + 4 == kHeadSize);

using Head = std::array<uint8_t, kHeadSize>;

// Depends on the layout alone, so the same bytes serve to write a new file's head and to check an
// existing one. Fixed little-endian fields keep the file independent of the host's byte order.
Head HeadOf(const NandBlockLayout& layout) {
  Head head{};
  std::memcpy(head.data(), kMagic, sizeof(kMagic));
  platform::PutLe32(&head[kVersionOffset], kVersion);
  platform::PutLe32(&head[kPagesOffset], layout.pages);
  platform::PutLe32(&head[kRawPageSizeOffset], layout.raw_page_size);
  platform::PutLe32(&head[kSectorsOffset], layout.sectors_per_page);
  platform::PutLe32(&head[kMapSizeOffset], layout.map_size);
  platform::PutLe32(&head[kDataOffsetOffset], static_cast<uint32_t>(layout.data_offset));
  return head;
}

bool Fail(std::string* reason, const std::string& text) {
  *reason = text;
  return false;
}

}  // namespace

NandBlockLayout BlockLayoutOf(const FlashGeometry& flash) {
  NandBlockLayout layout;
  layout.pages = flash.pages_per_block;
  layout.raw_page_size = static_cast<uint32_t>(RawPageSize(flash));
  layout.sectors_per_page = static_cast<uint32_t>(SectorsPerPage(flash));
  const uint64_t bits = uint64_t{layout.pages} * layout.sectors_per_page;
  // Rounds up to whole bytes: 10 pages of 5 sectors give 50 bits, and (50 + 7) / 8 is 7 bytes.
  layout.map_size = static_cast<uint32_t>((bits + 7) / 8);
  // The pages start on a sector boundary after the head and the map.
  const uint64_t used = kHeadSize + uint64_t{layout.map_size};
  layout.data_offset =
      (used + choice::kNandSectorSize - 1) / choice::kNandSectorSize * choice::kNandSectorSize;
  return layout;
}

bool NandBlockFile::ReadMap(std::vector<uint8_t>* map, std::string* reason) const {
  // Sized and cleared before the file is looked for, so the early return for an erased block still
  // hands out a full map.
  map->assign(layout_.map_size, 0);
  std::error_code error;
  if (!std::filesystem::exists(path_, error)) return true;
  std::ifstream in(path_, std::ios::binary);
  Head head{};
  if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) {
    return Fail(reason, path_ + ": the block head cannot be read");
  }
  // The head holds all the layout's numbers, so a file made under another geometry is refused here
  // rather than read at the wrong offsets.
  if (head != HeadOf(layout_)) {
    return Fail(reason, path_ + ": the block head does not match the flash geometry");
  }
  if (!in.read(reinterpret_cast<char*>(map->data()), static_cast<std::streamsize>(map->size()))) {
    return Fail(reason, path_ + ": the sector map is cut short");
  }
  return true;
}

bool NandBlockFile::ReadBytes(uint32_t page, uint64_t offset, std::span<uint8_t> out,
                              std::string* reason) const {
  if (page >= layout_.pages || offset + out.size() > layout_.raw_page_size) {
    return Fail(reason, path_ + ": read outside the page");
  }
  std::ifstream in(path_, std::ios::binary);
  // Raw pages lie back to back without padding: with pages of 1000 bytes, byte 5 of page 2 is at
  // data_offset + 2005.
  const uint64_t position = layout_.data_offset + uint64_t{page} * layout_.raw_page_size + offset;
  in.seekg(static_cast<std::streamoff>(position));
  if (!in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()))) {
    return Fail(reason, path_ + ": a programmed sector is missing from the file");
  }
  return true;
}

bool NandBlockFile::WriteBytes(uint32_t page, uint64_t offset, std::span<const uint8_t> data,
                               const std::vector<uint8_t>& map, std::string* reason) const {
  if (page >= layout_.pages || offset + data.size() > layout_.raw_page_size ||
      map.size() != layout_.map_size) {
    return Fail(reason, path_ + ": write outside the page");
  }
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);
  if (error) return Fail(reason, path_ + ": " + error.message());
  if (!std::filesystem::exists(path_, error)) {
    // Opening a stream for both reading and writing does not create a missing file, so it is made
    // here with its head. The stream closes at the end of this block, which puts the head in the
    // file before it is opened again.
    std::ofstream create(path_, std::ios::binary | std::ios::trunc);
    const Head head = HeadOf(layout_);
    if (!create.write(reinterpret_cast<const char*>(head.data()), head.size())) {
      return Fail(reason, path_ + ": cannot be created");
    }
  }
  std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
  // Past the end of the file the stream leaves a hole: unwritten pages take no space.
  const uint64_t position = layout_.data_offset + uint64_t{page} * layout_.raw_page_size + offset;
  out.seekp(static_cast<std::streamoff>(position));
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // The map goes after the data. A stream that has failed ignores later writes, so when the data
  // write fails the map does not come to claim those sectors.
  out.seekp(static_cast<std::streamoff>(kHeadSize));
  out.write(reinterpret_cast<const char*>(map.data()), static_cast<std::streamsize>(map.size()));
  out.flush();
  if (!out) return Fail(reason, path_ + ": cannot be written");
  return true;
}

// Removing a file that does not exist is no error, so erasing an erased block succeeds.
bool NandBlockFile::Remove(std::string* reason) const {
  std::error_code error;
  std::filesystem::remove(path_, error);
  if (error) return Fail(reason, path_ + ": " + error.message());
  return true;
}

bool NandBlockFile::IsProgrammed(const std::vector<uint8_t>& map, uint32_t page,
                                 uint64_t sector) const {
  // Bits run page by page, lowest bit of a byte first: with 18 sectors a page, sector 3 of page 2
  // is bit 39, which is bit 7 of byte 4. A bit beyond the map counts as not programmed.
  const uint64_t bit = uint64_t{page} * layout_.sectors_per_page + sector;
  return bit / 8 < map.size() && ((map[bit / 8] >> (bit % 8)) & 1) != 0;
}

// Changes only the caller's map; the mark reaches the file when the map is passed to WriteBytes. A
// bit beyond the map is ignored.
void NandBlockFile::MarkProgrammed(std::vector<uint8_t>* map, uint32_t page,
                                   uint64_t sector) const {
  const uint64_t bit = uint64_t{page} * layout_.sectors_per_page + sector;
  if (bit / 8 < map->size())
    (*map)[bit / 8] = static_cast<uint8_t>((*map)[bit / 8] | 1u << (bit % 8));
}

}  // namespace sim
