#pragma once

#include <memory>
#include <numeric>
#include <string>

#include "build/build_run.h"
#include "fake_host.h"

namespace preformat::systables::testing {

using preformat::testing::FakeHost;

// One build's run after the steps before the table writers: a final image whose CEs' tables are
// loaded (8,192-byte table pages, 256 pages per block, 2,048 blocks, two 4,096-byte PGT windows),
// the system blocks 10 and 12, the information blocks 4 and 6, a two-plane group 0 and an
// identity group A map, over a host that keeps every page.
struct SystemTablesFixture {
  static constexpr uint16_t kFirstSystemBlock = 10;
  static constexpr uint16_t kSecondSystemBlock = 12;
  static constexpr uint16_t kPageMapOffset = 64;  // in the block mapping page

  explicit SystemTablesFixture(int ces = 2, int channels = 2)
      : info(preformat::testing::ValidInfo(ces, channels)),
        state(preformat::testing::PresetState()),
        events(&FakeHost::Event, &host, info, log),
        run(context, info, state, log, events) {
    log.Attach(test_log.holder());
    info.pageSize = 16384;
    context.Capacity = 0xFFFFFFFFu;  // no capacity named by the host
    run.imageFinal = std::make_unique<TableImage>();
    run.imageFinal->Reset();
    for (auto& buffer : context.GroupBuffers)
      buffer.assign(CPreformatContext::kGroupBufferBytes, 0);
    for (int n = 0; n < ces; ++n) {
      IdbtDescriptor& d = context.Ces[n].descriptor;
      d.layoutVersion = IdbtDescriptor::kLayoutCurrent;
      d.sectorsPerPage = 16;
      d.pagesPerBlock = 256;
      d.blockCount = 2048;
      d.pgtPageLength = 4096;
      d.pgtPageCount = 2;
      d.groups[0].mappingPage = 3;
      d.groups[0].sectorMapBytes = kPageMapOffset;
      for (int g = 1; g < PREFORMAT_MAX_PAGE_GROUPS; ++g)
        d.groups[g].mappingPage = IdbtDescriptor::kNoPage;
      TableImage::Ce& image = run.imageFinal->ce[n];
      image.badBlockBitmap.fill(0);
      // Page group g's page map of CE n: 32 bytes of 0x10 g + n + 1 (every group reads group 0's
      // mapping page, as the load fills them).
      for (int g = 0; g < PREFORMAT_MAX_PAGE_GROUPS; ++g)
        std::fill_n(image.blockMapping[g].begin() + kPageMapOffset, 32,
                    static_cast<uint8_t>(0x10 * g + n + 1));
      for (size_t i = 0; i < 2 * TableImage::kPgtSlotBytes; ++i)
        image.pgt[i] = static_cast<uint8_t>(0x10 * n + i / TableImage::kPgtSlotBytes);
    }
    state.planeEraseSystemBlock[0] = kFirstSystemBlock;
    state.planeEraseSystemBlock[1] = kSecondSystemBlock;
    state.fwPINFBlockNo[0].block = 4;
    state.fwPINFBlockNo[1].block = 6;
    state.numberOfPBD = 1;
    state.pageGroup[0].Is2pPG = 1;
    state.pageGroup[0].columnOffset = 0x1234;
    state.pageGroup[0].startSpareColumnOffset = 0x4321;
    SetGroupA(256, 0, 1);
  }

  // The group A map: `count` pages from `first`, `step` apart.
  void SetGroupA(uint16_t count, uint16_t first, uint16_t step) {
    run.shortMap.Clear();
    for (uint16_t i = 0; i < count; ++i)
      run.shortMap.pages[i] = static_cast<uint16_t>(first + i * step);
    run.shortMap.count = count;
    run.shortMap.built = true;
  }

  bool Logged(const std::string& line) const {
    return test_log.Text().find(line) != std::string::npos;
  }

  size_t Count(int code) const {
    size_t n = 0;
    for (const auto& r : host.requests) n += r.code == code ? 1 : 0;
    return n;
  }

  preformat::testing::TestLog test_log;
  FakeHost host;
  CPreformatContext context;
  PreFormatInfo info;
  ReadNftlStateInfo state;
  BuildLog log;
  HostEvents events;
  BuildRun run;
};

}  // namespace preformat::systables::testing
