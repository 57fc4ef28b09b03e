/*
 * Loads the one-plane defect tables of each CE through the host. Run reads the headers first,
 * because the descriptors they fill tell the later steps which pages to read and how long the
 * tables are. Block maps, PGT pages, SLC tables and bad columns follow in that order, and the
 * overall ECC setup comes last because it needs the largest bad-column count. Results go to
 * run.image1p, run.state1p and the context, while groups_ carries the page group count between
 * steps. The first failing step returns its code, which LoadOnePlaneTables puts in the context.
 */
#include "load/one_plane_load.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "groups/group_a_map.h"
#include "groups/group_buffer.h"
#include "load/bct_page.h"
#include "load/idbt_header.h"

namespace preformat {
namespace {

using load::kBitmapOffset;
using load::kHeaderPageBytes;
// Caps each Dump: of a 16384-byte page the first 1024 bytes reach the log.
constexpr size_t kDumpBytes = 1024;

// Made for one Run: groups_ and ce_largest_ start at values that the steps narrow or fill and that
// Run does not reset, so another load needs a new object.
class OnePlaneLoad {
 public:
  explicit OnePlaneLoad(BuildRun& run) : run_(run), log_(run.log), host_(run.host) {}

  // 0, or the code of the failure (its cause logged).
  uint32_t Run();

 private:
  // Both accessors return references into the run's own data, so what one step writes through
  // them, such as the good-page run or the bad-column page, is there for the steps after it.
  IdbtDescriptor& Descriptor(int ce) { return run_.context.Ces[ce].descriptor; }
  TableImage::Ce& Image(int ce) { return run_.image1p->ce[ce]; }
  // The host takes the length as 16 bits, so a buffer must stay at or below 65535 bytes; 65536
  // would arrive as 0. Block-mapping pages are read with mapping true; headers, PGT pages, the
  // older layout's table pages and the bad-column table with false.
  bool Read(int ce, uint16_t block, uint16_t page, std::span<uint8_t> buffer, bool mapping) {
    return host_.ReadDefectTablePage(ce, block, page, static_cast<uint16_t>(buffer.size()),
                                     buffer.data(), mapping);
  }
  void AddressLines(const char* what, uint16_t block, uint16_t page) {
    log_.Detail(" %s block address \t= %2d", what, block);
    log_.Detail(" %s page address  \t= %2d", what, page);
  }
  void Dump(std::span<const uint8_t> bytes) {
    log_.Table(bytes.data(), std::min(bytes.size(), kDumpBytes));
  }

  uint32_t LoadHeader(int ce);
  uint32_t LoadTablePages(int ce, bool older);
  uint32_t LoadGroupMap(int ce, size_t group);
  uint32_t LoadPgt(int ce);
  uint32_t LoadSlcCe(int ce);
  void KeepSlcPageMaps();
  void CountSlcBlocks(int ce, size_t group, uint16_t block_count);
  bool FindBadColumnPage(int ce);
  bool ReadBadColumnTable(int ce, std::span<uint8_t> table, uint16_t* failed_page);
  uint32_t LoadBadColumns();
  uint32_t ConfigureEcc();
  void FillGroupGeometry();

  BuildRun& run_;
  BuildLog& log_;
  HostEvents& host_;
  // Starts at the largest uint8_t so that the first std::min in Run takes over the count of CE 0.
  uint8_t groups_ = 255;
  // Largest bad-column count of each CE, kept from the first loop of LoadBadColumns for the ECC
  // calculation in its second. A CE without a table keeps 0.
  std::array<uint16_t, PREFORMAT_MAX_CES> ce_largest_{};
};

// Fills the CE's descriptor, header copy and LDBT bitmap from the page that IDBTAddress names. The
// signature is tested before parsing, so a page that is no IDBT fails with its own message and
// leaves the descriptor as it was.
uint32_t OnePlaneLoad::LoadHeader(int ce) {
  const PreformatIdbtEntry& a = run_.info.IDBTAddress.entry[ce];
  std::vector<uint8_t> page(kHeaderPageBytes);
  if (!Read(ce, a.block, a.page, page, false)) {
    log_.Detail("< Failed > - Read 1pIDBT failed");
    if (log_.EngineerOrSupervisor()) {
      log_.Detail("IDBT Block \t= %2d", a.block);
      log_.Detail("IDBT Page  \t= %2d", a.page);
    }
    return PF_ERROR_LOAD_IDBT;
  }
  if (!load::HasIdbtSignature(page)) {
    log_.Detail("< Failed > - Check 1pIDBT signature failed");
    return PF_ERROR_LOAD_IDBT;
  }
  IdbtDescriptor& d = Descriptor(ce);
  std::string reason;
  if (!load::ParseIdbtHeader(page, a.block, &d, &reason)) {
    log_.Detail("< Failed > - Check 1pIDBT header failed: CE %d, %s", ce, reason.c_str());
    return PF_ERROR_LOAD_IDBT;
  }
  run_.context.Ces[ce].headerCopy.assign(page.begin(), page.begin() + 512);
  TableImage::Ce& image = Image(ce);
  if (d.OlderLayout()) {
    // Four page maps of the older layout follow the header.
    const size_t map_bytes = (d.pagesPerBlock + 7u) / 8 * 4;
    // The length follows from the page count in the header, so it is held against the destination
    // before the copy. 256 pages give 32 bytes a map and 128 for all four; 258 pages give 33 and
    // 132.
    if (map_bytes > image.pageMap.size()) {
      log_.Detail("LoadTableV104 fail: page maps of %u bytes for %u pages per block",
                  static_cast<unsigned>(map_bytes), d.pagesPerBlock);
      return PF_ERROR_LOAD_IDBT;
    }
    std::copy_n(page.begin() + kBitmapOffset, map_bytes, image.pageMap.begin());
    // These tables are appended during the header pass, so in SlcTableArea they lie ahead of the
    // pages that a version 0x12 CE adds in the later group pass.
    if (uint32_t code = LoadTablePages(ce, true)) return code;
  }
  std::copy_n(page.begin() + kBitmapOffset, TableImage::kBitmapBytes, image.badBlockBitmap.begin());
  if (log_.SupervisorMode()) {
    log_.Detail("[ ORG LDBT Block Table by Current CE %d in IDBT ]: ", ce);
    log_.Table(image.badBlockBitmap.data(), (d.blockCount + 7u) / 8);
  }
  return 0;
}

// The older layout's run of table pages, or version 0x12's further block-mapping pages, copied
// back to back into the context's SLC table area. Only a CE whose table takes one of these
// paths grows the area, and only by the pages its header lists.
uint32_t OnePlaneLoad::LoadTablePages(int ce, bool older) {
  const IdbtDescriptor& d = Descriptor(ce);
  std::vector<uint8_t>& area = run_.context.SlcTableArea;
  const size_t bytes = d.PageBytes();
  // The CE's part begins where the area ends now. The image keeps this offset and not a pointer,
  // because the resize for a later CE can move the vector's storage.
  const size_t offset = area.size();
  try {
    area.resize(offset + bytes * d.tablePageCount, 0xFF);
  } catch (const std::bad_alloc&) {
    log_.Detail("Memory allocate 4 fail:");
    return PF_ERROR_MEMORY;
  }
  Image(ce).slcAreaOffset = offset;
  Image(ce).slcAreaBytes = bytes * d.tablePageCount;
  // With 8192-byte pages the third listed page lands 16384 bytes into the CE's part. A CE that
  // lists no pages reads nothing and leaves the area at its size.
  for (size_t i = 0; i < d.tablePageCount; ++i) {
    if (!Read(ce, d.idbtBlock, d.tablePages[i], {area.data() + offset + bytes * i, bytes},
              !older)) {
      // The same read failure has two codes: the older layout's pages still belong to the header
      // load, the others to the block mapping table.
      if (older) {
        log_.Detail("LoadTableV104 fail: CE %d page %d", ce, d.tablePages[i]);
        return PF_ERROR_LOAD_IDBT;
      }
      log_.Detail("< Failed > - Read BMT failed");
      AddressLines("Block mapping table", d.idbtBlock, d.tablePages[i]);
      return PF_ERROR_READ_BMT;
    }
  }
  return 0;
}

// A group without a mapping page of its own borrows that of group 0: the page is read into this
// group's map with the sizes and offsets of group 0, while the good-page result goes to the
// group's own entry.
uint32_t OnePlaneLoad::LoadGroupMap(int ce, size_t g) {
  IdbtDescriptor& d = Descriptor(ce);
  IdbtDescriptor::Group& e = d.groups[g];
  const IdbtDescriptor::Group& source = e.mappingPage == IdbtDescriptor::kNoPage ? d.groups[0] : e;
  auto& map = Image(ce).blockMapping[g];
  // Whole 512-byte sectors are read: 4 table sectors ask for 2048 bytes, which must fit into
  // blockMapping[g].
  const std::span<uint8_t> read(map.data(), size_t{source.tableSectors} * 512);
  if (!Read(ce, d.idbtBlock, source.mappingPage, read, true)) {
    log_.Detail("< Failed > - Read BMT failed");
    AddressLines("Block mapping table", d.idbtBlock, source.mappingPage);
    return PF_ERROR_READ_BMT;
  }
  log_.Heading(" Block mapping table by PG %d", static_cast<int>(g));
  Dump(read);
  // The page map starts sectorMapBytes into the page just read and has one bit a page, so 256
  // pages take 32 bytes from there.
  load::GoodPageRun(read.subspan(source.sectorMapBytes, (d.pagesPerBlock + 7u) / 8),
                    d.pagesPerBlock, &e.firstGoodPage, &e.goodPageRun);
  return 0;
}

// Slots in the image are kPgtSlotBytes apart whatever the page length. A PGT page shorter than its
// slot leaves the rest of the slot as it was.
uint32_t OnePlaneLoad::LoadPgt(int ce) {
  const IdbtDescriptor& d = Descriptor(ce);
  auto& pgt = Image(ce).pgt;
  for (size_t i = 0; i < d.pgtPageCount; ++i) {
    const std::span<uint8_t> slot(pgt.data() + TableImage::kPgtSlotBytes * i, d.pgtPageLength);
    if (!Read(ce, d.idbtBlock, d.pgtPages[i], slot, false)) {
      log_.Detail("< Failed > - Read PGT failed");
      AddressLines("PGT mapping table", d.idbtBlock, d.pgtPages[i]);
      return PF_ERROR_READ_PGT;
    }
    log_.Heading(" ORG PGT page offset %d in IDBT by CE %d", static_cast<int>(i), ce);
    Dump(slot);
  }
  // The table blocks themselves are never handed out: nibble 0xF, the high one for odd blocks. A
  // block whose nibble lies past the pages read is left alone.
  for (uint16_t block : {d.idbtBlock, d.secondDefectBlock}) {
    // One byte holds two blocks. With a page length of 4096, block 9001 gives 9001 / 2 = 4500,
    // which is slot 1, byte 404; being odd, it sets the high nibble with 0xF0. The OR keeps the
    // nibble of the neighbouring block.
    const size_t slot = block / 2 / d.pgtPageLength, at = block / 2 % d.pgtPageLength;
    if (slot >= d.pgtPageCount) continue;
    uint8_t& byte = pgt[TableImage::kPgtSlotBytes * slot + at];
    byte = static_cast<uint8_t>(byte | (block % 2 ? 0xF0 : 0x0F));
  }
  return 0;
}

// The SLC blocks of a group are those its SLC block map takes (bit clear; a set bit is a block
// the group does not use) and the SLC bitmap holds good; the later steps hand them out from the
// front of the list.
void OnePlaneLoad::CountSlcBlocks(int ce, size_t g, uint16_t block_count) {
  // The counts go to the CE's main descriptor, not to the local one that LoadSlcCe parses. The
  // list is rebuilt from empty on each call, in ascending block order.
  TableImage::Slc& s = Image(ce).slc;
  IdbtDescriptor::Group& e = Descriptor(ce).groups[g];
  auto bit = [](const auto& map, size_t b) { return (map[b / 8] >> (b % 8) & 1) != 0; };
  s.blocks[g].clear();
  e.slcMapBlocks = 0;
  for (uint16_t b = 0; b < block_count; ++b) {
    if (bit(s.blockMap[g], b)) continue;
    // slcMapBlocks counts the blocks the map takes, slcBlocks those of them that are also good.
    // With 8 blocks, a map byte of 0xF0 and a bitmap byte of 0x02, blocks 0 to 3 are taken and
    // block 1 is bad, so the counts are 4 and 3.
    ++e.slcMapBlocks;
    if (!bit(s.badBlockBitmap, b)) s.blocks[g].push_back(b);
  }
  e.slcBlocks = static_cast<uint16_t>(s.blocks[g].size());
}

// The SLC header is parsed into a local descriptor, so the main descriptor changes only in the
// counts that CountSlcBlocks sets. Run must have settled groups_ before the first call, because it
// bounds the groups loaded here.
uint32_t OnePlaneLoad::LoadSlcCe(int ce) {
  const IdbtDescriptor& main = Descriptor(ce);
  TableImage::Slc& s = Image(ce).slc;
  std::vector<uint8_t> page(kHeaderPageBytes);
  // A page number outside the block fails without a call to the host.
  if (main.slcIdbtPage >= main.pagesPerBlock ||
      !Read(ce, main.slcIdbtBlock, main.slcIdbtPage, page, false)) {
    log_.Detail("< Failed > - Read Slc IDBT failed");
    return PF_ERROR_READ_SLC_IDBT;
  }
  if (!load::HasIdbtSignature(page)) {
    log_.Detail("< Failed > - Check SLC IDBT signature failed");
    return PF_ERROR_READ_SLC_IDBT;
  }
  IdbtDescriptor d;
  std::string reason;
  if (!load::ParseIdbtHeader(page, main.idbtBlock, &d, &reason)) {
    log_.Detail("< Failed > - Check SLC IDBT header failed: CE %d, %s", ce, reason.c_str());
    return PF_ERROR_READ_SLC_IDBT;
  }
  // The lower count holds for this CE, the CEs after it and the final state. CEs loaded earlier
  // have maps for at least the groups that remain.
  if (d.pageGroupCount < groups_) {
    log_.Heading("\n < Force 1PG >-----SLC only has 1PG case \n");
    groups_ = d.pageGroupCount;
  }
  std::copy_n(page.begin() + kBitmapOffset, TableImage::kBitmapBytes, s.badBlockBitmap.begin());
  if (log_.SupervisorMode()) {
    log_.Detail("[ SLC LDBT Block Table for Current CE %d]: ", ce);
    log_.Table(s.badBlockBitmap.data(), (d.blockCount + 7u) / 8);
  }
  s.pagesPerBlock = d.pagesPerBlock;
  const size_t page_map_bytes = (d.pagesPerBlock + 7u) / 8;
  // Rounds up to whole bytes for a block count of at least 1: 1000 blocks give 125 bytes, 1001
  // give 126.
  const size_t block_map_bytes = (d.blockCount - 1u) / 8 + 1;
  for (size_t g = 0; g < groups_; ++g) {
    // The same fallback to group 0 as in LoadGroupMap.
    const IdbtDescriptor::Group& e =
        d.groups[g].mappingPage == IdbtDescriptor::kNoPage ? d.groups[0] : d.groups[g];
    std::vector<uint8_t> map(size_t{e.tableSectors} * 512, 0xFF);
    if (!Read(ce, d.idbtBlock, e.mappingPage, map, true)) {
      log_.Detail("< Failed > - Read SLC BMT failed");
      AddressLines("Block mapping table", d.idbtBlock, e.mappingPage);
      return PF_ERROR_READ_SLC_IDBT;
    }
    // The page map starts at sectorMapBytes and the block map at blockMapOffset; both ranges must
    // end within the tableSectors * 512 bytes read. CountSlcBlocks needs blockMap[g] and the
    // bitmap, so it follows the copies.
    s.pmtOffset[g] = e.sectorMapBytes;
    s.pageMap[g].assign(map.begin() + e.sectorMapBytes,
                        map.begin() + e.sectorMapBytes + static_cast<ptrdiff_t>(page_map_bytes));
    s.blockMap[g].assign(map.begin() + e.blockMapOffset,
                         map.begin() + e.blockMapOffset + static_cast<ptrdiff_t>(block_map_bytes));
    CountSlcBlocks(ce, g, d.blockCount);
    if (log_.SupervisorMode()) {
      log_.Detail("\n SLC BMT PAGE address: %d ", e.mappingPage);
      log_.Detail("\n SLC BMT BLOCK address: %d", d.idbtBlock);
      log_.Detail("\n pSlcTable[pbdCount]->pmtOffset: %d", s.pmtOffset[g]);
      log_.Detail("\n pSlcTable->slcPagesPerBlock by CE %d, PG %d: %d", ce, static_cast<int>(g),
                  d.pagesPerBlock);
      log_.Detail("\n[ SLC Page mapping Table for Current PG %d and CE %d]: ", static_cast<int>(g),
                  ce);
      log_.Table(s.pageMap[g].data(), s.pageMap[g].size());
      log_.Detail("\n[ SLC Block mapping Table for Current CE %d]: ", ce);
      log_.Table(s.blockMap[g].data(), s.blockMap[g].size());
    }
  }
  // With the PMT information in the IDBT no PGT pages are read and s.pgt stays as it was.
  // Otherwise the bytes of a slot past pgtPageLength stay 0xFF.
  if (!d.pmtInfoInIdbt) {
    s.pgt.assign(TableImage::kPgtSlotBytes * d.pgtPageCount, 0xFF);
    for (size_t i = 0; i < d.pgtPageCount; ++i) {
      if (!Read(ce, d.idbtBlock, d.pgtPages[i],
                {s.pgt.data() + TableImage::kPgtSlotBytes * i, d.pgtPageLength}, false)) {
        log_.Detail("< Failed > - Read PGT failed");
        AddressLines("PGT mapping table", d.idbtBlock, d.pgtPages[i]);
        return PF_ERROR_READ_SLC_IDBT;
      }
    }
  }
  // A page bad in either group has to count as bad in both: map bytes 0x01 and 0x80 both become
  // 0x81. The good-page list below is made from pageMap[0], so the merge comes first.
  if (groups_ >= 2 && s.pageMap[0] != s.pageMap[1]) {
    log_.Detail("< Error > - SLC PMT in PG0 is not match with SLC PMT in PG1 ");
    for (size_t i = 0; i < page_map_bytes; ++i)
      s.pageMap[0][i] = s.pageMap[1][i] = static_cast<uint8_t>(s.pageMap[0][i] | s.pageMap[1][i]);
    // The group A map listed pages of the old PG0 map; it must not offer a page now bad.
    if (!GroupAMapOfPages(run_, s.pageMap[0], &run_.shortMap)) {
      log_.Detail("Generate pg0 groupa map failed");
      return PF_ERROR_GROUP_A_MAP;
    }
  }
  // Good pages are packed to the front and the rest stays 0xFFFF: 4 pages with a map byte of 0x02
  // give 0, 2, 3, 0xFFFF.
  s.goodPages.assign(d.pagesPerBlock, 0xFFFF);
  size_t n = 0;
  for (uint16_t p = 0; p < d.pagesPerBlock; ++p)
    if ((s.pageMap[0][p / 8] >> (p % 8) & 1) == 0) s.goodPages[n++] = p;
  // Set last, so a load that fails on the way does not reach it.
  s.loaded = true;
  return 0;
}

// The group buffers of three-bit-cell flash carry the SLC page maps: per group the pages good on
// every CE, which the PMT information page hands to the firmware and the system blocks use.
void OnePlaneLoad::KeepSlcPageMaps() {
  // Has to run after the last LoadSlcCe, since each CE may still lower groups_ or add bad pages.
  for (size_t g = 0; g < groups_ && g < run_.context.GroupBuffers.size(); ++g) {
    GroupBufferView buffer(run_.context.GroupBuffers[g]);
    if (!buffer.Valid()) continue;
    const std::span<uint8_t> bitmap = buffer.PageBitmap();
    // Cleared first because the maps are ORed in; a bit left from before would stay as a bad page.
    std::fill(bitmap.begin(), bitmap.end(), uint8_t{0});
    uint16_t pages = 0;
    for (int ce = 0; ce < run_.CeCount(); ++ce) {
      const TableImage::Slc& s = Image(ce).slc;
      pages = std::max(pages, s.pagesPerBlock);
      // Bytes beyond a CE's own map count as bad. If one CE has 128 pages and another 256, the
      // first supplies 16 bytes and then 0xFF, so pages from 128 on are not listed as good.
      for (size_t i = 0; i < bitmap.size(); ++i)
        bitmap[i] |= i < s.pageMap[g].size() ? s.pageMap[g][i] : uint8_t{0xFF};
    }
    // The count is limited to the bits the buffer has, or the loop below would read past the
    // bitmap.
    pages = std::min<uint16_t>(pages, static_cast<uint16_t>(bitmap.size() * 8));
    buffer.SetBitCount(pages);
    std::vector<uint16_t> good;
    for (uint16_t p = 0; p < pages; ++p)
      if ((bitmap[p / 8] >> (p % 8) & 1) == 0) good.push_back(p);
    buffer.SetList(good);
  }
}

// In the current layout the 2P table names the bad-column page (the 1P header names the 2P
// header): the 2P header is read for it. The older layout names the page in its own header.
bool OnePlaneLoad::FindBadColumnPage(int ce) {
  // The page number found is stored in the CE's descriptor, where ReadBadColumnTable looks for it.
  // When the 2P page number is out of range or the read fails, the parser has not run and the
  // logged reason is empty.
  IdbtDescriptor& d = Descriptor(ce);
  if (d.OlderLayout()) return true;
  std::vector<uint8_t> page(kHeaderPageBytes);
  IdbtDescriptor two;
  std::string reason;
  if (d.slcIdbtPage >= d.pagesPerBlock || !Read(ce, d.idbtBlock, d.slcIdbtPage, page, false) ||
      !load::ParseIdbtHeader(page, d.idbtBlock, &two, &reason)) {
    log_.Detail("< Failed > - Read 2P IDBT header failed: CE %d %s", ce, reason.c_str());
    AddressLines("2P IDBT header", d.idbtBlock, d.slcIdbtPage);
    return false;
  }
  d.badColumnPage = two.badColumnPage;
  return true;
}

// A table that keeps its PMT information in itself (the older layout) was written on pages that
// may be smaller than the bad-column table: the table then lies on consecutive pages from its
// first, each read whole and put back to back, the last one only for the bytes still missing. The
// current layout holds it on one page. False with the page that failed, also for a table that
// would run past the block.
bool OnePlaneLoad::ReadBadColumnTable(int ce, std::span<uint8_t> table, uint16_t* failed_page) {
  const IdbtDescriptor& d = Descriptor(ce);
  // With 4096-byte pages a 10000-byte table is read as 4096, 4096 and 1808 bytes. Without
  // pmtInfoInIdbt the step is the whole table and the loop runs once.
  const size_t step = d.pmtInfoInIdbt ? std::min(d.PageBytes(), table.size()) : table.size();
  uint16_t page = d.badColumnPage;
  // failed_page is set before each attempt, so on false it names the page refused, even one past
  // the end of the block.
  for (size_t at = 0; at < table.size(); at += step, ++page) {
    *failed_page = page;
    if (page >= d.pagesPerBlock) return false;
    if (!Read(ce, d.idbtBlock, page, table.subspan(at, std::min(step, table.size() - at)), false))
      return false;
  }
  return true;
}

// Works in two passes: the first hands each CE's lists to the host and notes the counts, the
// second, once the table is enabled, has the ECC calculated for each CE. Largest counts of 3, 7
// and 5 make LargestBadColumnCount 7, while the three EccSettings are calculated from 3, 7 and 5.
uint32_t OnePlaneLoad::LoadBadColumns() {
  bool valid = false;
  uint16_t largest = 0;
  for (int ce = 0; ce < run_.CeCount(); ++ce) {
    if (!FindBadColumnPage(ce)) return PF_ERROR_READ_BAD_COLUMN;
    const IdbtDescriptor& d = Descriptor(ce);
    std::vector<uint8_t> page(load::kBctTableBytes);
    uint16_t failed_page = d.badColumnPage;
    if (!ReadBadColumnTable(ce, page, &failed_page)) {
      log_.Detail("< Failed > - Read bad column table failed");
      AddressLines("Bad column mapping table", d.idbtBlock, failed_page);
      return PF_ERROR_READ_BAD_COLUMN;
    }
    if (!load::HasBctSignature(page)) {
      // Skipping the CE leaves valid and largest as the CEs before it set them.
      if (run_.info.isTlc == 0) continue;  // the table is optional for other flash
      log_.Heading("< Failed > - can't find bad column table");
      if (log_.EngineerOrSupervisor()) {
        log_.Heading(" Bad column mapping table block address = %2d", d.idbtBlock);
        log_.Heading(" Bad column mapping table page address  = %2d", d.badColumnPage);
      }
      return PF_ERROR_READ_BAD_COLUMN;
    }
    load::BadColumnPage table;
    std::string reason;
    if (!load::ParseBctPage(page, &table, &reason)) {
      log_.Detail("< Failed > - Bad column table of CE %d unusable: %s", ce, reason.c_str());
      return PF_ERROR_READ_BAD_COLUMN;
    }
    for (const load::BadColumnList& list : table.lists) {
      if (log_.SupervisorMode()) {
        log_.Detail("[ Read bad column table ] :");
        log_.Detail("[ CurrChannel ] : %d ", host_.ChannelOf(ce));
        log_.Detail("[ CurrBank ] : %d ", host_.BankOf(ce));
        log_.Detail("[ dieNo ] : %d ", list.die);
        log_.Detail("[ planeNo ] : %d ", list.plane);
        Dump(list.words);
        log_.Detail("/n");
      }
      // Columns out of order are logged but do not fail the load; the list is still sent.
      if (list.unorderedAt >= 0)
        log_.Detail("Bad columns table format invaild at column: %d and column + 1: %d ",
                    list.unorderedColumn, list.unorderedNext);
      // Empty lists are not sent. The length passed is one more than the count, so a list of 3
      // columns goes out as 4.
      if (list.count > 0 &&
          !host_.SetBadColumnList(ce, list.die, list.plane, static_cast<uint16_t>(list.count + 1),
                                  list.words.data())) {
        log_.Detail("< Failed > - Set bad column table failed \n");
        return PF_ERROR_READ_BAD_COLUMN;
      }
    }
    ce_largest_[ce] = table.largestCount;
    largest = std::max(largest, table.largestCount);
    valid = table.valid;  // the CE read last decides
  }
  run_.context.LargestBadColumnCount = largest;
  run_.context.BadColumnTableValid = valid ? 1 : 0;
  // No valid table is a success: nothing is enabled, and Run skips ConfigureEcc as well.
  if (!valid) return 0;
  log_.Detail("<\u3000Enable bad column table\u3000>");
  if (!host_.EnableBadColumnTable()) {
    log_.Detail("< Failed > - Enable bad column table failed");
    return PF_ERROR_READ_BAD_COLUMN;
  }
  for (int ce = 0; ce < run_.CeCount(); ++ce) {
    PreformatEccLayout layout{};
    if (!host_.CalculateEcc(ce_largest_[ce], &layout)) {
      log_.Detail("< Failed > - Caculate ECC bits failed");
      return PF_ERROR_READ_BAD_COLUMN;
    }
    run_.context.EccSettings[ce] = layout.eccSetting;
    if (!host_.ConfigureEcc(layout.eccSetting)) {
      log_.Detail("< Failed > - Config ECC failed");
      return PF_ERROR_READ_BAD_COLUMN;
    }
  }
  return 0;
}

// Configures the host once more after the settings for the single CEs, now from the largest count
// of them all, and keeps that setting as the context's EccSetting.
uint32_t OnePlaneLoad::ConfigureEcc() {
  PreformatEccLayout layout{};
  if (!host_.CalculateEcc(run_.context.LargestBadColumnCount, &layout)) {
    log_.Detail("< Failed > - Caculate ECC bits failed");
    return PF_ERROR_READ_BAD_COLUMN;
  }
  if (!host_.ConfigureEcc(layout.eccSetting)) {
    log_.Detail("< Failed > - Config ECC bits failed");
    return PF_ERROR_READ_BAD_COLUMN;
  }
  run_.context.EccSetting = layout.eccSetting;
  const uint32_t unit = layout.unitFlag != 0 ? 1024 : 512;
  // Each unit of the page adds spareColumnCount columns: 8192 bytes in 512-byte units with 16
  // spare columns give 8192 * 528 / 512 = 8448. The product comes before the division, which would
  // otherwise drop the fraction.
  const uint32_t offset = uint32_t{run_.info.pageSize} * (layout.spareColumnCount + unit) / unit;
  for (NftlPageGroup& group : run_.state1p.pageGroup)
    group.startSpareColumnOffset = static_cast<uint16_t>(offset);
  return 0;
}

uint32_t OnePlaneLoad::Run() {
  const int ces = run_.CeCount();
  // The CE number indexes arrays such as ce_largest_ with PREFORMAT_MAX_CES entries, so the count
  // is tested before a descriptor is used.
  if (ces < 1 || ces > PREFORMAT_MAX_CES || run_.info.numberOfChannels == 0) {
    log_.Detail("< Failed > - %d CEs on %d channels cannot be loaded", ces,
                run_.info.numberOfChannels);
    return PF_ERROR_STRUCTURE;
  }
  if (!run_.image1p) {
    log_.Detail("< Failed > - Allocate space failed");
    return PF_ERROR_MEMORY;
  }
  // LoadTablePages appends to the area, so what an earlier load left there has to go first.
  run_.context.SlcTableArea.clear();
  for (int ce = 0; ce < ces; ++ce)
    if (uint32_t code = LoadHeader(ce)) return code;

  for (int ce = 0; ce < ces; ++ce) groups_ = std::min(groups_, Descriptor(ce).pageGroupCount);
  const IdbtDescriptor& first = Descriptor(0);
  run_.state1p.fwPINFBlockNo[0] = first.pinf[0];
  run_.state1p.fwPINFBlockNo[1] = first.pinf[1];
  // Groups run from the highest down to 0, and a CE skips those its header does not have. The
  // further mapping pages and the PGT belong to the CE and not to a group, so they are loaded
  // once, in the pass for group 0.
  for (size_t g = PREFORMAT_MAX_PAGE_GROUPS; g-- > 0;) {
    for (int ce = 0; ce < ces; ++ce) {
      if (g >= Descriptor(ce).pageGroupCount) continue;
      if (uint32_t code = LoadGroupMap(ce, g)) return code;
      if (g != 0) continue;
      if (Descriptor(ce).layoutVersion == IdbtDescriptor::kLayoutExtraMaps)
        if (uint32_t code = LoadTablePages(ce, false)) return code;
      if (uint32_t code = LoadPgt(ce)) return code;
    }
  }

  bool several_groups = false;
  for (int ce = 0; ce < ces; ++ce) several_groups |= Descriptor(ce).pageGroupCount > 1;
  // The order of these rules decides the result. Counts of 1 and 2 give the minimum 1, which goes
  // up to 2 because one CE has several groups; forceOnePG likewise ends at 1 only if no CE lists
  // more than one. The SLC-only case comes last and sets 1 regardless.
  groups_ = std::min<uint8_t>(groups_, 2);
  if (run_.info.forceOnePG != 0) groups_ = 1;
  if (several_groups && groups_ == 1) groups_ = 2;
  if (first.SlcOnly()) {
    log_.Detail("[ Slc only mode-Enable ]");
    // Clearing the flag also keeps the SLC table load below from running.
    run_.info.multiPageGroup = 0;
    groups_ = 1;
  }
  run_.context.InterleaveFactor = InterleaveFactorOf(ces);

  if (run_.info.multiPageGroup != 0 && run_.info.isTlc != 0) {
    for (int ce = 0; ce < ces; ++ce)
      if (uint32_t code = LoadSlcCe(ce)) return code;
    KeepSlcPageMaps();
    log_.Heading("_pPreFormatInfo->IDBTAddress.numberOfDevices = %d", ces);
  }
  // The header of CE 0 decides for all CEs whether bad-column tables are read.
  if (first.BadColumnTable()) {
    if (uint32_t code = LoadBadColumns()) {
      log_.Detail("< Failed > - Read Bad Column Table Failed");
      return code;
    }
  }
  if (run_.context.BadColumnTableValid != 0)
    if (uint32_t code = ConfigureEcc()) return code;
  // Stored only here because LoadSlcCe may have lowered groups_.
  run_.state1p.numberOfPBD = groups_;
  FillGroupGeometry();
  return 0;
}

// The firmware reads a block's pages and a page's sectors of every page group in use from the
// state; a caller's record that leaves them 0 gets those of the flash. The later steps work on
// them (the multi-plane tables widen the page, the SLC groups cut the block) from here.
void OnePlaneLoad::FillGroupGeometry() {
  // A 16384-byte page has 32 sectors; the limit keeps the count within 8 bits.
  const auto sectors = static_cast<uint8_t>(std::min<uint32_t>(run_.info.pageSize / 512, 0xFF));
  for (size_t g = 0; g < std::min<size_t>(groups_, PREFORMAT_MAX_PAGE_GROUPS); ++g) {
    NftlPageGroup& group = run_.state1p.pageGroup[g];
    if (group.pagesPerBlock == 0) group.pagesPerBlock = run_.info.pagesPerBlock;
    if (group.sectorsPerPage == 0) group.sectorsPerPage = sectors;
  }
}

}  // namespace

uint8_t InterleaveFactorOf(int ces) {
  return ces == 8 ? 2 : 1;
}

bool LoadOnePlaneTables(BuildRun& run) {
  // Reset before the load because Run tests the flag even when the bad-column step was skipped; a
  // 1 from an earlier load would then start ConfigureEcc.
  run.context.BadColumnTableValid = 0;
  run.context.LargestBadColumnCount = 0;
  const uint32_t code = OnePlaneLoad(run).Run();
  if (code == 0) return true;
  run.context.SetError(code);
  return false;
}

}  // namespace preformat
