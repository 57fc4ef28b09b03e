// How the read-retry step and the retry test fail a run: each refusal ends it with its code.
#include <gtest/gtest.h>

#include <memory>

#include "engine/sorting_engine.h"
#include "fake_sort_command.h"
#include "platform/testing/fake_clock.h"
#include "sorting_host.h"

namespace sorting {
namespace {

using testing::FakeSortCommand;
using testing::RecordingHost;
using testing::SmallDriveSettings;
using testing::TablePhases;

// Each case sets up one fault, runs a new engine over PickyCommand and RecordingHost, and compares
// the result of Run and the last error with the table. PickyCommand turns down a table kind or a
// sorting operation before the fake sees it, while the host turns down events and status reports.
// A refused OTP image is the exception: the run goes on, and the test then looks at the table that
// was sent.
HANDLE const kDevice = reinterpret_cast<HANDLE>(0x1234);

// Refuses one table kind and one sorting operation, and answers the rest as the fake does.
class PickyCommand final : public FakeSortCommand {
 public:
  // -1 matches no kind or operation the cases use, so by default nothing is refused here.
  int refused_kind = -1;
  int refused_operation = -1;
  bool SetTable(HANDLE device, int unit, int kind, int value, const void* data,
                uint32_t length) override {
    if (kind == refused_kind) return false;
    return FakeSortCommand::SetTable(device, unit, kind, value, data, length);
  }
  bool SortingOperation(HANDLE device, int unit, int flags, int options, int operation, int die,
                        int count, int start, void* data, uint32_t length) override {
    if (operation == refused_operation) return false;
    return FakeSortCommand::SortingOperation(device, unit, flags, options, operation, die, count,
                                             start, data, length);
  }
};

TEST(ReadRetryRunTest, EachRefusalEndsTheRunWithItsCode) {
  // The two numbers are equal but belong to different commands: one is a SetTable kind, the other
  // a SortingOperation operation.
  constexpr int kTableReadRetry = 3;
  constexpr int kReadCompare = 3;
  const struct {
    const char* name;
    uint8_t level;
    uint8_t kind;
    bool tlc;
    // Sets both counts, so 2 means four chips and 4 means sixteen. The flow test finds register
    // parts of 64 bytes after the first 64 bytes of the table; sixteen of them would need 64 + 16
    // * 64 = 1088 bytes, more than the table's 1024.
    uint8_t channels_and_banks;
    int refused_kind;
    int refused_operation;
    int refused_event;
    int refused_status;
    bool refuse_result;
    uint32_t error;
  } cases[] = {
      {"register read refused", SORTING_LEVEL_ERASE_MODE, 3, false, 2, -1, -1,
       SORTING_EVENT_READ_RETRY, -1, false, SORTING_ERROR_SET_ALPHA_TABLE},
      {"sixteen register parts do not fit", SORTING_LEVEL_ERASE_MODE, 3, false, 4, -1, -1, -1, -1,
       false, SORTING_ERROR_SET_ALPHA_TABLE},
      {"table refused", SORTING_LEVEL_ERASE_MODE, 7, false, 2, kTableReadRetry, -1, -1, -1, false,
       SORTING_ERROR_SET_ALPHA_TABLE},
      {"retry compare refused", SORTING_LEVEL_QUICK_SORTING, 1, true, 2, -1, kReadCompare, -1, -1,
       false, SORTING_ERROR_READ_COMPARE},
      {"retry result refused", SORTING_LEVEL_QUICK_SORTING, 1, true, 2, -1, -1, -1, -1, true,
       SORTING_ERROR_GET_RESULT},
      {"retry status refused", SORTING_LEVEL_QUICK_SORTING, 1, true, 2, -1, -1, -1,
       SORTING_STATUS_PRETEST, false, SORTING_ERROR_STATUS_FUNCTION},
      {"OTP image refused: the chip gets no part", SORTING_LEVEL_ERASE_MODE, 21, false, 2, -1, -1,
       SORTING_EVENT_READ_RETRY, -1, false, SORTING_ERROR_NONE},
  };
  for (const auto& c : cases) {
    platform::testing::InstalledFakeClock clock;
    auto owned = std::make_unique<PickyCommand>();
    // Taken before the engine receives the command, because owned is empty after the move. The
    // pointer stays good until the engine goes at the end of this pass of the loop.
    PickyCommand* command = owned.get();
    command->refused_kind = c.refused_kind;
    command->refused_operation = c.refused_operation;
    if (c.refuse_result) command->refuse.insert("GetResult");
    RecordingHost host;
    // The host keeps sets of refused codes, so the -1 that stands for no refusal is left out of
    // them.
    if (c.refused_event >= 0) host.refused_events.insert(c.refused_event);
    if (c.refused_status >= 0) host.refused_status.insert(c.refused_status);
    CSortingEngine engine(kDevice, std::move(owned));
    engine.RegisterEventFunction(&RecordingHost::Event, &host);
    engine.RegisterStatusFunction(&RecordingHost::Status, &host);
    engine.SetLaterPhases(std::make_unique<TablePhases>(4, 1000));
    SortingSettings settings = SmallDriveSettings(c.level);
    settings.readRetryMode = c.kind;
    // The retry test cases set this flag because TLC flash runs that test after the sorting write.
    // Their kind 1 sends no table, so the retry test is what the refusal hits.
    settings.tlc = c.tlc ? 1 : 0;
    settings.channels = settings.banks = c.channels_and_banks;
    EXPECT_EQ(engine.Run(&settings), c.error == SORTING_ERROR_NONE ? 1 : 0) << c.name;
    EXPECT_EQ(engine.last_error(), c.error) << c.name;
    if (c.error == SORTING_ERROR_NONE) {
      const FakeSortCommand::Call* table = nullptr;
      // Keeps the last read-retry table sent, if there were several.
      for (const auto& call : command->calls) {
        if (call.name == "SetTable" && call.kind == kTableReadRetry) table = &call;
      }
      ASSERT_NE(table, nullptr) << c.name;
      // The table still goes out at its full size although no chip supplied a part.
      EXPECT_EQ(table->data.size(), 1024u);
      EXPECT_EQ(table->data[8], 0) << c.name;  // no unit part written
    }
  }
}

}  // namespace
}  // namespace sorting
