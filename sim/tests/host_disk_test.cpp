// The host's disk under a drive fails (full, read-only, an I/O error): the drive's commands get no
// answer, the flash and its counters stay as they were, the refusal log names the file and the
// system's reason, and once the disk is mended the same commands go through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "nand_test_support.h"
#include "sim/drive_faults.h"

namespace sim {
namespace {

using testing::kGood;
using testing::Pattern;

// The totals a command the host failed must leave as they were.
NandTotals TotalsOf(const DriveCounters& counters) {
  return counters.nand;
}

bool SameTotals(const NandTotals& a, const NandTotals& b) {
  return a.erases == b.erases && a.programs == b.programs && a.reads == b.reads &&
         a.refusals == b.refusals && a.erase_failures == b.erase_failures &&
         a.program_failures == b.program_failures && a.modelled_ns == b.modelled_ns;
}

// The raw page of a read, without the bytes past it.
std::vector<uint8_t> RawPage(const std::vector<uint8_t>& transfer) {
  return std::vector<uint8_t>(transfer.begin(), transfer.begin() + testing::kRawPage);
}

class HostDiskTest : public testing::NandDriveTest {
 protected:
  void SetDisk(const std::string& text) {
    HostDisk disk;
    std::string reason;
    ASSERT_TRUE(ParseHostDisk(text, &disk, &reason)) << reason;
    ASSERT_TRUE(SetHostDisk(folder_.path(), disk, &reason)) << reason;
  }
  std::string BlockFile(uint32_t block) const {
    return std::filesystem::canonical(folder_.path()).string() + "/nand/c0-e0-b" +
           std::to_string(block) + ".blk";
  }
  std::string RefusalLog() const {
    std::ifstream in(folder_.File("refusals.log"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The answer of a command the host's files failed: none, with the file and the reason.
  static void ExpectHostFault(const Answer& answer, const std::string& path, bool write,
                              const std::string& error) {
    EXPECT_EQ(answer.kind, AnswerKind::kNoAnswer);
    ASSERT_TRUE(answer.host_fault.has_value());
    EXPECT_EQ(answer.host_fault->path, path);
    EXPECT_EQ(answer.host_fault->write, write);
    EXPECT_EQ(answer.host_fault->error, error);
  }
};

TEST_F(HostDiskTest, AFullDiskFailsTheProgramAndLeavesTheFlashAsItWas) {
  Open();
  const std::vector<uint8_t> first = Pattern(testing::kPageTransfer, 1);
  const std::vector<uint8_t> second = Pattern(testing::kPageTransfer, 2);
  ASSERT_EQ(testing::SenseOf(Write(4, 0, first)), kGood);
  SetDisk("full");
  const NandTotals before = TotalsOf(Counters());

  // A page of a block that has a file, and the first page of a block that has none.
  ExpectHostFault(Write(4, 1, second), BlockFile(4), true, "No space left on device");
  ExpectHostFault(Write(5, 0, second), BlockFile(5), true, "No space left on device");
  EXPECT_TRUE(SameTotals(TotalsOf(Counters()), before));
  EXPECT_FALSE(std::filesystem::exists(BlockFile(5)));
  // No program failure and no refusal: the status shows none.
  const std::vector<uint8_t> status = Status();
  EXPECT_EQ(status[1], 0);
  // A full disk still reads what it holds; the failed pages read erased.
  EXPECT_EQ(RawPage(Read(4, 0).second), RawPage(first));
  EXPECT_EQ(RawPage(Read(4, 1).second), std::vector<uint8_t>(testing::kRawPage, 0xFF));
  const std::string log = RefusalLog();
  EXPECT_NE(log.find("NAND/10\tthe drive's own files failed: " + BlockFile(4) +
                     ": cannot be written: No space left on device"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(BlockFile(5) + ": cannot be written: No space left on device"),
            std::string::npos)
      << log;
  Refused().Expect("NAND/10", 2);

  // Space freed: the same pages program, in this drive and in one opened afresh.
  SetDisk("none");
  ASSERT_EQ(testing::SenseOf(Write(4, 1, second)), kGood);
  Reopen();
  EXPECT_EQ(RawPage(Read(4, 1).second), RawPage(second));
  ASSERT_EQ(testing::SenseOf(Write(5, 0, second)), kGood);
  EXPECT_EQ(RawPage(Read(5, 0).second), RawPage(second));
}

TEST_F(HostDiskTest, AReadOnlyDiskFailsTheEraseAndTheBlockKeepsItsPages) {
  Open();
  const std::vector<uint8_t> page = Pattern(testing::kPageTransfer, 3);
  ASSERT_EQ(testing::SenseOf(Write(6, 0, page)), kGood);
  SetDisk("read-only");
  const NandTotals before = TotalsOf(Counters());
  ExpectHostFault(Erase(6), BlockFile(6), true, "Read-only file system");
  EXPECT_TRUE(SameTotals(TotalsOf(Counters()), before));
  EXPECT_EQ(RawPage(Read(6, 0).second), RawPage(page));
  Refused().Expect("NAND/0", 1);
  SetDisk("none");
  ASSERT_EQ(testing::SenseOf(Erase(6)), kGood);
  EXPECT_EQ(RawPage(Read(6, 0).second), std::vector<uint8_t>(testing::kRawPage, 0xFF));
}

TEST_F(HostDiskTest, AnIoErrorFailsTheReadWithoutCountingIt) {
  Open();
  const std::vector<uint8_t> page = Pattern(testing::kPageTransfer, 4);
  ASSERT_EQ(testing::SenseOf(Write(7, 0, page)), kGood);
  // Another block first, so that the read opens block 7's file again.
  ASSERT_EQ(testing::SenseOf(Write(2, 0, page)), kGood);
  SetDisk("io-error");
  const NandTotals before = TotalsOf(Counters());
  ExpectHostFault(Read(7, 0).first, BlockFile(7), false, "Input/output error");
  EXPECT_TRUE(SameTotals(TotalsOf(Counters()), before));
  Refused().Expect("NAND/9", 1);
  SetDisk("none");
  EXPECT_EQ(RawPage(Read(7, 0).second), RawPage(page));
}

TEST_F(HostDiskTest, TheFaultLetsItsCountOfOperationsThrough) {
  Open();
  SetDisk("full,after:2");
  const std::vector<uint8_t> page = Pattern(testing::kPageTransfer, 5);
  EXPECT_EQ(testing::SenseOf(Write(3, 0, page)), kGood);
  EXPECT_EQ(testing::SenseOf(Write(3, 1, page)), kGood);
  ExpectHostFault(Write(3, 2, page), BlockFile(3), true, "No space left on device");
  // Reads are no operation a full disk fails: they do not count.
  EXPECT_EQ(RawPage(Read(3, 1).second), RawPage(page));
  Refused().Expect("NAND/10", 1);
}

TEST(HostDiskText, NamesEveryFaultAndRefusesWhatItDoesNotKnow) {
  const struct {
    const char* text;
    HostDiskFault fault;
    uint32_t after;
  } kCases[] = {{"none", HostDiskFault::kNone, 0},
                {"full", HostDiskFault::kFull, 0},
                {"read-only,after:7", HostDiskFault::kReadOnly, 7},
                {"io-error,after:0x10", HostDiskFault::kIoError, 16}};
  for (const auto& c : kCases) {
    HostDisk disk;
    std::string reason;
    ASSERT_TRUE(ParseHostDisk(c.text, &disk, &reason)) << c.text << ": " << reason;
    EXPECT_EQ(disk.fault, c.fault) << c.text;
    EXPECT_EQ(disk.after, c.after) << c.text;
    HostDisk again;
    ASSERT_TRUE(ParseHostDisk(FormatHostDisk(disk), &again, &reason)) << FormatHostDisk(disk);
    EXPECT_EQ(again, disk);
  }
  for (const char* bad : {"", "fill", "full,", "full,after:", "full,skip:3", "none,after:2"}) {
    HostDisk disk;
    std::string reason;
    EXPECT_FALSE(ParseHostDisk(bad, &disk, &reason)) << bad;
    EXPECT_NE(reason.find("host disk"), std::string::npos) << reason;
  }
}

TEST_F(HostDiskTest, DriveIniKeepsTheFaultAndTheNextOpenMeetsIt) {
  // A drive never opened has no counters yet, and a read-only disk takes no new file: it does
  // not open. One opened before does, and meets the fault at its first write.
  config_.host_disk = HostDisk{HostDiskFault::kReadOnly, 0};
  std::string reason;
  ASSERT_TRUE(sim::CreateDrive(folder_.path(), config_, &reason)) << reason;
  EXPECT_EQ(Drive::Open(folder_.path(), &reason), nullptr);
  EXPECT_EQ(reason, std::filesystem::canonical(folder_.path()).string() +
                        "/nand/counters.bin: cannot be written: Read-only file system");
  SetDisk("none");
  Open();
  drive_.reset();
  SetDisk("read-only");
  Open();
  DriveConfig read;
  ASSERT_TRUE(LoadDriveConfig(folder_.path(), &read, &reason)) << reason;
  EXPECT_EQ(read.host_disk, config_.host_disk);
  ExpectHostFault(Write(1, 0, Pattern(testing::kPageTransfer, 6)), BlockFile(1), true,
                  "Read-only file system");
  Refused().Expect("NAND/10", 1);
}

}  // namespace
}  // namespace sim
