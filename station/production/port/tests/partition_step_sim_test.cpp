// The partition step on simulated booted drives whose partition manager is locked: the list the
// drive keeps, the areas read back from outside, the disk the drive presents after it, the
// progress of the image copy and what every failure leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "partition_settings.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "sim/drive.h"
#include "sim/drive_config.h"
#include "sim/pm_area.h"
#include "sim/testing/flow_test.h"
#include "station/port/mp_device.h"
#include "station/texts/mp_status_code.h"

namespace station::port {
// The file's names apart: other test files of the program, which may be compiled as one unit
// (STATION_UNITY_TESTS), give some of its helpers' names to helpers of their own.
namespace partition_step_sim_test {
namespace {

// The drive of the tests that matter: C = 15,728,640 sectors of 512 bytes, a unit of 2048.
constexpr uint32_t kSectors = 15728640;
constexpr uint32_t kUnit = 2048;

struct Heard {
  uint32_t code;
  uint32_t progress;  // the port record's progress value when the code came
  bool operator==(const Heard&) const = default;
};

// One entry of pm_entries.bin: start, size, type, the first two attribute bytes.
struct StoredEntry {
  uint32_t start;
  uint32_t size;
  uint8_t type;
  uint8_t attribute0;
  uint8_t attribute1;
  bool operator==(const StoredEntry&) const = default;
};

std::vector<uint8_t> FileBytes(const std::string& path, uint64_t offset = 0,
                               size_t length = SIZE_MAX) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<uint8_t> bytes;
  char c;
  while (bytes.size() < length && in.get(c)) bytes.push_back(static_cast<uint8_t>(c));
  return bytes;
}

// Whether this process holds a descriptor on the file.
bool ProcessHolds(const std::string& path) {
  const std::filesystem::path wanted = std::filesystem::canonical(path);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) == wanted) return true;
  }
  return false;
}

class PartitionStepTest : public sim::testing::FlowTest {
 protected:
  void CloseDrives() override { device_.reset(); }

  void MakeDrive(uint8_t capability, uint32_t sectors = kSectors, uint32_t unit = kUnit) {
    sim::DriveConfig config;
    config.initial_state = sim::ControllerState::kBooted;
    config.lba_sectors = sectors;
    config.pm_unit = unit;
    config.pm_capability = capability;
    config.pm_locked = true;
    folder_ = CreateDrive(config);
    CPortRecord record;
    record.device_path = "sim:" + folder_;
    record.progress = kUntouchedProgress;
    device_->SetPortRecord(&record);
    device_->SetStatusCallback(&Listen, this);
  }
  void Configure(const CPartitionSetting& partition) {
    CProductionSetting settings;
    settings.PartitionSetting = partition;
    device_->SetRunSettings(&settings);
  }
  // An image of `bytes` bytes, each byte of it telling its place.
  std::string WriteImage(size_t bytes) {
    const std::string path = NewFolder() + "/cd.iso";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < bytes; ++i) out.put(static_cast<char>((i * 7 + i / 251) & 0xFF));
    return path;
  }

  std::vector<StoredEntry> Entries() const {
    const std::vector<uint8_t> bytes =
        FileBytes((std::filesystem::path(folder_) / "pm_entries.bin").string());
    std::vector<StoredEntry> entries;
    for (size_t at = 0; at + 16 <= bytes.size(); at += 16) {
      entries.push_back({platform::GetBe32(&bytes[at]), platform::GetBe32(&bytes[at + 4]),
                         bytes[at + 8], bytes[at + 9], bytes[at + 10]});
    }
    return entries;
  }
  bool ListApplied() const {
    return std::filesystem::exists(std::filesystem::path(folder_) / "pm_entries.bin");
  }
  // The area as the drive keeps it, in a file of its own.
  std::string DumpArea(uint8_t area) {
    const std::string path = NewFolder() + "/area" + std::to_string(area) + ".img";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string reason;
    EXPECT_TRUE(sim::DumpPmArea(folder_, area, path, &reason)) << reason;
    return path;
  }
  void ExpectCleanFat(uint8_t area) {
    if (std::string(FSCK_FAT_PROGRAM).empty()) GTEST_SKIP() << "fsck.fat was not found";
    const std::string command =
        std::string(FSCK_FAT_PROGRAM) + " -n '" + DumpArea(area) + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "area " << int{area};
  }
  void ExpectConfigurationRecord(uint8_t media_byte) {
    const std::vector<uint8_t> record = FileBytes(DumpArea(5), 0, 1024);
    std::vector<uint8_t> expected(1024, 0);
    const std::string text = "\x05\x0FMULTI MEDIA";
    std::copy(text.begin(), text.end(), expected.begin());
    expected[13] = media_byte;
    EXPECT_EQ(record, expected);
  }
  // The key record's plain text in the table sector, at the start of area 0.
  std::string KeyText() {
    const std::vector<uint8_t> sector = FileBytes(DumpArea(0), 0, 512);
    return std::string(reinterpret_cast<const char*>(&sector[146]));
  }
  // READ CAPACITY of the booted drive: the sectors it presents, or 0 with NOT READY, medium not
  // present (any other answer fails the test).
  uint32_t PresentedSectors() {
    HANDLE drive = platform::OpenDrive(("sim:" + folder_).c_str());
    EXPECT_NE(drive, nullptr);
    std::array<uint8_t, 8> reply{};
    platform::PassThroughRequest request;
    request.cdb_length = 10;
    request.cdb[0] = 0x25;
    request.direction = platform::DataDirection::kIn;
    request.transfer_length = reply.size();
    request.data = reply.data();
    EXPECT_TRUE(platform::ScsiPassThroughDirect(drive, request));
    platform::CloseDrive(drive);
    if (request.scsi_status == platform::kScsiCheckCondition) {
      EXPECT_EQ(request.sense[2] & 0x0F, 0x02);
      EXPECT_EQ(request.sense[12], 0x3A);
      return 0;
    }
    EXPECT_EQ(request.scsi_status, platform::kScsiGood);
    return platform::GetBe32(reply.data()) + 1;
  }

  static int Listen(uint32_t code, void* data, CPortRecord* port, void* context) {
    auto* self = static_cast<PartitionStepTest*>(context);
    EXPECT_EQ(data, &self->device_->GetRunSettings());
    EXPECT_EQ(port, &self->device_->GetPortRecord());
    self->heard_.push_back({code, port->progress});
    if (code == texts::MP_STATUS_PROGRESS_POS && port->progress == self->stop_at_) {
      self->device_->RequestStop();
    }
    return 1;
  }

  static constexpr uint32_t kUntouchedProgress = 77;
  platform::testing::InstalledFakeClock clock_;
  std::string folder_;
  std::unique_ptr<CMPDevice> device_ = std::make_unique<CMPDevice>();
  std::vector<Heard> heard_;
  uint32_t stop_at_ = UINT32_MAX;
};

using testing::PartitionSettings;

TEST_F(PartitionStepTest, RemovableWriteProtectedDriveGivesTheWholeRestToTheProtectedArea) {
  MakeDrive(0x09);
  Configure(PartitionSettings(0, 0, 0, 1, 0));
  ASSERT_EQ(device_->SetPartition(), 1);
  EXPECT_EQ(Entries(), (std::vector<StoredEntry>{{kSectors - 1, 1, 0, 0, 0},
                                                 {kSectors - 2 * kUnit, kUnit, 5, 0, 0},
                                                 {0, 15724544, 3, 0x80, 0}}));
  EXPECT_EQ(KeyText(), "52806173");
  ExpectConfigurationRecord(0);
  ExpectCleanFat(3);
  // Nothing lies below the protected area: no medium is left for the data partition.
  EXPECT_EQ(PresentedSectors(), 0u);
  // Without an image the progress value stays as it was.
  EXPECT_EQ(heard_, (std::vector<Heard>{{texts::MP_STATUS_PROGRESS_FULL, kUntouchedProgress}}));
}

TEST_F(PartitionStepTest, EncryptedDriveKeepsTheRatioForTheDataArea) {
  MakeDrive(0x0B);
  Configure(PartitionSettings(2, 1, 30, 0, 0));
  ASSERT_EQ(device_->SetPartition(), 1);
  const std::vector<StoredEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2], (StoredEntry{kSectors - 2 * kUnit - 11007180, 11007180, 3, 0, 0}));
  EXPECT_EQ(KeyText(), "52806173");
  ExpectConfigurationRecord(0x46);
  ExpectCleanFat(3);
  EXPECT_EQ(PresentedSectors(), kSectors - 2 * kUnit - 11007180);
}

TEST_F(PartitionStepTest, AutoRunDriveCopiesTheImageBesideTheProtectedArea) {
  MakeDrive(0x0B);
  const std::string image = WriteImage(1000000);
  CPartitionSetting settings = PartitionSettings(3, 1, 50, 0, 1);
  settings.ImagePath = image;
  Configure(settings);
  ASSERT_EQ(device_->SetPartition(), 1);
  EXPECT_EQ(Entries(),
            (std::vector<StoredEntry>{{kSectors - 1, 1, 0, 0, 0},
                                      {kSectors - 2 * kUnit, kUnit, 5, 0, 0},
                                      {kSectors - 2 * kUnit - 7862272, 7862272, 1, 0x01, 0x1E},
                                      {0, 7862272, 3, 0x80, 0}}));
  ExpectConfigurationRecord(0x46);
  ExpectCleanFat(3);
  // The CD-ROM area holds the image, its last chunk padded with zeros.
  std::vector<uint8_t> expected = FileBytes(image);
  expected.resize(16 * 65536 + 512, 0);
  EXPECT_EQ(FileBytes(DumpArea(1), 0, expected.size()), expected);
  EXPECT_EQ(PresentedSectors(), 0u);

  std::vector<Heard> progress = {{texts::MP_STATUS_PROGRESS_RANGE, 16}};
  for (uint32_t i = 0; i < 16; ++i) progress.push_back({texts::MP_STATUS_PROGRESS_POS, i});
  progress.push_back({texts::MP_STATUS_PROGRESS_FULL, 16});
  EXPECT_EQ(heard_, progress);
  EXPECT_FALSE(ProcessHolds(image));
}

// A small unit leaves the CD-ROM area a whole number of units, not of chunks: the last chunk is
// written only as far as the area goes.
TEST_F(PartitionStepTest, TheLastChunkStaysInsideTheArea) {
  MakeDrive(0x0B, 4096, 8);
  const std::string image = WriteImage(100000);
  CPartitionSetting settings = PartitionSettings(3, 1, 100, 0, 0);
  settings.ImagePath = image;
  Configure(settings);
  ASSERT_EQ(device_->SetPartition(), 1);
  const std::vector<StoredEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].size, 200u);
  std::vector<uint8_t> expected = FileBytes(image);
  expected.resize(200 * 512, 0);
  EXPECT_EQ(FileBytes(DumpArea(1)), expected);
  EXPECT_EQ(PresentedSectors(), 4096u - 16 - 200);
}

// Each of these fails before the drive's list is touched.
TEST_F(PartitionStepTest, RefusedLayoutsLeaveTheListAlone) {
  struct Case {
    const char* name;
    uint8_t capability;
    CPartitionSetting settings;
    size_t image_bytes;  // 0: no image file at all
  };
  CPartitionSetting missing = PartitionSettings(3, 1, 50, 0, 1);
  missing.ImagePath = "/nonexistent/cd.iso";
  const Case cases[] = {
      {"capability without bit 0", 0x0A, PartitionSettings(0, 0, 0, 1, 0), 0},
      {"ratio above 100", 0x0B, PartitionSettings(2, 1, 101, 0, 0), 0},
      {"image larger than the drive", 0x0B, PartitionSettings(3, 1, 50, 0, 1), 4096 * 512},
      {"image missing where it sizes the CD-ROM area", 0x0B, missing, 0},
  };
  for (const Case& c : cases) {
    heard_.clear();
    MakeDrive(c.capability, 4096, 8);
    CPartitionSetting settings = c.settings;
    if (c.image_bytes != 0) settings.ImagePath = WriteImage(c.image_bytes);
    Configure(settings);
    EXPECT_EQ(device_->SetPartition(), 0) << c.name;
    EXPECT_FALSE(ListApplied()) << c.name;
    EXPECT_TRUE(heard_.empty()) << c.name;
  }
}

// Where the image does not size the CD-ROM area, a missing image is found only at the copy: the
// list and the configuration record are on the drive by then.
TEST_F(PartitionStepTest, AMissingImageFailsAfterTheListWhenItSizesNothing) {
  MakeDrive(0x0B, 4096, 8);
  CPartitionSetting settings = PartitionSettings(3, 0, 0, 0, 0);
  settings.ImagePath = NewFolder() + "/none.iso";
  Configure(settings);
  EXPECT_EQ(device_->SetPartition(), 0);
  ASSERT_TRUE(ListApplied());
  EXPECT_EQ(Entries()[2], (StoredEntry{0, 4080, 1, 0x01, 0x01}));
  ExpectConfigurationRecord(0x46);
  EXPECT_TRUE(heard_.empty());
}

// The copy fails at its third chunk, or stops when the port is stopped: the end is reported with
// the chunk count either way, and the image is closed.
TEST_F(PartitionStepTest, AFailedOrStoppedCopyEndsWithTheChunkCount) {
  for (bool stop : {false, true}) {
    sim::DriveConfig config;
    config.initial_state = sim::ControllerState::kBooted;
    config.lba_sectors = 4096;
    if (!stop) {
      sim::FaultRule lost;
      lost.tag = "P.M.";
      lost.function = 0;
      lost.skip = 4;  // the table sector, the record, two chunks
      lost.count = 1;
      config.faults.push_back(lost);
    }
    folder_ = CreateDrive(config);
    device_ = std::make_unique<CMPDevice>();
    CPortRecord record;
    record.device_path = "sim:" + folder_;
    device_->SetPortRecord(&record);
    device_->SetStatusCallback(&Listen, this);
    heard_.clear();
    stop_at_ = stop ? 1 : UINT32_MAX;
    const std::string image = WriteImage(5 * 65536);
    CPartitionSetting settings = PartitionSettings(3, 0, 0, 0, 0);
    settings.ImagePath = image;
    Configure(settings);
    EXPECT_EQ(device_->SetPartition(), 0) << stop;
    EXPECT_EQ(heard_, (std::vector<Heard>{{texts::MP_STATUS_PROGRESS_RANGE, 5},
                                          {texts::MP_STATUS_PROGRESS_POS, 0},
                                          {texts::MP_STATUS_PROGRESS_POS, 1},
                                          {texts::MP_STATUS_PROGRESS_FULL, 5}}))
        << stop;
    EXPECT_FALSE(ProcessHolds(image)) << stop;
  }
}

// The step unlocks the module for itself: the transport it opened is closed when it returns, so a
// drive opened afresh is locked again.
TEST_F(PartitionStepTest, TheTransportIsClosedAfterTheStep) {
  MakeDrive(0x0B, 4096, 8);
  Configure(PartitionSettings(1, 0, 0, 1, 0));
  ASSERT_EQ(device_->SetPartition(), 1);
  std::string reason;
  std::shared_ptr<sim::Drive> drive = sim::Drive::Open(folder_, &reason);
  ASSERT_NE(drive, nullptr) << reason;
  // P.M. 0 at index 2 (INQU, NFTL, P.M.): one sector of area 0.
  std::array<uint8_t, 16> block = {0xFC, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 'P', '.', 'M', '.'};
  std::vector<uint8_t> sector(512);
  Refusals(folder_).Expect("P.M./0", 1);
  const sim::Answer answer = drive->Execute(block, platform::DataDirection::kOut, sector);
  EXPECT_EQ(answer.scsi_status, 2);
  ASSERT_GE(answer.sense.size(), 13u);
  EXPECT_EQ(answer.sense[2], 0x07);
}

}  // namespace
}  // namespace partition_step_sim_test
}  // namespace station::port
