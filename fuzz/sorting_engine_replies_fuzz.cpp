// The sorting engine over a drive whose every reply comes from the fuzz input: whether each
// command succeeds, the Get Parameter reply, the Check Ready outcome and progress word, and the
// Get Result page of erase-fail bitmaps. The first bytes pick the sorting level and record mode,
// the mode bits and a small drive shape. Invariants: a failed run names its error; a Get Parameter
// reply with a zero buffer size stops the run there; the erase-fail bitmaps kept are one per unit,
// each the first (blocks - 1) / 8 + 1 bytes of the unit's 2,048-byte slot of one Get Result reply.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/sorting_engine.h"
#include "fuzz_input.h"
#include "fuzz_support.h"
#include "fuzzed_sort_command.h"
#include "platform/testing/fake_clock.h"

namespace {

using EngineReplies = fuzz::FuzzedEngineReplies;

int Event(int code, void* record, void*) {
  if (code == SORTING_EVENT_OPEN) static_cast<uint8_t*>(record)[0] = 0x42;
  return 1;
}
int Status(int, void*, void*) {
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::testing::InstalledFakeClock clock;
  fuzz::Input input(data, size);
  SortingSettings s{};
  s.size = SORTING_SETTINGS_SIZE;
  s.version = SORTING_SETTINGS_VERSION;
  // The first byte: the level, then the record mode and an odd or even page count (an input of
  // the levels alone keeps page mode and four pages).
  const uint8_t level = input.U8();
  s.sortingLevel = level % 10;
  s.modeBits = input.U8();
  s.channels = 1 + input.U8() % 2;
  s.banks = 1 + input.U8() % 2;
  s.physicalBlocks = s.realPhysicalBlocks = 8 + input.U8() % 57;
  s.pagesPerBlock = static_cast<uint16_t>(4 + level / 40 % 2);
  s.pageSize = 8192;
  s.ECCParitySize = 42;
  s.spareSize = 448;
  s.sortingECC = 20;
  s.userDataThreshold = 6;
  s.userDataSize = 8;
  s.sortingMode = level / 10 % 4;
  s.patternType = 3;
  s.quickNumber = 4;
  s.eccMaxThreshold = 40;
  s.diesPerCE = s.realDiesPerCE = 1;
  s.planes = 2;

  auto command = std::make_unique<EngineReplies>(&input);
  EngineReplies* device = command.get();
  sorting::CSortingEngine engine(reinterpret_cast<HANDLE>(0x1234), std::move(command));
  engine.RegisterEventFunction(&Event, nullptr);
  engine.RegisterStatusFunction(&Status, nullptr);
  const int done = engine.Run(&s);
  if (done == 0) FUZZ_CHECK(engine.last_error() != 0);
  if (device->buffer_size == 0) {
    FUZZ_CHECK(done == 0 && engine.last_error() == SORTING_ERROR_GET_PARAMETER);
  }
  const auto& bitmaps = engine.erase_fail_list();
  if (!bitmaps.empty()) {
    // One of the Get Result replies held them, each unit's in its 2,048-byte slot.
    const size_t kept = (s.physicalBlocks - 1u) / 8u + 1u;
    FUZZ_CHECK(bitmaps.size() == size_t{s.channels} * s.banks);
    for (const auto& bitmap : bitmaps) FUZZ_CHECK(bitmap.size() == kept);
    const auto holds = [&](const std::vector<uint8_t>& page) {
      if (page.size() < bitmaps.size() * 2048) return false;
      for (size_t unit = 0; unit < bitmaps.size(); ++unit) {
        if (!std::equal(bitmaps[unit].begin(), bitmaps[unit].end(), page.begin() + unit * 2048))
          return false;
      }
      return true;
    };
    FUZZ_CHECK(std::any_of(device->result_pages.begin(), device->result_pages.end(), holds));
  }
  SortingIDBTResult result{};
  for (int channel = 0; channel < s.channels; ++channel) {
    for (int bank = 0; bank < s.banks; ++bank) engine.GetIDBTResult(channel, bank, &result);
  }
  return 0;
}
