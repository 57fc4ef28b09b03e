// The table builder's readers of the defect-table pages a drive holds: the IDBT header, the
// bad-column page, and the whole load served from the input. Input: byte 0 the build options
// (bit 0 three-bit cells, bit 1 page groups, bit 2 one group forced, bits 4-5 channels - 1,
// bits 6-7 CEs - 1), then 4,096-byte pages; a read of page p gets page p modulo their count.
// Invariants: an accepted header keeps every count and page inside its tables and the block;
// an accepted bad-column page's lists lie inside it; two reads agree; a load either succeeds
// or leaves one of its own codes, and the numbers it leaves lie in their ranges.
#include <cstring>
#include <memory>
#include <vector>

#include "build/build_run.h"
#include "fuzz_input.h"
#include "fuzz_support.h"
#include "load/bct_page.h"
#include "load/idbt_header.h"
#include "load/one_plane_load.h"

namespace {

constexpr size_t kPage = 4096;

struct PageHost {
  std::vector<std::vector<uint8_t>> pages;
  static int Event(int code, PreformatEventRecord* record, void* context) {
    auto* host = static_cast<PageHost*>(context);
    if (code == PF_EVENT_READ_PAGE) {
      const std::vector<uint8_t>& page = host->pages[record->page.page % host->pages.size()];
      auto* data = static_cast<uint8_t*>(record->page.data);
      FUZZ_CHECK(record->page.length <= preformat::load::kMaxReadBytes);
      std::memset(data, 0xFF, record->page.length);
      std::memcpy(data, page.data(), std::min<size_t>(page.size(), record->page.length));
    }
    if (code == PF_EVENT_SET_BAD_COLUMN && record->badColumn.enable == 0) {
      // The list the load points at is whole: its count word says how many words follow.
      const auto* list = static_cast<const uint8_t*>(record->badColumn.list);
      FUZZ_CHECK(record->badColumn.words == (list[0] << 8 | list[1]) + 1);
    }
    return 1;
  }
};

void CheckHeader(std::span<const uint8_t> page) {
  preformat::IdbtDescriptor d, again;
  if (!preformat::load::ParseIdbtHeader(page, 7, &d, nullptr)) return;
  FUZZ_CHECK(preformat::load::ParseIdbtHeader(page, 7, &again, nullptr));
  FUZZ_CHECK(d.pageGroupCount >= 1 && d.pageGroupCount <= PREFORMAT_MAX_PAGE_GROUPS);
  FUZZ_CHECK(d.PageBytes() >= 512 && d.PageBytes() <= preformat::load::kMaxReadBytes);
  FUZZ_CHECK(d.blockCount >= 1 && d.blockCount <= 16384);
  FUZZ_CHECK(d.pgtPageCount <= preformat::IdbtDescriptor::kMaxPgtPages);
  FUZZ_CHECK(d.tablePageCount <= preformat::IdbtDescriptor::kMaxTablePages);
  for (size_t i = 0; i < d.pgtPageCount; ++i) FUZZ_CHECK(d.pgtPages[i] < d.pagesPerBlock);
  for (size_t i = 0; i < d.tablePageCount; ++i) FUZZ_CHECK(d.tablePages[i] < d.pagesPerBlock);
  for (size_t g = 0; g < d.pageGroupCount; ++g) {
    const auto& e = d.groups[g];
    if (e.mappingPage == preformat::IdbtDescriptor::kNoPage) continue;
    FUZZ_CHECK(e.mappingPage < d.pagesPerBlock);
    FUZZ_CHECK(e.blockMapOffset + (d.blockCount - 1u) / 8 + 1 <= size_t{e.tableSectors} * 512);
    FUZZ_CHECK(e.tableSectors >= 1 && e.tableSectors <= 8);
  }
  FUZZ_CHECK(d.pageGroupCount == again.pageGroupCount &&
             d.groups[0].capacity == again.groups[0].capacity);
}

void CheckBadColumns(std::span<const uint8_t> page) {
  preformat::load::BadColumnPage table;
  if (!preformat::load::ParseBctPage(page, &table, nullptr)) return;
  FUZZ_CHECK(table.checkOffset < page.size());
  size_t bytes = preformat::load::kBctHeaderBytes;
  for (const auto& list : table.lists) {
    FUZZ_CHECK(list.words.size() == 2 + 2 * size_t{list.count});
    FUZZ_CHECK(list.count <= table.largestCount);
    bytes += list.words.size();
  }
  FUZZ_CHECK(bytes < page.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t options = input.U8();
  std::span<const uint8_t> rest = input.Rest();
  CheckHeader(rest);
  CheckBadColumns(rest);

  PageHost host;
  for (size_t at = 0; at < rest.size(); at += kPage)
    host.pages.emplace_back(rest.begin() + at, rest.begin() + std::min(rest.size(), at + kPage));
  if (host.pages.empty()) return 0;
  for (size_t p = 0; p < host.pages.size(); ++p) CheckBadColumns(host.pages[p]);

  preformat::CPreformatContext context;
  PreFormatInfo info{};
  info.numberOfChannels = static_cast<uint8_t>((options >> 4 & 3) + 1);
  info.isTlc = options & 1;
  info.multiPageGroup = options >> 1 & 1;
  info.forceOnePG = options >> 2 & 1;
  info.pageSize = 8192;
  info.IDBTAddress.numberOfDevices = static_cast<uint8_t>((options >> 6) + 1);
  for (auto& entry : info.IDBTAddress.entry) entry = {7, 0, 0};
  ReadNftlStateInfo state{};
  preformat::BuildLog log;
  preformat::HostEvents events(&PageHost::Event, &host, info, log);
  preformat::BuildRun run(context, info, state, log, events);
  run.image1p = std::make_unique<preformat::TableImage>();
  run.image1p->Reset();
  if (preformat::LoadOnePlaneTables(run)) {
    FUZZ_CHECK(context.LastError == PF_ERROR_NONE);
    FUZZ_CHECK(run.state1p.numberOfPBD >= 1 && run.state1p.numberOfPBD <= 2);
  } else {
    const uint32_t code = context.LastError;
    FUZZ_CHECK(code == PF_ERROR_MEMORY || code == PF_ERROR_LOAD_IDBT ||
               code == PF_ERROR_GROUP_A_MAP ||
               (code >= PF_ERROR_READ_BMT && code <= PF_ERROR_READ_SLC_IDBT));
  }
  return 0;
}
