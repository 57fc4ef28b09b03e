// The read compare's records and arguments for the sorting log library, its block passes, its
// answers to the log library's events, and its commands against a recording drive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/sorting_engine.h"
#include "fake_sort_command.h"
#include "formats/idbt_format.h"
#include "platform/byte_order.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "readcompare/log_unit_setup.h"
#include "readcompare/read_compare.h"
#include "readcompare/record_capacity.h"
#include "sorting_host.h"

namespace sorting {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeSortCommand;
using testing::RecordingHost;
using testing::SmallDriveSettings;

// These tests check the read compare from its parts up to a whole run. The functions that build
// records, masks and tags are called directly on hand-filled settings, and Bytes turns a record
// into a byte vector so that its layout is compared byte by byte. CompareUnitInHalves then runs on
// RecordingSession, which writes down the order of compares and erases as short strings. The
// engine fixture drives CSortingEngine::Run over FakeSortCommand and reads the same kind of
// strings back from the commands the fake kept. The last test calls the event function directly,
// with the engine as its context.
std::vector<uint8_t> Bytes(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(p, p + length);
}

TEST(LogUnitSetupTest, UnitInfoBytes) {
  SortingSettings s{};
  s.sortingECC = 20;
  s.pagesPerBlock = 256;
  s.pageSize = 16384;
  s.modeBits = SORTING_MODE_BIT_ONE_THIRD;
  // With the one-third bit set, 256 pages give 86 pages compared: 256 / 3 is 85 with one page
  // over, and the part group still counts. The 1024 comes out as the bytes 0x00, 0x04, low byte
  // first.
  const SortingLogUnitInfo info = LogUnitInfo(s, kRecordPage, 1024, PagesCompared(s));
  EXPECT_THAT(Bytes(&info, sizeof info),
              ElementsAre(1, 32, 0, 20, 0, 0, 0x00, 0x04, 86, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0));
  uint32_t words[5];
  UnitInfoWords(info, words);
  // Each word takes four record bytes, low byte first: 1, 32, 0, 20 becomes 0x14002001, and 86, 0,
  // 0, 32 becomes 0x20000056. A field that moved by one byte would change both this check and the
  // one above.
  EXPECT_THAT(words, ElementsAre(0x14002001u, 0x04000000u, 0x20000056u, 0u, 0u));
}

TEST(LogUnitSetupTest, GeometryBytes) {
  SortingSettings s{};
  s.pagesPerBlock = 256;
  s.pageSize = 16384;
  s.eccBase = 1;  // code words of 1,024 bytes
  s.ECCParitySize = 70;
  s.userDataSize = 8;
  s.eccMaxThreshold = 40;
  // modeBits is zero here, so the 86 in the record can only come from the argument, while the 256
  // at the end comes from the settings. Derived values: 16384 bytes / 512 gives 32 sectors, and
  // 1,024 + 70 parity bytes gives 1,094, or 0x0446. The spare code word is the user data size of
  // 8, without the parity.
  const SortingLogGeometry g = LogGeometry(s, 1000, 86, 0x8000, 16);
  EXPECT_THAT(Bytes(&g, sizeof g), ElementsAre(0xE8, 0x03, 86, 0,   // total blocks, pages compared
                                               0x00, 0x40, 0, 0,    // page bytes
                                               32, 0, 0, 0,         // sectors per page
                                               8, 0, 0, 0,          // spare code word
                                               0x46, 0x04, 0, 0,    // data code word: 1,024 + 70
                                               1, 16, 0, 0,         // eccBase, code words per page
                                               0x00, 0x80, 0, 0,    // returned buffer size
                                               0, 40, 1, 0,         // 0, eccMaxThreshold, 1
                                               0x00, 0x01, 0, 0));  // pages per block
}

TEST(LogUnitSetupTest, RecordModeAndPagesCompared) {
  struct Case {
    uint8_t mode;
    uint32_t sector_debug;
    uint8_t mode_bits;
    uint16_t pages;
    uint8_t record;
    uint16_t compared;
  };
  // A nonzero sectorDebug wins over the sorting mode: page and block mode, otherwise 32 and 16,
  // both become 128. The one-third bit leaves the record mode alone and cuts only the pages,
  // rounding up, so 256 and 258 pages both give 86.
  const Case cases[] = {
      {SORTING_MODE_PAGE, 0, 0, 256, 32, 256},
      {SORTING_MODE_BLOCK, 0, 0, 256, 16, 256},
      {SORTING_MODE_SECTOR, 0, 0, 258, 64, 258},
      {SORTING_MODE_SECTOR_DEBUG, 0, 0, 256, 128, 256},
      {SORTING_MODE_PAGE, 1, 0, 256, 128, 256},
      {SORTING_MODE_BLOCK, 1, SORTING_MODE_BIT_ONE_THIRD, 258, 128, 86},
      {SORTING_MODE_PAGE, 0, SORTING_MODE_BIT_ONE_THIRD, 256, 32, 86},
  };
  for (const Case& c : cases) {
    SortingSettings s{};
    s.sortingMode = c.mode;
    s.sectorDebug = c.sector_debug;
    s.modeBits = c.mode_bits;
    s.pagesPerBlock = c.pages;
    EXPECT_EQ(RecordMode(s), c.record) << int{c.mode} << " " << c.sector_debug;
    EXPECT_EQ(PagesCompared(s), c.compared) << c.pages;
  }
}

TEST(LogUnitSetupTest, AnalysisMask) {
  struct Case {
    bool force_one_pg;
    bool pseudo_plane;
    uint8_t level;
    uint8_t option;
    uint32_t mask;
  };
  // The mask is built from bits. It starts from 0x20, or from 0x04 when one page is forced, and
  // the pseudo plane adds 0x10, so both flags together give 0x14. The level 3 option adds 0x08
  // only at the half-capacity level: 0x28 there, but still 0x20 at the normal level. The
  // half-capacity level without the option adds nothing, as the 0x30 of the last case shows.
  const Case cases[] = {
      {false, false, SORTING_LEVEL_NORMAL, 0, 0x20},
      {true, false, SORTING_LEVEL_NORMAL, 0, 0x04},
      {true, true, SORTING_LEVEL_NORMAL, 0, 0x14},
      {false, false, SORTING_LEVEL_FORCE_HALF_CAPACITY, SORTING_OPTION_LEVEL3_ANALYSIS, 0x28},
      {false, false, SORTING_LEVEL_NORMAL, SORTING_OPTION_LEVEL3_ANALYSIS, 0x20},
      {false, true, SORTING_LEVEL_FORCE_HALF_CAPACITY, 0, 0x30},
  };
  for (const Case& c : cases) {
    SortingSettings s{};
    s.sortingLevel = c.level;
    s.sortingOption = c.option;
    EXPECT_EQ(AnalysisMask(s, c.force_one_pg, c.pseudo_plane), c.mask)
        << c.force_one_pg << c.pseudo_plane << int{c.level} << int{c.option};
  }
}

TEST(LogUnitSetupTest, LogTags) {
  SortingSettings s{};
  s.logPrefix = 'A';
  // The tag counts ports from one, so index 2 prints as 3. Channel, bank and die print as they are
  // passed, counted from zero.
  s.portIndex = 2;
  EXPECT_EQ(LogTag(s, 1, 3, 0, false), "A_3_C1_B3_D0");
  EXPECT_EQ(LogTag(s, 0, 2, 1, true), "A_3_C0_B2_D1_ByPlane");
  s.modeBits = SORTING_MODE_BIT_ONE_THIRD;
  EXPECT_EQ(LogTag(s, 1, 0, 0, false), "A_3_C1_B0_D0_S");
  // When both suffixes apply, the one-third mark comes before the plane mark.
  EXPECT_EQ(LogTag(s, 1, 0, 0, true), "A_3_C1_B0_D0_S_ByPlane");
  // HighestBit returns a bit's position, not its value: 0x0A is binary 1010, whose top bit is bit
  // 3.
  EXPECT_EQ(HighestBit(0x0A), 3);
  EXPECT_EQ(HighestBit(0x01), 0);
}

TEST(RecordCapacityTest, OnlyGroupsInUseCountAndAtMostTwo) {
  std::vector<uint8_t> header(idbt::kPageBytes, 0);
  // Writes the sector count even when the group is not in use, so a sum that overlooked the flag
  // would show up as a wrong total.
  auto group = [&](int g, uint32_t sectors, bool in_use) {
    uint8_t* record = header.data() + idbt::kPageGroups + idbt::kPageGroupBytes * g;
    platform::PutLe32(record + idbt::kGroupCapacity, sectors);
    record[idbt::kGroupInUse] = in_use ? 1 : 0;
  };
  group(0, 1000, true);
  group(1, 200, false);
  group(2, 30, true);
  // The limit of two goes by position, not by use: group 1 is unused here, yet group 2 does not
  // take its place, so the sum is 1000 and not 1030. Once group 1 is in use the sum is 1000 + 200,
  // still without group 2's 30.
  EXPECT_EQ(SummedGroups(header.data()), 1000u);
  group(1, 200, true);
  EXPECT_EQ(SummedGroups(header.data()), 1200u);
  // Asking for one group by its index is not bound by the limit of two. Group 4 was never filled
  // in, so its flag is zero and it counts as no capacity.
  EXPECT_EQ(GroupCapacityInUse(header.data(), 2), 30u);
  EXPECT_EQ(GroupCapacityInUse(header.data(), 4), 0u);
  // The unit capacity is a field of its own in the header, stored low byte first and independent
  // of the group records.
  platform::PutLe32(header.data() + idbt::kUsableCapacity, 0x01020304);
  EXPECT_EQ(UnitCapacity(header.data()), 0x01020304u);
  // A missing header counts as no capacity rather than being read.
  EXPECT_EQ(SummedGroups(nullptr), 0u);
}

// Records every operation a block pass asks of its session.
class RecordingSession final : public ReadCompareSession {
 public:
  // request_ keeps a pointer to this object's own settings_, so a copied session would still point
  // into the one it came from. The tests build each session in place and pass it by reference.
  RecordingSession(uint32_t blocks, uint32_t support, bool split, uint8_t level)
      : support_(support), split_(split) {
    settings_.sortingLevel = level;
    request_.table_blocks = blocks;
    request_.settings = &settings_;
  }
  // There is no engine behind this session to return a reference to. A block pass that asked for
  // one would stop the test program, which keeps the pass bound to the operations below.
  CSortingEngine& engine() override { std::abort(); }
  const ReadCompareRequest& request() const override { return request_; }
  uint32_t support_length() const override { return support_; }
  bool split_page() const override { return split_; }
  uint32_t CompareBlocks(uint32_t first, uint32_t count) override {
    // The call is noted before the failure is decided, so a compare that fails still appears in
    // the list. "C3+2" means two blocks compared from block 3.
    calls.push_back("C" + std::to_string(first) + "+" + std::to_string(count));
    return first == fail_at ? SORTING_ERROR_GET_RESULT : SORTING_ERROR_NONE;
  }
  uint32_t EraseBlocks(uint32_t first, uint32_t count) override {
    calls.push_back("E" + std::to_string(first) + "+" + std::to_string(count));
    return SORTING_ERROR_NONE;
  }
  std::vector<std::string> calls;
  // No pass here starts at this block, so nothing fails unless a test sets it.
  uint32_t fail_at = UINT32_MAX;

 private:
  SortingSettings settings_{};
  ReadCompareRequest request_;
  uint32_t support_;
  bool split_;
};

TEST(CompareUnitInHalvesTest, HalvesInStepsOfTheSupportLength) {
  struct Case {
    const char* name;
    uint32_t blocks;
    uint32_t support;
    bool split;
    uint8_t level;
    std::vector<std::string> calls;
  };
  // The first half is the block count divided by two, rounded down. Each half is compared in steps
  // of at most the support length and then erased in one call. With 10 blocks and a support length
  // of 3, the half of 5 takes steps of 3 and 2 before E0+5. In split page mode the step is one
  // block whatever the support length, so a length of 0 is accepted there.
  const Case cases[] = {
      {"support covers a half",
       8,
       16,
       false,
       SORTING_LEVEL_NORMAL,
       {"C0+4", "E0+4", "C4+4", "E4+4"}},
      {"last step shortened",
       10,
       3,
       false,
       SORTING_LEVEL_NORMAL,
       {"C0+3", "C3+2", "E0+5", "C5+3", "C8+2", "E5+5"}},
      {"odd count: the last block with the second half",
       7,
       8,
       false,
       SORTING_LEVEL_NORMAL,
       {"C0+3", "E0+3", "C3+4", "E3+4"}},
      {"level 6 erases nothing", 8, 16, false, SORTING_LEVEL_SCAN_INITIAL_DEFECT, {"C0+4", "C4+4"}},
      {"split page: a block at a time",
       4,
       0,
       true,
       SORTING_LEVEL_NORMAL,
       {"C0+1", "C1+1", "E0+2", "C2+1", "C3+1", "E2+2"}},
  };
  for (const Case& c : cases) {
    RecordingSession session(c.blocks, c.support, c.split, c.level);
    EXPECT_EQ(CompareUnitInHalves(session), SORTING_ERROR_NONE) << c.name;
    EXPECT_EQ(session.calls, c.calls) << c.name;
  }
}

TEST(CompareUnitInHalvesTest, AFailedCompareEndsThePassWithItsError) {
  RecordingSession session(8, 2, false, SORTING_LEVEL_NORMAL);
  // Eight blocks make halves of four, compared two at a time. The second step starts at block 2
  // and fails, so the first half is not erased and the second half is not touched.
  session.fail_at = 2;
  EXPECT_EQ(CompareUnitInHalves(session), SORTING_ERROR_GET_RESULT);
  EXPECT_THAT(session.calls, ElementsAre("C0+2", "C2+2"));
  // Without split pages a support length of 0 gives no step to advance by, so the pass must refuse
  // it before its first operation instead of looping.
  RecordingSession none(8, 0, false, SORTING_LEVEL_NORMAL);
  EXPECT_EQ(CompareUnitInHalves(none), SORTING_ERROR_SORTING_LOG);
  EXPECT_TRUE(none.calls.empty());
}

class ReadCompareEngineTest : public ::testing::Test {
 protected:
  ReadCompareEngineTest() {
    std::filesystem::create_directories(lock_folder_.path());
    auto command = std::make_unique<FakeSortCommand>();
    device_ = command.get();
    // The handle is a made-up value, as no drive is opened: the commands go to the fake.
    engine_ =
        std::make_unique<CSortingEngine>(reinterpret_cast<HANDLE>(0x1234), std::move(command));
    engine_->RegisterEventFunction(&RecordingHost::Event, &host_);
    engine_->RegisterStatusFunction(&RecordingHost::Status, &host_);
    engine_->SetAnalysisLock(lock_folder_.path(), AnalysisState::kDefaultLockTimeoutMs);
  }

  // One chip enable of two dies of 512 blocks, a table per die.
  static SortingSettings TwoDieSettings() {
    SortingSettings s = SmallDriveSettings(SORTING_LEVEL_NORMAL);
    s.sortingMode = SORTING_MODE_BLOCK;
    s.channels = 1;
    s.banks = 1;
    // Each die has 512 blocks, so die 1 starts at block 512 and each half is 256 blocks.
    s.physicalBlocks = s.realPhysicalBlocks = 512;
    s.diesPerCE = s.realDiesPerCE = 2;
    s.idbtByDie = 1;
    return s;
  }

  // Leaves out the operations before the first compare, such as the run's earlier erases, so the
  // list begins with the read compare. After that point any operation other than a compare is
  // shown as "E". A run that sends no compare gives an empty list.
  std::vector<std::string> ReadCompareOperations() const {
    std::vector<std::string> out;
    bool compared = false;
    for (const FakeSortCommand::Call& call : device_->calls) {
      if (call.name != "SortingOperation") continue;
      compared = compared || call.operation == kCompare;
      if (!compared) continue;
      out.push_back((call.operation == kCompare ? "C" : "E") + std::to_string(call.start) + "+" +
                    std::to_string(call.count));
    }
    return out;
  }

  static constexpr int kCompare = 3;
  platform::testing::InstalledFakeClock clock_;
  platform::testing::TempFolder lock_folder_;
  // The engine is given this object's address, so it is declared before engine_ and thereby
  // destroyed after it.
  RecordingHost host_;
  // Points into the command that engine_ owns, so it is valid only as long as the engine is.
  FakeSortCommand* device_;
  std::unique_ptr<CSortingEngine> engine_;
};

// Each die compares and erases its own blocks: the erase between the halves starts at the die's
// base, never at die 0's blocks.
TEST_F(ReadCompareEngineTest, EachDieComparesAndErasesItsOwnBlocks) {
  const SortingSettings settings = TwoDieSettings();
  engine_->Run(&settings);
  // Die 0 covers blocks 0 to 511 and die 1 covers 512 to 1023. The second half of die 1 starts at
  // 512 + 256 = 768.
  EXPECT_THAT(ReadCompareOperations(), ElementsAre("C0+256", "E0+256", "C256+256", "E256+256",
                                                   "C512+256", "E512+256", "C768+256", "E768+256"));
  const FakeSortCommand::Call* compare = device_->Find("SortingOperation", kCompare);
  ASSERT_NE(compare, nullptr);
  // 16 is the record mode that RecordMode gives for block mode.
  EXPECT_EQ(compare->mode, 16);
  EXPECT_EQ(compare->options, 1);
  EXPECT_EQ(compare->unit, 0x11);
}

TEST_F(ReadCompareEngineTest, FailuresOfTheCompareSetTheirCodes) {
  struct Case {
    const char* name;
    std::function<void(FakeSortCommand*, RecordingHost*)> fault;
    uint32_t error;
  };
  // The compare and the fetching of its result are separate commands with separate codes, so a
  // refused result must not be reported as a refused compare.
  const Case cases[] = {
      {"compare refused", [](FakeSortCommand* d, RecordingHost*) { d->refuse_operations = {3}; },
       SORTING_ERROR_READ_COMPARE},
      {"result refused", [](FakeSortCommand* d, RecordingHost*) { d->refuse = {"GetResult"}; },
       SORTING_ERROR_GET_RESULT},
      {"start report refused",
       [](FakeSortCommand*, RecordingHost* h) {
         h->refused_status = {SORTING_STATUS_READ_COMPARE};
       },
       SORTING_ERROR_STATUS_FUNCTION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one engine and one fake, so the refusals of the case before must be cleared,
    // or they would decide this case's error.
    device_->calls.clear();
    device_->refuse.clear();
    device_->refuse_operations.clear();
    // Assigning a fresh value resets the host in place, so the address registered with the engine
    // stays good.
    host_ = RecordingHost{};
    c.fault(device_, &host_);
    const SortingSettings settings = TwoDieSettings();
    EXPECT_EQ(engine_->Run(&settings), 0);
    EXPECT_EQ(engine_->last_error(), c.error);
  }
}

// In split page mode a block's records come in two result pages; with an odd record count the
// second half is the larger one and must fit the result page as well, or it would be read past
// the page's end.
TEST_F(ReadCompareEngineTest, SplitPageHalvesLargerThanTheResultPageAreRefused) {
  struct Case {
    uint16_t pages_per_block;
    uint8_t code_words;
    uint16_t return_buffer;
    bool compared;
  };
  const Case cases[] = {
      {65, 3, 98, true},   // 195 bytes a block: halves of 97 and 98
      {65, 3, 97, false},  // the second half is one byte too long
      {64, 3, 96, true},   // an even count: two halves of 96
      {64, 3, 95, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pages_per_block << " pages, " << int{c.code_words}
                                      << " code words, result page " << c.return_buffer);
    device_->calls.clear();
    device_->code_words_per_page = c.code_words;
    device_->return_buffer_size = c.return_buffer;
    SortingSettings settings = TwoDieSettings();
    // In this mode a block's records take one byte per code word of each page: 64 pages of 3 code
    // words make 192 bytes, which is two halves of 96.
    settings.sortingMode = SORTING_MODE_SECTOR_DEBUG;
    settings.pagesPerBlock = c.pages_per_block;
    const int done = engine_->Run(&settings);
    // The size has to be checked before anything is sent, so a refused case must show no compare
    // at all. For the accepted cases the test looks only at whether the compare was sent, not at
    // how the run ended.
    const bool compared = device_->Find("SortingOperation", kCompare) != nullptr;
    EXPECT_EQ(compared, c.compared);
    if (!c.compared) {
      EXPECT_EQ(done, 0);
      EXPECT_EQ(engine_->last_error(), SORTING_ERROR_READ_COMPARE);
    }
  }
}

// The log library's questions: the plane parity, and whether a proposed system block lies on
// the plane of that parity.
TEST(SortingLogEventTest, PlaneParityAndSystemBlockAnswers) {
  CSortingEngine engine(reinterpret_cast<HANDLE>(0x1234), std::make_unique<FakeSortCommand>());
  // A filler that differs from both parities, so the 0 below proves that the event wrote its
  // answer.
  uint8_t parity = 0xEE;
  EXPECT_EQ(CSortingEngine::OnSortingLogEvent(1, &parity, &engine), 1);
  EXPECT_EQ(parity, 0);  // no bad-column sorting and no by-plane analysis yet: plane 0
  struct Case {
    uint16_t block;
    int answer;
    uint16_t score;
  };
  // The low bit of the block decides: 6 is even and accepted with score 0, 7 is odd and refused
  // with score 10. 0x0100 also checks the byte order, since read the wrong way round it would be
  // block 1, which is odd.
  for (const Case& c : {Case{6, 1, 0}, Case{7, 0, 10}, Case{0x0100, 1, 0}}) {
    // The score starts at 0xFFFF, so a score of 0 must have been written by the event.
    uint8_t record[4] = {0, 0, 0xFF, 0xFF};
    platform::PutLe16(record, c.block);
    EXPECT_EQ(CSortingEngine::OnSortingLogEvent(0, record, &engine), c.answer) << c.block;
    EXPECT_EQ(platform::GetLe16(record + 2), c.score) << c.block;
  }
  // These bytes read as block 0x0201, an odd one, so handling the event would replace the score
  // bytes. An unknown event code and a missing engine must both answer 0 and leave the record
  // alone.
  uint8_t untouched[4] = {1, 2, 3, 4};
  EXPECT_EQ(CSortingEngine::OnSortingLogEvent(2, untouched, &engine), 0);
  EXPECT_EQ(CSortingEngine::OnSortingLogEvent(0, untouched, nullptr), 0);
  EXPECT_THAT(untouched, ElementsAre(1, 2, 3, 4));
}

}  // namespace
}  // namespace sorting
