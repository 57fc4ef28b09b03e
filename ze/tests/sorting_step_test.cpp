// The sorting step: the settings the sorting library gets, the status reports the host gets, and
// the step's outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/device_factory.h"
#include "device/production_devices.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "production/mp_errors.h"
#include "sim/drive_config.h"
#include "sim/firmware_image_writer.h"
#include "sim/testing/flow_test.h"
#include "sorting/sorting_settings.h"
#include "sorting/sorting_step_context.h"
#include "sorting_api.h"
#include "sorting_firmware_image.h"
#include "ze_mp_records.h"

namespace ze {
namespace {

// ---------------------------------------------------------------------------------------------
// The settings, byte for byte.

// Where a byte of the 32-bit record lies in this build's record: the two pointers at 76 and 80
// widen on 64-bit builds and move everything after them, up to the log object pointer at the end.
size_t BuildOffset(size_t offset) {
  // Each of the two pointers grows by 4 bytes when pointers are 8 bytes long, so the shift is 8
  // there. With 4-byte pointers it is 0 and the offsets of the 32-bit record hold unchanged.
  constexpr size_t kWidening = 2 * (sizeof(void*) - 4);
  // The last pointer is found by its member name, so its place does not depend on the shift worked
  // out here.
  if (offset == 361) return offsetof(SortingSettings, logObject);
  // The first pointer starts at 76 before anything has widened, so 76 and all lower offsets stay
  // put. Offset 84, the first byte after both pointers, becomes 92 on a 64-bit build.
  return offset >= 84 ? offset + kWidening : offset;
}

// One expected value in the settings record. The offset is given in 32-bit terms and mapped by
// BuildOffset, but the width is that of this build, which is why pointer fields are listed with
// sizeof(void*).
struct Field {
  size_t offset;  // in the 32-bit record
  size_t width;
  uint64_t value;
};

uint64_t ReadLittleEndian(const uint8_t* bytes, size_t width) {
  uint64_t value = 0;
  // Goes from the highest byte down, so the bytes 10 27 (hex) give 0x27 and then 0x2710, which is
  // 10,000. The test on `i--` ends the loop after index 0 without relying on a negative value, as
  // size_t has none. Widths above 8 would push the top bytes out of the result.
  for (size_t i = width; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

// Turns a pointer into the number its bytes form in the record, so that pointer fields can be
// listed beside plain ones.
uint64_t Address(const void* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

// The listed fields hold their values; with `rest_zero` every byte no field covers is 0.
void ExpectFields(const SortingSettings& settings, const std::vector<Field>& fields,
                  bool rest_zero) {
  // The record is compared as raw bytes and not through its members, so a member that moved or
  // changed its width shows up as a wrong value at a fixed offset.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&settings);
  std::vector<bool> covered(sizeof(settings), false);
  for (const Field& f : fields) {
    const size_t at = BuildOffset(f.offset);
    // Checked before the bytes are read: an offset or width beyond the record ends the comparison
    // here and does not read past its end.
    ASSERT_LE(at + f.width, sizeof(settings)) << "offset " << f.offset;
    EXPECT_EQ(ReadLittleEndian(bytes + at, f.width), f.value) << "offset " << f.offset;
    // Marks the bytes at their place in this build, so a widened pointer covers all 8 of its bytes
    // in the check for zeros below.
    for (size_t i = 0; i < f.width; ++i) covered[at + i] = true;
  }
  // A caller that lists only a few fields stops here, because the rest of its record holds other
  // valid settings.
  if (!rest_zero) return;
  for (size_t i = 0; i < sizeof(settings); ++i) {
    if (!covered[i]) {
      EXPECT_EQ(bytes[i], 0) << "byte " << i << " is not written by the table";
    }
  }
}

// A run on one channel of two chip enables, and a host's sorting options, each field a value of
// its own so that a field put in the wrong place shows.
struct SettingsFixture {
  // The records start zeroed, so a field the constructor does not set goes into the fill as 0.
  ZeMpParameters parameters{};
  ZeSortingOptions options{};
  int32_t stop_word = 0;
  // The tests compare only the address of this holder, which must turn up in the log object field
  // at 361.
  SortingLogHolder log_holder{nullptr, 77};
  // Holds the addresses of the members above. A test changes those members in place and the next
  // fill sees the change, but a copied fixture would still point into the one it was copied from.
  SortingSettingsInputs inputs;

  SettingsFixture() {
    ZeMpParameters& p = parameters;
    p.length = ZE_MP_PARAMETERS_LENGTH;
    p.version = ZE_MP_PARAMETERS_VERSION;
    p.channels = 1;
    p.banks = 2;
    p.dies = 1;
    p.planes = 2;
    p.ecc_base = 1;
    p.flash_interface = ZE_FLASH_INTERFACE_TOGGLE_DDR;
    p.read_retry_mode = 17;
    p.group_page_type = 7;
    p.obp_flag = 1;
    // Both option fields carry their sorting bit, which together give 0x05 at offset 55. The cases
    // below take one away at a time and find 0x01 for A and 0x04 for B.
    p.option_bits_a = ZE_MP_OPTION_A_SORTING;
    p.option_bits_b = ZE_MP_OPTION_B_SORTING;
    p.blocks_per_die = 1000;
    p.page_size = 16384;
    p.spare_size = 1952;
    p.pages_per_block = 256;
    p.sorting_values[0] = 0x11;
    p.sorting_values[1] = 0x22;
    p.sorting_values[2] = 0x33;
    p.sorting_values[3] = 0x44;
    ZeSortingOptions& o = options;
    o.setting_byte_3 = 'P';
    o.level = 2;
    o.mode = 1;
    o.mode_bits = 0x10;
    o.pattern = 3;
    o.ecc = 24;
    o.setting_byte_10 = 2;
    o.setting_byte_11 = 9;
    o.setting_word_12 = 0xA55A;
    o.setting_word_14 = 100;
    o.setting_word_16 = 20;
    o.setting_word_18 = 30;
    o.setting_byte_20 = 4;
    o.ecc_evaluation = 0x01020304;
    o.one_plane_or_mlc = 1;
    p.sorting_options = &options;
    inputs.parameters = &parameters;
    inputs.options = &options;
    // With the 1,024-byte data words of this run, 60 parity bytes make code words of 1,084 bytes.
    // The room left for the spare code word at offset 19 follows from this.
    inputs.parity_size = 60;
    inputs.ecc_bits = 40;
    inputs.bad_column_switch = true;
    inputs.stop_word = &stop_word;
    inputs.log_object = &log_holder;
  }
};

TEST(SortingSettingsTest, EveryByteOfTheRecordAsTheRunGivesIt) {
  SettingsFixture f;
  SortingSettings settings;
  // Filled with a value other than 0, so a byte that the fill leaves untouched fails the check for
  // zeros instead of passing by luck.
  std::memset(&settings, 0xCC, sizeof(settings));
  ASSERT_EQ(FillSortingSettings(f.inputs, &settings), SortingSettingsProblem::kNone);
  // 16 code words of 1,024 + 60 bytes leave 992 of the 18,336 raw bytes: the spare code word
  // takes its full 8.
  ExpectFields(settings,
               {{0, 2, SORTING_SETTINGS_SIZE},
                {2, 1, 25},
                {4, 2, 256},
                {6, 2, 1000},
                {8, 2, 1000},
                {10, 2, 16384},
                {12, 2, 60},
                {14, 2, 1952},
                {16, 1, 1},
                {17, 1, 27},
                {18, 1, 6},
                {19, 1, 8},
                {20, 1, 2},
                {21, 1, 1},
                {23, 1, 0x10},
                {24, 1, 3},
                {26, 1, 'P'},
                {27, 1, 2},
                {28, 1, 1},
                {29, 1, 2},
                {30, 1, 2},
                {31, 1, 7},
                {32, 2, 100},
                {34, 2, 20},
                {36, 1, 9},
                {42, 2, 30},
                {44, 1, 4},
                {46, 1, 40},
                {47, 1, 1},
                {48, 1, 1},
                {50, 2, 0xA55A},
                {52, 1, 2},
                {54, 1, 1},
                {55, 1, 0x05},
                {56, 1, 1},
                {57, 1, 1},
                {64, 4, 0x01020304},
                {68, 4, 1},
                {76, sizeof(void*), Address(&f.stop_word)},
                {84, 1, 17},
                {85, 1, 0x11},
                {86, 1, 0x22},
                {87, 1, 0x33},
                {88, 1, 0x44},
                {97, 1, '.'},
                {98, 1, '\\'},
                {361, sizeof(void*), Address(&f.log_holder)}},
               true);
#if defined(__i386__)
  // With 4-byte pointers the record ends right behind the log object pointer: 361 + 4 = 365. Wider
  // pointers make it longer, so the number is checked on this build only.
  EXPECT_EQ(SORTING_SETTINGS_SIZE, 365);
#endif
}

// One departure from the fixture's run: `change` edits a fresh fixture before the fill, and
// `expected` lists the fields to look at afterwards.
struct SettingsCase {
  const char* name;
  std::function<void(SettingsFixture&)> change;
  std::vector<Field> expected;
};

TEST(SortingSettingsTest, FieldsThatDependOnTheRun) {
  // Besides the fields a change moves, some entries list a neighbour that must not move with it.
  // The second AdvSetting number, for example, turns the mode at 84 to 0 while the fill bits at 57
  // keep the value 1 that mode 17 gives them.
  const SettingsCase cases[] = {
      {"pseudo-plane flash",
       [](SettingsFixture& f) { f.inputs.pseudo_plane = true; },
       {{23, 1, 1}, {52, 1, 0x82}}},
      {"quick sorting sorts no bad columns",
       [](SettingsFixture& f) { f.options.level = 5; },
       {{20, 1, 5}, {54, 1, 0}}},
      {"the defect scan sorts no bad columns",
       [](SettingsFixture& f) { f.options.level = 6; },
       {{20, 1, 6}, {54, 1, 0}}},
      {"the third AdvSetting number turns bad columns off",
       [](SettingsFixture& f) { f.inputs.adv_settings.values[2] = 1; },
       {{54, 1, 0}, {84, 1, 17}}},
      {"without the device's bad-column switch",
       [](SettingsFixture& f) { f.inputs.bad_column_switch = false; },
       {{54, 1, 0}}},
      {"the second AdvSetting number keeps read retry out",
       [](SettingsFixture& f) { f.inputs.adv_settings.values[1] = 7; },
       {{84, 1, 0}, {57, 1, 1}, {54, 1, 1}}},
      {"read-retry mode 21 sets the second fill bit",
       [](SettingsFixture& f) { f.parameters.read_retry_mode = 21; },
       {{57, 1, 2}, {84, 1, 21}}},
      {"read-retry mode 3",
       [](SettingsFixture& f) { f.parameters.read_retry_mode = 3; },
       {{57, 1, 1}}},
      {"read-retry mode 4",
       [](SettingsFixture& f) { f.parameters.read_retry_mode = 4; },
       {{57, 1, 1}}},
      {"read-retry mode 18",
       [](SettingsFixture& f) { f.parameters.read_retry_mode = 18; },
       {{57, 1, 1}}},
      {"read-retry mode 5 fills nothing",
       [](SettingsFixture& f) { f.parameters.read_retry_mode = 5; },
       {{57, 1, 0}, {84, 1, 5}}},
      {"ONFI DDR", [](SettingsFixture& f) { f.parameters.flash_interface = 1; }, {{30, 1, 1}}},
      {"Toggle DDR code 3",
       [](SettingsFixture& f) { f.parameters.flash_interface = 3; },
       {{30, 1, 2}}},
      {"asynchronous", [](SettingsFixture& f) { f.parameters.flash_interface = 0; }, {{30, 1, 0}}},
      {"option bits A only",
       [](SettingsFixture& f) { f.parameters.option_bits_b = 0; },
       {{55, 1, 0x01}}},
      {"option bits B only",
       [](SettingsFixture& f) { f.parameters.option_bits_a = 0; },
       {{55, 1, 0x04}}},
      {"no log, no stop word",
       [](SettingsFixture& f) {
         // Null is a valid input for both pointers: the fill still succeeds and the two fields
         // hold 0.
         f.inputs.log_object = nullptr;
         f.inputs.stop_word = nullptr;
       },
       {{361, sizeof(void*), 0}, {76, sizeof(void*), 0}}},
      {"a tight spare leaves the spare code word what is left",
       [](SettingsFixture& f) {
         // 4 code words of 512 + 15 bytes take 2,108 of 2,112 raw bytes.
         f.parameters.page_size = 2048;
         f.parameters.spare_size = 64;
         // Base 0 stands for 512-byte data words where the fixture's base 1 stands for 1,024, so a
         // page of 2,048 bytes holds four. 2,112 - 4 * 527 leaves 4 bytes, below the full 8 of the
         // spare code word.
         f.parameters.ecc_base = 0;
         f.inputs.parity_size = 15;
       },
       {{19, 1, 4}, {12, 2, 15}}},
      {"die interleave off keeps the dies",
       [](SettingsFixture& f) {
         // This is the 8-die geometry of the next case with interleave left off. It shows that the
         // die count alone changes neither the block counts nor the dies per unit.
         f.parameters.channels = 2;
         f.parameters.dies = 2;
       },
       {{6, 2, 1000}, {8, 2, 1000}, {47, 1, 2}, {48, 1, 2}}},
      {"die interleave over 8 dies: two units share a chip enable's dies",
       [](SettingsFixture& f) {
         // 2 channels of 2 chip enables with 2 dies each make 8 dies. The dies at 47 are halved
         // from 2 to 1, and the blocks at 6 grow to 1,000 + 1,024 = 2,024. The step is 1,024 and
         // not the 1,000 blocks of a die. Offsets 8 and 48 keep the values from before
         // interleaving.
         f.parameters.channels = 2;
         f.parameters.dies = 2;
         f.parameters.die_interleave = 1;
       },
       {{6, 2, 2024}, {8, 2, 1000}, {47, 1, 1}, {48, 1, 2}, {28, 1, 2}, {29, 1, 2}}},
      {"die interleave over 8 dies of one channel",
       [](SettingsFixture& f) {
         // Again 8 dies, now as 1 channel * 2 chip enables * 4 dies. Halving leaves 2 dies at 47,
         // while 48 still gives the 4 of the flash.
         f.parameters.dies = 4;
         f.parameters.die_interleave = 1;
       },
       {{6, 2, 2024}, {47, 1, 2}, {48, 1, 4}}},
      {"die interleave over 16 dies counts eights",
       [](SettingsFixture& f) {
         // 2 * 4 * 2 = 16 dies hold two eights, so the divisor is 2 as it is for 8 dies: one die
         // is left at 47 and one step of 1,024 is added at 6.
         f.parameters.channels = 2;
         f.parameters.banks = 4;
         f.parameters.dies = 2;
         f.parameters.die_interleave = 1;
       },
       {{6, 2, 2024}, {47, 1, 1}, {48, 1, 2}}},
      {"die interleave over 32 dies",
       [](SettingsFixture& f) {
         // 2 * 4 * 4 = 32 dies hold four eights. The 4 dies divided by 4 leave 1, and three steps
         // of 1,024 on top of the first 1,000 blocks give 4,072.
         f.parameters.channels = 2;
         f.parameters.banks = 4;
         f.parameters.dies = 4;
         f.parameters.die_interleave = 1;
       },
       {{6, 2, 1000 + 3 * 1024}, {47, 1, 1}, {48, 1, 4}}},
      {"die interleave over 4 dies changes nothing",
       [](SettingsFixture& f) {
         // 1 * 2 * 2 = 4 dies stay under the 8 from which interleaving takes effect, so the switch
         // is on but the values are those of a run without it.
         f.parameters.dies = 2;
         f.parameters.die_interleave = 1;
       },
       {{6, 2, 1000}, {47, 1, 2}}},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so no change carries over into the next one.
    SettingsFixture f;
    c.change(f);
    // Needs no starting value, because only the listed fields are compared afterwards.
    SortingSettings settings;
    ASSERT_EQ(FillSortingSettings(f.inputs, &settings), SortingSettingsProblem::kNone);
    ExpectFields(settings, c.expected, false);
  }
}

TEST(SortingSettingsTest, RefusesWhatTheLibraryCannotBeGiven) {
  // A change that makes the run impossible to sort, and the problem the fill must name for it.
  struct Refusal {
    const char* name;
    std::function<void(SettingsFixture&)> change;
    SortingSettingsProblem problem;
  };
  const Refusal cases[] = {
      // 8 units of one die each: half a die per unit.
      {"die interleave leaves a unit no die",
       [](SettingsFixture& f) {
         // 2 * 4 * 1 = 8 dies ask for a divisor of 2, and one die divided by 2 is 0 in whole
         // numbers. The fill has to refuse this, as the library would get a unit without dies.
         f.parameters.channels = 2;
         f.parameters.banks = 4;
         f.parameters.die_interleave = 1;
       },
       SortingSettingsProblem::kDiesBecomeZero},
      {"die interleave of 40,000 blocks per die overflows the blocks field",
       [](SettingsFixture& f) {
         // 2 * 2 * 2 = 8 dies join two dies' blocks in one count. Two times 40,000 is already
         // 80,000, above the 65,535 that the two-byte field at offset 6 can hold.
         f.parameters.channels = 2;
         f.parameters.dies = 2;
         f.parameters.blocks_per_die = 40000;
         f.parameters.die_interleave = 1;
       },
       SortingSettingsProblem::kTableBlocksTooLarge},
      {"no sorting options", [](SettingsFixture& f) { f.inputs.options = nullptr; },
       SortingSettingsProblem::kNoRecords},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFixture f;
    c.change(f);
    SortingSettings settings;
    // The zeros expected after a refusal prove that the fill cleared the record itself, since it
    // starts out full of 0xCC.
    std::memset(&settings, 0xCC, sizeof(settings));
    EXPECT_EQ(FillSortingSettings(f.inputs, &settings), c.problem);
    // Nothing half-filled goes to the library.
    ExpectFields(settings, {}, true);
  }
}

TEST(SortingSettingsTest, StopWordComesFromTheFieldThisBuildHas) {
  ZeMpParameters p{};
  // A zeroed record names no stop word, and the accessor reports that as null on both kinds of
  // build.
  EXPECT_EQ(StopWordOf(p), nullptr);
  // Volatile because the word is changed from outside while a sorting run looks at it, so every
  // look has to read memory again.
  volatile int32_t word = 0;
#if UINTPTR_MAX > 0xFFFFFFFF
  // An 8-byte address does not fit the 32-bit value field, so 64-bit builds carry a pointer member
  // of their own.
  p.stop_word = &word;
  // The record's length stays what the station writes, whatever the build adds after it.
  EXPECT_GT(sizeof(ZeMpParameters), size_t{ZE_MP_PARAMETERS_LENGTH});
#else
  // A 32-bit address fits the existing value field exactly, so here the field itself carries the
  // pointer.
  p.sorting_value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&word));
#endif
  EXPECT_EQ(StopWordOf(p), &word);
}

// ---------------------------------------------------------------------------------------------
// Status reports to the host.

struct HeardStatus {
  int code;
  std::vector<uint8_t> record;
};

// Records each report and gives a chosen answer, so a test can show whether the host's answer has
// any influence.
struct StatusListener {
  std::vector<HeardStatus> heard;
  int answer = 1;
};

int ListenStatus(int code, const void* payload, int, void* context) {
  auto* listener = static_cast<StatusListener*>(context);
  const auto* bytes = static_cast<const uint8_t*>(payload);
  // The bytes are copied during the call, so the record need not outlive it. A null payload is
  // kept as an empty vector, which tells it apart from a record of zeros. The length argument is
  // not used: a payload must hold at least one whole status record.
  listener->heard.push_back(
      {code, bytes == nullptr ? std::vector<uint8_t>{}
                              : std::vector<uint8_t>(bytes, bytes + sizeof(SortingStatusRecord))});
  return listener->answer;
}

TEST(SortingStatusTest, ProductionClassesForwardStatusReportsAndTheBaseClassDoesNot) {
  for (ControllerKind kind :
       {ControllerKind::kZe210, ControllerKind::kZe260, ControllerKind::kZe230,
        ControllerKind::kZe260En, ControllerKind::kZe170, ControllerKind::kZe270}) {
    // No drive is needed, since the test only reads a switch that is set on construction.
    std::unique_ptr<CZeDevice> device = MakeProductionDevice(kind, nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->sorting_status_switch(), 1u) << static_cast<int>(kind);
  }
  CZeDevice base(nullptr);
  EXPECT_EQ(base.sorting_status_switch(), 0u);
}

TEST(SortingStatusTest, WhatReachesTheHost) {
  // Two conditions decide whether a report goes on: the context's status switch, and for the IDBT
  // result alone the run's MP switch. The last field says what the two should lead to.
  struct Case {
    const char* name;
    int code;
    bool with_record;
    uint32_t status_switch;
    uint32_t mp_switch;
    int host_answer;
    bool forwarded;
  };
  const Case cases[] = {
      {"progress is forwarded", SORTING_STATUS_WRITE, true, 1, 1, 1, true},
      {"the IDBT result is hidden while MP is on", SORTING_STATUS_IDBT_RESULT, true, 1, 1, 1,
       false},
      {"the IDBT result reaches the host with MP off", SORTING_STATUS_IDBT_RESULT, true, 1, 0, 1,
       true},
      {"a host that answers 0 does not stop the library", SORTING_STATUS_ERASE, true, 1, 0, 0,
       true},
      {"no record gives zeros", SORTING_STATUS_START, false, 1, 0, 1, true},
      {"status switch off: nothing forwarded", SORTING_STATUS_WRITE, true, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZe210DowngradeDevice device(nullptr);
    StatusListener listener;
    listener.answer = c.host_answer;
    device.SetMessageHandler(ListenStatus, &listener);
    ZeMpParameters p{};
    p.mp_switch = c.mp_switch;
    // The MP switch is looked up through the device and the status switch through the context, so
    // both must be set up before the report is made.
    device.set_run_parameters(p);
    SortingStepContext context;
    context.device = &device;
    context.status_switch = c.status_switch;
    SortingStatusRecord record{};
    // The four words hold the bytes 1 to 16 in memory order on a little-endian machine, so swapped
    // words or a copy cut short cannot compare equal.
    record.word0 = 0x04030201;
    record.word1 = 0x08070605;
    record.word2 = 0x0C0B0A09;
    record.word3 = 0x100F0E0D;
    // The library gets 1 in every row, also for a hidden report and for a host that answers 0.
    // Neither may look like a request to stop.
    EXPECT_EQ(OnSortingStatus(c.code, c.with_record ? &record : nullptr, &context), 1);
    if (!c.forwarded) {
      // A report that is held back makes no call at all, not even one with an empty payload.
      EXPECT_TRUE(listener.heard.empty());
      continue;
    }
    ASSERT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(listener.heard[0].code, c.code);
    // The host gets a copy of the record, or zeros.
    SortingStatusRecord expected{};
    if (c.with_record) expected = record;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&expected);
    EXPECT_EQ(listener.heard[0].record,
              std::vector<uint8_t>(bytes, bytes + sizeof(SortingStatusRecord)));
  }
}

TEST(SortingStatusTest, MissingContextDeviceOrHandlerAnswersZero) {
  SortingStatusRecord record{};
  EXPECT_EQ(OnSortingStatus(SORTING_STATUS_START, &record, nullptr), 0);
  SortingStepContext no_device;
  // Switched on so that the missing device decides the answer. With the switch off the callback
  // answers 1, as the table above shows.
  no_device.status_switch = 1;
  EXPECT_EQ(OnSortingStatus(SORTING_STATUS_START, &record, &no_device), 0);
  CZe210DowngradeDevice device(nullptr);
  SortingStepContext no_handler;
  no_handler.device = &device;
  no_handler.status_switch = 1;
  EXPECT_EQ(OnSortingStatus(SORTING_STATUS_START, &record, &no_handler), 0);
}

// ---------------------------------------------------------------------------------------------
// The step's failures before the library runs.

// A run state as the steps before sorting leave it, on a device with no drive: whatever reaches
// the sorting library would fail for want of a drive handle, with a sorting code.
struct StepFixture {
  CZe210DowngradeDevice device{nullptr};
  ZeSortingOptions options{};
  ZeMpParameters parameters{};

  StepFixture() {
    parameters.channels = 1;
    parameters.banks = 2;
    parameters.dies = 1;
    parameters.blocks_per_die = 1000;
    parameters.page_size = 16384;
    parameters.spare_size = 1952;
    parameters.pages_per_block = 256;
    parameters.sorting_switch = 1;
    parameters.sorting_options = &options;
    // Done after the options pointer is in place, so the device's run parameters lead to this
    // fixture's options.
    device.set_run_parameters(parameters);
    // Stands in for the ECC step, which a whole run passes before sorting. A parity of 0 makes the
    // sorting step fail at once.
    device.run_state().parity_size = 60;
    device.run_state().run_ecc_bits = 40;
    // A marker value: if it is still there afterwards, the step failed without setting a code of
    // its own.
    device.set_last_error(0x12345678);
  }
};

TEST(SortingStepTest, FailsBeforeTheLibraryWhenTheRunCannotBeSorted) {
  {
    SCOPED_TRACE("no ECC parity: fails at once with no new code");
    StepFixture f;
    f.device.run_state().parity_size = 0;
    EXPECT_EQ(f.device.RunSortingStep(), 0);
    EXPECT_EQ(f.device.last_error(), 0x12345678u);
  }
  {
    SCOPED_TRACE("die interleave would leave no die");
    StepFixture f;
    // The same 8 single-die units that the settings fill refuses. Here the refusal must come out
    // of the step as the device's geometry error.
    f.parameters.channels = 2;
    f.parameters.banks = 4;
    f.parameters.die_interleave = 1;
    // The device is given the parameters again after the change, so that the step works on the new
    // geometry.
    f.device.set_run_parameters(f.parameters);
    EXPECT_EQ(f.device.RunSortingStep(), 0);
    EXPECT_EQ(f.device.last_error(), mp_error::kDieInterleaveGeometry);
  }
  {
    SCOPED_TRACE("the library cannot work on a drive that is not there");
    StepFixture f;
    EXPECT_EQ(f.device.RunSortingStep(), 0);
    // The geometry is valid here, so the settings are accepted and the failure comes from the
    // library's side. The changed code shows that the step got further than in the two blocks
    // above.
    EXPECT_EQ(f.device.last_error(), mp_error::SortingErrorCode(0));
  }
}

// ---------------------------------------------------------------------------------------------
// Whole sortings on simulated drives.

// One channel of two chip enables, small blocks so that a sorting takes a fraction of a second.
constexpr uint32_t kBlocks = 64;
constexpr uint32_t kPages = 64;
constexpr uint32_t kPageSize = 8192;
constexpr uint32_t kSpareSize = 1024;
constexpr uint32_t kChipEnables = 2;

// What the host heard: every message code in order.
struct RunListener {
  std::vector<int> codes;
  // Set to 1 by the host when the first erase progress arrives (the station's stop button).
  volatile int32_t stop_word = 0;
  bool stop_at_erase = false;

  static int Listen(int code, const void*, int, void* context) {
    auto* listener = static_cast<RunListener*>(context);
    listener->codes.push_back(code);
    // The word is set from inside the message callback, so the stop always falls into the erase
    // phase and needs neither a second thread nor exact timing.
    if (listener->stop_at_erase && code == SORTING_STATUS_ERASE) listener->stop_word = 1;
    return 1;
  }
  size_t Count(int code) const { return std::count(codes.begin(), codes.end(), code); }
  // How often `code` came before the first `end` (all of them when `end` never came).
  size_t CountBefore(int code, int end) const {
    // The range ends in front of the first `end`, so that message is not counted itself even when
    // both codes are the same.
    const auto stop = std::find(codes.begin(), codes.end(), end);
    return std::count(codes.begin(), stop, code);
  }
};

// A production class that records whether its sorting step passed.
class SortingRecordingDevice final : public CZe210DowngradeDevice {
 public:
  using CZe210DowngradeDevice::CZe210DowngradeDevice;
  // Runs the real step and passes its result on unchanged. Only the sorting step is recorded, so
  // an empty vector means it never ran, {1} that it ran once and passed, and {0} that it ran once
  // and failed.
  int RunStep(MpStep step) override {
    const int result = CZe210DowngradeDevice::RunStep(step);
    if (step == MpStep::kRunSortingStep) sorting_results.push_back(result);
    return result;
  }
  std::vector<int> sorting_results;
};

class SortingStepRunTest : public sim::testing::FlowTest {
 protected:
  void CloseDrives() override {
    // The device works on the drive handle, so it has to go before the handle is closed. Clearing
    // the handle afterwards makes a second call harmless.
    device_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
    drive_ = nullptr;
  }

  void Open() {
    // The firmware image and the log both go into this folder, so it must exist before either is
    // written.
    std::filesystem::create_directories(logs_.path());
    sim::DriveConfig config;
    config.model = "ZE210";
    config.flash =
        sim::FlashGeometry{1, kChipEnables, 1, 2, kBlocks, kPages, kPageSize, kSpareSize};
    folder_ = CreateDrive(config);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    device_ = std::make_unique<SortingRecordingDevice>(drive_);
    device_->InquireOnce();
    device_->SetMessageHandler(&RunListener::Listen, &listener_);
    device_->set_log_folder(logs_.path());
    // A fixed time gives the log a known file name. LogText opens exactly that name, which also
    // contains the port number set below, so all three must be changed together.
    device_->set_local_time_source([] { return MpLogTime{2024, 5, 6, 7, 8, 9}; });
    ASSERT_TRUE(device_->SetFirmwarePath(WriteImage().c_str()));

    ZeMpParameters& p = parameters_;
    p.length = ZE_MP_PARAMETERS_LENGTH;
    p.version = ZE_MP_PARAMETERS_VERSION;
    std::memcpy(p.flash_id, "5ED79432765608", 14);
    p.flash_vendor = ZE_FLASH_VENDOR_HYNIX;
    // Channels, banks, blocks, pages and sizes repeat the geometry of the simulated drive above,
    // and the two must stay in step.
    p.channels = 1;
    p.banks = kChipEnables;
    p.dies = 1;
    p.planes = 2;
    p.ecc_base = 1;
    p.blocks_per_die = kBlocks;
    p.pages_per_block = kPages;
    p.page_size = kPageSize;
    p.spare_size = kSpareSize;
    p.group_page_type = 1;
    p.port = 3;
    p.scramble = 1;
    p.option_bits_b = ZE_MP_OPTION_B_WRITE_LOG;
    // Only sorting is switched on here. A test that also wants MP sets its switch after Open and
    // before Run.
    p.sorting_switch = 1;
    p.sorting_options = &options_;
#if UINTPTR_MAX > 0xFFFFFFFF
    // Points into the listener, which lets the message callback stop the run that is calling it.
    p.stop_word = &listener_.stop_word;
#else
    p.sorting_value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&listener_.stop_word));
#endif
    options_.length = sizeof(ZeSortingOptions);
    options_.kind = 16;
    options_.level = SORTING_LEVEL_NORMAL;
    options_.mode = SORTING_MODE_BLOCK;
    options_.pattern = 3;
    options_.ecc = 17;
    info_.length = ZE_DEVICE_INFO_LENGTH;
    info_.ecc_block_switch = 1;
  }

  std::string WriteImage() {
    return testing::WriteSortingFirmwareImage(logs_.File("firmware.bin"));
  }

  std::string LogText() const {
    std::ifstream in(logs_.File("mpLog_2024_05_06_07_08_09_Port3.txt"));
    // A log that was never written gives an empty string here and no error of its own.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  int Run() {
    return device_->RunProductionFlow(&parameters_, &info_);
  }

  platform::testing::InstalledFakeClock clock_;
  platform::testing::TempFolder logs_;
  std::string folder_;
  HANDLE drive_ = nullptr;
  std::unique_ptr<SortingRecordingDevice> device_;
  RunListener listener_;
  ZeMpParameters parameters_{};
  ZeSortingOptions options_{};
  ZeDeviceInfo info_{};
};

// SORT on and MP off: the run sorts the flash and ends after the sorting step with 1, without the
// MP-done message or a boot; the host hears the library's progress, the IDBT result of every
// chip enable among it.
TEST_F(SortingStepRunTest, SortingOnlyRunEndsAfterTheSortingStep) {
  Open();
  ASSERT_EQ(Run(), 1) << std::hex << device_->last_error() << "\n" << LogText();
  // Exactly one entry: the step ran once, and it passed.
  EXPECT_EQ(device_->sorting_results, std::vector<int>{1});
  EXPECT_EQ(listener_.Count(ZE_MSG_MP_DONE), 0u);
  EXPECT_EQ(listener_.Count(ZE_MSG_BOOT), 0u);
  EXPECT_EQ(listener_.Count(SORTING_STATUS_START), 1u);
  EXPECT_GT(listener_.Count(SORTING_STATUS_ERASE), 0u);
  // With MP off the reports are not held back, so there is one for each of the two chip enables.
  EXPECT_EQ(listener_.Count(SORTING_STATUS_IDBT_RESULT), kChipEnables);
}

// SORT and MP on: the sorting step passes and none of its IDBT results reaches the host. The
// initial-defect scan after it (from its reset on) reports each chip enable's IDBT itself.
TEST_F(SortingStepRunTest, IdbtResultsStayWithTheLibraryWhileMpIsOn) {
  Open();
  parameters_.mp_switch = 1;
  // The result is left aside because the steps after sorting also have a say in it. The recorded
  // outcome of the sorting step is what counts here.
  Run();
  EXPECT_EQ(device_->sorting_results, std::vector<int>{1}) << LogText();
  EXPECT_GT(listener_.Count(SORTING_STATUS_ERASE), 0u);
  // Counting stops at the reset because the same code is sent again, rightly, by the scan that
  // follows. If no reset came, all messages would be counted, which makes the check stricter and
  // not weaker.
  EXPECT_EQ(listener_.CountBefore(SORTING_STATUS_IDBT_RESULT, ZE_MSG_RESET), 0u);
}

// The station stops the run through the stop word while the library erases: the library stops,
// and the step fails with the library's user-stop code folded into the device's.
TEST_F(SortingStepRunTest, StopWordEndsTheRunWithTheUserStopCode) {
  Open();
  // Must be set before the run starts, as the listener acts on the first erase report it hears.
  listener_.stop_at_erase = true;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(device_->last_error(), 0x20004016u);
  EXPECT_EQ(device_->sorting_results, std::vector<int>{0});
  // The word still holds 1 after the run, so the run does not clear the host's stop request.
  EXPECT_EQ(listener_.stop_word, 1);
  // The stop comes during the erase, before any chip enable's IDBT result has been reported. MP is
  // off, so a result would not have been hidden.
  EXPECT_EQ(listener_.Count(SORTING_STATUS_IDBT_RESULT), 0u);
  // The log must name the failed step with the same code that last_error gives.
  EXPECT_NE(LogText().find("step RunSortingStep failed (error 0x20004016)"), std::string::npos);
}

}  // namespace
}  // namespace ze
