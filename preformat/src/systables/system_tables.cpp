/*
 * Builds the LDBT, PMT information and PGT pages of a run and programs them into two system blocks
 * on CE 0; it can also erase those blocks beforehand. The builders share one path: data from
 * `imageFinal` and `callerState` is shaped into page and spare bytes, `PageOfSlot` turns a slot
 * into a page number, and `WriteAndCompare` sends the request. Two steps also change the run: the
 * PMT step records its page numbers in `callerState`, and the PGT step marks nibbles in
 * `imageFinal`. Erasing must come before the builders, because it covers the blocks they fill.
 */
#include "systables/system_tables.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "capacity/capacity.h"
#include "groups/group_buffer.h"
#include "groups/scramble_seed_table.h"
#include "platform/byte_order.h"
#include "systables/page_write.h"
#include "systables/system_block_layout.h"
#include "systables/table_pages.h"
#include "systables/table_sources.h"
#include "tables/block_maps.h"

namespace preformat::systables {

namespace {

// Only information blocks are tested against this value. The system blocks are used as they stand,
// so both state words must hold real block numbers before a step runs.
constexpr uint16_t kNoBlock = 0xFFFF;

// The two system blocks, copied out of the packed record.
std::array<uint16_t, 2> SystemBlocks(const ReadNftlStateInfo& state) {
  return {state.planeEraseSystemBlock[0], state.planeEraseSystemBlock[1]};
}

// The information blocks the state names (host order until the build's end); 0xFFFF: none.
std::array<uint16_t, 2> InformationBlocks(const ReadNftlStateInfo& state) {
  return {state.fwPINFBlockNo[0].block, state.fwPINFBlockNo[1].block};
}

// Logs the specific cause first and the step's own failure line second. The constant false lets a
// caller log and leave in one return statement.
bool Refuse(BuildRun& run, const char* step_failure, const char* cause) {
  run.log.Detail("< Failed > - %s", cause);
  run.log.Detail("%s", step_failure);
  return false;
}

// CE 0's descriptor sets the page length for the pages of every CE, which fits the fact that they
// are all written to CE 0.
size_t TablePageBytes(const BuildRun& run) {
  return run.context.Ces[0].descriptor.PageBytes();
}

bool PageGroups(const BuildRun& run) {
  return run.info.multiPageGroup != 0;
}

// The group A restriction of group buffer 0 as the PMT information page carries it.
std::vector<uint8_t> GroupBufferBitmap(const BuildRun& run) {
  // The bit count is little-endian and is rounded up to whole bytes, then capped at 128: 256 bits
  // give 32 bytes, while 2,000 bits would give 250 and are cut to 128. A buffer that is too short
  // gives an empty vector, which `PmtInfoPage` takes as no restriction to store.
  const std::vector<uint8_t>& buffer = run.context.GroupBuffers[0];
  if (buffer.size() < group_buffer::kUsedBytes) return {};
  const uint16_t bits = platform::GetLe16(buffer.data() + group_buffer::kBitCountOffset);
  const size_t bytes = std::min(PageMapBytes(bits), kPageMapBytes);
  const auto* at = buffer.data() + group_buffer::kPageBitmapOffset;
  return {at, at + bytes};
}

// CE `ce`'s SLC page mapping pages, rebuilt from its pages of the SLC table area: the area's
// first pages of a CE are its PGT pages, which the PGT windows already carry; every page after
// them holds page maps of (pages per block + 7) / 8 bytes back to back. The maps are copied one
// by one into pages of `page_bytes` that hold as many maps as the PGT header announces, the rest
// of each page 0xFF. Nothing when the CE's pages lie outside the area.
std::optional<std::vector<std::vector<uint8_t>>> SlcPageMapPages(const BuildRun& run, int ce,
                                                                 size_t page_bytes) {
  const TableImage::Ce& image = run.imageFinal->ce[ce];
  const IdbtDescriptor& d = run.context.Ces[ce].descriptor;
  const std::vector<uint8_t>& area = run.context.SlcTableArea;
  const size_t map = PageMapBytes(run.info.pagesPerBlock);
  const size_t area_page = d.PageBytes();
  // Besides refusing useless sizes, this keeps the divisions below defined: `map` is a divisor,
  // and a page shorter than one map would make `per_page` zero.
  if (map == 0 || area_page < map || page_bytes < map) return std::nullopt;
  // The offset is checked first so that the subtraction cannot wrap. Comparing against the
  // remainder also avoids adding two sizes that could overflow.
  if (image.slcAreaOffset > area.size() || image.slcAreaBytes > area.size() - image.slcAreaOffset)
    return std::nullopt;
  const size_t area_pages = image.slcAreaBytes / area_page;
  std::vector<const uint8_t*> maps;
  // A CE with no pages beyond its PGT pages yields an empty list, which is a success and not the
  // refusal that nullopt stands for.
  for (size_t i = d.pgtPageCount; i < area_pages; ++i) {
    const uint8_t* at = area.data() + image.slcAreaOffset + area_page * i;
    // Bytes at the end of an area page that hold no whole map are dropped: with 4,096-byte pages
    // and 125-byte maps, 32 maps are taken and 96 bytes skipped. The pointers refer into
    // `SlcTableArea`, which must stay unchanged until the copy below.
    for (size_t j = 0; j < area_page / map; ++j) maps.push_back(at + map * j);
  }
  const size_t per_page = page_bytes / map;
  std::vector<std::vector<uint8_t>> pages;
  for (size_t i = 0; i < maps.size(); ++i) {
    // A new page starts whenever the map index reaches a multiple of `per_page`, so only the last
    // page can be partly filled.
    if (i % per_page == 0) pages.emplace_back(page_bytes, 0xFF);
    std::copy_n(maps[i], map, pages.back().begin() + map * (i % per_page));
  }
  return pages;
}

}  // namespace

bool BuildLdbt(BuildRun& run) {
  constexpr const char* kFail = "< Write and compare LDBT Fail >";
  const ReadNftlStateInfo& state = run.callerState;
  const int planes = TablePlanes(run);
  const size_t length = TablePageBytes(run);
  if (length < ldbt::kPageBytes) return Refuse(run, kFail, "an LDBT page does not fit the page");
  const bool remap = run.info.scrambleRemap != 0;
  for (int ce = 0; ce < run.CeCount(); ++ce) {
    // This is a copy on purpose: the marks added below appear on the written page, while the
    // bitmap in `imageFinal` stays as it was.
    std::array<uint8_t, TableImage::kBitmapBytes> bitmap = run.imageFinal->ce[ce].badBlockBitmap;
    // The information and system blocks lie on CE 0, so the same block numbers on other CEs must
    // not be marked.
    if (ce == 0) {
      for (uint16_t block : InformationBlocks(state))
        if (block != kNoBlock) MarkGroup(bitmap, block, planes);
      for (uint16_t block : SystemBlocks(state)) MarkGroup(bitmap, block, planes);
    }
    if (run.info.isTlc != 0 && PageGroups(run)) {
      for (size_t g = 0; g < PREFORMAT_MAX_PAGE_GROUPS; ++g) {
        const int width = capacity::SlcEntryBlocks(run.info);
        // An SLC entry names the first of `width` consecutive blocks, and each needs its own bit:
        // with a width of 2, entry 100 marks blocks 100 and 101.
        for (uint16_t block : capacity::SlcBlocksInUse(run, ce, g))
          for (int p = 0; p < width; ++p) MarkBlockBad(bitmap, static_cast<uint32_t>(block + p));
      }
    }
    const std::vector<uint8_t> page = LdbtPage(length, bitmap);
    const Spare spare =
        LdbtSpare(ce, state.pageGroup[0].columnOffset, state.pageGroup[0].startSpareColumnOffset);
    const auto at = PageOfSlot(run, static_cast<uint16_t>(slots::kFirstLdbt + ce), remap);
    if (!at) return Refuse(run, kFail, "no page left for the LDBT page in the system block");
    // `ce` keeps its default of 0, so the pages describing the other CEs also go to CE 0's system
    // block; the described CE shows only in the slot and the spare. The request borrows `page` and
    // `spare`, which must live until the call returns.
    PageWrite write;
    write.block = state.planeEraseSystemBlock[0];
    write.page = *at;
    write.data = page;
    write.spare = spare;
    write.verify = true;
    if (!WriteAndCompare(run, write, kTableMessages)) {
      run.log.Detail("%s", kFail);
      return false;
    }
  }
  return true;
}

bool BuildPmtInfo(BuildRun& run) {
  constexpr const char* kFail = "< Write and compare PMT Info Fail >";
  const size_t length = TablePageBytes(run);
  // Checked up front because each CE's map has a stride of 128 bytes on the page, and a longer one
  // would reach into its neighbour's.
  if (PageMapBytes(run.info.pagesPerBlock) > kPageMapBytes) {
    return Refuse(run, kFail, "page maps of more than 1,024 pages do not fit the PMT page");
  }
  const bool remap = run.info.scrambleRemap != 0;
  const std::vector<uint8_t> group_a =
      PageGroups(run) ? GroupBufferBitmap(run) : std::vector<uint8_t>{};
  const bool marker_at_512 = !run.context.Ces[0].descriptor.pmtInfoInIdbt;
  // Every slot is written, whatever number of page groups the state reports, so the PGT pages can
  // start at a fixed slot behind them.
  for (uint16_t slot = 0; slot < slots::kPmtInfoSlots; ++slot) {
    std::vector<std::vector<uint8_t>> maps;
    for (int ce = 0; ce < run.CeCount(); ++ce) maps.push_back(CePageMap(run, ce, slot));
    const std::vector<uint8_t> page = PmtInfoPage(length, maps, marker_at_512, group_a);
    if (page.empty()) return Refuse(run, kFail, "the PMT information does not fit the page");
    const auto at = PageOfSlot(run, static_cast<uint16_t>(slots::kFirstPmtInfo + slot), remap);
    if (!at) return Refuse(run, kFail, "no page left for the PMT information in the system block");
    // The state takes the real page number, which differs from the slot when the remap is on. It
    // is set before the write, so it stays set even if the write fails.
    run.callerState.pageGroupWord[slot] = *at;
    const Spare spare = PmtInfoSpare(slot);
    PageWrite write;
    write.block = run.callerState.planeEraseSystemBlock[1];
    write.page = *at;
    write.data = page;
    write.spare = spare;
    if (!WriteAndCompare(run, write, kTableMessages)) {
      run.log.Detail("%s", kFail);
      return false;
    }
  }
  return true;
}

bool BuildPgtBlocks(BuildRun& run) {
  constexpr const char* kFail = "< Write and compare PGT Blk Fail >";
  const IdbtDescriptor& d0 = run.context.Ces[0].descriptor;
  const ReadNftlStateInfo& state = run.callerState;
  const size_t length = TablePageBytes(run);
  const uint16_t window = d0.pgtPageLength;
  if (window == 0 || d0.pgtPageCount == 0) return Refuse(run, kFail, "the tables hold no PGT page");
  // The window is read from one slot of the image and written to one page, so it must fit both.
  // This also means `PgtPage` cannot return an empty page further down.
  if (window > TableImage::kPgtSlotBytes || window > length) {
    return Refuse(run, kFail, "a PGT window does not fit the page");
  }
  const bool older = d0.pmtInfoInIdbt;

  // The information blocks are never handed out: nibble 0xF, with their pair on a two-plane
  // group 0.
  TableImage::Ce& ce0 = run.imageFinal->ce[0];
  // Dividing and multiplying by `pair` rounds down to the first block of the pair: block 37 with a
  // pair of 2 marks 36 and 37, with a pair of 1 only 37. Unlike the LDBT marks, these change
  // `imageFinal` itself, and they must be made before the windows are copied out below.
  const int pair = state.pageGroup[0].Is2pPG != 0 ? 2 : 1;
  for (uint16_t block : InformationBlocks(state)) {
    if (block == kNoBlock) continue;
    const uint32_t first = block / pair * pair;
    for (uint32_t b = first; b < first + static_cast<uint32_t>(pair); ++b)
      SetPgtNibble(ce0, d0, b, 0xF);
  }

  const uint16_t per_window = older ? OlderLayoutPgtPagesPerCe(d0.blockCount, window) : 1;
  const size_t pages_per_ce = size_t{d0.pgtPageCount} * per_window;
  // Keeps the write loop inside the image, since window k is read at `kPgtSlotBytes` x k.
  if (pages_per_ce > TableImage::kPgtBytes / TableImage::kPgtSlotBytes) {
    return Refuse(run, kFail, "the PGT pages of a CE exceed what the tables hold");
  }
  const Spare spare = PgtSpare();
  // Takes the slot as `size_t` so that a number above 0xFFFF is refused instead of being truncated
  // to a low slot that is already in use. The slot always goes through the remap here, whereas the
  // LDBT and PMT steps follow `scrambleRemap`.
  auto write_at = [&](size_t slot, std::span<const uint8_t> page) {
    const auto at =
        slot > 0xFFFF ? std::nullopt : PageOfSlot(run, static_cast<uint16_t>(slot), true);
    if (!at) return Refuse(run, kFail, "no page left for the PGT page in the system block");
    PageWrite write;
    write.block = state.planeEraseSystemBlock[1];
    write.page = *at;
    write.data = page;
    write.spare = spare;
    if (!WriteAndCompare(run, write, kTableMessages)) {
      run.log.Detail("< Failed > - Write PGT Block");
      run.log.Detail("%s", kFail);
      return false;
    }
    return true;
  };

  // The header carries CE 0's page maps only, one for each page group in use up to the maximum. It
  // holds spans into `maps` and the run's short map, so both must outlive the `PgtHeaderPage`
  // call.
  if (older) {
    std::vector<std::vector<uint8_t>> maps;
    for (int g = 0; g < PREFORMAT_MAX_PAGE_GROUPS && g < state.numberOfPBD; ++g)
      maps.push_back(CePageMap(run, 0, g));
    PgtHeader header;
    header.pagesPerBlock = run.info.pagesPerBlock;
    header.sectors = d0.sectorsPerPage;
    header.pgtPageCount = d0.pgtPageCount;
    header.pagesPerCe = per_window;
    header.groupA = {run.shortMap.pages.data(), run.shortMap.count};
    header.groupMaps = maps;
    const std::vector<uint8_t> page = PgtHeaderPage(length, header);
    if (page.empty()) return Refuse(run, kFail, "the PGT header does not fit the page");
    if (!write_at(0, page)) return false;
  }
  for (int ce = 0; ce < run.CeCount(); ++ce) {
    const auto& pgt = run.imageFinal->ce[ce].pgt;
    for (size_t k = 0; k < pages_per_ce; ++k) {
      // With 2 pages per CE, CE 1's first page takes slot 1 x 2 + 0 + 1 = 3 in the older layout,
      // behind the header, and slot 4 + 2 + 0 = 6 otherwise.
      const size_t slot =
          older ? ce * pages_per_ce + k + 1 : slots::kFirstPgt + ce * pages_per_ce + k;
      const std::vector<uint8_t> page =
          PgtPage(length, {pgt.data() + TableImage::kPgtSlotBytes * k, window});
      if (!write_at(slot, page)) return false;
    }
  }
  if (older && !run.context.SlcTableArea.empty()) {
    // The SLC page mapping pages take the slots after the last CE's PGT pages, with the seed
    // table as stored while they are written and re-ordered by the group A map afterwards.
    if (!SendSeedTable(run, BuildSteps::SeedOrder::kStored)) {
      return Refuse(run, kFail, "the host refused the scramble seed table");
    }
    if (run.log.SupervisorMode()) run.log.Detail(" [ PMT table by PGT ]: ");
    // The header and all PGT pages come first: 2 CEs with 2 pages each use slots 0 to 4, so this
    // starts at 5. The counter runs on across the CEs, as each may contribute a different number
    // of pages.
    size_t slot = run.CeCount() * pages_per_ce + 1;
    for (int ce = 0; ce < run.CeCount(); ++ce) {
      const auto pages = SlcPageMapPages(run, ce, length);
      if (!pages) return Refuse(run, kFail, "the SLC table area does not hold the CE's pages");
      for (const std::vector<uint8_t>& page : *pages)
        if (!write_at(slot++, page)) return false;
    }
    if (!SendSeedTable(run, BuildSteps::SeedOrder::kByShortMap)) {
      return Refuse(run, kFail, "the host refused the scramble seed table");
    }
    if (run.log.SupervisorMode()) run.log.Detail(" [ PGT table by PGT ]: ");
  }
  return true;
}

bool EraseSystemAndSlcBlocks(BuildRun& run) {
  const ReadNftlStateInfo& state = run.callerState;
  const int planes = TablePlanes(run);
  for (uint16_t block : InformationBlocks(state)) {
    if (block != kNoBlock && !run.host.EraseBlock(0, block)) {
      run.log.Detail("< Failed > - Erase system block error");
      run.log.Detail(" information block %d", block);
      return false;
    }
  }
  // The state word must name the first block of its plane group, because the loop counts upwards
  // from it without rounding down. Information blocks above are erased singly.
  for (uint16_t first : SystemBlocks(state)) {
    for (int p = 0; p < planes; ++p) {
      if (!run.host.EraseBlock(0, static_cast<uint16_t>(first + p))) {
        run.log.Detail("< Failed > - Erase system block error");
        run.log.Detail(" system block %d", first + p);
        return false;
      }
    }
  }
  // A state that reports no page groups still has group 0's SLC blocks erased, and a count above
  // the maximum is cut so that the group index stays in range.
  const int groups = std::clamp<int>(state.numberOfPBD, 1, PREFORMAT_MAX_PAGE_GROUPS);
  for (int g = 0; g < groups; ++g) {
    for (int ce = 0; ce < run.CeCount(); ++ce) {
      const int width = capacity::SlcEntryBlocks(run.info);
      // The entries come from the same call that `BuildLdbt` uses for its marks and are widened
      // the same way. The first refused erase ends the step, and blocks erased before it stay
      // erased.
      for (uint16_t block : capacity::SlcBlocksInUse(run, ce, static_cast<size_t>(g))) {
        for (int p = 0; p < width; ++p) {
          if (!run.host.EraseBlock(ce, static_cast<uint16_t>(block + p))) {
            run.log.Detail("< Failed > - Erase SLC block error");
            run.log.Detail(" CE %d, page group %d, block %d", ce, g, block + p);
            return false;
          }
        }
      }
    }
  }
  return true;
}

}  // namespace preformat::systables
