// The bad-column sorting over a drive whose every reply comes from the fuzz input: whether each
// command succeeds, the raw pages Full Read returns, the ready checks, the host's ECC answer and
// its factory bad columns. The first bytes pick a small drive shape, the cell kind, the pairing
// type, the pattern and the options. Invariants: a failed run names its error; every plane's list
// is ascending, without repeats, inside the full page and no longer than a table holds; every
// BCT page built reads back with the lists of its chip enable's planes.
#include <cstring>
#include <memory>
#include <vector>

#include "badcolumn/bct_page.h"
#include "engine/sorting_engine.h"
#include "fuzz_input.h"
#include "fuzz_support.h"
#include "fuzzed_sort_command.h"
#include "platform/byte_order.h"
#include "platform/testing/fake_clock.h"

namespace {

// Get Parameter answers a buffer size from the input; every other reply is the shared one.
class BadColumnReplies : public fuzz::FuzzedSortCommand {
 public:
  using FuzzedSortCommand::FuzzedSortCommand;
  bool GetParameter(HANDLE, void* data, uint32_t length) override {
    if (!Answers()) return false;
    std::memset(data, 0, length);
    if (length >= 6) platform::PutBe16(static_cast<uint8_t*>(data) + 2, 1 + input_->U16() % 8192);
    return true;
  }
};

struct Host {
  fuzz::Input* input;
  std::vector<uint8_t> factory = std::vector<uint8_t>(SORTING_FACTORY_BAD_COLUMN_BYTES, 0);
};

int Event(int code, void* record, void* context) {
  auto* host = static_cast<Host*>(context);
  if (code == SORTING_EVENT_OPEN) static_cast<uint8_t*>(record)[0] = 0x42;
  if (code == SORTING_EVENT_ECC_INFO) {
    auto* info = static_cast<SortingEccInfo*>(record);
    info->nextEcc = host->input->U8() % 2;
    info->nextParitySize = host->input->U16() % 256;
  }
  if (code == SORTING_EVENT_FACTORY_BAD_COLUMN) {
    // Each plane slot a count (possibly past what the slot holds) and columns from the input.
    for (size_t slot = 0; slot + 1024 <= host->factory.size(); slot += 1024) {
      platform::PutBe16(&host->factory[slot], host->input->U16() % 600);
      for (size_t i = 0; i < 8; ++i)
        platform::PutBe16(&host->factory[slot + 2 + 2 * i], host->input->U16() % 2200);
    }
    SortingFactoryBadColumnReply reply{0, host->factory.data()};
    std::memcpy(record, &reply, sizeof reply);
  }
  return host->input->U8() != 0xEE;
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
  s.sortingLevel = input.U8() % 6;
  s.modeBits = input.U8();
  s.channels = 1 + input.U8() % 2;
  s.banks = 1 + input.U8() % 2;
  s.physicalBlocks = s.realPhysicalBlocks = input.U8() % 65;
  s.pagesPerBlock = 3 + input.U8() % 30;
  s.pageSize = 2048;
  s.spareSize = 64;
  s.ECCParitySize = input.U8() % 16;
  s.userDataSize = 8;
  s.sortingECC = 20;
  s.userDataThreshold = 6;
  s.sortingMode = SORTING_MODE_BLOCK;
  s.patternType = input.U8() % 14;
  s.patternBytes[0] = input.U8();
  s.patternBytes[1] = input.U8();
  s.flashType = input.U8() % 21;
  s.tlc = input.U8() % 3;
  s.sortingOption = input.U8() & 0x0C;
  s.interfaceMode = input.U8() % 2;
  s.planes = static_cast<uint8_t>(1u << (input.U8() % 3)) | (input.U8() & 0x80);
  s.quickNumber = 4;
  s.eccMaxThreshold = 40;
  s.diesPerCE = s.realDiesPerCE = 1 + input.U8() % 2;
  s.sortingBadColumn = 1;

  Host host{&input};
  sorting::CSortingEngine engine(reinterpret_cast<HANDLE>(0x1234),
                                 std::make_unique<BadColumnReplies>(&input));
  engine.RegisterEventFunction(&Event, &host);
  engine.RegisterStatusFunction(&Status, nullptr);
  const int done = engine.Run(&s);
  if (done == 0) FUZZ_CHECK(engine.last_error() != 0);
  const size_t full_page = size_t{s.pageSize} + s.spareSize;
  for (const sorting::BadColumnUnit& unit : engine.bad_columns().units()) {
    FUZZ_CHECK(unit.columns.size() <= sorting::kMaxTableColumns);
    for (size_t i = 0; i < unit.columns.size(); ++i) {
      FUZZ_CHECK(unit.columns[i] < full_page);
      if (i > 0) FUZZ_CHECK(unit.columns[i - 1] < unit.columns[i]);
    }
  }
  const sorting::BctStore& store = engine.bad_columns().bct_store();
  for (int channel = 0; channel < store.channels(); ++channel) {
    for (int bank = 0; bank < store.banks(); ++bank) {
      for (int die = 0; die < store.dies(); ++die) {
        const sorting::BctPage* page = store.Page(channel, bank, die);
        if (page == nullptr) continue;
        sorting::BctPlaneLists lists;
        FUZZ_CHECK(sorting::ParseBctPage(page->data(), page->size(), &lists) ==
                   sorting::BctParse::kOk);
        for (const sorting::BadColumnUnit& unit : engine.bad_columns().units()) {
          if (unit.channel == channel && unit.bank == bank) {
            FUZZ_CHECK(unit.plane < lists.size() && lists[unit.plane] == unit.columns);
          }
        }
      }
    }
  }
  return 0;
}
