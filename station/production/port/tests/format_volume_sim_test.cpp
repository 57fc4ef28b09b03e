// The format step on booted simulated drives found by their drive letter, every result judged by
// the outside tools: sfdisk for the partition sector, fsck.fat, fsck.exfat and ntfsfix for the
// file systems, their label tools for the label.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <tuple>

#include "held_lock_probe.h"
#include "sim/drive_faults.h"
#include "station/format/fat_choice.h"
#include "station/format/format_driver.h"
#include "volume_test_support.h"

namespace station::port {
namespace {

using testing::Tool;

// Formats simulated drives through the device's FormatVolume and checks what reaches the disk
// image. The matrix test runs 40 combinations of format type, size and media type: ExpectedVolume
// works out the file system and its range, then the tools inspect the whole image for the
// partition entry and a copy of the volume for the file system. The remaining tests cover failing
// steps, a stale port record and the verification lock. They make the drive first, then change the
// port record or settings, then format, since FormatVolume works from both.
constexpr const char* kLabel = "STATION";

struct Expected {
  uint32_t file_system;
  uint64_t first_lba;
  uint64_t sectors;
};

// Media type 1 puts the volume behind a partition sector; the others start it at LBA 0 and give it
// the whole drive. The limits come from the station's own helpers, so the independent check is
// what the tools report.
Expected ExpectedVolume(int format_type, uint32_t sectors, int media_type) {
  Expected expected;
  expected.first_lba = media_type == 1 ? kPartitionStartLba : 0;
  expected.sectors = media_type == 1 ? PartitionSectorsFor(sectors, kPartitionStartLba) : sectors;
  switch (format_type) {
    case 1:
      // The choice rests on the volume's sectors, not the drive's. Near the limit, the same drive
      // can therefore get a different file system with a partition sector than without one.
      expected.file_system = Fat16CanHold(expected.sectors) ? kFileSystemFat16 : kFileSystemFat32;
      break;
    case 3:
      expected.file_system = kFileSystemNtfs;
      break;
    case 4:
      expected.file_system = kFileSystemExfat;
      break;
    // Takes in type 2 as well as values without a case of their own, such as the matrix's 7.
    default:
      expected.file_system = kFileSystemFat32;
      break;
  }
  return expected;
}

class FormatVolumeTest : public testing::VolumeTest,
                         public ::testing::WithParamInterface<std::tuple<int, uint32_t, int>> {};

TEST_P(FormatVolumeTest, FormatsWhatTheToolsAccept) {
  const auto [format_type, sectors, media_type] = GetParam();
  MakeDrive(sectors);
  CProductionSetting settings;
  settings.PartitionSetting.FormatType = format_type;
  settings.PartitionSetting.MediaType = media_type;
  settings.LabelName = kLabel;
  SetSettings(settings);
  std::vector<uint32_t> codes;
  device_->SetStatusCallback(
      [](uint32_t code, void*, CPortRecord*, void* context) {
        static_cast<std::vector<uint32_t>*>(context)->push_back(code);
        return 1;
      },
      &codes);
  ASSERT_TRUE(device_->FormatVolume());
  // The braces make a list of one element, not a vector of that length: a good format sends
  // exactly one status.
  EXPECT_EQ(codes, std::vector<uint32_t>{0x10000002});
  const Expected expected = ExpectedVolume(format_type, sectors, media_type);

  const std::string disk = folder_ + "/lba.img";
  const platform::ProgramResult dump = Tool({"sfdisk", "--dump", disk});
  if (media_type == 1) {
    // The trailing word is part of the match, so an entry without the boot flag fails here too.
    // Sizes are in sectors, the type in hex.
    const std::regex entry("start= *([0-9]+), size= *([0-9]+), type=([0-9a-f]+), bootable");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(dump.output, match, entry)) << dump.output;
    const uint64_t start = std::stoull(match[1]);
    const uint64_t size = std::stoull(match[2]);
    EXPECT_EQ(start, kPartitionStartLba);
    EXPECT_EQ(size, expected.sectors);
    EXPECT_LE(start + size, sectors);
    // Partition types: e is FAT16 and c is FAT32, both with LBA addressing; NTFS and exFAT share
    // 7, so only the file system checks below tell those two apart.
    const char* type = expected.file_system == kFileSystemFat16   ? "e"
                       : expected.file_system == kFileSystemFat32 ? "c"
                                                                  : "7";
    EXPECT_EQ(match[3], type);
  } else {
    // The volume begins at sector 0, so sfdisk must not find a partition entry in it.
    EXPECT_EQ(dump.output.find("start="), std::string::npos) << dump.output;
  }

  // The tools expect a file system at the start of their file, so the volume's range is taken out
  // of the disk image first.
  const std::string volume = VolumeCopy(expected.first_lba, expected.sectors);
  switch (expected.file_system) {
    case kFileSystemFat16:
    case kFileSystemFat32: {
      const platform::ProgramResult check = Tool({"fsck.fat", "-n", volume});
      EXPECT_EQ(check.exit_code, 0) << check.output;
      // fsck.fat accepts FAT16 and FAT32 alike; minfo names the kind, which shows that the right
      // one was chosen.
      const platform::ProgramResult info = Tool({"minfo", "-i", volume, "::"});
      EXPECT_NE(info.output.find(expected.file_system == kFileSystemFat16 ? "FAT16" : "FAT32"),
                std::string::npos)
          << info.output;
      const platform::ProgramResult label = Tool({"mlabel", "-s", "-i", volume, "::"});
      EXPECT_NE(label.output.find(kLabel), std::string::npos) << label.output;
      break;
    }
    case kFileSystemExfat: {
      const platform::ProgramResult check = Tool({"fsck.exfat", "-n", volume});
      EXPECT_EQ(check.exit_code, 0) << check.output;
      EXPECT_NE(Tool({"exfatlabel", volume}).output.find(kLabel), std::string::npos);
      break;
    }
    case kFileSystemNtfs: {
      const platform::ProgramResult check = Tool({"ntfsfix", "-n", volume});
      EXPECT_EQ(check.exit_code, 0) << check.output;
      EXPECT_NE(Tool({"ntfslabel", volume}).output.find(kLabel), std::string::npos);
      break;
    }
  }
}

// googletest allows only letters, digits and underscores in these names, and they must be unique.
// Type 1 with 0x3FFF7F sectors and media type 0 gives Type1_3FFF7F_Media0.
std::string CaseName(const ::testing::TestParamInfo<FormatVolumeTest::ParamType>& info) {
  const auto [format_type, sectors, media_type] = info.param;
  char name[64];
  std::snprintf(name, sizeof name, "Type%d_%X_Media%d", format_type, sectors, media_type);
  return name;
}

// 5 format types * 4 sizes * 2 media types = 40 drives. The sizes come in pairs one sector apart,
// so a limit that is off by one shows up.
INSTANTIATE_TEST_SUITE_P(Matrix, FormatVolumeTest,
                         ::testing::Combine(::testing::Values(1, 2, 3, 4, 7),
                                            ::testing::Values(0x3FFF7Fu, 0x3FFF80u, 0x400000u,
                                                              0x400001u),
                                            ::testing::Values(0, 1)),
                         CaseName);

}  // namespace
}  // namespace station::port

namespace station::port {
namespace {

class FormatFailureTest : public testing::VolumeTest {};

// The first format leaves a valid NTFS boot sector behind. The second must still fail, so success
// cannot be judged from the boot sector alone.
TEST_F(FormatFailureTest, AFailingMakerFailsTheFormatOverAnOldBootSector) {
  MakeDrive(1000000);
  CProductionSetting settings;
  settings.PartitionSetting.FormatType = 3;
  settings.LabelName = "OLD";
  SetSettings(settings);
  ASSERT_TRUE(device_->FormatVolume());  // a good NTFS boot sector is on the drive now

  const std::string script = NewFolder() + ".sh";
  // The temporary stream closes at the end of the statement. That matters because Linux refuses to
  // execute a file that is still open for writing.
  std::ofstream(script) << "#!/bin/sh\necho refused >&2\nexit 1\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  platform::ScopedProgramOverride failing("mkfs.ntfs", script);
  std::vector<uint32_t> codes;
  // Set after the good format, so that its status stays out of the list.
  device_->SetStatusCallback(
      [](uint32_t code, void* data, CPortRecord*, void* context) {
        auto* seen = static_cast<std::vector<uint32_t>*>(context);
        seen->push_back(code);
        // A status with data adds two entries, its code and then the value, so the three numbers
        // expected below are not three separate statuses.
        if (data != nullptr) seen->push_back(*static_cast<uint32_t*>(data));
        return 1;
      },
      &codes);
  EXPECT_FALSE(device_->FormatVolume());
  EXPECT_EQ(codes, (std::vector<uint32_t>{0x10000002, 0x10000001, 0x10004000}));
  EXPECT_TRUE(device_->IsFailed());
  // The script lies beside the new folder, not inside it, so the test removes it itself.
  std::filesystem::remove(script);
}

TEST_F(FormatFailureTest, APartitionSectorThatCannotBeBuiltWritesNothing) {
  // Too few sectors for a partition sector to be built, which makes the step fail before its first
  // write.
  MakeDrive(16064);
  CProductionSetting settings;
  settings.PartitionSetting.FormatType = 1;
  settings.PartitionSetting.MediaType = 1;
  SetSettings(settings);
  EXPECT_FALSE(device_->FormatVolume());
  // Nothing reached the drive: its disk image was never written.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/lba.img"));
}

TEST_F(FormatFailureTest, TheCapacityIsReadAtFormatTime) {
  // The port record still holds the size read before the partition step; the drive is smaller.
  MakeDrive(1000000);
  CPortRecord record = device_->GetPortRecord();
  // Twice the real size: a partition computed from the record would run past the drive's end.
  record.capacity = 2000000;
  device_->SetPortRecord(&record);
  CProductionSetting settings;
  settings.PartitionSetting.FormatType = 2;
  settings.PartitionSetting.MediaType = 1;
  SetSettings(settings);
  ASSERT_TRUE(device_->FormatVolume());
  const platform::ProgramResult dump = testing::Tool({"sfdisk", "--dump", folder_ + "/lba.img"});
  // The spaces belong to the match, as sfdisk pads the number. 995,902 sectors fit the real drive
  // of 1,000,000.
  EXPECT_NE(dump.output.find("size=      995902"), std::string::npos) << dump.output;
}

TEST_F(FormatFailureTest, AFailedCapacityReadFailsOnlyThePartitionSector) {
  // The capacity the run read before is there; the read at format time fails once.
  const struct {
    int media_type;
    // Only media type 1 needs the size for a partition sector. The others carry on with the
    // capacity in the port record.
    bool formats;
  } cases[] = {{0, true}, {1, false}, {2, true}, {3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.media_type);
    // A new drive for each case: the image written for media type 0 would otherwise break the
    // check that media type 1 writes none.
    MakeDrive(1000000);
    CPortRecord record = device_->GetPortRecord();
    record.capacity = 1000000;
    device_->SetPortRecord(&record);
    sim::FaultRule rule;
    std::string reason;
    // Opcode 0x25 is READ CAPACITY, answered once with sense key 3, a medium error. The rule is
    // added after the drive is made, so its one failure is left for the format.
    ASSERT_TRUE(sim::ParseFaultRule("op:0x25=sense:03/11/00,count:1", &rule, &reason)) << reason;
    ASSERT_TRUE(sim::AddFaultRule(folder_, rule, &reason)) << reason;
    CProductionSetting settings;
    settings.PartitionSetting.FormatType = 2;
    settings.PartitionSetting.MediaType = c.media_type;
    settings.LabelName = kLabel;
    SetSettings(settings);
    EXPECT_EQ(device_->FormatVolume(), c.formats);
    EXPECT_EQ(device_->IsFailed(), !c.formats);
    if (!c.formats) {
      // Without the drive's size no partition sector is written, and nothing else either.
      EXPECT_FALSE(std::filesystem::exists(folder_ + "/lba.img"));
      continue;
    }
    // Without a partition sector the volume is the whole drive, from LBA 0.
    const platform::ProgramResult check = testing::Tool({"fsck.fat", "-n", VolumeCopy(0, 1000000)});
    EXPECT_EQ(check.exit_code, 0) << check.output;
  }
}

// Verifications run one at a time across the ports: the format step's verification waits with
// the station-wide verification lock held.
TEST_F(FormatFailureTest, TheVerificationHoldsTheStationWideLock) {
  MakeDrive(1000000);
  CProductionSetting settings;
  settings.PartitionSetting.FormatType = 2;
  SetSettings(settings);
  testing::HeldLockProbe probe(VerificationLock());
  // Declared after the probe, so the normal clock is back before the probe is destroyed.
  platform::ScopedClock scope(probe);
  ASSERT_TRUE(device_->FormatVolume());
  // The verification's two waits, 1,000 and 500 ms, in slices.
  EXPECT_GE(probe.held(), 2);
  // Only tries the lock: if the format had kept it, a blocking lock could hang the test instead of
  // failing it.
  std::unique_lock<std::mutex> after(VerificationLock(), std::try_to_lock);
  EXPECT_TRUE(after.owns_lock()) << "free again once the format ended";
}

TEST_F(FormatFailureTest, NoVolumeLetterFailsBeforeAnyStatus) {
  MakeDrive(1000000);
  CPortRecord record = device_->GetPortRecord();
  // No volume is linked under Q, so the lookup by letter finds nothing.
  record.drive_letter = 'Q';
  device_->SetPortRecord(&record);
  CProductionSetting settings;
  SetSettings(settings);
  bool called = false;
  device_->SetStatusCallback(
      [](uint32_t, void*, CPortRecord*, void* context) {
        *static_cast<bool*>(context) = true;
        return 1;
      },
      &called);
  EXPECT_FALSE(device_->FormatVolume());
  // The letter is looked up before the format's first status, so a port without a volume reports
  // nothing through the callback.
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace station::port
