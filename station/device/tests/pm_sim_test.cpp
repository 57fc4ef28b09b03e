#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/error_codes.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/station.h"
#include "sim/testing/disk_region.h"
#include "sim/testing/flow_test.h"
#include "sim_station_support.h"
#include "station/device/drive_transport.h"
#include "station/device/pm_records.h"
#include "station/device/scsi_utility.h"
#include "station/device/vendor_cmd_device.h"

// The partition manager's records and the SCSI utility wrappers against a simulated drive booted
// from its flash, which presents a disk of logical blocks and module P.M. over it.
namespace station {
namespace {

const uint8_t kEntryName[kPmNameLength] = {0x80, 'B', 'O', 'O', 'T', 0, 0};
constexpr uint32_t kReserved = 8;  // the simulated partition manager's reserved blocks

sim::DriveConfig Booted(uint32_t sectors) {
  sim::DriveConfig config;
  config.initial_state = sim::ControllerState::kBooted;
  config.lba_sectors = sectors;
  return config;
}

// `length` bytes of the drive's disk from block `lba`, read from its image file.
std::vector<uint8_t> DiskBytes(const std::string& folder, uint64_t lba, size_t length) {
  std::vector<uint8_t> bytes(length, 0);
  std::ifstream image(std::filesystem::path(folder) / "lba.img", std::ios::binary);
  image.seekg(static_cast<std::streamoff>(lba * 512));
  image.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  return bytes;
}

class PmOnSimulatedDrive : public sim::testing::FlowTest {
 protected:
  void CloseDrives() override { transport_.Close(); }

  void Open(const sim::DriveConfig& config) {
    folder_ = CreateDrive(config);
    ASSERT_TRUE(transport_.Open(("sim:" + folder_).c_str()));
    device_.Init(&transport_);
    ASSERT_TRUE(device_.RefreshModules());
  }
  void MakeList(const std::vector<std::pair<uint8_t, uint32_t>>& partitions) {
    ASSERT_TRUE(device_.ResetPartitionList());
    ASSERT_TRUE(device_.AddPartition(0, 1, kEntryName));
    for (auto [type, size] : partitions) ASSERT_TRUE(device_.AddPartition(type, size, nullptr));
  }
  // The table sector: the first of the reserved blocks at the end of the disk.
  std::vector<uint8_t> TableSector(uint32_t sectors) const {
    return DiskBytes(folder_, sectors - kReserved, 512);
  }
  std::vector<uint8_t> StoredEntries() const {
    std::ifstream file(std::filesystem::path(folder_) / "pm_entries.bin", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
  }

  struct Area {
    uint32_t start;
    uint32_t size;
    const char* type;  // the boot sector's file system text
    size_t type_offset;
  };
  // The area's boot sector names its file system, and fsck finds nothing to mend in it.
  void ExpectAreaClean(const Area& area) {
    const std::vector<uint8_t> boot = DiskBytes(folder_, area.start, 512);
    EXPECT_EQ(std::string(boot.begin() + static_cast<long>(area.type_offset),
                          boot.begin() + static_cast<long>(area.type_offset + 8)),
              area.type);
    const std::string image = NewFolder() + "/area.img";
    std::filesystem::create_directories(std::filesystem::path(image).parent_path());
    sim::testing::CopyDiskRegion(folder_, area.start, area.size, image);
    const std::string command =
        std::string(FSCK_FAT_PROGRAM) + " -n '" + image + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << area.type << " of " << area.size;
  }

  platform::testing::InstalledFakeClock clock_;
  std::string folder_;
  CDriveTransport transport_;
  CVendorCmdDevice device_;
};

TEST_F(PmOnSimulatedDrive, LaysOutTheListAndWritesTheTableSectorWithTheKey) {
  constexpr uint32_t kSectors = 1000;
  Open(Booted(kSectors));
  MakeList({{5, 100}, {1, 50}});
  device_.SetPmText("abc");
  ASSERT_TRUE(device_.ApplyPartitionList());

  // Laid out downwards below the eight reserved blocks: 892 and 842 on a disk of 1000.
  EXPECT_EQ(uint32_t{device_.partition_list().entries[0].start}, 999u);
  EXPECT_EQ(uint32_t{device_.partition_list().entries[1].start}, 892u);
  EXPECT_EQ(uint32_t{device_.partition_list().entries[2].start}, 842u);
  const std::vector<uint8_t> entries = StoredEntries();
  ASSERT_EQ(entries.size(), 48u);
  EXPECT_EQ(std::vector<uint8_t>(entries.begin() + 16, entries.begin() + 25),
            (std::vector<uint8_t>{0, 0, 0x03, 0x7C, 0, 0, 0, 100, 5}));

  const std::vector<uint8_t> sector = TableSector(kSectors);
  EXPECT_EQ(std::vector<uint8_t>(sector.begin(), sector.begin() + 16),
            (std::vector<uint8_t>{'P', '.', 'M', '.', 0, 0, 0, 158, 0, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(sector.begin() + 16, sector.begin() + 48),
            std::vector<uint8_t>(entries.begin() + 16, entries.end()));
  EXPECT_EQ(std::vector<uint8_t>(sector.begin() + 128, sector.begin() + 134),
            (std::vector<uint8_t>{0x52, 3, 0x3B, 0x39, 0x3F, 0x5D}));
  EXPECT_EQ(std::vector<uint8_t>(sector.begin() + 146, sector.begin() + 149),
            (std::vector<uint8_t>{'a', 'b', 'c'}));

  // The descriptor image goes to the same sector, over the list's, entry 0 left out of it so
  // that its vendor text and extent table stand 16 bytes early.
  device_.ResetDescriptor();
  ASSERT_TRUE(device_.AddDescriptorEntry(0, 1, kEntryName));
  ASSERT_TRUE(device_.AddDescriptorEntry(5, 100, nullptr));
  ASSERT_TRUE(device_.ApplyDescriptor());
  const std::vector<uint8_t> image = TableSector(kSectors);
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 10),
            (std::vector<uint8_t>{'P', '.', 'M', '.', 0, 0, 0, 108, 0, 1}));
  EXPECT_EQ(std::string(image.begin() + 144, image.begin() + 151), "Marvelo");
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 176, image.begin() + 192),
            (std::vector<uint8_t>{0, 0, 0x03, 0xE7, 0, 0, 0, 1, 0, 0, 0x03, 0x7C, 0, 0, 0, 100}));
  EXPECT_EQ(StoredEntries().size(), 32u);
}

// A list the drive cannot hold is refused after the table query and before any write.
TEST_F(PmOnSimulatedDrive, RefusesALayoutLargerThanTheDisk) {
  Open(Booted(108));
  MakeList({{5, 101}});
  EXPECT_FALSE(device_.ApplyPartitionList());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_) / "pm_entries.bin"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_) / "lba.img"));
  MakeList({{5, 100}});
  EXPECT_TRUE(device_.ApplyPartitionList());
  EXPECT_EQ(uint32_t{device_.partition_list().entries[1].start}, 0u);
}

// The entries' write is lost once: the record is still in host order, and applying it again
// writes the same list the drive would have got the first time.
TEST_F(PmOnSimulatedDrive, AListWhoseWriteFailedIsAppliedAgain) {
  constexpr uint32_t kSectors = 1000;
  sim::DriveConfig config = Booted(kSectors);
  sim::FaultRule lost;
  lost.tag = "P.M.";
  lost.function = 2;
  lost.count = 1;
  config.faults.push_back(lost);
  Open(config);
  MakeList({{5, 100}, {1, 50}});
  EXPECT_FALSE(device_.ApplyPartitionList());
  EXPECT_TRUE(StoredEntries().empty());
  ASSERT_TRUE(device_.ApplyPartitionList());
  const std::vector<uint8_t> first = StoredEntries();
  ASSERT_EQ(first.size(), 48u);
  EXPECT_EQ(std::vector<uint8_t>(first.begin() + 16, first.begin() + 24),
            (std::vector<uint8_t>{0, 0, 0x03, 0x7C, 0, 0, 0, 100}));
  ASSERT_TRUE(device_.ApplyPartitionList());
  EXPECT_EQ(StoredEntries(), first);
  EXPECT_EQ(TableSector(kSectors)[7], 158);
}

// Both file systems written through the partition manager, each checked where it lies on the
// disk.
TEST_F(PmOnSimulatedDrive, FormatsFat16AndFat32AreasThatPassTheCheck) {
  if (std::string(FSCK_FAT_PROGRAM).empty()) GTEST_SKIP() << "fsck.fat was not found at configure";
  // Either side of the largest FAT16 the selector-0 choice makes, and a small FAT16.
  constexpr uint32_t kFat32Size = 0x200001;
  constexpr uint32_t kLargeFat16Size = 0x200000;
  constexpr uint32_t kFat16Size = 0x20000;
  constexpr uint32_t kSectors = kFat32Size + kLargeFat16Size + kFat16Size + kReserved + 64;
  Open(Booted(kSectors));
  MakeList({{5, kFat32Size}, {3, kLargeFat16Size}, {1, kFat16Size}});
  ASSERT_TRUE(device_.ApplyPartitionList());
  device_.SetFileSystemSelector(0);
  ASSERT_TRUE(device_.FormatPmPartition(5, "Product"));
  ASSERT_TRUE(device_.FormatPmPartition(3, "Large"));
  ASSERT_TRUE(device_.FormatPmPartition(1, "Spare"));

  const Area areas[] = {
      {kSectors - kReserved - kFat32Size, kFat32Size, "FAT32   ", 82},
      {kSectors - kReserved - kFat32Size - kLargeFat16Size, kLargeFat16Size, "FAT16   ", 54},
      {kSectors - kReserved - kFat32Size - kLargeFat16Size - kFat16Size, kFat16Size, "FAT16   ",
       54},
  };
  for (const Area& area : areas) ExpectAreaClean(area);
}

// The smallest FAT16 the FAT choice gives and the largest of one sector a cluster: formatted in
// band as the mounted-volume formatter formats them.
TEST_F(PmOnSimulatedDrive, FormatsTheSmallestFat16TheChoiceGives) {
  if (std::string(FSCK_FAT_PROGRAM).empty()) GTEST_SKIP() << "fsck.fat was not found at configure";
  constexpr uint32_t kSmallest = 4181;
  constexpr uint32_t kOneSectorClusters = 65535;
  constexpr uint32_t kSectors = kSmallest + kOneSectorClusters + kReserved + 64;
  Open(Booted(kSectors));
  MakeList({{3, kOneSectorClusters}, {1, kSmallest}});
  ASSERT_TRUE(device_.ApplyPartitionList());
  device_.SetFileSystemSelector(1);  // FAT16 asked for
  ASSERT_TRUE(device_.FormatPmPartition(3, "Large"));
  ASSERT_TRUE(device_.FormatPmPartition(1, "Small"));
  const uint32_t large_start = kSectors - kReserved - kOneSectorClusters;
  ExpectAreaClean({large_start, kOneSectorClusters, "FAT16   ", 54});
  ExpectAreaClean({large_start - kSmallest, kSmallest, "FAT16   ", 54});
}

// A sector write the drive loses ends the format at that piece.
TEST_F(PmOnSimulatedDrive, ALostPieceEndsTheFormat) {
  sim::DriveConfig config = Booted(0x30000);
  sim::FaultRule lost;
  lost.tag = "P.M.";
  lost.function = 0;
  lost.skip = 2;  // the table sector and the first piece pass
  lost.count = 1;
  config.faults.push_back(lost);
  Open(config);
  MakeList({{5, 0x20000}});
  ASSERT_TRUE(device_.ApplyPartitionList());
  EXPECT_FALSE(device_.FormatPmPartition(5, "Product"));
  // Only the first piece (128 sectors) reached the disk.
  const uint32_t start = 0x30000 - kReserved - 0x20000;
  EXPECT_NE(DiskBytes(folder_, start, 512), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(DiskBytes(folder_, start + 128, 512), std::vector<uint8_t>(512, 0));
}

// Behind a hub the sector commands take the tunnel's variant and carry the hub mark; the drive
// lays the list out and keeps the table sector as it does on a direct route.
TEST(PmThroughAHub, TheListAndItsTableSectorGoThroughTheTunnel) {
  platform::testing::InstalledFakeClock clock;
  testing::SimStation station(sim::StationLayout{1, 4, 1});
  const std::string folder = station.DriveFolder("drives/drive01");
  std::filesystem::remove_all(folder);
  std::string reason;
  ASSERT_TRUE(sim::CreateDrive(folder, Booted(1000), &reason)) << reason;

  CDriveTransport controller;
  std::string root_path;
  ASSERT_TRUE(controller.OpenHostController(0) && controller.GetRootHubPath(&root_path));
  CDriveTransport root;
  std::string hub_path;
  ASSERT_TRUE(root.Open(root_path.c_str()) && root.GetExternalHubPath(1, &hub_path));
  CDriveTransport tunnel;
  ASSERT_TRUE(tunnel.OpenOnHubPort(hub_path.c_str(), 1));
  ASSERT_EQ(tunnel.Route(), TransportRoute::kHubDescriptorTunnel);
  CVendorCmdDevice device;
  device.Init(&tunnel);
  ASSERT_TRUE(device.RefreshModules());
  ASSERT_TRUE(device.ResetPartitionList());
  ASSERT_TRUE(device.AddPartition(0, 1, kEntryName));
  ASSERT_TRUE(device.AddPartition(5, 100, nullptr));
  ASSERT_TRUE(device.ApplyPartitionList());
  const std::vector<uint8_t> sector = DiskBytes(folder, 1000 - kReserved, 512);
  EXPECT_EQ(std::vector<uint8_t>(sector.begin(), sector.begin() + 10),
            (std::vector<uint8_t>{'P', '.', 'M', '.', 0, 0, 0, 108, 0, 1}));
  std::vector<uint8_t> back(512, 0xEE);
  ASSERT_TRUE(device.PmReadSectors(back.data(), 512, 0, 0));
  EXPECT_EQ(back, sector);
}

class ScsiUtilityOnSimulatedDrive : public sim::testing::FlowTest {
 protected:
  void CloseDrives() override {
    if (drive_.handle != nullptr) platform::CloseDrive(drive_.handle);
    drive_.handle = nullptr;
  }
  void Open(const sim::DriveConfig& config) {
    folder_ = CreateDrive(config);
    drive_.handle = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_.handle, nullptr);
  }

  std::string folder_;
  SptiDriveHandle drive_;
};

TEST_F(ScsiUtilityOnSimulatedDrive, ReadyUnitCapacityAndSectorsOfABootedDrive) {
  constexpr uint32_t kSectors = 0x12400;
  Open(Booted(kSectors));
  EXPECT_EQ(TestUnitReady(drive_), 1);
  EXPECT_EQ(StartStopUnit(drive_), 1);
  uint32_t last_lba = 0;
  ASSERT_TRUE(ReadCapacity(drive_, &last_lba));
  EXPECT_EQ(last_lba, kSectors - 1);

  std::vector<uint8_t> data(8 * 512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ (i >> 9));
  EXPECT_EQ(BusScsiWrite(drive_, kSectors - 8, 8, data.data()), 1);
  std::vector<uint8_t> back(data.size(), 0xEE);
  EXPECT_EQ(BusScsiRead(drive_, kSectors - 8, 8, back.data()), 1);
  EXPECT_EQ(back, data);
  EXPECT_EQ(DiskBytes(folder_, kSectors - 8, data.size()), data);

  // One sector past the end: the drive refuses the read and the wrapper fails.
  Refusals(folder_).Expect("op 0x28", 1);
  EXPECT_EQ(BusScsiRead(drive_, kSectors - 7, 8, back.data()), 0);
}

// A drive still in its boot code presents no disk: the unit is not ready and a refused capacity
// is a failure, never a capacity of one sector. Started from its flash, it is a disk.
TEST_F(ScsiUtilityOnSimulatedDrive, ADriveInItsBootCodeHasNoCapacityUntilItBoots) {
  sim::DriveConfig config;
  config.firmware_on_flash = true;
  Open(config);
  Refusals(folder_).Expect("op 0x00", 1).Expect("op 0x25", 1);
  EXPECT_EQ(TestUnitReady(drive_), 0);
  uint32_t last_lba = 0xDEADBEEF;
  EXPECT_FALSE(ReadCapacity(drive_, &last_lba));
  EXPECT_EQ(last_lba, 0xDEADBEEFu);

  CloseDrives();
  {
    CDriveTransport transport;
    ASSERT_TRUE(transport.Open(("sim:" + folder_).c_str()));
    CVendorCmdDevice device;
    device.Init(&transport);
    ASSERT_TRUE(device.RefreshModules());
    ASSERT_TRUE(device.TepfCommand(1));
    ASSERT_TRUE(device.RefreshModules());
    EXPECT_EQ(device.FindModule("P.M."), 2);
  }
  drive_.handle = platform::OpenDrive(("sim:" + folder_).c_str());
  ASSERT_NE(drive_.handle, nullptr);
  EXPECT_EQ(TestUnitReady(drive_), 1);
  ASSERT_TRUE(ReadCapacity(drive_, &last_lba));
  EXPECT_EQ(last_lba, sim::choice::kDefaultLbaSectors - 1);
}

}  // namespace
}  // namespace station
