/*
 * Reads the defect tables kept in each CE's table block through the host, unpacks them into
 * LoadedTables and sets up ECC from the bad columns found. LoadInitialTables makes a one-shot
 * Loader whose Run fixes the order: the headers of all CEs come first, because the descriptors
 * parsed from them give the page numbers and sizes of the later reads. Block-mapping and PGT pages
 * follow, then the SLC tables if the build needs them, then bad columns and ECC. The steps share
 * the per-CE descriptors and groups_, a page-group count that Run and the SLC step adjust and Run
 * stores at the end. The first non-zero code stops the load and is passed up unchanged.
 */
#include "load/idbt_loader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "load/bct_page.h"
#include "platform/byte_order.h"

namespace preformat::load {
namespace {

// Covers the 512 header bytes plus the 2,048-byte bitmap behind them, which end at byte 2,560.
constexpr size_t kHeaderReadBytes = 4096;
// Upper limit for one table dump in the log; shorter tables are dumped whole.
constexpr size_t kDumpBytes = 1024;

// Text beyond 255 characters is cut off, so a long reason string shortens the log line instead of
// overrunning the buffer. The attribute lets the compiler check the arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Keeps references to the input, host and tables and a view of the state record, so all of them
// must outlive it. It is meant for a single Run, since groups_ is not set back afterwards.
class Loader {
 public:
  Loader(const LoadInput& input, LoadHost& host, LoadedTables* tables,
         std::span<uint8_t, kStateBytes> state)
      : in_(input), host_(host), t_(*tables), state_(state) {}

  uint32_t Run(bool* clear_multi_page_group);

 private:
  // CEs are numbered across the channels first: with 4 channels, CE 6 is channel 2, bank 1. Both
  // divisions need a non-zero channel count, which Run checks before the first read.
  uint8_t Channel(unsigned ce) const { return static_cast<uint8_t>(ce % in_.channels); }
  uint8_t Bank(unsigned ce) const { return static_cast<uint8_t>(ce / in_.channels); }
  bool Read(unsigned ce, uint16_t block, uint16_t page, uint8_t mode, std::span<uint8_t> buffer);
  void AddressLines(const char* what, uint16_t block, uint16_t page);

  uint32_t LoadHeader(unsigned ce);
  uint32_t LoadOlderTables(unsigned ce);
  uint32_t LoadGroupMap(unsigned ce, size_t group);
  uint32_t LoadExtraMaps(unsigned ce);
  uint32_t LoadPgt(unsigned ce);
  uint32_t LoadSlcTables();
  uint32_t LoadSlcCe(unsigned ce);
  uint32_t LoadBadColumns();
  uint32_t ConfigureEcc();
  void PutState16(size_t at, uint16_t value) { platform::PutLe16(state_.data() + at, value); }

  const LoadInput& in_;
  LoadHost& host_;
  LoadedTables& t_;
  std::span<uint8_t, kStateBytes> state_;
  // Starts at the largest value so that the minimum taken over the CEs in Run replaces it.
  uint8_t groups_ = 255;
};

// The size of `buffer` decides how much is read, so callers size it to the table they expect
// before calling.
bool Loader::Read(unsigned ce, uint16_t block, uint16_t page, uint8_t mode,
                  std::span<uint8_t> buffer) {
  PageReadRequest r;
  r.ce = ce;
  r.channel = Channel(ce);
  r.bank = Bank(ce);
  r.block = block;
  r.page = page;
  r.address_byte = in_.addresses[ce].address_byte;
  r.mode = mode;
  r.buffer = buffer;
  return host_.ReadPage(r);
}

void Loader::AddressLines(const char* what, uint16_t block, uint16_t page) {
  host_.Log(1, Format(" %s block address \t= %2d", what, block));
  host_.Log(1, Format(" %s page address  \t= %2d", what, page));
}

// Fills the CE's descriptor, header copy and bitmap, on which every later step for this CE relies.
// For the older layout it also loads the page maps and the listed table pages.
uint32_t Loader::LoadHeader(unsigned ce) {
  CeTables& c = t_.ces[ce];
  const CeAddress& a = in_.addresses[ce];
  std::vector<uint8_t> page(kHeaderReadBytes);
  if (!Read(ce, a.block, a.page, kModeDefectTable, page)) {
    host_.Log(1, "< Failed > - Read 1pIDBT failed");
    if (host_.EngineerMode() || host_.SupervisorMode()) {
      host_.Log(1, Format("IDBT Block \t= %2d", a.block));
      host_.Log(1, Format("IDBT Page  \t= %2d", a.page));
    }
    return kCodeIdbt;
  }
  if (!HasIdbtSignature(page)) {
    host_.Log(1, "< Failed > - Check 1pIDBT signature failed");
    return kCodeIdbt;
  }
  std::string reason;
  if (!ParseIdbtHeader(page, a.block, &c.descriptor, &reason)) {
    host_.Log(1, Format("< Failed > - Check 1pIDBT header failed: CE %u, %s", ce, reason.c_str()));
    return kCodeIdbt;
  }
  // Only the leading 512 bytes are kept as the header copy; the page buffer itself ends with this
  // call.
  std::copy_n(page.begin(), c.header.size(), c.header.begin());
  if (c.descriptor.layout == IdbtLayout::kOlder) {
    // Four page maps, each rounded up to whole bytes: 256 pages per block give 32 bytes per map
    // and 128 in all. They have to end within the 4,096 bytes read, or the copy below would run
    // past the buffer.
    const size_t map_bytes = (c.descriptor.pages_per_block + 7u) / 8 * 4;
    if (512 + map_bytes > page.size()) {
      host_.Log(1, Format("LoadTableV104 fail: page maps of %u bytes run past the header page",
                          static_cast<unsigned>(map_bytes)));
      return kCodeIdbt;
    }
    c.page_map.assign(page.begin() + 512, page.begin() + 512 + static_cast<ptrdiff_t>(map_bytes));
    if (uint32_t code = LoadOlderTables(ce)) return code;
  }
  c.bitmap.assign(page.begin() + 512, page.begin() + 512 + kBitmapBytes);
  if (host_.SupervisorMode()) {
    host_.Log(1, Format("[ ORG LDBT Block Table by Current CE %d in IDBT ]: ", ce));
    // Only the bits of existing blocks are dumped, not the whole stored bitmap: 2,048 blocks take
    // 256 bytes.
    host_.Dump(1, std::span<const uint8_t>(c.bitmap).first((c.descriptor.total_blocks + 7u) / 8));
  }
  return 0;
}

// The older layout's tables: a run of pages from its page table, copied back to back. Only a
// CE whose table has this layout gets the area, sized for the pages it lists.
uint32_t Loader::LoadOlderTables(unsigned ce) {
  CeTables& c = t_.ces[ce];
  const IdbtDescriptor& d = c.descriptor;
  const size_t bytes = d.page_read_bytes();
  try {
    // One slot of a full page read per listed page, so page i starts at bytes * i. An allocation
    // failure becomes a load code here instead of leaving as an exception.
    c.slc_area.assign(bytes * d.extra_page_count, 0xFF);
  } catch (const std::bad_alloc&) {
    host_.Log(1, "Memory allocate 4 fail:");
    return kCodeMemory;
  }
  for (size_t i = 0; i < d.extra_page_count; ++i) {
    std::span<uint8_t> slot(c.slc_area.data() + bytes * i, bytes);
    if (!Read(ce, d.idbt_block, d.extra_pages[i], kModeDefectTable, slot)) {
      host_.Log(1, Format("LoadTableV104 fail: CE %u page %u", ce, d.extra_pages[i]));
      return kCodeIdbt;
    }
  }
  return 0;
}

// Reads one group's block-mapping page and works out its run of good pages. This writes into the
// descriptor, so the group's entry is complete only after this call.
uint32_t Loader::LoadGroupMap(unsigned ce, size_t g) {
  CeTables& c = t_.ces[ce];
  IdbtDescriptor& d = c.descriptor;
  PageGroupEntry& e = d.groups[g];
  // A group without a mapping page of its own borrows the location and sizes of group 0. The
  // results still go to this group's own map and entry.
  const PageGroupEntry& source = e.mapping_page == kNoMappingPage ? d.groups[0] : e;
  // The header gives the address in sectors while reads take pages: sector 96 with 16 sectors per
  // page is page 6.
  const uint16_t page = static_cast<uint16_t>(source.mapping_page / d.sectors_per_page);
  std::vector<uint8_t>& map = c.mapping[g];
  map.assign(size_t{source.table_sectors} * kSectorBytes, 0xFF);
  if (!Read(ce, d.idbt_block, page, kModeBlockMapping, map)) {
    host_.Log(1, "< Failed > - Read BMT failed");
    AddressLines("Block mapping table", d.idbt_block, page);
    return kCodeBlockMapping;
  }
  host_.Log(0, Format(" Block mapping table by PG %d", static_cast<int>(g)));
  host_.Dump(0, std::span<const uint8_t>(map).first(std::min(map.size(), kDumpBytes)));
  const size_t page_map_bytes = (d.pages_per_block + 7u) / 8;
  // The page map follows the sector map inside the same table, so it starts at sector_map_bytes.
  // That offset plus the page map's length must stay within table_sectors, which sets the size of
  // `map`.
  GoodPageRun(std::span<const uint8_t>(map).subspan(source.sector_map_bytes, page_map_bytes),
              d.pages_per_block, &e.first_good_page, &e.good_page_run);
  return 0;
}

// Uses the same slc_area as LoadOlderTables. The two cannot overwrite each other, because each
// runs for a different layout and a CE has just one.
uint32_t Loader::LoadExtraMaps(unsigned ce) {
  CeTables& c = t_.ces[ce];
  const IdbtDescriptor& d = c.descriptor;
  const size_t bytes = d.page_read_bytes();
  try {
    c.slc_area.assign(bytes * d.extra_page_count, 0xFF);
  } catch (const std::bad_alloc&) {
    host_.Log(1, "Memory allocate 4 fail:");
    return kCodeMemory;
  }
  for (size_t i = 0; i < d.extra_page_count; ++i) {
    if (!Read(ce, d.idbt_block, d.extra_pages[i], kModeBlockMapping,
              std::span<uint8_t>(c.slc_area.data() + bytes * i, bytes))) {
      host_.Log(1, "< Failed > - Read BMT failed");
      AddressLines("Block mapping table", d.idbt_block, d.extra_pages[i]);
      return kCodeBlockMapping;
    }
  }
  return 0;
}

uint32_t Loader::LoadPgt(unsigned ce) {
  CeTables& c = t_.ces[ce];
  const IdbtDescriptor& d = c.descriptor;
  // Slots are a fixed 8,192 bytes apart whatever the page size, so pgt_page_bytes must not exceed
  // that. With smaller pages the rest of each slot stays 0xFF.
  c.pgt.assign(kPgtSlotBytes * d.pgt_page_count, 0xFF);
  for (size_t i = 0; i < d.pgt_page_count; ++i) {
    std::span<uint8_t> slot(c.pgt.data() + kPgtSlotBytes * i, d.pgt_page_bytes);
    if (!Read(ce, d.idbt_block, d.pgt_pages[i], kModeDefectTable, slot)) {
      host_.Log(1, "< Failed > - Read PGT failed");
      AddressLines("PGT mapping table", d.idbt_block, d.pgt_pages[i]);
      return kCodePgt;
    }
    host_.Log(0, Format(" ORG PGT page offset %d in IDBT by CE %d", static_cast<int>(i), ce));
    host_.Dump(0, std::span<const uint8_t>(slot).first(std::min(slot.size(), kDumpBytes)));
  }
  // The table blocks themselves are never handed out: nibble 0xF, the high one for odd blocks.
  // A block whose nibble lies past the pages read is not marked.
  for (uint16_t block : {d.idbt_block, d.second_table_block}) {
    // Two blocks share a byte, and the bytes run on from page to page. With 2,048-byte pages,
    // block 5001 is byte 2,500 of the table, so slot 1, offset 452, which is byte 8,644 of c.pgt.
    const size_t slot = block / 2 / d.pgt_page_bytes, at = block / 2 % d.pgt_page_bytes;
    if (slot >= d.pgt_page_count) continue;
    uint8_t& byte = c.pgt[kPgtSlotBytes * slot + at];
    // Setting bits with OR leaves the neighbouring block's nibble alone, and does no harm if both
    // table blocks are the same. For an odd block 0x12 becomes 0xF2.
    byte = static_cast<uint8_t>(block % 2 ? byte | 0xF0 : byte | 0x0F);
  }
  return 0;
}

// Repeats the header and mapping steps for the CE's SLC tables, then brings the page maps of two
// groups into line and lists the good pages. It needs the main descriptor from LoadHeader, which
// says where the SLC header lies.
uint32_t Loader::LoadSlcCe(unsigned ce) {
  CeTables& c = t_.ces[ce];
  const IdbtDescriptor& main = c.descriptor;
  SlcTables& s = c.slc;
  std::vector<uint8_t> page(kHeaderReadBytes);
  // The page number is tested first, so an address outside the block fails without reaching the
  // host.
  if (main.slc_idbt_page >= main.pages_per_block ||
      !Read(ce, main.slc_idbt_block, main.slc_idbt_page, kModeDefectTable, page)) {
    host_.Log(1, "< Failed > - Read Slc IDBT failed");
    return kCodeSlcTables;
  }
  if (!HasIdbtSignature(page)) {
    host_.Log(1, "< Failed > - Check SLC IDBT signature failed");
    return kCodeSlcTables;
  }
  std::string reason;
  if (!ParseIdbtHeader(page, main.idbt_block, &s.descriptor, &reason)) {
    host_.Log(1,
              Format("< Failed > - Check SLC IDBT header failed: CE %u, %s", ce, reason.c_str()));
    return kCodeSlcTables;
  }
  std::copy_n(page.begin(), s.header.size(), s.header.begin());
  const IdbtDescriptor& d = s.descriptor;
  // After this groups_ is no larger than this table's own count, so the loop below stays within
  // its described groups. The lower value also holds for later CEs and for the count Run stores;
  // CEs handled before keep the maps they have read.
  if (d.page_group_count < groups_) {
    host_.Log(0, "\n < Force 1PG >-----SLC only has 1PG case \n");
    groups_ = d.page_group_count;
  }
  s.bitmap.assign(page.begin() + 512, page.begin() + 512 + kBitmapBytes);
  if (host_.SupervisorMode()) {
    host_.Log(1, Format("[ SLC LDBT Block Table for Current CE %d]: ", ce));
    host_.Dump(1, std::span<const uint8_t>(s.bitmap).first((d.total_blocks + 7u) / 8));
  }
  for (size_t g = 0; g < groups_; ++g) {
    const PageGroupEntry& e =
        d.groups[g].mapping_page == kNoMappingPage ? d.groups[0] : d.groups[g];
    const uint16_t map_page = static_cast<uint16_t>(e.mapping_page / d.sectors_per_page);
    std::vector<uint8_t> map(size_t{e.table_sectors} * kSectorBytes, 0xFF);
    if (!Read(ce, d.idbt_block, map_page, kModeBlockMapping, map)) {
      host_.Log(1, "< Failed > - Read SLC BMT failed");
      AddressLines("Block mapping table", d.idbt_block, map_page);
      return kCodeSlcTables;
    }
    const size_t page_map_bytes = (d.pages_per_block + 7u) / 8;
    // Rounds up to whole bytes: 2,048 blocks give 256 bytes and 2,049 give 257. The block count
    // must be at least 1, since the unsigned subtraction would wrap at 0.
    const size_t block_map_bytes = (d.total_blocks - 1u) / 8 + 1;
    s.pmt_offset[g] = e.sector_map_bytes;
    // Both maps are copied out because the mapping page buffer lasts only for this pass of the
    // loop.
    s.page_maps[g].assign(
        map.begin() + e.sector_map_bytes,
        map.begin() + e.sector_map_bytes + static_cast<ptrdiff_t>(page_map_bytes));
    s.block_maps[g].assign(
        map.begin() + e.block_map_offset,
        map.begin() + e.block_map_offset + static_cast<ptrdiff_t>(block_map_bytes));
    if (host_.SupervisorMode()) {
      host_.Log(1, Format("\n SLC BMT PAGE address: %d ", map_page));
      host_.Log(1, Format("\n SLC BMT BLOCK address: %d", d.idbt_block));
      host_.Log(1, Format("\n pSlcTable[pbdCount]->pmtOffset: %d", s.pmt_offset[g]));
      host_.Log(1, Format("\n pSlcTable->slcPagesPerBlock by CE %d, PG %d: %d", ce,
                          static_cast<int>(g), d.pages_per_block));
      host_.Log(1, Format("\n[ SLC Page mapping Table for Current PG %d and CE %d]: ",
                          static_cast<int>(g), ce));
      host_.Dump(1, s.page_maps[g]);
      host_.Log(1, Format("\n[ SLC Block mapping Table for Current CE %d]: ", ce));
      host_.Dump(1, s.block_maps[g]);
    }
  }
  // When the header says this information is in the IDBT itself, no PGT pages are read and s.pgt
  // stays empty.
  if (!d.pmt_info_in_idbt) {
    s.pgt.assign(kPgtSlotBytes * d.pgt_page_count, 0xFF);
    for (size_t i = 0; i < d.pgt_page_count; ++i) {
      if (!Read(ce, d.idbt_block, d.pgt_pages[i], kModeDefectTable,
                std::span<uint8_t>(s.pgt.data() + kPgtSlotBytes * i, d.pgt_page_bytes))) {
        host_.Log(1, "< Failed > - Read PGT failed");
        AddressLines("PGT mapping table", d.idbt_block, d.pgt_pages[i]);
        return kCodeSlcTables;
      }
    }
  }
  // Both groups are to use one set of SLC pages, so a page marked bad in either becomes bad in
  // both: 0x01 and 0x04 merge to 0x05. The two maps have the same length, as both are cut by the
  // same pages_per_block.
  if (groups_ >= 2 && s.page_maps[0] != s.page_maps[1]) {
    host_.Log(1, "< Error > - SLC PMT in PG0 is not match with SLC PMT in PG1 ");
    for (size_t i = 0; i < s.page_maps[0].size(); ++i) {
      const uint8_t merged = static_cast<uint8_t>(s.page_maps[0][i] | s.page_maps[1][i]);
      s.page_maps[0][i] = s.page_maps[1][i] = merged;
    }
    // Has to come after the merge, and runs once for each CE whose maps differed.
    if (!host_.RegenerateGroupAMap()) {
      host_.Log(1, "Generate pg0 groupa map failed");
      return kCodeGroupAMap;
    }
  }
  // Built after the merge, so a page that is bad in either group is left out. The unused tail
  // keeps 0xFFFF as an end mark.
  s.good_pages.assign(d.pages_per_block, 0xFFFF);
  size_t n = 0;
  // Bits count from the lowest up and a clear bit means good: a first byte of 0x05 rules out pages
  // 0 and 2, so the list begins 1, 3, 4.
  for (uint16_t p = 0; p < d.pages_per_block; ++p)
    if ((s.page_maps[0][p / 8] >> (p % 8) & 1) == 0) s.good_pages[n++] = p;
  c.slc_loaded = true;
  return 0;
}

uint32_t Loader::LoadSlcTables() {
  for (unsigned ce = 0; ce < in_.ces; ++ce)
    if (uint32_t code = LoadSlcCe(ce)) return code;
  host_.Log(0, Format("_pPreFormatInfo->IDBTAddress.numberOfDevices = %d", in_.ces));
  return 0;
}

// Works in two passes: first every CE's lists go to the host, then the table is enabled and ECC is
// set up per CE. Enabling waits until all lists have been accepted.
uint32_t Loader::LoadBadColumns() {
  bool valid = false;
  // Largest list length per CE; a CE without a table keeps 0 and still takes part in the ECC pass.
  std::vector<uint16_t> ce_largest(in_.ces, 0);
  for (unsigned ce = 0; ce < in_.ces; ++ce) {
    CeTables& c = t_.ces[ce];
    const IdbtDescriptor& d = c.descriptor;
    std::vector<uint8_t> page(kHeaderReadBytes);
    if (d.bad_column_page >= d.pages_per_block ||
        !Read(ce, d.idbt_block, d.bad_column_page, kModeDefectTable, page)) {
      host_.Log(1, "< Failed > - Read bad column table failed");
      AddressLines("Bad column mapping table", d.idbt_block, d.bad_column_page);
      return kCodeBadColumns;
    }
    if (!HasBctSignature(page)) {
      // A missing signature is an error only for TLC flash.
      if (!in_.is_tlc) continue;  // a flash without the table goes on without it
      host_.Log(0, "< Failed > - can't find bad column table");
      if (host_.EngineerMode() || host_.SupervisorMode()) {
        host_.Log(0, Format(" Bad column mapping table block address = %2d", d.idbt_block));
        host_.Log(0, Format(" Bad column mapping table page address  = %2d", d.bad_column_page));
      }
      return kCodeBadColumns;
    }
    BadColumnPage table;
    std::string reason;
    if (!ParseBctPage(page, &table, &reason)) {
      host_.Log(1,
                Format("< Failed > - Bad column table of CE %u unusable: %s", ce, reason.c_str()));
      return kCodeBadColumns;
    }
    for (const BadColumnList& list : table.lists) {
      if (host_.SupervisorMode()) {
        host_.Log(1, "[ Read bad column table ] :");
        host_.Log(1, Format("[ CurrChannel ] : %d ", Channel(ce)));
        host_.Log(1, Format("[ CurrBank ] : %d ", Bank(ce)));
        host_.Log(1, Format("[ dieNo ] : %d ", list.die));
        host_.Log(1, Format("[ planeNo ] : %d ", list.plane));
        host_.Dump(
            1, std::span<const uint8_t>(list.words).first(std::min(list.words.size(), kDumpBytes)));
        host_.Log(1, "/n");
      }
      // Columns out of order are only reported; the list is still handed to the host below.
      if (list.unordered_at >= 0)
        host_.Log(1, Format("Bad columns table format invaild at column: %d and column + 1: %d ",
                            list.unordered_column, list.unordered_next));
      // An empty list is not sent, so the host sees only planes that have bad columns.
      if (list.count > 0 &&
          !host_.SetBadColumn(Channel(ce), Bank(ce), list.die, list.plane, list.words)) {
        host_.Log(1, "< Failed > - Set bad column table failed \n");
        return kCodeBadColumns;
      }
    }
    ce_largest[ce] = table.largest_count;
    c.largest_bad_columns = table.largest_count;
    // The maximum over all CEs, which ConfigureEcc uses to choose one layout that fits the worst
    // CE.
    t_.largest_bad_columns = std::max(t_.largest_bad_columns, table.largest_count);
    valid = table.valid;
  }
  t_.bad_columns_valid = valid;
  // Having no valid table still counts as success. Run then skips ConfigureEcc as well, and the
  // spare column offsets in the state record stay unwritten.
  if (!valid) return 0;
  host_.Log(1, "<\u3000Enable bad column table\u3000>");
  if (!host_.EnableBadColumns()) {
    host_.Log(1, "< Failed > - Enable bad column table failed");
    return kCodeBadColumns;
  }
  // ConfigEcc takes no CE number. Run calls ConfigureEcc after this pass, so the setting applied
  // last is the one for the largest count of all CEs.
  for (unsigned ce = 0; ce < in_.ces; ++ce) {
    EccLayout layout;
    if (!host_.CalcEcc(ce_largest[ce], &layout)) {
      host_.Log(1, "< Failed > - Caculate ECC bits failed");
      return kCodeBadColumns;
    }
    if (!host_.ConfigEcc(layout.setting)) {
      host_.Log(1, "< Failed > - Config ECC failed");
      return kCodeBadColumns;
    }
  }
  return 0;
}

// Settles the final ECC setting and records where the spare area starts once every ECC unit
// carries its spare columns.
uint32_t Loader::ConfigureEcc() {
  EccLayout layout;
  if (!host_.CalcEcc(t_.largest_bad_columns, &layout)) {
    host_.Log(1, "< Failed > - Caculate ECC bits failed");
    return kCodeBadColumns;
  }
  if (!host_.ConfigEcc(layout.setting)) {
    host_.Log(1, "< Failed > - Config ECC bits failed");
    return kCodeBadColumns;
  }
  const uint32_t unit = layout.unit_1024 ? 1024 : 512;
  // Multiplying before dividing keeps the spare part, which integer division would otherwise drop.
  // A 16,384-byte page with 1,024-byte units and 112 spare columns gives 16,384 * 1,136 / 1,024 =
  // 18,176. The result is stored in 16 bits, so it has to stay below 65,536.
  const uint32_t offset = uint32_t{in_.page_size} * (layout.spare_columns + unit) / unit;
  // Every group record gets the same offset, whether or not the group is in use. The field lies at
  // byte 127 of the state record for group 0 and at byte 147 for group 1.
  for (size_t g = 0; g < kMaxPageGroups; ++g)
    PutState16(kStateGroupRecords + kStateGroupRecordBytes * g + kStateStartSpareColumn,
               static_cast<uint16_t>(offset));
  return 0;
}

uint32_t Loader::Run(bool* clear_multi_page_group) {
  // Protects the divisions in Channel and Bank, and the address array, which holds kMaxCes
  // entries.
  if (in_.channels == 0 || in_.ces == 0 || in_.ces > kMaxCes) {
    host_.Log(1,
              Format("< Failed > - %u CEs on %u channels cannot be loaded", in_.ces, in_.channels));
    return kCodeIdbt;
  }
  try {
    // Replaces the CE list with blank entries, and its size does not change afterwards, so
    // references into it stay valid. slc_only, bad_columns_valid and largest_bad_columns are not
    // reset here, so the caller must pass a freshly made LoadedTables.
    t_.ces.assign(in_.ces, CeTables{});
  } catch (const std::bad_alloc&) {
    host_.Log(1, "< Failed > - Allocate space failed");
    return kCodeMemory;
  }
  for (unsigned ce = 0; ce < in_.ces; ++ce)
    if (uint32_t code = LoadHeader(ce)) return code;

  // The CE with the fewest page groups sets the common count.
  for (const CeTables& c : t_.ces) groups_ = std::min(groups_, c.descriptor.page_group_count);
  // CE 0 speaks for the whole device: its header supplies the information blocks, the SLC-only
  // flag and the flag for a bad-column table.
  const IdbtDescriptor& first = t_.ces[0].descriptor;
  for (size_t i = 0; i < first.info_blocks.size(); ++i) {
    // Each record is 6 packed bytes: device, block (2), page (2), sector. Record 1 fills bytes 24
    // to 29. At most 16 records fit before the page-group count at byte 118.
    uint8_t* at = state_.data() + kStateInfoBlocks + 6 * i;
    at[0] = first.info_blocks[i].device;
    platform::PutLe16(at + 1, first.info_blocks[i].block);
    platform::PutLe16(at + 3, first.info_blocks[i].page);
    at[5] = first.info_blocks[i].sector;
  }
  // Runs from the highest group down to 0; testing before the decrement keeps the unsigned index
  // from wrapping. Every group a CE describes is loaded, even if groups_ ends up lower.
  for (size_t g = kMaxPageGroups; g-- > 0;) {
    for (unsigned ce = 0; ce < in_.ces; ++ce) {
      if (g >= t_.ces[ce].descriptor.page_group_count) continue;
      if (uint32_t code = LoadGroupMap(ce, g)) return code;
      // The remaining tables belong to the CE and not to a group, so they are read once, with
      // group 0.
      if (g != 0) continue;
      if (t_.ces[ce].descriptor.layout == IdbtLayout::kCurrentExtraMaps)
        if (uint32_t code = LoadExtraMaps(ce)) return code;
      if (uint32_t code = LoadPgt(ce)) return code;
    }
  }

  bool several_groups = false;
  for (const CeTables& c : t_.ces) several_groups |= c.descriptor.page_group_count > 1;
  // No more than two groups go on from here, which matches the SLC step comparing just groups 0
  // and 1.
  groups_ = std::min<uint8_t>(groups_, 2);
  if (in_.force_one_pg) groups_ = 1;
  if (several_groups && groups_ == 1) groups_ = 2;
  bool multi_page_group = in_.multi_page_group;
  if (first.slc_only()) {
    host_.Log(1, "[ Slc only mode-Enable ]");
    // Turning off the local copy makes the SLC step below be skipped; the output flag tells the
    // caller to drop the option too.
    multi_page_group = false;
    *clear_multi_page_group = true;
    t_.slc_only = true;
    groups_ = 1;
  }
  // Eight CEs give an interleave of 2, any other number gives 1.
  t_.interleave = in_.ces == 8 ? 2 : 1;

  if (multi_page_group && in_.is_tlc)
    if (uint32_t code = LoadSlcTables()) return code;
  if (first.bad_column_table()) {
    if (uint32_t code = LoadBadColumns()) {
      host_.Log(1, "< Failed > - Read Bad Column Table Failed");
      return code;
    }
  }
  if (t_.bad_columns_valid)
    if (uint32_t code = ConfigureEcc()) return code;
  // Stored last because LoadSlcCe may still have lowered the count. After a failed load neither
  // place has been written.
  t_.page_groups = groups_;
  state_[kStatePageGroups] = groups_;
  return 0;
}

}  // namespace

bool LoadInitialTables(const LoadInput& input, LoadHost& host, LoadedTables* tables,
                       std::span<uint8_t, kStateBytes> state, LoadResult* result) {
  *result = LoadResult{};
  Loader loader(input, host, tables, state);
  // On failure, `tables` and `state` keep whatever the completed steps wrote, so the caller must
  // go by the result and not by their contents.
  result->code = loader.Run(&result->clear_multi_page_group);
  return result->code == 0;
}

}  // namespace preformat::load
