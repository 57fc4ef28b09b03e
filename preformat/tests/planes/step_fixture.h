#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "build/build_run.h"
#include "fake_host.h"
#include "tables/block_maps.h"

// One build's run, set up as the defect table load leaves it: `ces` CEs of `blocks` blocks each,
// every block good, one page group (more on request), the three images, and a fake host behind
// the build's requests. Steps are called on it directly.
namespace preformat::testing {

class StepFixture {
 public:
  static constexpr uint16_t kBmtOffset = 1024;

  explicit StepFixture(int ces = 1, uint16_t blocks = 1000, uint8_t planes = 2, int groups = 1)
      : info(ValidInfo(ces, ces, log.holder())), state(PresetState()) {
    info.numberOfPlanes = planes;
    info.blocksPerZone = 1;
    info.freeBlocksPerPG = 0;
    info.slcBlocksPerPG = 0;
    context.BlocksPerZone = info.blocksPerZone;
    context.Capacity = 0xFFFFFFFFu;
    build_log.Attach(info.logObject);
    events = std::make_unique<HostEvents>(&FakeHost::Event, &host, info, build_log);
    run = std::make_unique<BuildRun>(context, info, state, build_log, *events);
    run->image1p = std::make_unique<TableImage>();
    run->image2p = std::make_unique<TableImage>();
    run->imageFinal = std::make_unique<TableImage>();
    for (TableImage* image : {run->image1p.get(), run->image2p.get(), run->imageFinal.get()})
      image->Reset();
    for (int n = 0; n < ces; ++n) {
      IdbtDescriptor& d = context.Ces[n].descriptor;
      d.layoutVersion = IdbtDescriptor::kLayoutCurrent;
      d.blockCount = blocks;
      d.pagesPerBlock = 256;
      d.sectorsPerPage = 16;
      d.pageGroupCount = static_cast<uint8_t>(groups);
      for (int g = 0; g < groups; ++g) {
        d.groups[g].mappingPage = static_cast<uint16_t>(1 + g);
        d.groups[g].blockMapOffset = kBmtOffset;
      }
      d.pgtPageCount = 2;
      d.pgtPageLength = 4096;
      TableImage::Ce& ce = run->image1p->ce[n];
      ce.badBlockBitmap.fill(0);
      for (auto& map : ce.blockMapping) map.fill(0);
      ce.pgt.fill(0);
    }
    // One sector per block: a capacity counts plane groups (times the CEs and planes).
    run->state1p.numberOfPBD = static_cast<uint8_t>(groups);
    for (NftlPageGroup& g : run->state1p.pageGroup) {
      g.pagesPerBlock = 1;
      g.sectorsPerPage = 1;
    }
    run->state2p = run->state1p;
  }

  TableImage::Ce& Ce1p(int n = 0) { return run->image1p->ce[n]; }
  const IdbtDescriptor& Descriptor(int n = 0) const { return context.Ces[n].descriptor; }
  std::span<uint8_t> Bmt(TableImage::Ce& ce, int n = 0, size_t group = 0) {
    return BmtBitmap(ce, context.Ces[n].descriptor, group);
  }
  // Bad in the LDBT and the block bitmap of `group` of the one-plane image.
  void MarkBad(int n, std::initializer_list<uint32_t> blocks, size_t group = 0) {
    for (uint32_t b : blocks) {
      MarkBlockBad(Ce1p(n).badBlockBitmap, b);
      MarkBlockBad(Bmt(Ce1p(n), n, group), b);
    }
  }
  size_t Count(int code) const {
    size_t count = 0;
    for (const FakeHost::Request& r : host.requests) count += r.code == code ? 1 : 0;
    return count;
  }

  TestLog log;
  FakeHost host;
  CPreformatContext context;
  PreFormatInfo info;
  ReadNftlStateInfo state;
  BuildLog build_log;
  std::unique_ptr<HostEvents> events;
  std::unique_ptr<BuildRun> run;
};

}  // namespace preformat::testing
