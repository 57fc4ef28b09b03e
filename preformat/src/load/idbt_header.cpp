#include "load/idbt_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/idbt_format.h"
#include "platform/byte_order.h"

namespace preformat::load {
namespace idbt = sorting::idbt;
namespace {

// The 16-bit words of a group record (host order after the read); the capacity at 30 is
// little-endian and stays as it is.
constexpr size_t kGroupWords[] = {4, 8, 10, 12, 14, 20, 24, 26, 28};

bool Fail(std::string* reason, const char* format, unsigned a = 0, unsigned b = 0) {
  if (reason != nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    *reason = text;
  }
  return false;
}

InfoBlockLocation Location(const uint8_t* at) {
  return {at[0], platform::GetBe16(at + 1), platform::GetBe16(at + 3), at[5]};
}

}  // namespace

bool HasIdbtSignature(std::span<const uint8_t> page) {
  return page.size() >= 4 && std::memcmp(page.data(), "IDBT", 4) == 0;
}

bool ParseIdbtHeader(std::span<const uint8_t> page, uint16_t idbt_block, IdbtDescriptor* out,
                     std::string* reason) {
  if (page.size() < idbt::kPageBytes)
    return Fail(reason, "the header page holds %u bytes, not %u",
                static_cast<unsigned>(page.size()), static_cast<unsigned>(idbt::kPageBytes));
  if (!HasIdbtSignature(page)) return Fail(reason, "the header page does not start with \"IDBT\"");
  const uint8_t* h = page.data();
  IdbtDescriptor d;
  d.version = h[idbt::kLayoutVersion];
  d.layout = d.version == kLayoutVersionCurrent     ? IdbtLayout::kCurrent
             : d.version == kLayoutVersionExtraMaps ? IdbtLayout::kCurrentExtraMaps
                                                    : IdbtLayout::kOlder;
  d.total_blocks = platform::GetBe16(h + idbt::kTotalBlocks);
  d.good_blocks = platform::GetBe16(h + idbt::kGoodBlocks);
  d.bad_blocks = platform::GetBe16(h + idbt::kBadBlocks);
  d.pages_per_block = platform::GetBe16(h + idbt::kPagesPerBlock);
  d.sectors_per_page = h[idbt::kSectorsPerPage];
  d.header_page_address = platform::GetBe16(h + idbt::kHeaderPageAddress);
  d.page_group_count = h[idbt::kPageGroupsInUse];
  d.sorting_flags = h[idbt::kSortingFlags];
  d.sorting_mode = h[idbt::kSortingMode];
  d.usable_capacity = platform::GetLe32(h + idbt::kUsableCapacity);

  if (d.total_blocks == 0 || d.total_blocks > idbt::kMaxBlocks)
    return Fail(reason, "total blocks %u outside 1-%u", d.total_blocks, idbt::kMaxBlocks);
  if (d.sectors_per_page == 0 || d.page_read_bytes() > kMaxReadBytes)
    return Fail(reason, "sectors per page %u outside 1-%u", d.sectors_per_page,
                static_cast<unsigned>(kMaxReadBytes / kSectorBytes));
  // The page map of a block (one bit per page) must fit the mapping page beside the block map.
  if (d.pages_per_block == 0 || (d.pages_per_block + 7u) / 8 > kMappingPageBytes)
    return Fail(reason, "pages per block %u outside 1-%u", d.pages_per_block,
                static_cast<unsigned>(kMappingPageBytes * 8));
  // The per-group tables have four entries: a count from the flash never runs past them.
  if (d.page_group_count == 0 || d.page_group_count > kMaxPageGroups)
    return Fail(reason, "page-group count %u outside 1-%u", d.page_group_count,
                static_cast<unsigned>(kMaxPageGroups));

  auto to_page = [&d](uint16_t sectors) {
    return static_cast<uint16_t>(sectors / d.sectors_per_page);
  };
  auto page_ok = [&d](uint16_t p) { return p < d.pages_per_block; };

  for (size_t g = 0; g < kMaxPageGroups; ++g) {
    PageGroupEntry& e = d.groups[g];
    const uint8_t* r = h + idbt::kPageGroups + idbt::kPageGroupBytes * g;
    std::memcpy(e.record.data(), r, e.record.size());
    for (size_t at : kGroupWords)
      platform::PutLe16(e.record.data() + at, platform::GetBe16(r + at));
    e.mapping_page = platform::GetBe16(r + idbt::kGroupMappingPage);
    e.table_sectors = std::min<uint8_t>(r[idbt::kGroupSectorsPerTablePage], 8);
    e.sector_map_bytes = platform::GetBe16(r + idbt::kGroupSectorByteCount);
    e.block_map_offset = platform::GetBe16(r + idbt::kGroupBlockTableOffset);
    e.in_use = r[idbt::kGroupInUse] != 0;
    e.capacity = platform::GetLe32(r + idbt::kGroupCapacity);
    if (g >= d.page_group_count) continue;
    if (e.table_sectors == 0) return Fail(reason, "page group %u: no sectors per table page", g);
    const size_t map_bytes = size_t{e.table_sectors} * kSectorBytes;
    const size_t page_map_bytes = (d.pages_per_block + 7u) / 8;
    const size_t block_map_bytes = (d.total_blocks - 1u) / 8 + 1;
    if (e.sector_map_bytes + page_map_bytes > e.block_map_offset ||
        e.block_map_offset + block_map_bytes > map_bytes)
      return Fail(reason, "page group %u: its mapping tables end past the %u-byte page", g,
                  static_cast<unsigned>(map_bytes));
    if (e.mapping_page != kNoMappingPage && !page_ok(to_page(e.mapping_page)))
      return Fail(reason, "page group %u: mapping page %u past the block", g,
                  to_page(e.mapping_page));
  }
  if (d.groups[0].mapping_page == kNoMappingPage)
    return Fail(reason, "page group 0 names no mapping page");

  d.info_blocks[0] = Location(h + idbt::kFirstPinf);
  d.info_blocks[1] = Location(h + idbt::kSecondPinf);
  d.idbt_block = idbt_block;
  d.second_table_block = platform::GetBe16(h + idbt::kIdbt2pBlock);
  // The SLC table is kept in the CE's own table block; a header naming another block is taken
  // as naming this one.
  d.slc_idbt_block = idbt_block;
  d.slc_idbt_page = to_page(platform::GetBe16(h + idbt::k2pHeaderPageAddress));
  d.soft_ecc_block = platform::GetBe16(h + idbt::kSoftEccBlock);
  d.bad_column_page = to_page(platform::GetBe16(h + idbt::kPlacements));

  if (d.layout == IdbtLayout::kOlder) {
    d.pmt_info_in_idbt = true;
    d.pgt_page_bytes = 2048;
    d.extra_page_count = h[kOlderPageCount];
    if (d.extra_page_count == 0 || d.extra_page_count > kMaxOlderPages)
      return Fail(reason, "older table page count %u outside 1-%u", d.extra_page_count,
                  static_cast<unsigned>(kMaxOlderPages));
    for (size_t i = 0; i < d.extra_page_count; ++i)
      d.extra_pages[i] = to_page(platform::GetBe16(h + kOlderPageTable + 2 * i));
    // The older layout keeps its PGT pages at the front of its page table.
    d.pgt_page_count = static_cast<uint8_t>(std::min<size_t>(d.extra_page_count, kMaxPgtPages));
    std::copy_n(d.extra_pages.begin(), d.pgt_page_count, d.pgt_pages.begin());
    std::memcpy(d.side_buffer.data(), h + kOlderExtension, kOlderExtensionBytes);
  } else {
    d.pgt_page_bytes = 4096;
    d.pgt_page_count = 2;
    d.pgt_pages[0] = to_page(platform::GetBe16(h + idbt::kTablePage5Address));
    d.pgt_pages[1] = to_page(platform::GetBe16(h + idbt::kTablePage6Address));
    if (d.layout == IdbtLayout::kCurrentExtraMaps) {
      d.extra_page_count = h[kExtraMapCount];
      if (d.extra_page_count > kMaxExtraMaps)
        return Fail(reason, "further mapping page count %u above %u", d.extra_page_count,
                    static_cast<unsigned>(kMaxExtraMaps));
      for (size_t i = 0; i < d.extra_page_count; ++i)
        d.extra_pages[i] = to_page(platform::GetBe16(h + kExtraMapList + 2 * i));
    }
  }
  for (size_t i = 0; i < d.pgt_page_count; ++i)
    if (!page_ok(d.pgt_pages[i])) return Fail(reason, "PGT page %u past the block", d.pgt_pages[i]);
  for (size_t i = 0; i < d.extra_page_count; ++i)
    if (!page_ok(d.extra_pages[i]))
      return Fail(reason, "table page %u past the block", d.extra_pages[i]);
  *out = d;
  return true;
}

void GoodPageRun(std::span<const uint8_t> page_map, uint16_t pages, uint16_t* first,
                 uint16_t* run) {
  const size_t bits = std::min<size_t>(pages, page_map.size() * 8);
  auto good = [&page_map](size_t p) { return (page_map[p / 8] >> (p % 8) & 1) == 0; };
  size_t p = 0;
  while (p < bits && !good(p)) ++p;
  size_t end = p;
  while (end < bits && good(end)) ++end;
  *first = p < bits ? static_cast<uint16_t>(p) : 0;
  *run = static_cast<uint16_t>(end - p);
}

}  // namespace preformat::load
