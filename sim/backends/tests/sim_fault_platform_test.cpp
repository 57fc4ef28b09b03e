// Injected faults as the host sees them through the platform: a READ(10) in a faulted range gets
// the rule's sense, a drive that left its port loses its letter and fails its handles and opens,
// and the file sessions on its volume fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/byte_order.h"
#include "platform/device_folders.h"
#include "platform/device_open.h"
#include "platform/drive_letters.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/program_run.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "platform/volume_files.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/drive_faults.h"
#include "sim/platform_backends.h"
#include "sim/testing/flow_test.h"

namespace platform {
namespace {

using testing::TempFolder;

// These tests arm fault rules in a drive's folder while handles or file sessions are open on it,
// and check what the platform's calls then return. A rule takes effect on the next matching
// command without a reopen, and one with count:1 is spent after a single hit. A removal outlasts
// the rule that caused it: handles, opens and the drive letter stay gone until ReturnDrive. Read
// turns the outcome of one block read into a short text, and LetterOfDrive looks through the
// letters for the drive's disk.
constexpr uint32_t kSectors = 8192;  // 4 MiB: a FAT12 volume from block 0

// SetUp makes a drive with its firmware on the flash, in the state that initial_state_ names.
// Tests open it through Open and add rules with Arm.
class SimFaultPlatformTest : public sim::testing::FlowTest {
 protected:
  void SetUp() override {
    sim::RegisterPlatformBackends();
    sim::DriveConfig config;
    // Read when SetUp runs, so a derived fixture must choose the state in its constructor.
    config.initial_state = initial_state_;
    config.firmware_on_flash = true;
    config.lba_sectors = kSectors;
    std::string reason;
    ASSERT_TRUE(sim::CreateDrive(folder_, config, &reason)) << reason;
    Refusals(folder_, sim::testing::WatchFrom::kFirstCommand);
    std::filesystem::create_directories(volumes_.path());
    DeviceFolders folders;
    folders.volumes = volumes_.path();
    scope_ = std::make_unique<ScopedDeviceFolders>(folders);
  }
  void CloseDrives() override {
    for (HANDLE handle : handles_) CloseDrive(handle);
    handles_.clear();
  }

  HANDLE Open() {
    HANDLE handle = OpenDevice(("sim:" + folder_).c_str());
    if (handle != nullptr) handles_.push_back(handle);
    return handle;
  }
  // Parses the rule text and stores the rule in the drive's folder. A failed assertion leaves only
  // this function, not the test that called it.
  void Arm(const std::string& text) {
    sim::FaultRule rule;
    std::string reason;
    ASSERT_TRUE(sim::ParseFaultRule(text, &rule, &reason)) << reason;
    ASSERT_TRUE(sim::AddFaultRule(folder_, rule, &reason)) << reason;
  }
  // A FAT volume over the whole disk, made in the drive's block file.
  void Format() {
    const std::string image = folder_ + "/" + std::string(sim::choice::kLbaImageFileName);
    // mkfs.fat -C creates its file and refuses one that already exists.
    std::filesystem::remove(image);
    // mkfs.fat counts in blocks of 1024 bytes, so 8192 sectors of 512 bytes are given as 4096.
    const ProgramResult made =
        RunProgram({"mkfs.fat", "-C", image, std::to_string(kSectors / 2)}, 60000, {});
    ASSERT_TRUE(made.Succeeded()) << made.output;
  }
  // The letter the drive's disk has; 0 for none.
  char LetterOfDrive() {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      LetterVolume volume;
      // A letter counts only when its volume names this very folder in canonical form, so letters
      // of other disks are passed over.
      if (FindLetterVolume(letter, volume) &&
          volume.device == "sim:" + std::filesystem::canonical(folder_).string()) {
        return letter;
      }
    }
    return 0;
  }

  // What a READ(10) of one block meets: the SCSI status and sense key/ASC/ASCQ, or the error.
  std::string Read(HANDLE handle, uint32_t lba) {
    std::vector<uint8_t> block(512);
    PassThroughRequest request;
    request.cdb_length = 10;
    // READ(10): the block address is big-endian in bytes 2 to 5 and the block count in bytes 7 and
    // 8.
    request.cdb[0] = 0x28;
    PutBe32(&request.cdb[2], lba);
    PutBe16(&request.cdb[7], 1);
    request.direction = DataDirection::kIn;
    request.timeout_seconds = 5;
    request.transfer_length = 512;
    request.data = block.data();
    // A call that fails as a whole has no SCSI status to report, only the last error; a drive that
    // refuses the command completes the call with a status and sense.
    if (!ScsiPassThroughDirect(handle, request)) return "error " + std::to_string(GetLastError());
    if (request.scsi_status == kScsiGood) return "good";
    char text[40];
    // The sense key is the low half of byte 2, whose upper bits are flags; bytes 12 and 13 hold
    // ASC and ASCQ.
    std::snprintf(text, sizeof text, "status %u sense %02X/%02X/%02X", request.scsi_status,
                  request.sense[2] & 0x0F, request.sense[12], request.sense[13]);
    return text;
  }

  sim::ControllerState initial_state_ = sim::ControllerState::kBooted;
  TempFolder drives_;
  std::string folder_ = drives_.File("drive");
  TempFolder volumes_;
  std::unique_ptr<ScopedDeviceFolders> scope_;
  std::vector<HANDLE> handles_;
};

TEST_F(SimFaultPlatformTest, AReadInTheRangeGetsTheSense) {
  HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  // Both ends of the range belong to it: blocks 64 and 127 fail, their neighbours 63 and 128 read
  // well.
  Arm("read:64-127=sense:03/11/00");
  EXPECT_EQ(Read(handle, 63), "good");
  EXPECT_EQ(Read(handle, 64), "status 2 sense 03/11/00");
  EXPECT_EQ(Read(handle, 127), "status 2 sense 03/11/00");
  EXPECT_EQ(Read(handle, 128), "good");
}

TEST_F(SimFaultPlatformTest, RemovalTakesTheLetterAndFailsHandlesAndOpens) {
  HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(Read(handle, 0), "good");
  const char letter = LetterOfDrive();
  ASSERT_NE(letter, 0) << "the booted disk got no letter";
  const std::string volume_path = std::string("\\\\.\\") + letter + ":";
  HANDLE volume = OpenDevice(volume_path.c_str());
  ASSERT_NE(volume, nullptr);
  // Opened without the fixture's Open, so it has to be recorded by hand to be closed.
  handles_.push_back(volume);

  Arm("read:0=removed,count:1");
  EXPECT_EQ(Read(handle, 0), "error " + std::to_string(sim::kRemovedOsError));
  // Block 5 is outside the rule's range and the rule is spent, yet the read fails, because the
  // drive itself is gone.
  EXPECT_EQ(Read(volume, 5), "error " + std::to_string(sim::kRemovedOsError));
  EXPECT_EQ(LetterOfDrive(), 0);
  EXPECT_EQ(OpenDevice(("sim:" + folder_).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), error::kFileNotFound);
  EXPECT_EQ(OpenDevice(volume_path.c_str()), nullptr);

  std::string reason;
  ASSERT_TRUE(sim::ReturnDrive(folder_, &reason)) << reason;
  // The handle from before the removal works again without a reopen. The drive has a letter again
  // too, though the test does not insist on the same one.
  EXPECT_EQ(Read(handle, 0), "good");
  EXPECT_NE(LetterOfDrive(), 0);
}

TEST_F(SimFaultPlatformTest, FileSessionsMeetFileRulesAndRemoval) {
  // Replaces the block file before a handle is open on the drive.
  Format();
  HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(Read(handle, 0), "good");
  const char letter = LetterOfDrive();
  ASSERT_NE(letter, 0);
  TempFolder host;
  std::filesystem::create_directories(host.path());
  // The stream below has a block of its own, so the text is written out before CopyIn reads the
  // file.
  const std::string file = host.File("payload.txt");
  { std::ofstream(file) << "payload\n"; }

  std::string error;
  std::unique_ptr<VolumeFiles> session = VolumeFiles::Open(letter, &error);
  ASSERT_NE(session, nullptr) << error;
  // The rule hits one copy: the first CopyIn reports an I/O error and the same call right after it
  // succeeds.
  Arm("file:copy=sense:03/0C/00,count:1");
  EXPECT_FALSE(session->CopyIn(file, "A.TXT"));
  EXPECT_NE(session->error().find("error " + std::to_string(error::kIoDevice)), std::string::npos)
      << session->error();
  ASSERT_TRUE(session->CopyIn(file, "A.TXT")) << session->error();
  std::string contents;
  ASSERT_TRUE(session->ReadFile("A.TXT", contents)) << session->error();
  EXPECT_EQ(contents, "payload\n");

  // A drive that never answers keeps the session waiting for the time-out; a stuck one is not
  // ready.
  testing::InstalledFakeClock clock;
  Arm("file:list=noanswer,count:1");
  std::vector<VolumeEntry> entries;
  EXPECT_FALSE(session->List("", entries));
  EXPECT_NE(session->error().find("error 121"), std::string::npos) << session->error();
  // The time-out is counted on the fake clock: one unanswered list accounts for all 20000 slept so
  // far.
  EXPECT_EQ(clock->total_slept(), 20000u);
  Arm("file:stat=busy,count:1");
  // False is also the answer for a writable file, so the error text is what shows that the call
  // failed.
  EXPECT_FALSE(session->IsReadOnly("A.TXT"));
  EXPECT_NE(session->error().find("error 21"), std::string::npos) << session->error();
  ASSERT_TRUE(session->List("", entries)) << session->error();
  // Both copies used one name, so a single entry is left.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "A.TXT");

  Arm("file:read=removed");
  EXPECT_FALSE(session->ReadFile("A.TXT", contents));
  // The rule names only reads, but it took the drive away, so other calls on the session fail as
  // well and a new session cannot be opened.
  EXPECT_FALSE(session->Exists("A.TXT"));
  EXPECT_EQ(LetterOfDrive(), 0);
  EXPECT_EQ(VolumeFiles::Open(letter, &error), nullptr);
}

// A handle opened in the boot code, before the firmware starts, serves the disk after the boot,
// which gets its letter then.
class SimBootHandleTest : public SimFaultPlatformTest {
 protected:
  // Runs after the base class has set kBooted and before SetUp creates the drive, so the boot code
  // state is the one used.
  SimBootHandleTest() { initial_state_ = sim::ControllerState::kBootCode; }
};

TEST_F(SimBootHandleTest, AHandleFromBeforeTheBootReadsTheDisk) {
  HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  // The drive can be opened at this point, but its disk has no letter before the firmware runs.
  EXPECT_EQ(LetterOfDrive(), 0);
  // TEPF 1 (module 2 of the boot code) starts the firmware on the flash.
  PassThroughRequest boot;
  boot.cdb_length = 16;
  // Byte 1 is the module, byte 11 the 1 after the name, and the four letters fill bytes 12 to 15,
  // the end of the 16-byte command.
  boot.cdb = {0xFC, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'T', 'E', 'P', 'F'};
  boot.direction = DataDirection::kNone;
  boot.timeout_seconds = 5;
  ASSERT_TRUE(ScsiPassThroughDirect(handle, boot));
  ASSERT_EQ(boot.scsi_status, kScsiGood);
  // The same handle reads the disk now, with no reopen after the boot.
  EXPECT_EQ(Read(handle, 100), "good");
  EXPECT_NE(LetterOfDrive(), 0);
}

}  // namespace
}  // namespace platform
