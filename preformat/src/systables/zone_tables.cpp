/*
 * Turns the capacity plan into the L2P table pages of the first system block. One L2pWriter walks
 * the page groups: for each it picks blocks out of the plan's per-CE lists, the page builders lay
 * them out as big-endian tables, and WritePage puts each finished page on the next table slot.
 * Zone number and slot run on across the groups, so the groups have to be written in order. A page
 * builder answers data that does not fit with an empty vector, which the writer turns into a
 * logged failure.
 */
#include "systables/zone_tables.h"

#include <algorithm>
#include <optional>

#include "capacity/capacity.h"
#include "groups/group_a_map.h"
#include "groups/group_buffer.h"
#include "platform/byte_order.h"
#include "systables/page_write.h"
#include "systables/table_sources.h"

namespace preformat::systables {

std::vector<uint8_t> BlockTable(size_t bytes, size_t ces,
                                std::span<const std::vector<uint16_t>> per_ce) {
  size_t positions = 0;
  for (const auto& list : per_ce) positions = std::max(positions, list.size());
  // An entry takes two bytes per CE, so 40 positions on 4 CEs need 320 bytes. The longest list is
  // what counts: the writes below have no bounds check of their own. More lists than CEs would
  // spill into the next position's entries.
  if (positions * ces * 2 > bytes || per_ce.size() > ces) return {};
  std::vector<uint8_t> table(bytes, 0xFF);
  // With 2 CEs, position 3 of CE 1 goes to byte 2 x (3 x 2 + 1) = 14. A list shorter than the
  // others leaves 0xFFFF in its column.
  for (size_t ce = 0; ce < per_ce.size(); ++ce)
    for (size_t i = 0; i < per_ce[ce].size(); ++i)
      platform::PutBe16(table.data() + 2 * (i * ces + ce), per_ce[ce][i]);
  return table;
}

std::vector<uint8_t> ZonePage(size_t length, uint16_t blocks_per_zone, size_t ces,
                              std::span<const std::vector<uint16_t>> per_ce) {
  const size_t table_bytes = l2p::ZoneTableBytes(blocks_per_zone, ces);
  if (table_bytes > length || per_ce.size() > ces) return {};
  std::vector<uint8_t> page(length, 0xFF);
  // The order of the fills matters: the preset bytes go over the zeros and the blocks over both. A
  // zone with fewer blocks than blocks_per_zone keeps the fill values in its unused entries.
  std::fill_n(page.begin(), table_bytes, 0);
  std::fill_n(page.begin(), l2p::ZonePresetBytes(blocks_per_zone, ces), 0xFF);
  for (size_t ce = 0; ce < per_ce.size(); ++ce) {
    // Shorter lists are fine, as a remainder zone has them; a longer one would run past the zone's
    // positions.
    if (per_ce[ce].size() > blocks_per_zone) return {};
    for (size_t i = 0; i < per_ce[ce].size(); ++i)
      platform::PutBe16(page.data() + 2 * (i * ces + ce), per_ce[ce][i]);
  }
  return page;
}

std::vector<uint8_t> ReservePoolPage(size_t length, const PoolPage& pool) {
  namespace p = l2p::pool;
  // The copies below rely on these checks. A CE map's length is not among them, because its copy
  // is cut to kPageMapBytes.
  if (length < p::kBytes || pool.slcTable.size() > l2p::kBlockTableBytes ||
      pool.freeTable.size() > l2p::kBlockTableBytes || pool.ceMaps.size() > PREFORMAT_MAX_CES ||
      pool.groupABitmap.size() > kPageMapBytes) {
    return {};
  }
  std::vector<uint8_t> page(length, 0xFF);
  std::fill_n(page.begin() + p::kHeaderOffset, p::kHeaderBytes, 0);
  page[p::kHeaderOffset] = p::kHeaderMark;
  std::copy(pool.slcTable.begin(), pool.slcTable.end(), page.begin() + p::kSlcTableOffset);
  std::copy(pool.freeTable.begin(), pool.freeTable.end(), page.begin() + p::kFreeTableOffset);
  // Each CE has a fixed place of kPageMapBytes. An empty map copies nothing, so that CE's place
  // stays 0xFF, which reads as every page bad.
  for (size_t n = 0; n < pool.ceMaps.size(); ++n) {
    const auto& map = pool.ceMaps[n];
    std::copy_n(map.begin(), std::min(map.size(), kPageMapBytes),
                page.begin() + p::kCeMapOffset + kPageMapBytes * n);
  }
  platform::PutBe16(page.data() + p::kGroupACountOffset, pool.groupACount);
  std::copy(pool.groupABitmap.begin(), pool.groupABitmap.end(),
            page.begin() + p::kGroupABitmapOffset);
  for (size_t i = 0; i < 3; ++i)
    platform::PutBe16(page.data() + p::kConstantsOffset + 2 * i, p::kConstants[i]);
  return page;
}

Spare ZoneSpare(uint8_t zone, uint8_t group, l2p::Kind kind) {
  // Value-initialised, so the bytes not set below are zero.
  Spare spare{};
  spare[0] = l2p::kSpareMarker;
  spare[l2p::kSpareZoneOffset] = zone;
  spare[l2p::kSpareOneOffset] = 1;
  spare[l2p::kSpareGroupOffset] = group;
  spare[l2p::kSpareKindOffset] = kind;
  return spare;
}

namespace {

// Stored as a CE's SLC boundary when its list ends with the last block taken.
constexpr uint16_t kNoEntry = 0xFFFF;
constexpr int kMaxZones = 255;  // the zone number and the zone count are one byte each

// Carries the zone number and the next slot over the page groups of one build, so an instance is
// good for one Run. The first failure ends the run; pages written and state fields set before it
// stay as they are.
class L2pWriter {
 public:
  explicit L2pWriter(BuildRun& run) : run_(run), state_(run.callerState) {}

  bool Run();

 private:
  // Returns false so that a caller can log and leave in one statement. It sets no error code.
  bool Fail(const char* cause) {
    run_.log.Detail("< Failed > - %s", cause);
    return false;
  }
  bool WriteGroup(int g);
  // The older table layout with its SLC table area loaded: the group A map that places the
  // pages is regenerated for every group.
  bool OlderSlcArea() const {
    return run_.context.Ces[0].descriptor.pmtInfoInIdbt && !run_.context.SlcTableArea.empty();
  }
  bool RegenerateGroupA();
  // Entry `from_end` counted from the end of CE `ce`'s list (0 = the last).
  std::optional<uint16_t> FromEnd(const CapacityPlan::Group& group, int ce, int64_t from_end) const;
  bool WritePage(int g, l2p::Kind kind, std::span<const uint8_t> page, const char* failure);
  uint8_t SectorsOf(int g) const;

  BuildRun& run_;
  // The caller's own record: what the writer sets here is not undone by a later failure.
  ReadNftlStateInfo& state_;
  int zones_ = 0;
  // A table slot, not yet a page: PageOfSlot translates it, through the group A map when
  // scrambleRemap is set.
  uint16_t nextSlot_ = slots::kFirstL2p;
};

// For a list of 100 blocks, 0 gives index 99, 99 gives index 0 and 100 gives nothing. The signed
// arithmetic makes an empty list come out as -1 instead of wrapping round.
std::optional<uint16_t> L2pWriter::FromEnd(const CapacityPlan::Group& group, int ce,
                                           int64_t from_end) const {
  const auto& list = group.goodGroups[ce];
  const int64_t at = static_cast<int64_t>(list.size()) - 1 - from_end;
  if (from_end < 0 || at < 0) return std::nullopt;
  return list[static_cast<size_t>(at)];
}

// The group's own sector count is used only with a single CE, a group that is not two-plane and a
// count of 1 to 10. So 8 stays 8, while 16 and 0 both give 12.
uint8_t L2pWriter::SectorsOf(int g) const {
  constexpr uint8_t kSectors = 12;
  const NftlPageGroup& group = state_.pageGroup[g];
  if (run_.CeCount() == 1 && group.Is2pPG == 0 && group.sectorsPerPage < 11 &&
      group.sectorsPerPage != 0) {
    return group.sectorsPerPage;
  }
  return kSectors;
}

bool L2pWriter::WritePage(int g, l2p::Kind kind, std::span<const uint8_t> page,
                          const char* failure) {
  const bool remap = run_.info.scrambleRemap != 0;
  const auto at = PageOfSlot(run_, nextSlot_, remap);
  if (!at) {
    Fail("no page left for the L2P page in the system block");
    run_.log.Detail("%s", failure);
    return false;
  }
  ++nextSlot_;
  // For a zone page zones_ is its own number. The SLC and pool pages follow the group's zones, so
  // they carry the number after the last one.
  const Spare spare = ZoneSpare(static_cast<uint8_t>(zones_), static_cast<uint8_t>(g), kind);
  PageWrite write;
  write.block = state_.planeEraseSystemBlock[0];
  write.page = *at;
  write.data = page;
  write.spare = spare;
  write.sectors = SectorsOf(g);
  write.verify = true;
  if (run_.log.SupervisorMode()) {
    static constexpr const char* kTitles[] = {
        "[ L2P current zone :\t\t%d ]", "[ L2P Free block :\t\t%d ]", "[ L2P Slc block :\t\t%d ]"};
    // The kind is the index, so the titles have to follow the order of l2p::Kind's values, and a
    // new kind needs a title.
    run_.log.Detail(kTitles[kind], zones_);
    run_.log.Detail("L2P current PG :\t\t%d", g);
    run_.log.Detail("L2P current channel :\t\t%d", run_.host.ChannelOf(write.ce));
    run_.log.Detail("L2P current Bank :\t\t%d", run_.host.BankOf(write.ce));
    run_.log.Detail("L2P current currBlock :\t%d", write.block);
    run_.log.Detail("L2P current pageAddr :\t%d", write.page);
    run_.log.Detail("L2P current pageLength :\t%d", static_cast<int>(page.size()));
    run_.log.Detail(" \n\n ");
  }
  if (!WriteAndCompare(run_, write, kZoneMessages)) {
    run_.log.Detail("%s", failure);
    return false;
  }
  return true;
}

// Replaces run_.shortMap only after a successful merge. From then on remapped slots are placed by
// the new map, and the pool page carries it when the group has no buffer of its own.
bool L2pWriter::RegenerateGroupA() {
  const IdbtDescriptor& first = run_.context.Ces[0].descriptor;
  if (first.SlcOnly()) {
    // In SLC-only mode the map would come from a page map inside the SLC table area, and where
    // a page keeps that map is not known to this build.
    run_.log.Detail(
        "< Failed > - the SLC-only group A map of the older table layout's SLC table area is "
        "not available in this build");
    return false;
  }
  // The older header's extension replaces whatever page maps the CEs offer, so every CE's
  // regeneration yields the same list: one merge stands for all of them.
  GroupAMap map;
  if (!BuildGroupAMap(run_, run_.CeCount(), *run_.imageFinal, &map)) return false;
  map.built = true;
  run_.shortMap = map;
  return true;
}

// Uses each CE's list from its end: the free blocks first, then zone after zone towards the front.
// With 30 free blocks and 100 per zone, zone 0 takes entries 30 to 129 counted from the end and
// zone 1 takes 130 to 229. Capacity and zone count reach the state only once the pool page, the
// group's last, is written.
bool L2pWriter::WriteGroup(int g) {
  const PreFormatInfo& info = run_.info;
  const CapacityPlan::Group& plan = run_.capacityPlan.groups[g];
  const int ces = run_.CeCount();
  const uint16_t per_zone = info.blocksPerZone;
  const size_t length = info.pageSize;
  NftlPageGroup& group_state = state_.pageGroup[g];
  group_state.startZoneNo = static_cast<uint8_t>(zones_);
  uint32_t capacity = 0;

  // The free blocks: the last F of every CE's list.
  const int64_t free_blocks = int64_t{info.freeBlocksPerPG} + plan.spare;
  std::vector<std::vector<uint16_t>> free_lists(ces);
  for (int ce = 0; ce < ces; ++ce) {
    for (int64_t i = 0; i < free_blocks; ++i) {
      const auto block = FromEnd(plan, ce, i);
      if (!block) return Fail("a CE's list holds fewer blocks than the free block table takes");
      free_lists[ce].push_back(*block);
    }
  }
  const std::vector<uint8_t> free_table = BlockTable(l2p::kBlockTableBytes, ces, free_lists);
  // With no free blocks the table is full of 0xFFFF rather than empty, so an empty result means
  // the lists did not fit.
  if (free_table.empty()) return Fail("the free blocks do not fit the free block table");

  std::vector<uint8_t> slc_table;
  if (info.multiPageGroup != 0) {
    run_.log.Detail("OBP flow start:");
    std::vector<std::vector<uint16_t>> slc_lists(ces);
    // Without TLC the SLC blocks come from the front of the same list whose end supplies the free
    // blocks and the zones.
    for (int ce = 0; ce < ces; ++ce) {
      const size_t take = info.slcBlocksPerPG;
      // One more than taken: the first left over is the SLC boundary.
      const std::vector<uint16_t> source =
          info.isTlc != 0 ? capacity::SlcBlocksInUse(run_, ce, static_cast<size_t>(g), 1)
                          : plan.goodGroups[ce];
      if (source.size() < take) return Fail("a CE holds fewer SLC blocks than slcBlocksPerPG");
      slc_lists[ce].assign(source.begin(), source.begin() + static_cast<ptrdiff_t>(take));
      // With 40 blocks to take, entry 40 is the boundary. A source of exactly 40 passes the check
      // above but has none.
      state_.slcBoundary[g][ce] = source.size() > take ? source[take] : kNoEntry;
    }
    slc_table = BlockTable(l2p::kBlockTableBytes, ces, slc_lists);
    if (slc_table.empty()) return Fail("the SLC blocks do not fit the SLC block table");
  }

  // Has to come before the group's first page, since WritePage places remapped slots by the map
  // this call replaces.
  if (OlderSlcArea() && !RegenerateGroupA()) {
    run_.log.Detail("Generate pg0 groupa map failed");
    run_.context.SetError(PF_ERROR_GROUP_A_MAP);
    return false;
  }

  // `z` counts within the group, zones_ across the build. Zone numbers run from 0 to 254, so the
  // count still fits one byte, and zones_ moves on only after the page is written.
  auto write_zone = [&](uint32_t z, uint32_t positions, const char* failure) {
    if (zones_ >= kMaxZones) return Fail("more zones than a zone number holds");
    std::vector<std::vector<uint16_t>> lists(ces);
    for (int ce = 0; ce < ces; ++ce) {
      for (uint32_t i = 0; i < positions; ++i) {
        const auto block = FromEnd(plan, ce, free_blocks + int64_t{z} * per_zone + i);
        if (!block) return Fail("a CE's list holds fewer blocks than its zones take");
        lists[ce].push_back(*block);
      }
    }
    const std::vector<uint8_t> page = ZonePage(length, per_zone, static_cast<size_t>(ces), lists);
    if (page.empty()) return Fail("the zone table does not fit the page");
    if (!WritePage(g, l2p::kZone, page, failure)) return false;
    ++zones_;
    return true;
  };
  for (uint32_t z = 0; z < plan.fullZones; ++z) {
    if (!write_zone(z, per_zone, "< Write l2p block fail >")) return false;
    // Counted per table position, with no factor for the CEs here: 100 positions add 100 x
    // plan.unit.
    capacity += uint32_t{per_zone} * plan.unit;
  }
  // The remainder zone continues the lists right behind the last full zone, with fewer positions
  // per CE.
  if (plan.remainderZone && plan.remainder > 0) {
    if (!write_zone(plan.fullZones, plan.remainder, "< write l2p block fail >")) return false;
    capacity += plan.remainder * plan.unit;
  }

  if (info.multiPageGroup != 0) {
    // Holds the SLC table alone; the pool page below carries the same table again.
    std::vector<uint8_t> page(length, 0xFF);
    if (length < l2p::kSlcPageTableOffset + slc_table.size())
      return Fail("no room for the SLC table");
    std::copy(slc_table.begin(), slc_table.end(), page.begin() + l2p::kSlcPageTableOffset);
    if (!WritePage(g, l2p::kSlcBlocks, page, "< write slc block fail >")) return false;
  }

  // The group A map the pool page carries: with page groups the group's own buffer.
  std::vector<uint16_t> group_a;
  if (info.multiPageGroup != 0 && run_.context.GroupBuffers[g].size() >= group_buffer::kUsedBytes) {
    const uint8_t* buffer = run_.context.GroupBuffers[g].data();
    // Capping the stored count keeps the loop within the list's entries.
    const uint16_t count = std::min<uint16_t>(
        platform::GetLe16(buffer + group_buffer::kListCountOffset), group_buffer::kListEntries);
    for (uint16_t i = 0; i < count; ++i)
      group_a.push_back(platform::GetLe16(buffer + group_buffer::kListOffset + 2 * i));
  } else {
    group_a.assign(run_.shortMap.pages.begin(), run_.shortMap.pages.begin() + run_.shortMap.count);
  }
  std::vector<std::vector<uint8_t>> maps;
  for (int ce = 0; ce < ces; ++ce) maps.push_back(CePageMap(run_, ce, g));
  const std::vector<uint8_t> bitmap = GroupABitmap(info.pagesPerBlock, group_a);
  // PoolPage holds spans only, so the vectors behind them have to outlive the ReservePoolPage
  // call.
  PoolPage pool;
  pool.slcTable = slc_table;
  pool.freeTable = free_table;
  pool.ceMaps = maps;
  pool.groupACount = static_cast<uint16_t>(group_a.size());
  pool.groupABitmap = bitmap;
  const std::vector<uint8_t> page = ReservePoolPage(length, pool);
  if (page.empty()) return Fail("the reserve block pool does not fit the page");
  if (run_.log.SupervisorMode()) {
    run_.log.Detail("Reserve block pool:");
    run_.log.Table(page.data(), l2p::pool::kBytes);
  }
  if (!WritePage(g, l2p::kReservePool, page, "< Write free block fail >")) return false;

  group_state.capacity = capacity;
  state_.numberOfZones = static_cast<uint8_t>(zones_);
  state_.Capacity += capacity;
  return true;
}

bool L2pWriter::Run() {
  const PreFormatInfo& info = run_.info;
  if (info.blocksPerZone == 0) return Fail("blocksPerZone is 0: no block forms a zone");
  if (PageMapBytes(info.pagesPerBlock) > kPageMapBytes) {
    return Fail("page maps of more than 1,024 pages do not fit the pool page");
  }
  // The step writes the capacity anew, group by group.
  state_.Capacity = 0;
  // A numberOfPBD of 0 still runs group 0.
  const int groups = std::clamp<int>(state_.numberOfPBD, 1, PREFORMAT_MAX_PAGE_GROUPS);
  for (int g = 0; g < groups; ++g) {
    if (!run_.capacityPlan.groups[g].computed) {
      if (g == 0) return Fail("the capacity step left no plan for page group 0");
      state_.numberOfPBD = static_cast<uint8_t>(g);
      break;
    }
    state_.pageGroup[g].capacity = 0;
    if (!WriteGroup(g)) return false;
    // The first group that takes the sum past the context's capacity is the last one written. With
    // a limit of 1,000 and groups of 600, group 1 brings 1,200 and numberOfPBD becomes 2; a sum
    // equal to the limit goes on.
    if (run_.context.Capacity < state_.Capacity) {
      state_.numberOfPBD = static_cast<uint8_t>(g + 1);
      break;
    }
  }
  NftlPageGroup& group0 = state_.pageGroup[0];
  // Applied once, after the last group succeeded: 16 sectors become 32. A second run on the same
  // state would double them again.
  if (info.forceOnePlane == 0 && group0.Is2pPG != 0 && info.numberOfPlanes == 4)
    group0.sectorsPerPage = static_cast<uint8_t>(group0.sectorsPerPage * 2);
  return true;
}

}  // namespace

bool BuildL2pBlocks(BuildRun& run) {
  return L2pWriter(run).Run();
}

}  // namespace preformat::systables
