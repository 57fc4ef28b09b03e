// How a failed run ends: for each step, the window's message, the port's last error and state and
// the drive's LED, in the order the step's ending gives them, seen from the window at its message
// and after the worker returned. The last error is never behind the state.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include "platform/drive_letters.h"
#include "station/texts/mp_error_code.h"
#include "volume_test_support.h"
#include "worker_test_support.h"
#include "ze_api.h"

namespace station::port {
namespace {

using testing::kFailLed;
using testing::kPassLed;
using testing::RecordingWindow;
using testing::WorkerInputs;
using testing::WorkerRun;

// The order of a step's ending: whether the last error and the state are in place when the
// window hears MP_STATUS_FAIL, and whether the fail LED ends it.
enum class Ending {
  kErrorBeforeMessage,     // last error; message; state (the firmware-side steps)
  kErrorBeforeMessageLed,  // last error; message; state; LED (the device library's run)
  kMessageBeforeError,     // message; last error; state; LED (the host steps)
  kFormatEndedFirst,       // the format step's own ending (last error, state, message), then
                           // the run's (message, LED)
};

// The device library's code of a capacity the host refused (a stopped port refuses it).
constexpr uint32_t kLibraryCapacityRefused = 0x2000107E;

struct FailureRow {
  const char* name;
  // Sets up the drive, the settings and the window's stop; `folder` is the drive's, `volumes`
  // the folder of the station's drive letters.
  std::function<void(const std::string& folder, const std::string& volumes, WorkerInputs& in,
                     RecordingWindow& window)>
      force;
  uint32_t code;
  Ending ending;
  bool without_callback;  // the fault needs no window, so the row runs without one too
  bool removed = false;   // the drive left its port: no LED can be lit
};

void NoLetters(const std::string& volumes) {
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    std::filesystem::create_symlink("/dev/null", volumes + "/" + std::string(1, letter));
  }
}

const FailureRow kRows[] = {
    {"ECC table",
     [](const std::string& folder, const std::string&, WorkerInputs&, RecordingWindow&) {
       testing::ArmFault(folder, "NAND:15=error:121");
     },
     texts::MP_ERR_ECC_TABLE, Ending::kErrorBeforeMessage, true},
    // A flash ID with an overlap ID inside runs the overlap test with the flag at 0; the test
    // firmware it needs is not in the program folder.
    {"overlap test",
     [](const std::string&, const std::string&, WorkerInputs& in, RecordingWindow&) {
       std::strcpy(in.flash.flashId, "XX2CA4E53CA9YY");
       in.flash.blocks = 1030;
     },
     texts::MP_ERR_OVERLAP_TEST, Ending::kErrorBeforeMessage, true},
    // Asked for on any flash, the group page test lacks its test firmware too.
    {"group page test",
     [](const std::string&, const std::string&, WorkerInputs& in, RecordingWindow&) {
       in.group_page_test = 3;
     },
     texts::MP_ERR_GROUP_A_TEST, Ending::kErrorBeforeMessage, true},
    {"device library's run",
     [](const std::string&, const std::string&, WorkerInputs&, RecordingWindow& window) {
       window.stop_at = ZE_MSG_PREFORMAT;
     },
     kLibraryCapacityRefused, Ending::kErrorBeforeMessageLed, false},
    {"drive letter",
     [](const std::string&, const std::string& volumes, WorkerInputs&, RecordingWindow&) {
       NoLetters(volumes);
     },
     texts::MP_ERR_DISK_LETTER, Ending::kMessageBeforeError, true},
    // The drive leaves its port as it is woken for its letter.
    {"drive letter, drive removed",
     [](const std::string& folder, const std::string&, WorkerInputs&, RecordingWindow&) {
       testing::ArmFault(folder, "op:0x1B=removed");
     },
     texts::MP_ERR_DISK_LETTER, Ending::kMessageBeforeError, true, true},
    // The letter goes once the run found it: the volume does not open.
    {"copy test, the volume does not open",
     [](const std::string&, const std::string& volumes, WorkerInputs& in, RecordingWindow& window) {
       in.settings.Initial_CopyTest = 1;
       window.on_code_at = texts::MP_STATUS_COPY_TEST;
       window.on_code = [volumes] { std::filesystem::remove(volumes + "/D"); };
     },
     texts::MP_ERR_COPY_TEST, Ending::kMessageBeforeError, false},
    {"copy test",
     [](const std::string&, const std::string&, WorkerInputs& in, RecordingWindow& window) {
       in.settings.Initial_CopyTest = 1;
       in.settings.Percentage = 1000;
       window.stop_at = texts::MP_STATUS_COPY_WRITE;
     },
     texts::MP_ERR_COPY_TEST, Ending::kMessageBeforeError, false},
    {"partition",
     [](const std::string&, const std::string&, WorkerInputs& in, RecordingWindow& window) {
       in.settings.PartitionSetting.MediaType = 2;
       window.stop_at = texts::MP_STATUS_SET_PARTITION;
     },
     texts::MP_ERR_PARTITION, Ending::kMessageBeforeError, false},
    {"format",
     [](const std::string&, const std::string&, WorkerInputs& in, RecordingWindow& window) {
       in.settings.Initial_Format = 1;
       window.stop_at = texts::MP_STATUS_FORMAT;
     },
     texts::MP_ERR_FORMAT, Ending::kFormatEndedFirst, false},
    // The volume's first write is the format's.
    {"format, write error",
     [](const std::string& folder, const std::string&, WorkerInputs& in, RecordingWindow&) {
       in.settings.Initial_Format = 1;
       testing::ArmFault(folder, "op:0x2A=sense:03/0C/00");
     },
     texts::MP_ERR_FORMAT, Ending::kFormatEndedFirst, true},
    // exFAT answers the check's free-space query through a file session, which fails.
    {"file system check",
     [](const std::string& folder, const std::string&, WorkerInputs& in, RecordingWindow& window) {
       in.settings.Initial_Format = 1;
       in.settings.Check_FAT32 = 1;
       in.settings.PartitionSetting.FormatType = 4;
       window.on_code_at = texts::MP_STATUS_FORMAT;
       window.on_code = [folder] { testing::ArmFault(folder, "file:free=error:31"); };
     },
     texts::MP_ERR_CHECK_FAT, Ending::kMessageBeforeError, false},
    // The copy finishes; the stop that came meanwhile fails it all the same.
    {"preload",
     [](const std::string&, const std::string&, WorkerInputs&, RecordingWindow& window) {
       window.stop_at = texts::MP_STATUS_PRELOAD;
     },
     texts::MP_ERR_PRELOAD, Ending::kMessageBeforeError, false},
};

// The suite's drive shows the pass LED of its sorting run, so the fail LED of a later ending is
// seen as a change. Each step is a test of its own.
class WorkerFailureTest : public testing::WorkerSuite,
                          public ::testing::WithParamInterface<size_t> {};

TEST_P(WorkerFailureTest, EndsInItsOwnOrder) {
  const FailureRow& row = kRows[GetParam()];
  const std::string volumes = place_.volumes;
  SCOPED_TRACE(row.name);
  ClearLetters();
  const std::string folder = SortedDrive();
  WorkerInputs in = testing::MakeWorkerInputs();
  RecordingWindow window;
  row.force(folder, volumes, in, window);
  const WorkerRun run = Run(folder, in, &window);
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(run.state, PortState::kFailed);
  const uint32_t code = row.code;
  EXPECT_EQ(run.last_error, code) << std::hex << run.last_error;

  std::vector<testing::Heard> fails;
  for (const testing::Heard& h : window.heard) {
    if (h.code == texts::MP_STATUS_FAIL) fails.push_back(h);
    // Whoever reads the state first never sees a failed port without its error.
    if (h.state == PortState::kFailed) {
      EXPECT_EQ(h.last_error, code) << std::hex << h.code;
    }
  }
  const bool format = row.ending == Ending::kFormatEndedFirst;
  ASSERT_EQ(fails.size(), format ? 2u : 1u) << "MP_STATUS_FAIL messages";
  EXPECT_EQ(window.heard.back().code, texts::MP_STATUS_FAIL) << "nothing is heard after it";
  for (const testing::Heard& fail : fails) EXPECT_EQ(fail.fail_code, code);
  const testing::Heard& first = fails.front();
  if (code == texts::MP_ERR_OVERLAP_TEST) {
    EXPECT_EQ(window.Count(texts::MP_STATUS_OVERLAP_TEST), 1u) << "the overlap test ran";
  }
  if (code == texts::MP_ERR_CHECK_FAT) {
    ASSERT_GE(window.heard.size(), 2u);
    EXPECT_EQ(window.heard[window.heard.size() - 2].code, texts::MP_STATUS_CHECK_FAT_FAIL);
  }
  const bool error_first = row.ending != Ending::kMessageBeforeError;
  EXPECT_EQ(first.last_error, error_first ? code : 0u);
  EXPECT_EQ(first.state, format ? PortState::kFailed : PortState::kRunning);
  EXPECT_EQ(first.led, testing::Led(kPassLed)) << "the fail LED comes last";
  const bool led = row.ending != Ending::kErrorBeforeMessage;
  EXPECT_EQ(testing::DriveLed(folder), testing::Led(led && !row.removed ? kFailLed : kPassLed));
  if (led && !row.removed) {
    // The LED module runs in place of the drive's firmware: its disk and letter are gone.
    const std::string device = "sim:" + std::filesystem::canonical(folder).string();
    platform::LetterVolume volume;
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
      if (platform::FindLetterVolume(letter, volume)) {
        EXPECT_NE(volume.device, device) << letter;
      }
    }
  }

  if (!row.without_callback) return;
  ClearLetters();
  const std::string quiet = SortedDrive();
  WorkerInputs again = testing::MakeWorkerInputs();
  RecordingWindow unused;
  row.force(quiet, volumes, again, unused);
  const WorkerRun alone = Run(quiet, again, nullptr);
  EXPECT_EQ(alone.result, 0u);
  EXPECT_EQ(alone.state, PortState::kFailed);
  EXPECT_EQ(alone.last_error, code);
}

// The step's name in letters and digits: "drive letter, drive removed" is DriveLetterDriveRemoved.
std::string StepName(const ::testing::TestParamInfo<size_t>& info) {
  std::string name;
  bool word_start = true;
  for (const char* c = kRows[info.param].name; *c != '\0'; ++c) {
    const bool letter = std::isalnum(static_cast<unsigned char>(*c)) != 0;
    if (letter) {
      name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
    }
    word_start = !letter && *c != '\'';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Steps, WorkerFailureTest, ::testing::Range<size_t>(0, std::size(kRows)),
                         StepName);

// Each of the four overlap flash IDs, anywhere in the flash ID text, runs the overlap block test
// with the port's flag at 0 (it fails here: the program folder has no test firmware); an ID that
// differs in a character or in case does not.
class WorkerOverlapIdTest : public testing::WorkerSuite {};

TEST_F(WorkerOverlapIdTest, EveryOverlapFlashIdRunsTheOverlapTest) {
  const struct {
    const char* flash_id;
    bool overlap;
  } cases[] = {
      {"8984643CA90C", true},   {"XX8984643CA50CYY", true}, {"2C84643CA9", true},
      {"XX2CA4E53CA9YY", true}, {"8984643CA90D", false},    {"2C84643CA8", false},
      {"2ca4e53ca9", false},    {"8984643CA5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flash_id);
    ClearLetters();
    const std::string folder = SortedDrive();
    WorkerInputs in = testing::MakeWorkerInputs();
    std::strcpy(in.flash.flashId, c.flash_id);
    // The overlap test asks for a chip of more than 1024 blocks; the others keep the drive's.
    if (c.overlap) in.flash.blocks = 1030;
    RecordingWindow window;
    // A run the overlap test lets through is stopped at the device library's first message.
    window.stop_at = ZE_MSG_PREFORMAT;
    const WorkerRun run = Run(folder, in, &window);
    EXPECT_EQ(run.state, PortState::kFailed);
    EXPECT_EQ(window.Count(texts::MP_STATUS_OVERLAP_TEST), c.overlap ? 1u : 0u);
    if (c.overlap) {
      EXPECT_EQ(run.last_error, texts::MP_ERR_OVERLAP_TEST) << std::hex << run.last_error;
    } else {
      EXPECT_NE(run.last_error, texts::MP_ERR_OVERLAP_TEST) << std::hex << run.last_error;
    }
  }
}

TEST(WorkerThreadTest, ANullDeviceGivesMinusOne) {
  EXPECT_EQ(CMPDevice::MPThread(nullptr), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace station::port
