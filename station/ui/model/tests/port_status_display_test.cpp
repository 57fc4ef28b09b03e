/*
 * Sends status codes, some with a payload, to a port's display handler and checks what the slot
 * shows afterwards: status text, step, progress range and position, result text, posted colours
 * and the return value. Most single-code cases are rows of a table; a row's arrange function
 * prepares the scene and the payload, then one shared test body makes the call and compares the
 * slot with the row's expectation. Separate tests cover what a single row can't show: several
 * reports in sequence, a language file on disk, and calls from a device the slot doesn't hold. A
 * fixture at the end checks the firmware path question, where the handler writes its answer into a
 * buffer owned by the caller.
 */
#include "station/ui/port_status_display.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formats/idbt_page.h"
#include "port_status_test_support.h"
#include "sorting_api.h"
#include "station/texts/mp_error_code.h"
#include "station/texts/mp_status_code.h"
#include "ze_api.h"

namespace station::ui::testing {
namespace {

using namespace station::texts;

// What a case's payload points at; each row fills what its code reads.
struct Payloads {
  SortingStatusRecord sorting{};
  SortingResult sorting_result{};
  // Raw bytes in the layout that Erase writes: count in 0 and 1, total in 2 and 3, flags in 8.
  std::array<uint8_t, 16> erase{};
  station::port::CopyTestProgress copy{};
  uint32_t error = 0;
  station::CProductionSetting run;
  std::array<uint8_t, 2> grade{};
  // This is what the handler receives. It stays null unless the row's arrange sets it, and it
  // points into this same object, so a Payloads must not be copied or moved between arranging and
  // calling.
  void* data = nullptr;
};

// The slot starts with status "old", progress 40 of 0..100 and no step.
struct Expect {
  // The defaults equal the starting slot, so a row names just what differs. {"old", ""} therefore
  // means that the call is answered with 1 but leaves display and step alone.
  Expect(std::string status_, std::string step_, uint32_t low_ = 0, uint32_t high_ = 100,
         uint32_t position_ = 40, std::vector<Posted> colours_ = {}, std::string result_ = "",
         int answer_ = 1)
      : status(std::move(status_)),
        step(std::move(step_)),
        low(low_),
        high(high_),
        position(position_),
        colours(std::move(colours_)),
        result(std::move(result_)),
        answer(answer_) {}
  std::string status;
  std::string step;
  uint32_t low, high, position;
  // Compared as a whole vector, so the order of posting counts: a pass posts the back colour
  // before the status colour, a sorting result the other way round.
  std::vector<Posted> colours;
  std::string result;
  // Return value of the call. The copy test and fail codes expect 0 when their payload is missing,
  // while an erase or sorting result without a payload still expects 1.
  int answer;
};

// One table case. The name becomes part of the test's name, so it must be unique and made of
// letters and digits; arrange may be null when the code needs no preparation.
struct Row {
  const char* name;
  uint32_t code;
  std::function<void(PortScene&, Payloads&)> arrange;
  Expect expect;
};

constexpr uint32_t P = PortScene::kPort;
Posted StatusColour(uint32_t c) {
  return {Posted::kStatusText, P, c};
}
Posted BackColour(uint32_t c) {
  return {Posted::kStatusBack, P, c};
}
Posted ResultColour(uint32_t c) {
  return {Posted::kResultText, P, c};
}

// Both counts are stored low byte first. A total of 8 becomes bytes 8, 0; a total of 300 would
// become 44, 1. Clearing the array first keeps the remaining bytes at zero.
void Erase(Payloads& p, uint16_t done, uint16_t total, uint8_t flags) {
  p.erase = {};
  p.erase[0] = done & 0xFF;
  p.erase[1] = done >> 8;
  p.erase[2] = total & 0xFF;
  p.erase[3] = total >> 8;
  p.erase[8] = flags;
  p.data = p.erase.data();
}

// Unlike the erase report, these counts are full 32-bit words, which lets a row use a total of
// 70000.
void SortingProgress(Payloads& p, uint32_t current, uint32_t total, uint32_t flags) {
  p.sorting = {};
  p.sorting.word0 = current;
  p.sorting.word1 = total;
  p.sorting.word2 = flags;
  p.data = &p.sorting;
}

// Capacity counts units of which 2048 make one MB: 4096 * 2048 is shown as 4096 MB. The record
// holds a pointer to the result, so both must live in the same Payloads until the call is over.
void SortingResultOf(Payloads& p, uint32_t capacity) {
  p.sorting_result.capacity = capacity;
  p.sorting = {};
  p.sorting.pointer = &p.sorting_result;
  p.data = &p.sorting;
}

// A passed run: its own setting, grade bytes (0, 2), bin 1, drive F, 1 GiB, serial SN01.
void Passed(PortScene& s, Payloads& p, uint8_t grade_b, int32_t capacity_setting) {
  s.slot.grade[0] = 0;
  // A reference to the record of the scene's own device, so these values are what the handler
  // finds when the pass arrives.
  s.slot.grade[1] = grade_b;
  auto& record = s.device.GetPortRecord();
  record.drive_letter = 'F';
  record.capacity_bin = 1;
  // 2097152 / 2048 = 1024, the MB figure in the expected pass texts.
  record.capacity = 2097152;
  record.serial_number = "SN01";
  // With 1, the rows expect "(BIN1)" in the status, a back colour and a result text ending in 1.
  // The row that passes 0 expects none of these.
  p.run.CapacitySetting = capacity_setting;
  // Bin numbers start at 1 and the table at 0, so bin 1 takes its colour from Bins[0].
  p.run.CapacityBinTable.Bins[0].CapacityColorBin = 0x112233;
  // Deliberately different from the bin's colour, so the posted back colour tells which of the two
  // was chosen.
  p.run.CapacityBinTable.A0BinColor = 0x445566;
  p.data = &p.run;
}

const std::vector<Row>& Rows() {
  // Built on the first call and kept, so the returned reference stays valid. Where a row doesn't
  // set the elapsed time, 125 seconds have passed, which the texts show as 00:02:05.
  static const std::vector<Row> rows = {
      {"TickShowsTheStepWithTheElapsedTime",
       MP_STATUS_TIMER,
       [](PortScene& s, Payloads&) { s.slot.step_text = "Format"; },
       {"Format(00:02:05)", "Format"}},
      {"TickWithoutStepChangesNothing", MP_STATUS_TIMER, nullptr, {"old", ""}},
      {"HoursWrapAfter23",
       MP_STATUS_TIMER,
       [](PortScene& s, Payloads&) {
         s.slot.step_text = "Format";
         // The hour is taken modulo 24: 25 hours, 3 minutes and 4 seconds show as 01:03:04, with
         // no sign of the full day.
         s.SetElapsed(25 * 3600 + 3 * 60 + 4);
       },
       {"Format(01:03:04)", "Format"}},
      {"StepCodeShowsItsStep", ZE_MSG_BOOT, nullptr, {"Boot Firmware(00:02:05)", "Boot Firmware"}},
      {"OverlapTestBecomesTheStep",
       MP_STATUS_OVERLAP_TEST,
       [](PortScene& s, Payloads&) { s.SetElapsed(5); },
       {"OVERLAP BLOCK Test(00:00:05)", "OVERLAP BLOCK Test"}},
      {"PlmTestRestartsTheElapsedTime",
       MP_STATUS_PLM_TEST,
       nullptr,
       {"PLM Test(00:00:00)", "PLM Test"}},
      {"RunStartResetsRangeAndTime",
       ZE_MSG_START,
       [](PortScene& s, Payloads&) {
         s.slot.step_text = "Execute";
         // A range left by an earlier run; the row's default expectation of 100 proves that the
         // start puts it back. The step text, in contrast, survives the start.
         s.slot.display.progress_high = 7;
         s.slot.progress.bad_block_text = ",Bad Blks:CH0 1/2,";
       },
       {"Execute(00:00:00)", "Execute"}},
      {"EraseProgress",
       ZE_MSG_ERASE,
       [](PortScene& s, Payloads& p) {
         s.SetElapsed(12);
         // 3 / 8 = 37.5%. The bar position is the raw count 3, not the percentage, and the range
         // stays at 0..100 because no report with count 0 came first.
         Erase(p, 3, 8, 0);
       },
       {"Erase Block 37.5%(00:00:12)", "Erase Block 37.5%", 0, 100, 3}},
      {"EraseFirstReportSetsTheRange",
       ZE_MSG_ERASE,
       [](PortScene&, Payloads& p) { Erase(p, 0, 8, 1); },
       {"Erase Block 0.0%(00:02:05)", "Erase Block 0.0%", 0, 7, 0}},
      {"EraseOverCurrentWithExtraInfo",
       ZE_MSG_ERASE,
       [](PortScene& s, Payloads& p) {
         // The over-current note needs both this option and flag 1 in the payload. The row before
         // raises the same flag without the option and expects no note.
         s.WriteConfig("[Config]\nExtraInfo=1\n");
         // A count above 0 leaves the range alone, so the bar shows 4 of 0..100 although the text
         // says 50.0%.
         Erase(p, 4, 8, 1);
       },
       {"Erase Block(Over current) 50.0%(00:02:05)", "Erase Block(Over current) 50.0%", 0, 100, 4}},
      {"EraseWithoutPayload", ZE_MSG_ERASE, nullptr, {"old", ""}},
      {"EraseTotalZero",
       ZE_MSG_ERASE,
       [](PortScene&, Payloads& p) { Erase(p, 0, 0, 0); },
       {"old", ""}},
      // A total past 16 bits keeps its range.
      {"SortingProgressCurrentZeroResetsTheRange",
       SORTING_STATUS_ERASE,
       [](PortScene& s, Payloads& p) {
         // Sorting progress empties the step, whereas erase progress stores its own text as the
         // step.
         s.slot.step_text = "Sorting...";
         // The upper end is total minus one: 70000 - 1 = 69999. Cut to 16 bits, the total would be
         // 4464 and the range would end at 4463.
         SortingProgress(p, 0, 70000, 0);
       },
       {"Sorting-Erase 0.0% (00:02:05)", "", 0, 69999, 0}},
      {"SortingProgressOverCurrent",
       SORTING_STATUS_WRITE,
       [](PortScene& s, Payloads& p) {
         s.WriteConfig("[Config]\nExtraInfo=1\n");
         SortingProgress(p, 4, 8, 1);
       },
       {"Sorting-Write(Over current) 50.0% (00:02:05)", "", 0, 100, 4}},
      {"SortingProgressNoOverCurrentWithoutExtraInfo",
       SORTING_STATUS_READ_COMPARE,
       [](PortScene& s, Payloads& p) {
         // This setting selects the label: the same code reads "Sorting-Read and Compare" here and
         // "Scan Initial Defective" in the next row, which leaves it unset.
         s.setting->LowLevelFormat = 1;
         SortingProgress(p, 1, 8, 1);
       },
       {"Sorting-Read and Compare 12.5% (00:02:05)", "", 0, 100, 1}},
      {"DefectScanLabel",
       SORTING_STATUS_READ_COMPARE,
       [](PortScene&, Payloads& p) { SortingProgress(p, 1, 8, 0); },
       {"Scan Initial Defective 12.5% (00:02:05)", "", 0, 100, 1}},
      {"BlankLabelProgress",
       SORTING_STATUS_COMPARE_DONE,
       [](PortScene&, Payloads& p) { SortingProgress(p, 1, 8, 0); },
       {" 12.5% (00:02:05)", "", 0, 100, 1}},
      {"SortingPretest",
       SORTING_STATUS_PRETEST,
       [](PortScene& s, Payloads& p) {
         s.slot.step_text = "Sorting...";
         // The pretest ignores these counts: the position stays at 40 and the status is the
         // current step with the time and a line break.
         SortingProgress(p, 1, 8, 1);
       },
       {"Sorting...(00:02:05)\r\n", "Sorting..."}},
      {"SortingStartWithLowLevelFormat",
       SORTING_STATUS_START,
       [](PortScene& s, Payloads&) { s.setting->LowLevelFormat = 1; },
       {"Sorting...(00:02:05)", "Sorting..."}},
      {"EraseSuccess",
       SORTING_STATUS_RESULT,
       [](PortScene& s, Payloads&) {
         // At this level a result needs no payload: it shows success in green with a full bar.
         // Without it, a result that lacks its payload just empties the step and leaves the status
         // as it was.
         s.setting->FormatLevel = 2;
         s.slot.step_text = "Sorting...";
       },
       {"Erase Success", "", 0, 100, 100, {StatusColour(kColourDarkGreen)}}},
      {"SortingResult",
       SORTING_STATUS_RESULT,
       [](PortScene& s, Payloads& p) {
         // Copied unchanged onto its own line between the capacity and the time.
         s.slot.progress.bad_block_text = ",Bad Blks:CH0 12/4096,";
         SortingResultOf(p, 4096 * 2048);
       },
       {"Sorting:4096 MB , PLM=0\r\n,Bad Blks:CH0 12/4096,\r\n(00:02:05)", "", 0, 100, 100}},
      {"SortingOnlyResultWithBinVendor21",
       SORTING_STATUS_RESULT,
       [](PortScene& s, Payloads& p) {
         // Vendor 21 has its own layout, with the time on the line after PLM instead of on a third
         // line.
         s.env.vendor_index = 21;
         s.setting->SortingOnly = 1;
         s.setting->CapacitySetting = 1;
         // Bins[2] belongs to bin 3, set in the next line; its colour is posted as the back colour
         // after the status colour.
         s.setting->CapacityBinTable.Bins[2].CapacityColorBin = 0x00AB00;
         s.device.GetPortRecord().capacity_bin = 3;
         s.device.GetPortRecord().ddr_interface = 1;
         SortingResultOf(p, 4096 * 2048);
       },
       {"Sorting:4096 MB(BIN3) ,PLM=0\r\n, (00:02:05)",
        "",
        0,
        100,
        100,
        {StatusColour(kColourDarkGreen), BackColour(0x00AB00)}}},
      {"SortingOnlyZeroCapacityIsRed",
       SORTING_STATUS_RESULT,
       [](PortScene& s, Payloads& p) {
         // A sorting-only run also colours its status: green when some capacity was found, red
         // when it is 0. The plain sorting result above posts no colour.
         s.setting->SortingOnly = 1;
         SortingResultOf(p, 0);
       },
       {"Sorting:0 MB , PLM=0\r\n\r\n(00:02:05)", "", 0, 100, 100, {StatusColour(kColourRed)}}},
      {"FailWithoutBadBlocks",
       MP_STATUS_FAIL,
       [](PortScene& s, Payloads& p) {
         s.slot.step_text = "Format";
         // The text ends with the number 2000 for this code. A failure also empties the step,
         // fills the bar and turns the status red.
         p.error = MP_ERR_FORMAT;
         p.data = &p.error;
       },
       {" \r\nFail:Format fail!\r\n (2000)", "", 0, 100, 100, {StatusColour(kColourRed)}}},
      {"FailVendor21QuotesTheBadBlocks",
       MP_STATUS_FAIL,
       [](PortScene& s, Payloads& p) {
         s.env.vendor_index = 21;
         // The note after the last comma must not reach the status text, which quotes just the
         // block counts.
         s.slot.progress.bad_block_text = ",Bad Blks:CH0 3/4096,(ZE note)";
         // The low byte 0x16 is 22, and the number shown is 1000 + 22 = 1022.
         p.error = 0x20004016;
         p.data = &p.error;
       },
       {",Bad Blks:CH0 3/4096,\r\nFail:Sorting user stop, (1022)",
        "",
        0,
        100,
        100,
        {StatusColour(kColourRed)}}},
      {"PassWithA0Bin",
       MP_STATUS_PASS,
       [](PortScene& s, Payloads& p) {
         s.WriteConfig("[170_Option]\nA0Bin=1\n");
         // The A0 mark and its colour need both the option above and a fitting grade byte. The
         // next row has the same grade without the option and falls back to the bin's colour.
         Passed(s, p, 2, 1);
       },
       {"(F) Success,1024 MB(BIN1),PLM=0\r\n,Bad Blks:\r\nSN:SN01(00:02:05), A0",
        "",
        0,
        100,
        100,
        {BackColour(0x445566), StatusColour(kColourBlue), ResultColour(kColourRed)},
        "G1"}},
      {"PassWithoutA0BinUsesTheBinColour",
       MP_STATUS_PASS,
       [](PortScene& s, Payloads& p) { Passed(s, p, 2, 1); },
       {"(F) Success,1024 MB(BIN1),PLM=0\r\n,Bad Blks:\r\nSN:SN01(00:02:05), ",
        "",
        0,
        100,
        100,
        {BackColour(0x112233), StatusColour(kColourBlue), ResultColour(kColourRed)},
        "G1"}},
      {"UngradedPassIsNeitherGreenNorA0",
       MP_STATUS_PASS,
       [](PortScene& s, Payloads& p) {
         s.WriteConfig("[170_Option]\nA0Bin=1\n");
         // Grade byte 3 yields "N/A" in black, and the A0 colour isn't used even though the option
         // is on. Byte 2 yields "G" in red, byte 1 "A" in green.
         Passed(s, p, 3, 1);
       },
       {"(F) Success,1024 MB(BIN1),PLM=0\r\n,Bad Blks:\r\nSN:SN01(00:02:05), ",
        "",
        0,
        100,
        100,
        {BackColour(0x112233), StatusColour(kColourBlue), ResultColour(kColourBlack)},
        "N/A1"}},
      {"GradeAPassVendor21",
       MP_STATUS_PASS,
       [](PortScene& s, Payloads& p) {
         s.env.vendor_index = 21;
         // Vendor 21 puts this text in front of the time and leaves out the serial number,
         // although Passed still sets SN01.
         s.slot.progress.bad_block_text = ",Bad Blks:CH0 1/9,";
         Passed(s, p, 1, 0);
       },
       {"(F) Success,1024 MB,PLM=0\r\n,Bad Blks:CH0 1/9,, (00:02:05)",
        "",
        0,
        100,
        100,
        {StatusColour(kColourBlue), ResultColour(kColourGreen)},
        "A"}},
      {"PassWithoutSetting",
       MP_STATUS_PASS,
       [](PortScene& s, Payloads&) { s.slot.step_text = "Format"; },
       {"old", ""}},
      {"CopyTestProgress",
       MP_STATUS_COPY_READ,
       [](PortScene&, Payloads& p) {
         // 1 / 3 shows as 33.3%, but the bar drops the fraction and stands at 33. Copy test
         // positions are percentages, not counts as in the erase rows.
         p.copy = {1, 3};
         p.data = &p.copy;
       },
       {"Copy Test Read 33.3%(00:02:05)", "Copy Test Read 33.3%", 0, 100, 33}},
      {"CopyTestPastItsTotalDrawsAFullBar",
       MP_STATUS_COPY_WRITE,
       [](PortScene&, Payloads& p) {
         // 2147483648 / 2 * 100 = 107374182400. The text shows the full figure while the bar stops
         // at 100; the product needs more than 32 bits on the way.
         p.copy = {0x80000000u, 2};
         p.data = &p.copy;
       },
       {"Copy Test Write 107374182400.0%(00:02:05)", "Copy Test Write 107374182400.0%", 0, 100,
        100}},
      {"CopyTestTotalZeroShowsNothing",
       MP_STATUS_COPY_WRITE,
       [](PortScene&, Payloads& p) {
         // No percentage exists for a total of 0, so nothing is drawn, yet the call is answered
         // with 1. A missing payload gives 0 instead.
         p.copy = {5, 0};
         p.data = &p.copy;
       },
       {"old", ""}},
      {"CopyTestWithoutPayload", MP_STATUS_COPY_WRITE, nullptr, {"old", "", 0, 100, 40, {}, "", 0}},
      {"FailWithoutPayload",
       MP_STATUS_FAIL,
       [](PortScene& s, Payloads&) { s.slot.step_text = "Format"; },
       {"old", "", 0, 100, 40, {}, "", 0}},
      {"PreformatDoneWithoutPayloadSetsOnlyTheStep",
       ZE_MSG_MP_DONE,
       nullptr,
       {"old", "Preformat Finish"}},
      {"SortingResultWithoutPayloadEmptiesOnlyTheStep",
       SORTING_STATUS_RESULT,
       [](PortScene& s, Payloads&) { s.slot.step_text = "Sorting..."; },
       {"old", ""}},
      {"SortingResultWithoutResultPointer",
       SORTING_STATUS_RESULT,
       [](PortScene&, Payloads& p) { p.data = &p.sorting; },
       {"old", ""}},
      {"BadBlockReportWithoutPayload",
       SORTING_STATUS_IDBT_RESULT,
       [](PortScene& s, Payloads&) { s.slot.step_text = "Sorting..."; },
       {"old", "Sorting..."}},
      {"FirmwarePathWithoutPayload",
       ZE_MSG_FW_PATH,
       [](PortScene& s, Payloads&) { s.slot.step_text = "Execute"; },
       {"old", "Execute"}},
      // The partition step's image copy counts chunks past 16 bits.
      {"ProgressRangeIs32Bit",
       MP_STATUS_PROGRESS_RANGE,
       [](PortScene& s, Payloads&) { s.device.GetPortRecord().progress = 100000; },
       {"old", "", 0, 100000, 40}},
      {"ProgressPosition",
       MP_STATUS_PROGRESS_POS,
       [](PortScene& s, Payloads&) { s.device.GetPortRecord().progress = 70000; },
       {"old", "", 0, 100, 70000}},
  };
  return rows;
}

class PortStatusTableTest : public ::testing::TestWithParam<Row> {};

TEST_P(PortStatusTableTest, ShowsWhatTheCodeAsks) {
  const Row& row = GetParam();
  PortScene scene;
  Payloads payloads;
  // These marker values are set before arrange runs, so a row may replace them and any write by
  // the handler shows up as a difference. Expect's default position and drawn_changed below rely
  // on the same 40 and "old".
  scene.slot.display.status_text = "old";
  scene.slot.display.progress = 40;
  // Calling an empty std::function would throw, hence the check for rows that pass nullptr.
  if (row.arrange) row.arrange(scene, payloads);
  EXPECT_EQ(scene.Call(row.code, payloads.data), row.expect.answer);
  const PortDisplay& display = scene.slot.display;
  EXPECT_EQ(display.status_text, row.expect.status);
  EXPECT_EQ(scene.slot.step_text, row.expect.step);
  EXPECT_EQ(display.progress_low, row.expect.low);
  EXPECT_EQ(display.progress_high, row.expect.high);
  EXPECT_EQ(display.progress, row.expect.position);
  EXPECT_EQ(display.result_text, row.expect.result);
  std::vector<Posted> colours;
  bool changed = false;
  // Change notices are split from the colour posts: for notices it matters whether one came, for
  // colours also which ones and in what order.
  for (const Posted& post : scene.events.Take()) {
    if (post.kind == Posted::kChanged) {
      EXPECT_EQ(post.port, P);
      changed = true;
    } else {
      colours.push_back(post);
    }
  }
  EXPECT_EQ(colours, row.expect.colours);
  // "Port changed" comes exactly when something the view draws changed.
  const bool drawn_changed = row.expect.status != "old" || row.expect.position != 40 ||
                             row.expect.high != 100 || !row.expect.result.empty();
  // A change to the step alone or to colours alone doesn't count as drawn. The 32-bit range row,
  // for instance, is expected to notify just because its upper end moved from 100 to 100000.
  EXPECT_EQ(changed, drawn_changed);
}

INSTANTIATE_TEST_SUITE_P(Codes, PortStatusTableTest, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortStatusTest, RunStartResetsTheRunRecord) {
  PortScene scene;
  scene.slot.progress.bad_block_text = ",Bad Blks:CH0 1/2,";
  scene.slot.progress.run_counter = 9;
  scene.slot.display.progress_high = 7;
  EXPECT_EQ(scene.Call(ZE_MSG_START, nullptr), 1);
  // The scene's clock stands 125 seconds past its start, so a start at that moment becomes the new
  // zero point for the elapsed time.
  EXPECT_EQ(scene.slot.progress.start_time, PortScene::kStartSeconds + 125);
  EXPECT_EQ(scene.slot.progress.run_counter, 0u);
  EXPECT_TRUE(scene.slot.progress.bad_block_text.empty());
  EXPECT_EQ(scene.slot.display.progress_high, 100u);

  // Filled again so that the second reset, made by calling the function directly rather than
  // through a status code, has something to clear.
  scene.slot.progress.bad_block_text = "x";
  // The clock advances in milliseconds: 7000 adds 7 seconds, and 125 + 7 = 132.
  scene.clock.Advance(7000);
  StartPortProgress(scene.env, scene.slot);
  EXPECT_EQ(scene.slot.progress.start_time, PortScene::kStartSeconds + 132);
  EXPECT_EQ(scene.slot.progress.elapsed, 0);
  EXPECT_TRUE(scene.slot.progress.bad_block_text.empty());
}

TEST(PortStatusTest, BadBlockReportsCollectPerChannel) {
  PortScene scene;
  scene.setting->LowLevelFormat = 1;
  ASSERT_EQ(scene.Call(SORTING_STATUS_START, nullptr), 1);
  SortingIDBTResult result{};
  result.totalBlocks = 4096;
  ze::IdbtStatusRecord record;
  record.channel = 0;
  // The record keeps a pointer, so changing badBlocks between calls changes what the next report
  // reads.
  record.result = &result;
  result.badBlocks = 12;
  EXPECT_EQ(scene.Call(SORTING_STATUS_IDBT_RESULT, &record), 1);
  const char tag[] = "_BCT";
  // A tag that isn't null sets bct_flag; the later report with a null tag clears it.
  record.bad_column_tag = tag;
  result.badBlocks = 3;
  EXPECT_EQ(scene.Call(SORTING_STATUS_IDBT_RESULT, &record), 1);
  // The second report for channel 0 appends its "3/4096," without repeating the "CH0" heading.
  EXPECT_EQ(scene.slot.progress.bad_block_text, ",Bad Blks:CH0 12/4096,3/4096,");
  EXPECT_EQ(scene.slot.progress.bct_flag, 1u);
  // A report without its summary adds nothing and clears the flag without a block.
  record.result = nullptr;
  record.bad_column_tag = nullptr;
  // A new channel would show if the report added a heading before noticing that its result is
  // missing.
  record.channel = 1;
  EXPECT_EQ(scene.Call(SORTING_STATUS_IDBT_RESULT, &record), 1);
  EXPECT_EQ(scene.slot.progress.bad_block_text, ",Bad Blks:CH0 12/4096,3/4096,");
  EXPECT_EQ(scene.slot.progress.bct_flag, 0u);
}

// Every code that makes a step shows it spelt exactly so, misspellings included, and closes it
// with the elapsed time.
TEST(PortStatusTest, EveryStepCodeShowsItsStepSpeltAsTheStationSpellsIt) {
  const struct {
    uint32_t code;
    const char* step;
  } steps[] = {
      {ZE_MSG_MP_DONE, "Preformat Finish"},
      {0x1002, "Execute"},
      {ZE_MSG_DEVICE_MAP, "Check Flash ID"},
      {ZE_MSG_PARAMETERS, "Config. Device"},
      {ZE_MSG_RESET, "Scan Initial Defect"},
      {ZE_MSG_PREFORMAT, "Pre-Format"},
      {ZE_MSG_WRITE_LINF, "Write Firmware"},
      {ZE_MSG_WRITE_PINF, "Write Firmware"},
      {ZE_MSG_WRITE_FIRMWARE, "Write Firmware"},
      {ZE_MSG_BOOT, "Boot Firmware"},
      {SORTING_STATUS_START, "Sorting..."},
      {SORTING_STATUS_DEFECT_SCAN, "Scan Initial Defective"},
      {SORTING_STATUS_IDBT_WRITE, "Write Bad Blocks Table"},
      {MP_STATUS_FORMAT, "Format"},
      {MP_STATUS_COPY_TEST, "Copy Test"},
      {MP_STATUS_SET_PARTITION, "Set Partiton"},
      {MP_STATUS_PRELOAD, "Preload"},
      {MP_STATUS_PLM_TEST, "PLM Test"},
  };
  for (const auto& c : steps) {
    SCOPED_TRACE(c.step);
    // A fresh scene for each code, so that no step text or restarted clock carries over from the
    // code before.
    PortScene scene;
    scene.setting->LowLevelFormat = 1;  // the sorting start makes a step on low-level runs
    // The preformat end reads two grade bytes from its payload; the other codes here are sent
    // without one.
    uint8_t grade[2] = {0, 2};
    EXPECT_EQ(scene.Call(c.code, c.code == ZE_MSG_MP_DONE ? grade : nullptr), 1);
    EXPECT_EQ(scene.slot.step_text, c.step);
    // The PLM test restarts the elapsed time before it is drawn, so it alone shows zero.
    const std::string elapsed = c.code == MP_STATUS_PLM_TEST ? "(00:00:00)" : "(00:02:05)";
    EXPECT_EQ(scene.slot.display.status_text, c.step + elapsed);
  }
}

TEST(PortStatusTest, PreformatEndKeepsTheGradeBytes) {
  PortScene scene;
  const uint8_t grade[2] = {2, 4};
  // With the grade bytes present, the status shows the finished step as well. The table row
  // without them expects the step to change but the status to stay "old".
  EXPECT_EQ(scene.Call(ZE_MSG_MP_DONE, const_cast<uint8_t*>(grade)), 1);
  EXPECT_EQ(scene.slot.grade[0], 2);
  EXPECT_EQ(scene.slot.grade[1], 4);
  EXPECT_EQ(scene.slot.display.status_text, "Preformat Finish(00:02:05)");
}

// A sorting code past the sorting texts would read as a preformat text of the language file:
// it shows its English text; other codes show the language file's text.
TEST(PortStatusTest, FailTextComesFromTheLanguageFileExceptForLateSortingCodes) {
  PortScene scene;
  std::filesystem::create_directories(scene.folder.path() + "/Lang");
  // The stream is a temporary that closes at the end of this statement, so the file is complete on
  // disk before the first call looks up a text.
  std::ofstream(scene.folder.path() + "/Lang/english.ini")
      << "[LANG]\nID=0409\n[VALUE]\n1026=Preformat text\n2000=Format failed here\n";
  // Its low byte 0x1A is 26, giving 1026. The file has an entry under that number, and the
  // expected text proves that the entry is passed over.
  uint32_t code = 0x2000401A;
  EXPECT_EQ(scene.Call(MP_STATUS_FAIL, &code), 1);
  EXPECT_EQ(scene.slot.display.status_text, " \r\nFail:sorting read defect table fail\r\n (1026)");
  code = MP_ERR_FORMAT;
  EXPECT_EQ(scene.Call(MP_STATUS_FAIL, &code), 1);
  EXPECT_EQ(scene.slot.display.status_text, " \r\nFail:Format failed here\r\n (2000)");
}

TEST(PortStatusTest, ACallFromADeviceNotInTheSlotChangesNothing) {
  PortScene scene;
  scene.slot.step_text = "Format";
  scene.slot.display.status_text = "old";
  // Its port record is a valid one, but not that of the device in the slot, and the handler must
  // tell the two apart.
  station::port::CMPDevice other;
  EXPECT_EQ(
      HandlePortStatus(scene.env, scene.slot, MP_STATUS_TIMER, nullptr, &other.GetPortRecord()), 0);
  EXPECT_EQ(HandlePortStatus(scene.env, scene.slot, MP_STATUS_TIMER, nullptr, nullptr), 0);
  uint32_t code = MP_ERR_FORMAT;
  // With no device in the slot, even a failure with a proper payload is refused: the answer is 0,
  // the texts stay and nothing is posted.
  scene.slot.device = nullptr;
  EXPECT_EQ(scene.Call(MP_STATUS_FAIL, &code), 0);
  EXPECT_EQ(scene.slot.display.status_text, "old");
  EXPECT_EQ(scene.slot.step_text, "Format");
  EXPECT_TRUE(scene.events.Take().empty());
}

// Holds a firmware path question whose answer goes into buffer_, and replaces the file search with
// a function that notes the folder asked for and returns found_.
class FirmwarePathTest : public ::testing::Test {
 protected:
  FirmwarePathTest() {
    question_.mode = 1;
    question_.path = buffer_.data();
    scene_.env.firmware_path_finder = [this](const std::string& folder,
                                             const station::port::FlashInfoRecord&,
                                             const station::CProductionSetting&) {
      asked_.push_back(folder);
      return found_;
    };
  }
  PortScene scene_;
  std::array<char, ZE_FIRMWARE_PATH_BUFFER> buffer_{};
  ZeFirmwarePathMessage question_{};
  std::vector<std::string> asked_;
  // File name that the search returns; an empty string means that nothing was found.
  std::string found_ = "ZE_TLC_SLC.BIN";
};

TEST_F(FirmwarePathTest, FoundFirmwareAnswersWithItsTerminatedPath) {
  EXPECT_EQ(scene_.Call(ZE_MSG_FW_PATH, &question_), 1);
  const std::string expected = scene_.env.program_folder + "bin/bin2/ZE270/TLC/SLC/ZE_TLC_SLC.BIN";
  EXPECT_EQ(asked_,
            std::vector<std::string>{scene_.env.program_folder + "bin/bin2/ZE270/TLC/SLC/"});
  // The answer is given through this field and the buffer. The call's return value is 1 even when
  // no path is given.
  EXPECT_EQ(question_.accepted, 1);
  EXPECT_STREQ(buffer_.data(), expected.c_str());

  // Clearing the question resets accepted, so the second answer can't be mistaken for the first.
  // It also clears the path pointer, which must be set again.
  question_ = {};
  question_.mode = 2;
  question_.path = buffer_.data();
  EXPECT_EQ(scene_.Call(ZE_MSG_FW_PATH, &question_), 1);
  // Mode 1 searched the SLC folder; mode 2 searches MLC/OBP below the same TLC folder.
  EXPECT_EQ(asked_.back(), scene_.env.program_folder + "bin/bin2/ZE270/TLC/MLC/OBP/");
  EXPECT_EQ(question_.accepted, 1);
}

TEST_F(FirmwarePathTest, MissingFirmwareOrNoModeLeavesTheQuestionUnanswered) {
  found_.clear();
  EXPECT_EQ(scene_.Call(ZE_MSG_FW_PATH, &question_), 1);
  EXPECT_EQ(question_.accepted, 0);
  EXPECT_EQ(buffer_[0], '\0');
  found_ = "fw.bin";
  question_.mode = 4;
  EXPECT_EQ(scene_.Call(ZE_MSG_FW_PATH, &question_), 1);
  // The one entry comes from the first call: with mode 4 there is no folder to search, so the
  // finder isn't asked at all.
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_EQ(question_.accepted, 0);
}

TEST_F(FirmwarePathTest, APathLongerThanTheBufferIsNotGiven) {
  const size_t folder_length = (scene_.env.program_folder + "bin/bin2/ZE270/TLC/SLC/").size();
  // The limit applies to folder and name together, so the name fills up what the folder leaves.
  // The program folder must be short enough, because this subtraction is unsigned and would wrap
  // below zero.
  found_ = std::string(257 - folder_length, 'x');  // 257 characters in all
  buffer_.fill('\0');
  EXPECT_EQ(scene_.Call(ZE_MSG_FW_PATH, &question_), 1);
  EXPECT_EQ(question_.accepted, 0);
  // A path that is too long is refused as a whole, with no cut-off beginning left in the buffer.
  EXPECT_EQ(buffer_[0], '\0');
  found_.pop_back();  // 256 characters: fits with its terminator
  EXPECT_EQ(scene_.Call(ZE_MSG_FW_PATH, &question_), 1);
  EXPECT_EQ(question_.accepted, 1);
  EXPECT_EQ(std::strlen(buffer_.data()), 256u);
}

}  // namespace
}  // namespace station::ui::testing
