// The production run on a recording drive: record checks and normalisation, AdvSetting, the
// order of the steps, the end of the run, and the ready wait's bound.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/production_devices.h"
#include "nand_test_fixture.h"
#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "production/mp_errors.h"

namespace ze {
namespace {

using testing::RecordedRequest;
using testing::ScriptedAnswer;

// A production device whose steps only record that they ran.
class StepRecorder final : public CZe210DowngradeDevice {
 public:
  using CZe210DowngradeDevice::CZe210DowngradeDevice;
  // Stands in for the real step, so the run's order and its reaction to a failure can be tested
  // without the step's own commands.
  int RunStep(MpStep step) override {
    // Recorded before the failure check, so a failing step is the last entry in the list.
    steps.push_back(step);
    if (step == failing) {
      set_last_error(0x2000ABCD);
      return 0;
    }
    return 1;
  }
  std::vector<MpStep> steps;
  // By default a run that reaches this step fails there. Tests that need the full list to pass set
  // 0xFF, which is meant to match no step.
  MpStep failing = MpStep::kWriteSystemBlocks;
};

// What the handler saw, one entry per message in both vectors, so codes[i] and payloads[i] belong
// together. A message whose code equals refuse is answered 0, which asks the run to stop.
struct Messages {
  std::vector<int> codes;
  std::vector<std::vector<uint8_t>> payloads;
  int refuse = 0;
};

// Messages here pass size 0, so the size can't tell how much to copy: a payload that is not null
// must have at least 16 readable bytes. The bytes are copied so that tests can look at them after
// the call.
int Record(int code, const void* payload, int size, void* context) {
  auto* m = static_cast<Messages*>(context);
  m->codes.push_back(code);
  const auto* p = static_cast<const uint8_t*>(payload);
  m->payloads.push_back(p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + 16));
  EXPECT_EQ(size, 0);
  return code == m->refuse ? 0 : 1;
}

class MpRunTest : public testing::NandCommandTest {
 protected:
  // Builds a device with the message handler, log folder and clock time that the tests expect. The
  // handler keeps a pointer to messages_, a fixture member, so it stays valid for as long as a
  // test's local device lives.
  std::unique_ptr<StepRecorder> Recorder() {
    Device();  // the recording drive answers the inquiry from now on
    auto device = std::make_unique<StepRecorder>(drive_);
    device->InquireOnce();
    device->SetMessageHandler(Record, &messages_);
    device->set_log_folder(logs_.path());
    // A fixed time makes the log's file name known in advance; Log() relies on it together with
    // port 3.
    device->set_local_time_source([] { return MpLogTime{2024, 5, 6, 7, 8, 9}; });
    // Last, so that the inquiry above does not count as a request of the run under test.
    state_->requests.clear();
    return device;
  }
  // A sound record with both the MP and the sorting switch at 0 and no options, so a run ends
  // after the sorting step unless a test turns MP on.
  static ZeMpParameters Parameters() {
    ZeMpParameters p{};
    p.length = ZE_MP_PARAMETERS_LENGTH;
    p.version = ZE_MP_PARAMETERS_VERSION;
    p.channels = 1;
    p.banks = 2;
    p.dies = 1;
    p.planes = 2;
    p.blocks_per_die = 64;
    p.pages_per_block = 256;
    p.page_size = 16384;
    p.spare_size = 1952;
    p.port = 3;
    return p;
  }
  // Returns an empty string when the file does not exist, so a search for a text in it fails
  // instead of crashing.
  std::string Log() const {
    std::ifstream in(logs_.File("mpLog_2024_05_06_07_08_09_Port3.txt"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  platform::testing::TempFolder logs_;
  Messages messages_;
  ZeDeviceInfo info_{};
};

TEST_F(MpRunTest, HeadChecksRefuseWithoutAnErrorCode) {
  auto device = Recorder();
  struct Case {
    std::string what;
    uint16_t length;
    uint8_t version;
    uint32_t sorting;
    ZeSortingOptions* options;
  } cases[] = {
      {"length 387", 387, 24, 0, nullptr},
      {"version 23", 388, 23, 0, nullptr},
      {"sorting without options", 388, 24, 1, nullptr},
  };
  for (const Case& c : cases) {
    ZeMpParameters p = Parameters();
    p.length = c.length;
    p.version = c.version;
    p.sorting_switch = c.sorting;
    p.sorting_options = c.options;
    // A refusal of the records must leave the last error as it was; a known value set beforehand
    // shows that neither a new code nor a reset to 0 took its place.
    device->set_last_error(0x77);
    EXPECT_EQ(device->RunProductionFlow(&p, &info_), 0) << c.what;
    EXPECT_EQ(device->last_error(), 0x77u) << c.what;
  }
  EXPECT_EQ(device->RunProductionFlow(nullptr, &info_), 0);
  ZeMpParameters p = Parameters();
  EXPECT_EQ(device->RunProductionFlow(&p, nullptr), 0);
  // The checks come before everything else: no START message, no step and no command to the drive.
  EXPECT_TRUE(messages_.codes.empty());
  EXPECT_TRUE(device->steps.empty());
  EXPECT_TRUE(requests().empty());
}

// The caller's records are changed in place and the run works on the normalised copy.
TEST_F(MpRunTest, NormalisationOfTheCallersRecords) {
  struct Case {
    std::string what;
    uint8_t planes;
    uint8_t tlc;
    uint8_t plane_option;
    uint8_t planes_after;
    uint32_t force_after;
    uint16_t pages_after;
    bool pseudo;
  } cases[] = {
      {"pseudo two planes", 0x82, 0, 0, 2, 1, 256, true},
      {"pseudo two planes kept", 0x82, 0, 1, 2, 0, 256, true},
      {"TLC type 2", 2, 2, 0, 2, 1, 258, false},
      {"TLC type 3", 2, 3, 1, 2, 1, 258, false},
      {"TLC type 1", 2, 1, 0, 2, 1, 256, false},
  };
  for (const Case& c : cases) {
    auto device = Recorder();
    ZeSortingOptions options{};
    options.plane_option = c.plane_option;
    ZeMpParameters p = Parameters();
    p.planes = c.planes;
    p.tlc_type = c.tlc;
    // Type 3 starts with the force on and plane option 1, which leaves it on. The other rows start
    // with it off, so a 1 afterwards comes from the normalisation.
    p.force_one_plane = c.what == "TLC type 3" ? 1 : 0;
    // The sorting switch stays 0, yet the options are normalised too: mode_bits is checked below.
    p.sorting_options = &options;
    ASSERT_EQ(device->RunProductionFlow(&p, &info_), 1) << c.what;
    EXPECT_EQ(p.planes, c.planes_after) << c.what;
    EXPECT_EQ(uint32_t{p.force_one_plane}, c.force_after) << c.what;
    EXPECT_EQ(uint16_t{p.pages_per_block}, c.pages_after) << c.what;
    EXPECT_EQ(device->run_state().pseudo_plane, c.pseudo) << c.what;
    // The device's own copy must hold the changed value, for example 258 pages where the caller
    // passed 256.
    EXPECT_EQ(uint16_t{device->run_parameters().pages_per_block}, c.pages_after) << c.what;
    EXPECT_EQ(options.mode_bits, c.force_after == 0 ? 1 : 0) << c.what;
    EXPECT_EQ(device->run_state().system_page_list.size(), 0u) << c.what;  // freed after the list
  }
}

// Routing changes when the first number is 3518 and the fifth value is 1. The first row has that 1
// but the wrong number, the third has the number but a 0, and both keep 0x76543210.
TEST_F(MpRunTest, AdvSettingNeedsTheAccessNumber) {
  struct Case {
    const char* text;
    bool supervisor;
    uint32_t routing;
  } cases[] = {
      {"3517,1,2,1,1", false, 0x76543210},
      {"3518,0,0,1,1", true, 0x76540000},
      {"3518,4,5,0,0", false, 0x76543210},
      {"", false, 0x76543210},
  };
  for (const Case& c : cases) {
    auto device = Recorder();
    ZeMpParameters p = Parameters();
    // Copies the terminating zero as well, so the empty text is a valid case of one byte.
    std::memcpy(p.adv_setting, c.text, std::strlen(c.text) + 1);
    ASSERT_EQ(device->RunProductionFlow(&p, &info_), 1) << c.text;
    EXPECT_EQ(device->mp_log()->supervisor_mode(), c.supervisor) << c.text;
    EXPECT_EQ(device->chip_enable_routing(0), c.routing) << c.text;
    // The override has to reach both entries, not just the first.
    EXPECT_EQ(device->chip_enable_routing(1), c.routing) << c.text;
    // With the wrong number the run keeps none of the values, not even the 1 and 2 that parsed
    // correctly.
    if (std::string(c.text).starts_with("3517")) {
      EXPECT_EQ(device->run_state().adv_settings.values, (std::array<int32_t, 5>{}));
    }
  }
}

// MP 0 and level 7 end after the sorting step with 1 and no MP_DONE or boot; a full list ends with
// MP_DONE {ObpMlcFirmware, PreformatFlag} and BOOT.
TEST_F(MpRunTest, EndOfTheRun) {
  struct Case {
    std::string what;
    uint32_t mp, sort;
    uint8_t level;
    std::vector<int> codes;
  } cases[] = {
      {"MP 0, SORT 1", 0, 1, 5, {ZE_MSG_START}},
      {"MP 1, SORT 1, level 7", 1, 1, 7, {ZE_MSG_START}},
      {"MP 1, SORT 0", 1, 0, 5, {ZE_MSG_START, ZE_MSG_MP_DONE, ZE_MSG_BOOT}},
  };
  for (const Case& c : cases) {
    // The fixture is shared by all rows, and Recorder() clears the requests but not the messages.
    messages_ = {};
    auto device = Recorder();
    device->failing = static_cast<MpStep>(0xFF);
    ZeSortingOptions options{};
    options.level = c.level;
    ZeMpParameters p = Parameters();
    p.mp_switch = c.mp;
    p.sorting_switch = c.sort;
    // Passed in each row, although just the rows with SORT 1 require it; level is read from this
    // record.
    p.sorting_options = &options;
    p.option_bits_b = ZE_MP_OPTION_B_WRITE_LOG;
    ASSERT_EQ(device->RunProductionFlow(&p, &info_), 1) << c.what;
    EXPECT_EQ(messages_.codes, c.codes) << c.what;
    if (c.mp == 1 && c.sort == 0) {
      EXPECT_EQ(device->steps.back(), MpStep::kWriteSystemBlocks);
      // Entry 1 is MP_DONE, after START at 0. Both of its values are 0 in this run, hence sixteen
      // zero bytes.
      EXPECT_EQ(messages_.payloads[1], std::vector<uint8_t>(16, 0));
      // The device is alive at this point, so the boot section must reach the file while the run
      // goes on, not when the log is closed.
      EXPECT_NE(Log().find("[ Boot Firmware ]"), std::string::npos);
    } else {
      EXPECT_EQ(device->steps.back(), MpStep::kRunSortingStep) << c.what;
    }
  }
}

TEST_F(MpRunTest, FailedStepOrRefusedMessageStopsTheRun) {
  {
    auto device = Recorder();
    // A step in the middle of the list: the run must end there with the step's own error code and
    // without MP_DONE.
    device->failing = MpStep::kSendScrambleSetting;
    ZeMpParameters p = Parameters();
    p.mp_switch = 1;
    EXPECT_EQ(device->RunProductionFlow(&p, &info_), 0);
    EXPECT_EQ(device->steps.back(), MpStep::kSendScrambleSetting);
    EXPECT_EQ(device->last_error(), 0x2000ABCDu);
    EXPECT_EQ(messages_.codes, (std::vector<int>{ZE_MSG_START}));
  }
  // A refusal by the handler returns 0 but leaves the error at 0, which lets a caller tell a stop
  // by the host from a failed step.
  for (int refused : {ZE_MSG_MP_DONE, ZE_MSG_BOOT}) {
    messages_ = {};
    // Must follow the reset above, which would otherwise put refuse back to 0.
    messages_.refuse = refused;
    auto device = Recorder();
    device->failing = static_cast<MpStep>(0xFF);
    ZeMpParameters p = Parameters();
    p.mp_switch = 1;
    device->set_last_error(0);
    EXPECT_EQ(device->RunProductionFlow(&p, &info_), 0) << refused;
    EXPECT_EQ(device->last_error(), 0u) << refused;
    // The refused message is the last one: after a refused MP_DONE no BOOT is sent.
    EXPECT_EQ(messages_.codes.back(), refused);
  }
}

// The log object exists without option bit 0x02, but no file is written.
TEST_F(MpRunTest, WithoutTheLogOptionNoFileIsWritten) {
  auto device = Recorder();
  ZeMpParameters p = Parameters();
  p.option_bits_b = ZE_MP_OPTION_B_ENGINEER_MODE;
  ASSERT_EQ(device->RunProductionFlow(&p, &info_), 1);
  ASSERT_NE(device->mp_log(), nullptr);
  EXPECT_TRUE(device->mp_log()->engineer_mode());
  // Even the folder must be absent, so the run may not create it ahead of a log it will not write.
  EXPECT_FALSE(std::filesystem::exists(logs_.path()));
}

// Without a folder of its own the log goes to the "log" folder beside the library; a station run
// that put its program folder in place has the library there, so the log goes into the station.
TEST_F(MpRunTest, TheLogFolderIsBesideTheLibraryOrInTheProgramFolderPutInPlace) {
  platform::testing::TempFolder station;
  // Declared after the folder it points to, so it is undone before that folder goes away.
  platform::ScopedProgramFolder program(station.path());
  auto device = Recorder();
  // Takes back the folder that Recorder() set; an empty one selects the default place.
  device->set_log_folder("");
  ZeMpParameters p = Parameters();
  p.option_bits_b = ZE_MP_OPTION_B_WRITE_LOG;
  device->failing = static_cast<MpStep>(0xFF);
  ASSERT_EQ(device->RunProductionFlow(&p, &info_), 1);
  device.reset();  // the log is closed with its device
  std::ifstream in(station.File("log/mpLog_2024_05_06_07_08_09_Port3.txt"));
  const std::string log(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(log.find("ZE DLL MP Start"), std::string::npos);
  EXPECT_NE(log.find("Result: passed"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(logs_.path())) << "the device's own folder was used";
}

// A drive that stays busy: the wait gives up after its documented time-out on the clock.
TEST_F(MpRunTest, ReadyWaitIsBoundedByItsTimeOut) {
  auto device = Device();
  // Answers each status request (NAND command 8) with 64 bytes of 1, which the wait takes as busy,
  // and leaves other requests at the default answer.
  answer_ = [](const RecordedRequest& request) {
    if (testing::IsNand(request, 8)) return ScriptedAnswer{0, 0, std::vector<uint8_t>(64, 1)};
    return ScriptedAnswer{};
  };
  testing::KeptLog log(*device);
  const uint64_t start = clock_->NowMs();
  EXPECT_EQ(device->WaitDeviceReady(-1), 0);
  EXPECT_EQ(device->last_error(), mp_error::kStatusPoll);
  EXPECT_GE(clock_->NowMs() - start, CZeDevice::kReadyTimeoutMs);
  // The wait may overrun its limit by less than one poll interval, so the time is checked between
  // polls and no further sleep is added after it has run out.
  EXPECT_LT(clock_->NowMs() - start, CZeDevice::kReadyTimeoutMs + CZeDevice::kReadyPollMs);
  // One poll at time zero and one after each sleep, hence the + 1. All requests are counted, so
  // the wait may send nothing but polls.
  EXPECT_EQ(requests().size(), CZeDevice::kReadyTimeoutMs / CZeDevice::kReadyPollMs + 1);
  const std::vector<std::string> lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "device not ready after 1800000 ms (error 0x20001018)");
}

// Erase passes: selector 4 (20 in the long mode), the LDBT half in byte 10, and for TLC flash the
// flag 0x40 after the first pass or 0x80 on the first pass of type 3.
TEST_F(MpRunTest, EraseSelectorsAndFlagsOfThePasses) {
  struct Case {
    uint8_t tlc;
    uint8_t option_a;
    uint8_t selector;
    uint8_t first_flags, second_flags;
  } cases[] = {{0, 0, 4, 0, 0}, {0, 0x02, 20, 0, 0}, {1, 0, 4, 0, 0x40}, {3, 0, 4, 0x80, 0x40}};
  for (const Case& c : cases) {
    // A new device per row, because the pass count and the LDBT half live in its run state and
    // would carry over.
    auto device = Device();
    ZeMpParameters p = Parameters();
    p.tlc_type = c.tlc;
    p.option_bits_a = c.option_a;
    device->set_run_parameters(p);
    ASSERT_EQ(device->EraseAllBlocks(), 1);
    // Second pass on the same device: the first one moved the LDBT half from 0 to 4, and this one
    // must send the 4.
    ASSERT_EQ(device->EraseAllBlocks(), 1);
    std::vector<RecordedRequest> erases;
    for (const RecordedRequest& r : requests()) {
      // Keeps the erase commands (NAND command 0) and drops whatever else the two passes sent,
      // such as status polls.
      if (testing::IsNand(r, 0)) erases.push_back(r);
    }
    ASSERT_EQ(erases.size(), 2u);
    EXPECT_EQ(erases[0].cdb[3], c.selector);
    EXPECT_EQ(erases[0].cdb[9], c.first_flags) << int(c.tlc);
    EXPECT_EQ(erases[1].cdb[9], c.second_flags) << int(c.tlc);
    EXPECT_EQ(erases[0].cdb[10], 0);
    EXPECT_EQ(erases[1].cdb[10], 4);
  }
}

}  // namespace
}  // namespace ze
