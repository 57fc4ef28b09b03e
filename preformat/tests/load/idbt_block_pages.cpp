/*
 * Builds the pages of a table block as byte vectors in a map keyed by page number. The constructor
 * derives both headers, their mapping pages, the PGT pages and the extra pages from one
 * `TableShape`; a bad-column page is added on request. A page number without an entry is served by
 * the fake hosts as an erased page. Callers get references to the stored pages and may damage them
 * after construction.
 */
#include "idbt_block_pages.h"

#include <algorithm>
#include <cstring>

#include "formats/idbt_format.h"
#include "load/idbt_header.h"
#include "platform/byte_order.h"

namespace preformat::load::testing {
namespace idbt = sorting::idbt;
using preformat::IdbtDescriptor;

TableBlock::TableBlock(const TableShape& shape, uint16_t block) : shape_(shape), block_(block) {
  // The two tables have mapping pages of their own but name the same pair of PGT pages.
  pages_[kHeaderPage] = Header(kFirstMappingPage, kPgtPage5, false);
  pages_[kSlcHeaderPage] = Header(kSlcFirstMappingPage, kPgtPage5, true);
  // The second bound keeps a shape with too many groups from running on into other pages: four
  // groups already fill pages 1 to 4, right up to PGT page 5.
  for (size_t g = 0; g < shape_.groups && g < idbt::kPageGroupCount; ++g) {
    pages_[static_cast<uint16_t>(kFirstMappingPage + g)] = MappingPage(g);
    pages_[static_cast<uint16_t>(kSlcFirstMappingPage + g)] = SlcMappingPage(g);
  }
  // PGT and extra pages span the whole flash page, 16 x 512 = 8,192 bytes by default, whereas
  // headers and mapping pages are `kPageBytes` long.
  const size_t page_bytes = size_t{shape_.sectors_per_page} * 512;
  for (uint16_t p : {kPgtPage5, kPgtPage6}) {
    std::vector<uint8_t> pgt(page_bytes, 0);
    // The pattern varies with page and offset, so a misplaced copy shows: byte 9 of page 5 is 0x50
    // + 9 % 7 = 0x52.
    for (size_t i = 0; i < pgt.size(); ++i) pgt[i] = static_cast<uint8_t>(p * 16 + i % 7);
    pages_[p] = pgt;
  }
  // One fill value per page, 0xE0 for page 16 and 0xE1 for page 17, lets a test tell from a single
  // byte which page it came from.
  for (uint16_t i = 0; i < shape_.extra_pages; ++i)
    pages_[static_cast<uint16_t>(kFirstExtraPage + i)] =
        std::vector<uint8_t>(page_bytes, static_cast<uint8_t>(0xE0 + i));
}

// Page addresses come in two units here: sectors for the mapping, bad-column and further pages,
// plain page numbers for the PGT pages and the second header. The 16-bit fields are big-endian,
// the capacities little-endian.
std::vector<uint8_t> TableBlock::Header(uint16_t first_mapping_page, uint16_t pgt_first,
                                        bool two_plane) const {
  const uint8_t spp = shape_.sectors_per_page;
  std::vector<uint8_t> page(idbt::kPageBytes, 0);
  std::memcpy(page.data(), "IDBTXXXX", 8);
  page[idbt::kLayoutVersion] = shape_.version;
  page[idbt::kTableFlags] = idbt::kFlagAlways;
  platform::PutBe16(&page[idbt::kTotalBlocks], shape_.total_blocks);
  platform::PutBe16(&page[idbt::kGoodBlocks], shape_.total_blocks);
  platform::PutBe16(&page[idbt::kPagesPerBlock], shape_.pages_per_block);
  page[idbt::kSectorsPerPage] = spp;
  platform::PutBe16(&page[idbt::kHeaderPageAddress], 0);
  page[idbt::kPageGroupsInUse] = shape_.groups;
  page[idbt::kSortingFlags] = shape_.sorting_flags;
  page[idbt::kSortingMode] = shape_.sorting_mode;
  // Every group record is filled and only the in-use byte follows the shape, so a test can raise
  // the group count later and still find addresses and offsets in the added records.
  for (size_t g = 0; g < idbt::kPageGroupCount; ++g) {
    uint8_t* r = &page[idbt::kPageGroups + idbt::kPageGroupBytes * g];
    r[idbt::kGroupMarker] = 0xC0;
    r[idbt::kGroupKind] = 20;
    // In sectors: group 1 of the first table is page 2, stored as 2 x 16 = 32.
    platform::PutBe16(r + idbt::kGroupMappingPage,
                      static_cast<uint16_t>((first_mapping_page + g) * spp));
    r[6] = 4;
    r[idbt::kGroupInUse] = g < shape_.groups;
    r[idbt::kGroupSectorsPerTablePage] = 8;
    platform::PutBe16(r + idbt::kGroupSectorByteCount, shape_.sector_map_bytes);
    // The block map follows the sector map and the page map: 16 + 256 / 8 = 48 by default.
    // `MappingPage` computes the same offset, and the two must stay in step.
    platform::PutBe16(
        r + idbt::kGroupBlockTableOffset,
        static_cast<uint16_t>(shape_.sector_map_bytes + (shape_.pages_per_block + 7) / 8));
    platform::PutLe32(r + idbt::kGroupCapacity,
                      g == 0 ? shape_.group0_capacity : static_cast<uint32_t>(0x100 * (g + 1)));
  }
  // Pages 5 and 6 and the 2P header go by page number, the others in sectors.
  platform::PutBe16(&page[idbt::kTablePage5Address], pgt_first);
  platform::PutBe16(&page[idbt::kTablePage6Address], static_cast<uint16_t>(pgt_first + 1));
  page[228] = 4;
  // Information blocks: device 0, blocks 20 and 21, page 0.
  platform::PutBe16(&page[idbt::kFirstPinf + 1], 20);
  platform::PutBe16(&page[idbt::kSecondPinf + 1], 21);
  platform::PutBe16(&page[idbt::kIdbt1pBlock], block_);
  platform::PutBe16(&page[idbt::kIdbt2pBlock], shape_.second_table_block);
  if (!two_plane) platform::PutBe16(&page[idbt::k2pHeaderPageAddress], kSlcHeaderPage);
  platform::PutLe32(&page[idbt::kUsableCapacity], 0x12345678);
  idbt::PutDate(page.data(), 2026, 12, 12);
  // The 2P table names the bad-column page; the older layout's single header names it itself.
  if (two_plane || (shape_.version != IdbtDescriptor::kLayoutCurrent &&
                    shape_.version != IdbtDescriptor::kLayoutExtraMaps))
    platform::PutBe16(&page[idbt::kPlacements], static_cast<uint16_t>(kBadColumnPage * spp));
  page[idbt::kPlacements + 2] = 4;
  // The current layout has no list of further pages; `extra_pages` then only adds pages to the
  // block that its header does not name.
  if (shape_.version == IdbtDescriptor::kLayoutExtraMaps) {
    page[kExtraMapCount] = shape_.extra_pages;
    for (uint16_t i = 0; i < shape_.extra_pages; ++i)
      platform::PutBe16(&page[kExtraMapList + 2 * i],
                        static_cast<uint16_t>((kFirstExtraPage + i) * spp));
  } else if (shape_.version != IdbtDescriptor::kLayoutCurrent) {
    page[kOlderPageCount] = shape_.extra_pages;
    for (uint16_t i = 0; i < shape_.extra_pages; ++i)
      platform::PutBe16(&page[kOlderPageTable + 2 * i],
                        static_cast<uint16_t>((kFirstExtraPage + i) * spp));
    for (size_t i = 0; i < kOlderExtensionBytes - 1; ++i)
      page[kOlderExtension + i] = static_cast<uint8_t>(0x80 + i);
  }
  for (uint16_t b : shape_.bad_blocks) idbt::MarkBlockCounted(page.data(), b);
  // The checksum comes last so that it is computed over the finished page, marked blocks included.
  idbt::SetChecksum(page.data());
  return page;
}

// Writes sector map, page map and block map back to back. A set bit in the page map marks a bad
// page, lowest bit first: page 10 is bit 2 of byte 1.
std::vector<uint8_t> TableBlock::MappingPage(size_t group) const {
  std::vector<uint8_t> page(idbt::kPageBytes, 0);
  for (size_t i = 0; i < shape_.sector_map_bytes; ++i) page[i] = static_cast<uint8_t>(0x50 + group);
  if (group < shape_.bad_pages.size())
    for (uint16_t p : shape_.bad_pages[group])
      page[shape_.sector_map_bytes + p / 8] |= static_cast<uint8_t>(1u << (p % 8));
  const size_t blocks_at = shape_.sector_map_bytes + (shape_.pages_per_block + 7u) / 8;
  // Sets one block bit per group, block 0 for group 0 and block 1 for group 1, so that the groups'
  // block maps differ.
  page[blocks_at] = static_cast<uint8_t>(0x01 << group);
  return page;
}

// With `slc_blocks` given, the block map is turned round: all bits are set first and then the
// listed blocks cleared, since a clear bit gives the block to SLC use.
std::vector<uint8_t> TableBlock::SlcMappingPage(size_t group) const {
  std::vector<uint8_t> page = MappingPage(group);
  if (shape_.slc_blocks.empty()) return page;
  const size_t blocks_at = shape_.sector_map_bytes + (shape_.pages_per_block + 7u) / 8;
  // Clipped to what is left of the page; listed blocks beyond the clipped map are skipped below.
  const size_t bytes = std::min<size_t>((shape_.total_blocks + 7u) / 8, page.size() - blocks_at);
  std::fill_n(page.begin() + static_cast<ptrdiff_t>(blocks_at), bytes, 0xFF);
  for (uint16_t b : shape_.slc_blocks)
    if (b / 8u < bytes) page[blocks_at + b / 8] &= static_cast<uint8_t>(~(1u << (b % 8)));
  return page;
}

// Lists that do not fit leave an empty vector in the map, which `FakeLoadHost` serves as all 0xFF.
void TableBlock::AddBadColumnPage(const sorting::BctPlaneLists& planes) {
  pages_[kBadColumnPage] = EngineBadColumnPage(planes);
}

void TableBlock::AddBadColumnPage(uint8_t dies, uint8_t planes,
                                  const std::vector<ColumnList>& lists) {
  pages_[kBadColumnPage] = BadColumnPageBytes(dies, planes, lists);
}

std::vector<uint8_t> EngineBadColumnPage(const sorting::BctPlaneLists& planes) {
  sorting::BctPage page{};
  if (!sorting::BuildBctPage(planes, &page)) return {};
  return std::vector<uint8_t>(page.begin(), page.end());
}

// The lists start at byte 8, each a big-endian count followed by its columns. The caller keeps
// them short enough for one page.
std::vector<uint8_t> BadColumnPageBytes(uint8_t dies, uint8_t planes,
                                        const std::vector<ColumnList>& lists) {
  std::vector<uint8_t> page(idbt::kPageBytes, 0);
  std::memcpy(page.data(), "_BCT", 4);
  page[6] = dies;
  page[7] = planes;
  size_t at = 8;
  for (const ColumnList& list : lists) {
    platform::PutBe16(&page[at], static_cast<uint16_t>(list.columns.size()));
    at += 2;
    for (uint16_t c : list.columns) {
      platform::PutBe16(&page[at], c);
      at += 2;
    }
  }
  // The length counts the bytes before the check byte and has to be in place before the sum, which
  // covers it. One list with one column gives 8 + 2 + 2 = 12.
  platform::PutBe16(&page[4], static_cast<uint16_t>(at));
  uint8_t sum = 0;
  for (size_t i = 0; i < at; ++i) sum = static_cast<uint8_t>(sum + page[i]);
  // The negated sum brings the total to 0 modulo 256: a sum of 0x1E gives 0xE2.
  page[at] = static_cast<uint8_t>(-sum);
  return page;
}

}  // namespace preformat::load::testing
