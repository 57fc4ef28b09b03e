#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "build/build_run.h"
#include "fake_host.h"

namespace preformat::testing {

// A host for the group steps: serves each CE's erase-fail list, keeps every seed table handed to
// it, refuses the codes it is told to.
class GroupsHost {
 public:
  static int Event(int code, PreformatEventRecord* record, void* context) {
    return static_cast<GroupsHost*>(context)->Answer(code, record);
  }

  std::vector<int> codes;
  std::set<int> refused;
  std::map<int, std::vector<uint16_t>> eraseFail;  // per CE, host order; sent big-endian
  std::vector<std::vector<uint8_t>> seedTables;

 private:
  int Answer(int code, PreformatEventRecord* record) {
    codes.push_back(code);
    if (refused.count(code) != 0) return 0;
    if (code == PF_EVENT_READ_BLOCK_STATUS) {
      auto* list = static_cast<uint8_t*>(record->status.list);
      const auto it = eraseFail.find(record->status.ce);
      if (it != eraseFail.end()) {
        for (size_t i = 0; i < it->second.size() && 2 * i + 1 < record->status.length; ++i) {
          list[2 * i] = static_cast<uint8_t>(it->second[i] >> 8);
          list[2 * i + 1] = static_cast<uint8_t>(it->second[i]);
        }
      }
    }
    if (code == PF_EVENT_WRITE_SEED_TABLE) {
      const auto* table = static_cast<const uint8_t*>(record->seedTable.table);
      seedTables.emplace_back(table, table + record->seedTable.length);
    }
    return 1;
  }
};

// The descriptor of a small CE: 64 blocks of 256 pages; the mapping page of group 0 keeps its
// page map at 64 and its block map at 128; two PGT pages of 4,096 bytes.
inline void SmallCeDescriptor(IdbtDescriptor* d, uint8_t groups = 1) {
  d->blockCount = 64;
  d->pagesPerBlock = 256;
  d->sectorsPerPage = 8;
  d->pageGroupCount = groups;
  d->layoutVersion = IdbtDescriptor::kLayoutCurrent;
  d->groups[0].mappingPage = 3;
  d->groups[0].tableSectors = 1;
  d->groups[0].sectorMapBytes = 64;
  d->groups[0].blockMapOffset = 128;
  for (size_t g = 1; g < d->groups.size(); ++g) d->groups[g].mappingPage = IdbtDescriptor::kNoPage;
  d->pgtPageLength = 4096;
  d->pgtPageCount = 2;
}

// A fresh table image whose CEs have every block good in every map and the pages `good` good in
// every group's page map (offsets of SmallCeDescriptor).
inline void GoodTables(TableImage* image, const std::vector<uint16_t>& good) {
  image->Reset();
  for (TableImage::Ce& ce : image->ce) {
    ce.badBlockBitmap.fill(0);
    ce.pgt.fill(0);
    for (auto& page : ce.blockMapping) {
      std::fill(page.begin() + 128, page.begin() + 136, uint8_t{0});
      for (uint16_t p : good) page[64 + p / 8] &= static_cast<uint8_t>(~(1u << (p % 8)));
    }
  }
}

// One build's run over two CEs with images and group buffers as the flow leaves them.
class GroupsRun {
 public:
  explicit GroupsRun(int ces = 2)
      : info(ValidInfo(ces, 2, log.holder())),
        state(PresetState()),
        events(&GroupsHost::Event, &host, info, buildLog),
        run(context, info, state, buildLog, events) {
    buildLog.Attach(log.holder());
    run.imageFinal = std::make_unique<TableImage>();
    GoodTables(run.imageFinal.get(), {});
    for (auto& buffer : context.GroupBuffers)
      buffer.assign(CPreformatContext::kGroupBufferBytes, 0);
    for (int n = 0; n < ces; ++n) {
      SmallCeDescriptor(&context.Ces[static_cast<size_t>(n)].descriptor);
      context.Ces[static_cast<size_t>(n)].eraseFailList.assign(
          CPreformatContext::kEraseFailListBytes, 0);
    }
    state.numberOfPBD = 1;
    state.pageGroup[0].pagesPerBlock = 256;
    state.pageGroup[0].sectorsPerPage = 8;
  }

  TableImage::Ce& Image(int ce) { return run.imageFinal->ce[static_cast<size_t>(ce)]; }
  const IdbtDescriptor& Descriptor(int ce) {
    return context.Ces[static_cast<size_t>(ce)].descriptor;
  }

  TestLog log;
  GroupsHost host;
  CPreformatContext context;
  PreFormatInfo info;
  ReadNftlStateInfo state;
  BuildLog buildLog;
  HostEvents events;
  BuildRun run;
};

}  // namespace preformat::testing
