#include "capacity/capacity.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "tables/block_maps.h"

namespace preformat::capacity {

namespace {

constexpr uint32_t kNoRequest = 0xFFFFFFFFu;

class Calculation {
 public:
  Calculation(BuildRun& run, TableImage& image, ReadNftlStateInfo& state, int planes, bool assign)
      : run_(run),
        image_(image),
        state_(state),
        planes_(planes),
        assign_(assign),
        plan_(run.capacityPlan) {}

  uint32_t Run();

 private:
  const IdbtDescriptor& Descriptor(int n) const { return run_.context.Ces[n].descriptor; }
  int EntryBlocks(size_t g) const {
    if (run_.info.forceOnePlane != 0 || state_.pageGroup[g].Is2pPG == 0) return 1;
    return GroupStep(planes_);
  }
  void BuildLists(size_t g);
  uint32_t Unit(size_t g, int entry_blocks) const;
  void MarkSurplus(size_t g);

  BuildRun& run_;
  TableImage& image_;
  ReadNftlStateInfo& state_;
  int planes_;
  bool assign_;
  CapacityPlan& plan_;
};

// Per CE the good plane groups of page group g: bad in neither the LDBT nor the group's block
// bitmap (nor, for three-bit-cell flash with page groups, the SLC bitmap), not holding one of the
// group's SLC blocks in use, and at or above the CE's SLC boundary.
void Calculation::BuildLists(size_t g) {
  CapacityPlan::Group& group = plan_.groups[g];
  const int step = group.blocksPerEntry;
  const bool tlc_groups = run_.info.isTlc != 0 && run_.info.multiPageGroup != 0;
  uint32_t smallest = std::numeric_limits<uint32_t>::max();
  for (int n = 0; n < run_.CeCount(); ++n) {
    const IdbtDescriptor& d = Descriptor(n);
    TableImage::Ce& ce = image_.ce[n];
    std::array<uint8_t, TableImage::kBitmapBytes> bitmap = ce.badBlockBitmap;
    const std::span<const uint8_t> bmt = BmtBitmap(ce, d, g);
    const uint32_t blocks = std::min<uint32_t>(d.blockCount, TableImage::kBitmapBytes * 8);
    for (uint32_t b = 0; b < blocks; ++b)
      if (BlockBad(bmt, b)) MarkBlockBad(bitmap, b);
    if (tlc_groups && ce.slc.loaded) {
      for (size_t i = 0; i < bitmap.size(); ++i) bitmap[i] |= ce.slc.badBlockBitmap[i];
      // The LDBT marks the SLC blocks of every page group: no zone may take one.
      const int width = SlcEntryBlocks(run_.info);
      for (size_t gg = 0; gg < PREFORMAT_MAX_PAGE_GROUPS; ++gg)
        for (uint16_t b : ce.slc.InUse(gg, run_.info.slcBlocksPerPG, width))
          for (int p = 0; p < width; ++p) MarkBlockBad(bitmap, static_cast<uint32_t>(b + p));
    }
    std::vector<uint16_t>& list = group.goodGroups[n];
    list.clear();
    const uint32_t boundary = state_.slcBoundary[g][n];
    for (uint32_t first = 0; first + step <= blocks; first += step) {
      if (list.size() >= CapacityPlan::kMaxListEntries) break;
      if (first >= boundary && !GroupBad(bitmap, first, step))
        list.push_back(static_cast<uint16_t>(first));
    }
    smallest = std::min<uint32_t>(smallest, static_cast<uint32_t>(list.size()));
  }
  group.goodGroupCount = smallest == std::numeric_limits<uint32_t>::max() ? 0 : smallest;
  for (int n = 0; n < run_.CeCount(); ++n)
    group.surplus[n] = static_cast<uint32_t>(group.goodGroups[n].size()) - group.goodGroupCount;
}

// Sectors one list position carries over all CEs: a block of the group on every CE (both blocks
// of a pair with four planes).
uint32_t Calculation::Unit(size_t g, int entry_blocks) const {
  const NftlPageGroup& pg = state_.pageGroup[g];
  const uint32_t pages = pg.pagesPerBlock != 0 ? pg.pagesPerBlock : run_.info.pagesPerBlock;
  const uint32_t sectors = pg.sectorsPerPage != 0
                               ? pg.sectorsPerPage
                               : uint32_t{run_.info.pageSize} / 512 * entry_blocks;
  const uint64_t unit =
      uint64_t{static_cast<uint32_t>(run_.CeCount())} * pages * sectors * (planes_ == 4 ? 2 : 1);
  return unit > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(unit);
}

// Three-bit-cell flash keeps no CE's plane groups beyond the smallest list: they are marked bad
// and the lists rebuilt, so every CE offers the same positions.
void Calculation::MarkSurplus(size_t g) {
  CapacityPlan::Group& group = plan_.groups[g];
  for (int n = 0; n < run_.CeCount(); ++n) {
    const std::vector<uint16_t>& list = group.goodGroups[n];
    for (size_t i = group.goodGroupCount; i < list.size(); ++i)
      MarkGroupBadEverywhere(image_.ce[n], Descriptor(n), g, list[i], group.blocksPerEntry);
  }
  BuildLists(g);
}

uint32_t Calculation::Run() {
  BuildLog& log = run_.log;
  const PreFormatInfo& info = run_.info;
  plan_ = CapacityPlan{};
  plan_.planes = planes_;
  plan_.blocksPerZone = run_.context.BlocksPerZone;
  // The record is packed: its words are cleared as bytes, never through a reference.
  std::memset(state_.slcBoundary, 0, sizeof state_.slcBoundary);
  if (info.forceOnePG != 0) state_.numberOfPBD = 1;
  const uint32_t zone_blocks = run_.context.BlocksPerZone;
  if (zone_blocks == 0) {
    log.Heading("\n < Calculate capacity fail >-----blocksPerZone is 0: no zone can be cut \n");
    return 0;
  }
  const size_t groups = std::clamp<size_t>(state_.numberOfPBD, 1, PREFORMAT_MAX_PAGE_GROUPS);
  const uint32_t reserved_slc =
      info.multiPageGroup != 0 && info.isTlc == 0 ? info.slcBlocksPerPG : 0;
  const uint32_t zone_reserve =
      info.freeBlocksPerPG + (info.multiPageGroup != 0 ? info.slcBlocksPerPG : 0);
  uint64_t total = 0;

  for (size_t g = 0; g < groups; ++g) {
    CapacityPlan::Group& group = plan_.groups[g];
    group.blocksPerEntry = EntryBlocks(g);
    BuildLists(g);
    // A refused request leaves the host's last answer standing.
    run_.host.HostValue(&run_.context.Capacity);
    const uint32_t request = run_.context.Capacity;
    state_.pageGroup[g].capacity = 0;
    group.unit = Unit(g, group.blocksPerEntry);
    group.computed = true;

    const int64_t good = group.goodGroupCount;
    if (good < int64_t{plan_.runningSpare} + zone_reserve) {
      log.Heading(
          "\n < Calculate capacity fail >-----Total good blocks are not enough to be a zone! \n");
      log.Detail("page group %d: %d good groups of %d blocks, %d kept back (%d spare, %d reserve)",
                 static_cast<int>(g), static_cast<int>(good), group.blocksPerEntry,
                 static_cast<int>(plan_.runningSpare + zone_reserve),
                 static_cast<int>(plan_.runningSpare), static_cast<int>(zone_reserve));
      if (g == 0) return 0;
      log.Heading("\n < Force 1PG >-----PG1's Total good blocks are not enough to be a zone! \n");
      group.computed = false;
      state_.numberOfPBD = 1;
      break;
    }
    if (group.unit == 0) {
      log.Detail("< Failed > - page group %d carries no sectors per block", static_cast<int>(g));
      return 0;
    }
    const int64_t reachable = std::max<int64_t>(good - info.freeBlocksPerPG - reserved_slc, 0);
    int64_t usable = reachable;
    if (request != kNoRequest) {
      const int64_t wanted = (int64_t{request} + group.unit - 1) / group.unit;
      // The spare is what the usable blocks hold beyond the request: the free blocks are kept
      // back already and are no spare.
      int64_t spare =
          wanted < usable ? std::max<int64_t>(usable - wanted - plan_.runningSpare, 0) : 0;
      if (spare + plan_.runningSpare > kMaxSpareGroups) {
        usable -= spare + plan_.runningSpare - kMaxSpareGroups;
        spare = kMaxSpareGroups - plan_.runningSpare;
      }
      group.spare = static_cast<uint32_t>(spare);
      plan_.runningSpare += group.spare;
      if (assign_ && info.isTlc == 3 && spare != 0) MarkSurplus(g);
    }
    usable = std::max<int64_t>(usable, 0);
    group.usable = static_cast<uint32_t>(usable);
    group.fullZones = group.usable / zone_blocks;
    group.remainder = group.usable - group.fullZones * zone_blocks;
    uint64_t sectors = uint64_t{group.fullZones} * group.unit * zone_blocks;
    // A remainder the spare covers stays with the CEs; a larger one is one more, partial zone.
    // No blocks left over make no zone.
    group.remainderZone = group.remainder != 0 && group.remainder >= plan_.runningSpare;
    if (group.remainderZone) {
      sectors += uint64_t{group.remainder} * group.unit;
    } else {
      for (int n = 0; n < run_.CeCount(); ++n) group.surplus[n] += group.remainder;
    }
    // The free block table takes the spare after the free blocks at the end of every CE's list,
    // the zones the entries before them: a spare is only what the zones leave of the usable
    // blocks, or a block would be both a zone's and a replacement.
    const int64_t in_zones =
        int64_t{group.fullZones} * zone_blocks + (group.remainderZone ? group.remainder : 0);
    const uint32_t left = static_cast<uint32_t>(std::max<int64_t>(reachable - in_zones, 0));
    if (group.spare > left) {
      plan_.runningSpare -= group.spare - left;
      group.spare = left;
    }
    if (g == 0) {
      plan_.runningSpare +=
          *std::max_element(group.surplus.begin(), group.surplus.begin() + run_.CeCount());
    }
    total += sectors;
    if (total > std::numeric_limits<uint32_t>::max()) {
      log.Detail("< Failed > - a capacity of %llu sectors does not fit 32 bits",
                 static_cast<unsigned long long>(total));
      return 0;
    }
    group.capacity = static_cast<uint32_t>(sectors);
    state_.pageGroup[g].capacity = group.capacity;
    if (request < total) {
      state_.numberOfPBD = static_cast<uint8_t>(g + 1);
      break;
    }
  }
  plan_.total = static_cast<uint32_t>(total);
  return plan_.total;
}

// The figure of a plane count, on the tables that plane count would be built on: with one plane
// forced those are the one-plane tables whatever the count, so the capacity offered is the one
// the written zones can hold.
uint32_t Figure(BuildRun& run, int planes) {
  if (planes == 1 || run.info.forceOnePlane != 0)
    return CalculateCapacity(run, *run.image1p, run.state1p, planes, false);
  return CalculateCapacity(run, *run.image2p, run.state2p, planes, false);
}

}  // namespace

uint32_t CalculateCapacity(BuildRun& run, TableImage& image, ReadNftlStateInfo& state, int planes,
                           bool assign) {
  return Calculation(run, image, state, planes, assign).Run();
}

bool SmartCalculateCapacity(BuildRun& run, int* planes) {
  *planes = 0;
  if (!run.image1p || !run.image2p) {
    run.log.Detail("< Failed > - the capacity needs both table images");
    return false;
  }
  const int current = run.info.numberOfPlanes;
  const bool smart = run.info.smartCapacity != 0;
  // Figures by plane count 1 to 4; three planes are never offered.
  std::array<uint32_t, 4> figures{};
  const uint32_t at_current = Figure(run, current);
  if (smart) {
    if (current == 4) figures[3] = Figure(run, 4);
    figures[1] = Figure(run, 2);
    figures[0] = Figure(run, 1);
    run.log.Detail("4plane calculation capacity \t= %6d", static_cast<int>(figures[3]));
    run.log.Detail("2plane calculation capacity \t= %6d", static_cast<int>(figures[1]));
    run.log.Detail("1plane calculation capacity \t= %6d", static_cast<int>(figures[0]));
  }
  const uint32_t first = smart ? figures[0] : at_current;
  uint32_t request = first;
  for (int round = 0; round < kMaxOffers; ++round) {
    // The host's answer becomes the request; a refused offer leaves the figure offered.
    run.context.Capacity = first;
    run.host.HostValue(&run.context.Capacity);
    request = run.context.Capacity;
    if (!smart) {
      if (at_current != 0 && at_current >= request) {
        *planes = current;
        return true;
      }
      continue;
    }
    // From the build's own plane count down: the most planes whose figure reaches the request.
    // A figure of 0 was not computed (or holds no zone) and is no candidate.
    for (int i = current == 4 ? 2 : current - 1; i >= 0; --i) {
      if (figures[i] != 0 && figures[i] >= request) {
        *planes = i + 1;
        return true;
      }
    }
  }
  run.context.Capacity = first;
  run.log.Detail("< Failed > - no plane count reaches the capacity of %u sectors the host asks for",
                 request);
  return false;
}

bool ReturnCapacity(BuildRun& run) {
  if (!run.imageFinal) {
    run.log.Detail("< Failed > - no final table image to compute the capacity on");
    return false;
  }
  const int planes = run.info.forceOnePlane != 0 ? 1 : run.info.numberOfPlanes;
  if (CalculateCapacity(run, *run.imageFinal, run.callerState, planes, true) == 0) {
    run.log.Detail("< Failed > - the final tables hold no capacity");
    return false;
  }
  return true;
}

int SlcEntryBlocks(const PreFormatInfo& info) {
  return info.forceOnePlane != 0 ? 1 : GroupStep(info.numberOfPlanes);
}

std::vector<uint16_t> SlcBlocksInUse(const BuildRun& run, int ce, size_t g, size_t extra) {
  if (!run.imageFinal || ce < 0 || ce >= PREFORMAT_MAX_CES || g >= PREFORMAT_MAX_PAGE_GROUPS)
    return {};
  return run.imageFinal->ce[static_cast<size_t>(ce)].slc.InUse(
      g, size_t{run.info.slcBlocksPerPG} + extra, SlcEntryBlocks(run.info));
}

}  // namespace preformat::capacity
