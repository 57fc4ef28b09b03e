// The table builder's readers of what the host hands it: the debug files "ldbt.txt" and
// "dbgtest.txt" as text, and one CE's erase-fail list marked into the tables. Input: bytes 0-7
// the CE's shape (block count, block map offset, PGT page length, PGT page count, planes), the
// rest both texts and the big-endian list; then, read again from the start, a table page written
// and read back through a host whose every answer comes from the input.
// Invariants: "ldbt.txt" never yields 0xFFFF; the debug lists keep their limits, hold no 0xFFFF,
// and with smaller limits are a prefix of those with larger ones; the erase-fail list keeps, byte
// for byte, the entries before its end mark that lie inside the CE, and marks bad in the LDBT
// exactly the plane groups of those entries (and the entries themselves); a page passes its
// read-back only when the data read equals the page and the spare read starts as the one set.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "build/build_run.h"
#include "fuzz_input.h"
#include "fuzz_support.h"
#include "groups/debug_marks.h"
#include "groups/erase_fail_map.h"
#include "platform/byte_order.h"
#include "systables/page_write.h"
#include "systables/system_block_layout.h"
#include "tables/block_maps.h"

namespace {

bool IsPrefix(const std::vector<uint16_t>& shorter, const std::vector<uint16_t>& longer) {
  return shorter.size() <= longer.size() &&
         std::equal(shorter.begin(), shorter.end(), longer.begin());
}

void CheckTexts(std::string_view text, size_t block_limit, size_t page_limit) {
  if (const auto block = preformat::ParseLdbtText(text)) FUZZ_CHECK(*block != 0xFFFF);
  preformat::DebugLists small;
  preformat::ParseDebugTestText(text, block_limit, page_limit, &small);
  FUZZ_CHECK(small.blocks.size() <= block_limit && small.pages.size() <= page_limit);
  for (const auto* list : {&small.blocks, &small.pages})
    FUZZ_CHECK(std::find(list->begin(), list->end(), 0xFFFF) == list->end());
  preformat::DebugLists large;
  preformat::ParseDebugTestText(text, 70000, 70000, &large);
  FUZZ_CHECK(IsPrefix(small.blocks, large.blocks) && IsPrefix(small.pages, large.pages));
}

int Refuse(int, PreformatEventRecord*, void*) {
  return 0;
}

void CheckEraseFailList(fuzz::Input& input) {
  preformat::CPreformatContext context;
  PreFormatInfo info{};
  info.IDBTAddress.numberOfDevices = 1;
  ReadNftlStateInfo state{};
  preformat::BuildLog log;
  preformat::HostEvents events(&Refuse, nullptr, info, log);
  preformat::BuildRun run(context, info, state, log, events);
  // One image for every input: a fresh one per run is most of the time a run takes. The maps
  // the invariants read are cleared here; the others keep what earlier inputs marked.
  static std::unique_ptr<preformat::TableImage> reused = std::make_unique<preformat::TableImage>();
  run.imageFinal = std::move(reused);
  preformat::TableImage::Ce& image = run.imageFinal->ce[0];
  image.badBlockBitmap.fill(0);
  preformat::IdbtDescriptor& d = context.Ces[0].descriptor;
  d.blockCount = static_cast<uint16_t>(input.U16() % 16385);
  d.groups[0].blockMapOffset = input.U16();
  d.groups[0].tableSectors = 8;
  d.pgtPageLength = input.U16();
  d.pgtPageCount = input.U8();
  const int planes = 1 + input.U8() % 4;
  const std::span<const uint8_t> list = input.Rest();
  preformat::MarkEraseFailList(run, 0, list, planes);

  const uint32_t group = static_cast<uint32_t>(preformat::GroupStep(planes));
  std::vector<bool> expected(preformat::TableImage::kBitmapBytes * 8, false);
  size_t kept = 0;
  for (size_t i = 0; i < std::min<size_t>(list.size() / 2, preformat::kEraseFailEntries); ++i) {
    const uint16_t block = platform::GetBe16(list.data() + 2 * i);
    if (block == 0 || block == 0xFFFF) break;
    if (block >= d.blockCount) continue;
    const uint32_t first = (block & ~1u) / group * group;
    for (uint32_t b = first; b < first + group && b < expected.size(); ++b) expected[b] = true;
    expected[block] = true;
    FUZZ_CHECK(kept < image.numErsFailBlk);
    FUZZ_CHECK(std::memcmp(&image.eraseFailBlocks[kept], list.data() + 2 * i, 2) == 0);
    ++kept;
  }
  FUZZ_CHECK(image.numErsFailBlk == kept);
  for (uint32_t b = 0; b < expected.size(); ++b)
    FUZZ_CHECK(preformat::BlockBad(image.badBlockBitmap, b) == expected[b]);
  reused = std::move(run.imageFinal);
}

// Answers a request unless the next input byte is 0xEE; a read gets its bytes from the input
// (the rest zeros) and is kept; the ECC verdict bytes come from the input too.
struct ReadBackHost {
  fuzz::Input input;
  std::vector<uint8_t> data_read;
  std::vector<uint8_t> spare_read;
  static int Event(int code, PreformatEventRecord* record, void* context) {
    auto* host = static_cast<ReadBackHost*>(context);
    if (host->input.U8() == 0xEE) return 0;
    if (code == PF_EVENT_READ_PAGE) {
      auto* out = static_cast<uint8_t*>(record->page.data);
      const std::span<const uint8_t> bytes = host->input.Take(host->input.U16());
      const size_t length = record->page.length;
      // An empty page comes with no buffer.
      if (length != 0) {
        std::memset(out, 0, length);
        std::memcpy(out, bytes.data(), std::min(length, bytes.size()));
      }
      auto& kept = (record->page.mode & PF_MODE_SPARE) != 0 ? host->spare_read : host->data_read;
      kept.clear();
      if (length != 0) kept.assign(out, out + length);
    } else if (code == PF_EVENT_ECC_STATUS) {
      // The four verdict bytes; the scope the build asked with stays.
      const std::span<const uint8_t> verdict = host->input.Take(4);
      uint8_t bytes[4] = {};
      std::memcpy(bytes, verdict.data(), verdict.size());
      record->eccStatus.any = bytes[0];
      record->eccStatus.dataFail = bytes[1];
      record->eccStatus.dataFailHigh = bytes[2];
      record->eccStatus.spareFail = bytes[3];
    }
    return 1;
  }
};

void CheckReadBack(fuzz::Input input) {
  const size_t length = input.U16() % 8193;
  std::vector<uint8_t> page(length);
  for (size_t i = 0; i < length; ++i) page[i] = static_cast<uint8_t>(i * 7 + length);
  std::vector<uint8_t> spare(preformat::systables::kSpareBytes, 0);
  for (size_t i = 0; i < spare.size(); ++i) spare[i] = static_cast<uint8_t>(0xA5 ^ i);
  ReadBackHost host{input, {}, {}};
  preformat::CPreformatContext context;
  PreFormatInfo info{};
  info.IDBTAddress.numberOfDevices = 1;
  info.numberOfChannels = 1;
  ReadNftlStateInfo state{};
  preformat::BuildLog log;
  preformat::HostEvents events(&ReadBackHost::Event, &host, info, log);
  preformat::BuildRun run(context, info, state, log, events);
  preformat::systables::PageWrite request;
  request.block = 5;
  request.page = 2;
  request.data = page;
  request.spare = spare;
  request.verify = true;
  if (!preformat::systables::WriteAndCompare(run, request, preformat::systables::kTableMessages))
    return;
  FUZZ_CHECK(host.data_read == page);
  FUZZ_CHECK(host.spare_read.size() == spare.size());
  FUZZ_CHECK(std::equal(spare.begin(), spare.begin() + preformat::systables::kComparedSpareBytes,
                        host.spare_read.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckTexts(text, size % 300, (size / 3) % 1200);
  CheckEraseFailList(input);
  CheckReadBack(fuzz::Input(data, size));
  return 0;
}
