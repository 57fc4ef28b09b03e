// The production-record reader against produced drives whose commands fail or answer wrongly,
// through the simulator's fault rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/drive_state.h"
#include "viewer/mp_record_reader.h"
#include "viewer_drive_support.h"

namespace viewer {
namespace {

using testing::ProducedDriveTest;

// Works on drive copies with fault rules added to them, and reads the rules' counters back from
// the drive's folder to see how many commands the reader really sent.
class RecordReaderFaultTest : public ProducedDriveTest {
 protected:
  // How often the drive saw the command of its first added fault rule, and how often it fired.
  static sim::FaultCounter Counter(const std::string& folder, size_t rule) {
    sim::DriveState state;
    std::string reason;
    EXPECT_TRUE(sim::LoadDriveState(folder, &state, &reason)) << reason;
    // A rule index past the list yields an empty counter, so a missing rule shows up as a failed
    // comparison instead of a read out of bounds.
    return rule < state.faults.size() ? state.faults[rule] : sim::FaultCounter{};
  }
};

struct ReadIdCase {
  const char* name;
  const char* model;
  std::vector<std::string> faults;  // the first one matches every read-ID command
  bool read;
  // Read from the first rule's seen count, which also goes up when the rule matches without
  // firing. With count:5 the rule spoils five replies and still sees the good sixth, which gives
  // 6.
  uint32_t attempts;
};

// Read-ID replies are tried up to 100 times until one is accepted; a failed command ends the
// search only on the third attempt; after 100 unaccepted replies the last one is parsed.
TEST_F(RecordReaderFaultTest, TheReadIdAttempts) {
  // The last two cases mark the edge of the third-attempt rule. With two bad replies the failing
  // command is attempt 3 and ends the search. With three it is attempt 4, which is passed over,
  // and attempt 5 brings the good reply.
  const ReadIdCase cases[] = {
      {"five unaccepted replies, then a good one", "ZE270", {"NAND:1=corrupt:0,count:5"}, true, 6},
      {"no reply accepted: the last one is parsed", "ZE270", {"NAND:1=corrupt:0"}, true, 100},
      {"no reply accepted, and the last one's ID length passes the reply",
       "ZE230",
       {"NAND:1=corrupt:2"},
       false,
       100},
      {"two failed commands, then a good reply", "ZE270", {"NAND:1=error:121,count:2"}, true, 3},
      {"the third command fails", "ZE270", {"NAND:1=error:121,count:3"}, false, 3},
      {"the third command fails after two unaccepted replies",
       "ZE270",
       {"NAND:1=corrupt:0,count:2", "NAND:1=error:121,skip:2,count:1"},
       false,
       3},
      {"the fourth command fails after three unaccepted replies",
       "ZE270",
       {"NAND:1=corrupt:0,count:3", "NAND:1=error:121,skip:3,count:1"},
       true,
       5},
  };
  for (const ReadIdCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy for each case, so its counters start afresh and no earlier rule is left in it.
    const std::string folder = CopyOfProducedDrive(c.model);
    testing::AddFaults(folder, c.faults);
    CMPRecordReader reader;
    ASSERT_TRUE(reader.Open(("sim:" + folder).c_str())) << reader.error_text();
    std::vector<uint8_t> block(4096);
    EXPECT_EQ(reader.ReadInfoBlock(block.data(), block.size()), c.read) << reader.error_text();
    if (c.read) {
      EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "PINF");
    } else {
      // A command that failed and a reply that could not be parsed end in the same code and text,
      // so the caller cannot tell them apart by these.
      EXPECT_EQ(reader.error_code(), kErrorFlashId);
      EXPECT_EQ(reader.error_text(), "Read Flash ID Fail");
    }
    // Compared before RunTepf(), so that nothing this later call sends can add to the number.
    EXPECT_EQ(Counter(folder, 0).seen, c.attempts);
    reader.RunTepf();
  }
}

// One failure of the older search: code and text are what the caller finds in the reader, notice
// is what the operator is told. The last two may differ, as in "NAND Read Fail" against "Physical
// Read Fail".
struct E210Case {
  const char* name;
  const char* model;
  std::vector<std::string> faults;
  // Null when the fault rules alone cause the failure. It is a plain function pointer, so the
  // lambdas in the table cannot capture and get both folders as arguments.
  void (*change)(const std::string& viewer, const std::string& drive);
  int code;
  const char* text;
  const char* notice;
};

// The older models' search shows its failures to the operator: each stores its error with its
// text for the caller, and hands its message to the notice callback and the report log.
TEST_F(RecordReaderFaultTest, TheOlderModelsFailuresStoreTheirErrorAndTellTheOperator) {
  // The same inverted LINF pages end differently by model: ZE210 looks for a LINF page and stops
  // there with kErrorLinf, while ZE210D goes on without one and ends with kErrorPinf.
  const E210Case cases[] = {
      {"the block states cannot be read",
       "ZE210",
       {"NAND:5=error:121"},
       nullptr,
       kErrorNandRead,
       "NAND Read Fail",
       "Get Block States Fail"},
      {"the block states cannot be read (downgrade model)",
       "ZE210D",
       {"NAND:5=error:121"},
       nullptr,
       kErrorNandRead,
       "NAND Read Fail",
       "Get Block States Fail"},
      {"a page cannot be read",
       "ZE210",
       {"NAND:9=error:121"},
       nullptr,
       kErrorNandRead,
       "NAND Read Fail",
       "Physical Read Fail"},
      {"a page cannot be read (downgrade model)",
       "ZE210D",
       {"NAND:9=error:121"},
       nullptr,
       kErrorNandRead,
       "NAND Read Fail",
       "Physical Read Fail"},
      {"no LINF page",
       "ZE210",
       {},
       [](const std::string&, const std::string& drive) { testing::InvertLinfPages(drive); },
       kErrorLinf,
       "Can't Find LINF",
       "Can't Find LINF!"},
      {"no PINF page where the downgrade model looks",
       "ZE210D",
       {},
       [](const std::string&, const std::string& drive) { testing::InvertLinfPages(drive); },
       kErrorPinf,
       "Can't Find PINF",
       "Can't Find PINF!"},
      {"the part database does not know the flash",
       "ZE210",
       {},
       [](const std::string& viewer, const std::string&) {
         std::filesystem::remove(viewer + "/FlashDatabase.ini");
       },
       kErrorPinf,
       "Can't Find PINF",
       "Can't Find PINF!"},
  };
  for (const E210Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = CopyOfProducedDrive(c.model);
    // The rules and the change are in place before Open(), so the reader meets the altered drive
    // or folder from its first command on.
    testing::AddFaults(folder, c.faults);
    if (c.change != nullptr) c.change(viewer_folder_.path(), folder);
    CMPRecordReader reader;
    std::vector<std::string> notices;
    reader.SetNoticeCallback([&](const std::string& text) { notices.push_back(text); });
    // The report log is set up here because the test also looks for the notice in the log file;
    // the settings have to be made before the read that writes to it.
    reader.SetShowBadBlock(true);
    reader.log().SetLogPreHeader("E_Report_");
    reader.log().SetSubPath("MPLog");
    reader.log().EnableLLog(true);
    ASSERT_TRUE(reader.Open(("sim:" + folder).c_str())) << reader.error_text();
    SortingRecordList list;
    ReportValues values;
    uint8_t work[kWorkBufferSize] = {};
    EXPECT_FALSE(reader.Read(work, &list, "", false, &values));
    EXPECT_EQ(reader.error_code(), c.code);
    EXPECT_EQ(reader.error_text(), c.text);
    // The whole list is compared, so a second notice for the same failure would fail the test as
    // well.
    EXPECT_EQ(notices, std::vector<std::string>{c.notice});
    std::ifstream in(reader.log().CurrentFilePath());
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find(c.notice), std::string::npos) << log;
    reader.RunTepf();
    // The viewer folder is shared by the cases. A log left here could let a later case find a text
    // that its own read did not write.
    std::filesystem::remove_all(ViewerFile("MPLog"));
    // Written back after every case, because one of them deletes the database and the others need
    // it to know the flash.
    std::ofstream(ViewerFile("FlashDatabase.ini")) << testing::kSimPartDatabase;
  }
}

}  // namespace
}  // namespace viewer
