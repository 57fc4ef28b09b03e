// The initial-defect scan over the result bitmap a drive answers: the blocks of one die read off
// the bitmap on their own, and a whole run at the scan level over a drive whose every reply comes
// from the input (the scan options, plane, die and unit counts are taken first).
// Invariants: the blocks read off a bitmap are exactly the set bits of the die's range, in order,
// and a bitmap too short for the range adds nothing; a run either succeeds with a table result
// for every unit or names its error.
#include <memory>
#include <vector>

#include "defectscan/scan_plan.h"
#include "engine/sorting_engine.h"
#include "fuzz_input.h"
#include "fuzz_support.h"
#include "fuzzed_sort_command.h"
#include "platform/testing/fake_clock.h"

namespace {

void CheckBitmap(fuzz::Input input) {
  const uint32_t first_block = input.U16();
  const uint32_t blocks = input.U16() % 4097;
  const std::span<const uint8_t> rest = input.Rest();
  const std::vector<uint8_t> bitmap(rest.begin(), rest.end());
  std::vector<uint16_t> defects = {0xBEEF};
  const bool fits = sorting::AddMarkedBlocks(bitmap, first_block, blocks, &defects);
  const size_t base = first_block / 8;
  FUZZ_CHECK(fits == (blocks == 0 || base + (blocks - 1) / 8 < bitmap.size()));
  FUZZ_CHECK(defects.front() == 0xBEEF);
  if (!fits) {
    FUZZ_CHECK(defects.size() == 1);
    return;
  }
  size_t at = 1;
  for (uint32_t k = 0; k < blocks; ++k) {
    if ((bitmap[base + k / 8] >> (k % 8) & 1) == 0) continue;
    FUZZ_CHECK(at < defects.size() && defects[at] == k);
    ++at;
  }
  FUZZ_CHECK(at == defects.size());
}

int Event(int code, void* record, void*) {
  if (code == SORTING_EVENT_OPEN) static_cast<uint8_t*>(record)[0] = 0x42;
  return 1;
}
int Status(int, void*, void*) {
  return 1;
}

void RunScan(fuzz::Input input) {
  platform::testing::InstalledFakeClock clock;
  SortingSettings s{};
  s.size = SORTING_SETTINGS_SIZE;
  s.version = SORTING_SETTINGS_VERSION;
  s.sortingLevel = SORTING_LEVEL_SCAN_INITIAL_DEFECT;
  s.scanOption85 = input.U8();
  s.scanOption87 = input.U8();
  s.scanOption88 = input.U8();
  const uint8_t shape = input.U8();
  s.channels = 1 + (shape & 1);
  s.banks = 1 + (shape >> 1 & 1);
  s.diesPerCE = s.realDiesPerCE = 1 + (shape >> 2 & 1);
  s.planes = 1 + (shape >> 3 & 3);
  s.tlc = shape >> 5 & 1;
  s.modeBits = input.U8();
  s.physicalBlocks = s.realPhysicalBlocks = 8 + input.U8() % 57;
  s.pagesPerBlock = 4;
  s.pageSize = 8192;
  s.ECCParitySize = 42;
  s.spareSize = 448;
  s.sortingECC = 20;
  s.userDataThreshold = 6;
  s.userDataSize = 8;
  s.sortingMode = SORTING_MODE_PAGE;
  s.patternType = 3;
  s.quickNumber = 4;
  s.eccMaxThreshold = 40;

  auto command = std::make_unique<fuzz::FuzzedEngineReplies>(&input);
  sorting::CSortingEngine engine(reinterpret_cast<HANDLE>(0x1234), std::move(command));
  engine.RegisterEventFunction(&Event, nullptr);
  engine.RegisterStatusFunction(&Status, nullptr);
  engine.SetAnalysisLock(fuzz::Scratch::Get().Path("lock"), 0);
  if (engine.Run(&s) == 0) {
    FUZZ_CHECK(engine.last_error() != 0);
    return;
  }
  SortingIDBTResult result{};
  for (int channel = 0; channel < s.channels; ++channel) {
    for (int bank = 0; bank < s.banks; ++bank)
      FUZZ_CHECK(engine.GetIDBTResult(channel, bank, &result) == 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckBitmap(fuzz::Input(data, size));
  RunScan(fuzz::Input(data, size));
  return 0;
}
