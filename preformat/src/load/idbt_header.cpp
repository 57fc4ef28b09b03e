/*
 * Turns the defect table's header page into an IdbtDescriptor, and finds the first run of good
 * pages in a page map. The parse first proves the block, page and sector counts, because the later
 * address conversions and range checks depend on them. It then reads the page group records, the
 * block addresses and the table page lists, whose form depends on the layout version. The
 * descriptor is built locally and moved out only on success, so a refused header leaves the
 * caller's descriptor unchanged.
 */
#include "load/idbt_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/idbt_format.h"
#include "platform/byte_order.h"

namespace preformat::load {
namespace idbt = sorting::idbt;
namespace {

// The 16-bit words of a group record (host order after the read); the capacity at 30 is
// little-endian and stays as it is.
constexpr size_t kGroupWords[] = {4, 8, 10, 12, 14, 20, 24, 26, 28};

// Returning false lets callers refuse and give the reason in one statement; a null reason drops
// the text.
bool Fail(std::string* reason, const char* format, unsigned a = 0, unsigned b = 0) {
  if (reason != nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    *reason = text;
  }
  return false;
}

}  // namespace

bool HasIdbtSignature(std::span<const uint8_t> page) {
  return page.size() >= 4 && std::memcmp(page.data(), "IDBT", 4) == 0;
}

bool ParseIdbtHeader(std::span<const uint8_t> page, uint16_t idbt_block, IdbtDescriptor* out,
                     std::string* reason) {
  // The reads at fixed offsets below have no length checks of their own and rely on this one.
  if (page.size() < kHeaderPageBytes)
    return Fail(reason, "the header page holds %u bytes, not %u",
                static_cast<unsigned>(page.size()), static_cast<unsigned>(kHeaderPageBytes));
  if (!HasIdbtSignature(page)) return Fail(reason, "the header page does not start with \"IDBT\"");
  const uint8_t* h = page.data();
  IdbtDescriptor d;
  d.layoutVersion = h[idbt::kLayoutVersion];
  d.blockCount = platform::GetBe16(h + idbt::kTotalBlocks);
  d.goodBlocks = platform::GetBe16(h + idbt::kGoodBlocks);
  d.badBlocks = platform::GetBe16(h + idbt::kBadBlocks);
  d.pagesPerBlock = platform::GetBe16(h + idbt::kPagesPerBlock);
  d.sectorsPerPage = h[idbt::kSectorsPerPage];
  d.pageGroupCount = h[idbt::kPageGroupsInUse];
  d.flags = h[idbt::kSortingFlags];
  d.modeByte = h[idbt::kSortingMode];
  // The capacity is little-endian, unlike the big-endian 16-bit fields around it.
  d.usableCapacity = platform::GetLe32(h + idbt::kUsableCapacity);

  if (d.blockCount == 0 || d.blockCount > idbt::kMaxBlocks)
    return Fail(reason, "total blocks %u outside 1-%u", d.blockCount, idbt::kMaxBlocks);
  // Zero must be refused here because to_page divides by this value.
  if (d.sectorsPerPage == 0 || d.PageBytes() > kMaxReadBytes)
    return Fail(reason, "sectors per page %u outside 1-%u", d.sectorsPerPage,
                static_cast<unsigned>(kMaxReadBytes / 512));
  // One bit per page, rounded up to whole bytes, has to fit a single table page.
  if (d.pagesPerBlock == 0 || (d.pagesPerBlock + 7u) / 8 > idbt::kPageBytes)
    return Fail(reason, "pages per block %u outside 1-%u", d.pagesPerBlock,
                static_cast<unsigned>(idbt::kPageBytes * 8));
  // The per-group tables have four entries: a count from the flash never runs past them.
  if (d.pageGroupCount == 0 || d.pageGroupCount > PREFORMAT_MAX_PAGE_GROUPS)
    return Fail(reason, "page-group count %u outside 1-%u", d.pageGroupCount,
                PREFORMAT_MAX_PAGE_GROUPS);

  // Table addresses count sectors: address 48 with 16 sectors per page is page 3. The no-page mark
  // must be tested before converting, since 0xFFFF would become 4095 and look like a real page.
  auto to_page = [&d](uint16_t sectors) {
    return static_cast<uint16_t>(sectors / d.sectorsPerPage);
  };
  auto page_ok = [&d](uint16_t p) { return p < d.pagesPerBlock; };

  // All record slots are copied, also those past the group count, so the descriptor has no unset
  // group; only groups in use are checked.
  for (size_t g = 0; g < PREFORMAT_MAX_PAGE_GROUPS; ++g) {
    IdbtDescriptor::Group& e = d.groups[g];
    const uint8_t* r = h + idbt::kPageGroups + idbt::kPageGroupBytes * g;
    // The whole record is copied first, so the bytes outside kGroupWords keep their stored form.
    std::memcpy(e.record.data(), r, e.record.size());
    for (size_t at : kGroupWords)
      platform::PutLe16(e.record.data() + at, platform::GetBe16(r + at));
    const uint16_t address = platform::GetBe16(r + idbt::kGroupMappingPage);
    e.mappingBlock = idbt_block;
    e.mappingPage = address == IdbtDescriptor::kNoPage ? IdbtDescriptor::kNoPage : to_page(address);
    // The cap of 8 sectors limits the map size computed below to 4,096 bytes.
    e.tableSectors = std::min<uint8_t>(r[idbt::kGroupSectorsPerTablePage], 8);
    e.sectorMapBytes = platform::GetBe16(r + idbt::kGroupSectorByteCount);
    e.blockMapOffset = platform::GetBe16(r + idbt::kGroupBlockTableOffset);
    e.inUse = r[idbt::kGroupInUse] != 0;
    e.capacity = platform::GetLe32(r + idbt::kGroupCapacity);
    // The slots of unused groups may hold anything, so their contents must not cause a refusal.
    if (g >= d.pageGroupCount) continue;
    const bool own_page = address != IdbtDescriptor::kNoPage;
    // Group 0 needs a page of its own because the other groups fall back to it.
    if (g == 0 && !own_page) return Fail(reason, "page group 0 names no mapping page");
    if (!own_page) continue;  // read through group 0's page
    if (e.tableSectors == 0) return Fail(reason, "page group %u: no sectors per table page", g);
    const size_t map_bytes = size_t{e.tableSectors} * 512;
    const size_t page_map_bytes = (d.pagesPerBlock + 7u) / 8;
    const size_t block_map_bytes = (d.blockCount - 1u) / 8 + 1;
    // The page map must end before the block map starts, and the block map must end inside the
    // page. With 512 pages (64 bytes), 2,048 blocks (256 bytes), 8 sectors and sectorMapBytes 512,
    // blockMapOffset may run from 576 to 3,840.
    if (e.sectorMapBytes + page_map_bytes > e.blockMapOffset ||
        e.blockMapOffset + block_map_bytes > map_bytes)
      return Fail(reason, "page group %u: its mapping tables end past the %u-byte page", g,
                  static_cast<unsigned>(map_bytes));
    if (!page_ok(e.mappingPage))
      return Fail(reason, "page group %u: mapping page %u past the block", g, e.mappingPage);
  }

  for (size_t i = 0; i < d.pinf.size(); ++i) {
    const uint8_t* at = h + (i == 0 ? idbt::kFirstPinf : idbt::kSecondPinf);
    // Each entry takes six bytes: one byte, two big-endian words at offsets 1 and 3, and one last
    // byte.
    d.pinf[i] = {at[0], platform::GetBe16(at + 1), platform::GetBe16(at + 3), at[5]};
  }
  d.idbtBlock = idbt_block;
  d.systemBlocks = {platform::GetBe16(h + idbt::kIdbt1pBlock),
                    platform::GetBe16(h + idbt::kIdbt2pBlock),
                    platform::GetBe16(h + idbt::kSoftEccBlock), platform::GetBe16(h + 238)};
  d.secondDefectBlock = d.systemBlocks[1];
  // The SLC table is kept in the CE's own table block: a header naming another block is taken
  // as naming this one.
  d.slcIdbtBlock = idbt_block;
  // The 2P header and table pages 5 and 6 are named by page number, the other pages in sectors.
  // The 1P table names the 2P header; the 2P table names the bad-column page.
  d.slcIdbtPage = platform::GetBe16(h + idbt::k2pHeaderPageAddress);
  d.badColumnPage = to_page(platform::GetBe16(h + idbt::kPlacements));

  if (d.OlderLayout()) {
    d.pmtInfoInIdbt = true;
    d.pgtPageLength = 2048;
    d.tablePageCount = h[kOlderPageCount];
    // The count is checked before the loop because it decides how many entries are read from the
    // header and written to tablePages.
    if (d.tablePageCount == 0 || d.tablePageCount > kMaxOlderPages)
      return Fail(reason, "older table page count %u outside 1-%u", d.tablePageCount,
                  static_cast<unsigned>(kMaxOlderPages));
    for (size_t i = 0; i < d.tablePageCount; ++i)
      d.tablePages[i] = to_page(platform::GetBe16(h + kOlderPageTable + 2 * i));
    // In the older layout the PGT pages are simply the first table pages, as many as the
    // descriptor can hold; tablePages keeps the full list.
    d.pgtPageCount =
        static_cast<uint8_t>(std::min<size_t>(d.tablePageCount, IdbtDescriptor::kMaxPgtPages));
    std::copy_n(d.tablePages.begin(), d.pgtPageCount, d.pgtPages.begin());
    // Cleared first so that bytes past the copied extension are zero.
    std::fill(d.sideBuffer.begin(), d.sideBuffer.end(), 0);
    std::memcpy(d.sideBuffer.data(), h + kOlderExtension, kOlderExtensionBytes);
  } else {
    d.pgtPageLength = 4096;
    d.pgtPageCount = 2;
    // These two addresses are already page numbers and must not go through to_page.
    d.pgtPages[0] = platform::GetBe16(h + idbt::kTablePage5Address);
    d.pgtPages[1] = platform::GetBe16(h + idbt::kTablePage6Address);
    if (d.layoutVersion == IdbtDescriptor::kLayoutExtraMaps) {
      d.tablePageCount = h[kExtraMapCount];
      // Zero is accepted here, unlike in the older layout: a table may have no further mapping
      // pages.
      if (d.tablePageCount > kMaxExtraMaps)
        return Fail(reason, "further mapping page count %u above %u", d.tablePageCount,
                    static_cast<unsigned>(kMaxExtraMaps));
      for (size_t i = 0; i < d.tablePageCount; ++i)
        d.tablePages[i] = to_page(platform::GetBe16(h + kExtraMapList + 2 * i));
    }
  }
  // Checked after both branches, so one test covers page numbers from either layout.
  for (size_t i = 0; i < d.pgtPageCount; ++i)
    if (!page_ok(d.pgtPages[i])) return Fail(reason, "PGT page %u past the block", d.pgtPages[i]);
  for (size_t i = 0; i < d.tablePageCount; ++i)
    if (!page_ok(d.tablePages[i]))
      return Fail(reason, "table page %u past the block", d.tablePages[i]);
  *out = std::move(d);
  return true;
}

// Reports only the first run of clear bits and ignores later ones. A map byte of 0xE3 over 8 pages
// has bits 2 to 4 clear, giving first 2 and run 3. With no good page both results are 0.
void GoodPageRun(std::span<const uint8_t> page_map, uint16_t pages, uint16_t* first,
                 uint16_t* run) {
  // A map shorter than the page count ends the search early instead of being read past its end.
  const size_t bits = std::min<size_t>(pages, page_map.size() * 8);
  auto good = [&page_map](size_t p) { return (page_map[p / 8] >> (p % 8) & 1) == 0; };
  size_t p = 0;
  while (p < bits && !good(p)) ++p;
  // Starting from p makes the run length 0 when the first loop found nothing.
  size_t end = p;
  while (end < bits && good(end)) ++end;
  *first = p < bits ? static_cast<uint16_t>(p) : 0;
  *run = static_cast<uint16_t>(end - p);
}

}  // namespace preformat::load
