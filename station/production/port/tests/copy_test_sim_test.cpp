// The copy test on a booted simulated drive of 1,000,000 sectors through its volume handle.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/device_open.h"
#include "platform/error_codes.h"
#include "platform/storage_io.h"
#include "station/device/scsi_utility.h"
#include "station/format/copy_test.h"
#include "station/format/test_pattern.h"
#include "volume_test_support.h"

namespace station::port {
namespace {

// Runs the copy test on a simulated drive reached as volume E and checks its result, its progress
// reports and the bytes left in the drive's image. Open makes the drive and the volume handle, Run
// starts the test, and Record gathers the reports in progress_, whose stop flag the test polls
// while it runs. A chunk is 128 sectors, so expected LBAs step by 128. One case sends the reports
// through CMPDevice instead of Record, as the window would get them.
constexpr uint32_t kSectors = 1000000;

// Filled by Record during a run. It is not cleared by Run, so a fixture that runs twice adds up
// the reports unless the test assigns a fresh Progress.
struct Progress {
  std::vector<uint32_t> writes;  // first LBA of each reported write
  std::vector<uint32_t> reads;
  std::vector<int> totals;
  // A negative value turns the stop off, since Record compares the count only from 0 up.
  int stop_after = -1;  // reports after which the stop flag is raised
  bool stop = false;
};

int Record(int code, const void* payload, int size, void* context) {
  auto* progress = static_cast<Progress*>(context);
  // The payload is not a real pointer: the LBA itself travels in the pointer value, so it must be
  // converted and never dereferenced.
  const auto lba = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(payload));
  (code == 0x10000004 ? progress->writes : progress->reads).push_back(lba);
  progress->totals.push_back(size);
  // Writes and reads count together. With stop_after 3, the third report raises the flag,
  // whichever kind it is.
  if (progress->stop_after >= 0 &&
      static_cast<int>(progress->writes.size() + progress->reads.size()) >= progress->stop_after) {
    progress->stop = true;
  }
  return 0;  // the answer does not stop the test
}

class CopyTestSimTest : public testing::VolumeTest {
 protected:
  // The volume goes before the base class closes its drives. Clearing the pointer lets a test
  // close in mid-run and have this called again without closing the handle twice.
  void CloseDrives() override {
    if (volume_ != nullptr) platform::CloseDrive(volume_);
    volume_ = nullptr;
    VolumeTest::CloseDrives();
  }

  void Open(const sim::DriveConfig& config) {
    folder_ = CreateDrive(config);
    // The link makes drive letter E lead to the simulated drive. create_symlink throws if the name
    // exists, so a test that opens a second drive must remove E first.
    std::filesystem::create_symlink("sim:" + folder_, volumes_.File("E"));
    volume_ = platform::OpenDevice("\\\\.\\E:");
    ASSERT_NE(volume_, nullptr);
  }

  bool Run(const CopyTestSettings& settings) {
    CCopyTestContext context;
    context.settings = &settings;
    context.volume = volume_;
    context.callback = &Record;
    context.context = &progress_;
    // Closes the loop with Record: a report raises progress_.stop, and the copy test sees it here.
    context.stop_requested = [this] { return progress_.stop; };
    return RunCopyTest(context);
  }

  // Reads one chunk from the image file, past the volume handle. The buffer starts as zeros, so a
  // range beyond the end of the file, or a missing file, reads as zeros.
  std::vector<uint8_t> DiskChunk(uint32_t lba) {
    std::vector<uint8_t> bytes(kCopyTestChunkBytes, 0);
    std::ifstream image(folder_ + "/lba.img", std::ios::binary);
    image.seekg(static_cast<std::streamoff>(uint64_t{lba} * 512));
    image.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }

  HANDLE volume_ = nullptr;
  Progress progress_;
};

// The bytes a chunk must hold for a pattern number. They do not depend on the LBA, so one result
// serves for the first and the last chunk.
std::vector<uint8_t> Pattern(uint32_t number) {
  std::vector<uint8_t> bytes(kCopyTestChunkBytes, 0);
  FillTestPattern(number, bytes.data(), kCopyTestChunkBytes, nullptr);
  return bytes;
}

TEST_F(CopyTestSimTest, TheWholeVolumeIsTestedInWholeChunks) {
  Open(testing::BootedDrive(kSectors));
  CopyTestSettings settings;
  settings.percentage = 1000;
  settings.pattern_type = 2;
  ASSERT_TRUE(Run(settings));
  // 1,000,000 / 128 = 7812.5, so 7812 whole chunks are tested. The last starts at 7811 * 128 =
  // 999,808 and the 64 sectors from 999,936 stay untouched.
  ASSERT_EQ(progress_.writes.size(), 7812u);
  ASSERT_EQ(progress_.reads.size(), 7812u);
  EXPECT_EQ(progress_.writes.back(), 999808u);
  EXPECT_EQ(progress_.reads.back(), 999808u);
  // The reported total is the size asked for, 1,000,000 sectors, not the 999,936 that the whole
  // chunks cover.
  EXPECT_EQ(progress_.totals.front(), static_cast<int>(kSectors));
  // Written all, then read all; the last chunk holds the pattern, the sectors after it nothing.
  EXPECT_EQ(DiskChunk(0), Pattern(2));
  EXPECT_EQ(DiskChunk(999808), Pattern(2));
  EXPECT_EQ(DiskChunk(999936), std::vector<uint8_t>(kCopyTestChunkBytes, 0));

  // The handle the test was given is still open: the drive answers on it, and it closes once.
  SptiDriveHandle scsi;
  scsi.handle = volume_;
  uint32_t last = 0;
  EXPECT_TRUE(ReadCapacity(scsi, &last));
  EXPECT_EQ(last, kSectors - 1);
}

TEST_F(CopyTestSimTest, ChunkByChunkWritesZerosLast) {
  Open(testing::BootedDrive(kSectors));
  CopyTestSettings settings;
  settings.capacity_option = 1;
  settings.capacity_size = 1000;  // seven chunks; the 104 sectors after them are not tested
  settings.pattern_type = 3;
  settings.test_lba_flow = 1;
  ASSERT_TRUE(Run(settings));
  // The pattern chunk by chunk, each read back at once; then zeros over every chunk.
  EXPECT_EQ(progress_.writes, (std::vector<uint32_t>{0, 128, 256, 384, 512, 640, 768, 0, 128, 256,
                                                     384, 512, 640, 768}));
  // Seven reads against fourteen writes: the closing zeros are written but not read back.
  EXPECT_EQ(progress_.reads, (std::vector<uint32_t>{0, 128, 256, 384, 512, 640, 768}));
  EXPECT_EQ(DiskChunk(768), std::vector<uint8_t>(kCopyTestChunkBytes, 0));
}

TEST_F(CopyTestSimTest, FailuresEndTheTest) {
  CopyTestSettings settings;
  settings.capacity_option = 1;
  {
    SCOPED_TRACE("a fixed size above the volume fails before any write");
    Open(testing::BootedDrive(kSectors));
    // One sector too many is enough: a fixed size is refused, not cut down to the volume.
    settings.capacity_size = kSectors + 1;
    EXPECT_FALSE(Run(settings));
    EXPECT_TRUE(progress_.writes.empty());
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/lba.img"));
    CloseDrives();
  }
  {
    SCOPED_TRACE("a failed READ CAPACITY fails the test, even for a share of the volume");
    sim::DriveConfig config = testing::BootedDrive(kSectors);
    sim::FaultRule rule;
    rule.tag = "*";
    rule.os_error = platform::error::kIoDevice;
    // A single failure suffices, as it falls on READ CAPACITY, before the first write.
    rule.count = 1;
    config.faults = {rule};
    std::filesystem::remove(volumes_.File("E"));
    Open(config);
    // Drops the fixed size of the previous block, so that the percentage decides the range.
    settings = CopyTestSettings{};
    settings.percentage = 10;
    EXPECT_FALSE(Run(settings));
    EXPECT_TRUE(progress_.writes.empty());
    CloseDrives();
  }
  {
    SCOPED_TRACE("a bit flipped on its way back fails the compare");
    sim::DriveConfig config = testing::BootedDrive(kSectors);
    sim::FaultRule rule;
    rule.tag = "*";
    rule.effect = sim::FaultEffect::kCorruptData;
    // Lies in the chunk's second sector (700 - 512 = 188), so a compare of the first sector alone
    // would miss it.
    rule.corrupt_byte = 700;
    rule.skip = 2;  // READ CAPACITY, the first write, then the first read back
    rule.count = 1;
    config.faults = {rule};
    std::filesystem::remove(volumes_.File("E"));
    Open(config);
    progress_ = Progress{};
    settings = CopyTestSettings{};
    settings.capacity_option = 1;
    settings.capacity_size = 512;
    settings.test_lba_flow = 1;
    EXPECT_FALSE(Run(settings));
    // The size allows four chunks, but the test ends at the first. Its write was reported; its
    // read was not, because the compare failed.
    EXPECT_EQ(progress_.writes.size(), 1u);
    EXPECT_TRUE(progress_.reads.empty());
  }
}

// The device's library message handler passes the copy test's progress on to the window as
// the sectors done and the total.
TEST_F(CopyTestSimTest, ProgressReachesTheWindowThroughTheDevice) {
  Open(testing::BootedDrive(kSectors));
  device_ = std::make_unique<CMPDevice>();
  std::vector<std::pair<uint32_t, CopyTestProgress>> heard;
  device_->SetStatusCallback(
      [](uint32_t code, void* data, CPortRecord*, void* context) {
        // The progress is copied inside the callback, so the checks below do not depend on the
        // data outliving the call.
        static_cast<std::vector<std::pair<uint32_t, CopyTestProgress>>*>(context)->push_back(
            {code, *static_cast<CopyTestProgress*>(data)});
        return 1;
      },
      &heard);
  CopyTestSettings settings;
  settings.capacity_option = 1;
  settings.capacity_size = 300;  // two chunks
  CCopyTestContext context;
  context.settings = &settings;
  context.volume = volume_;
  context.callback = &CMPDevice::OnLibraryMessage;
  context.context = device_.get();
  ASSERT_TRUE(RunCopyTest(context));
  ASSERT_EQ(heard.size(), 4u);
  const uint32_t codes[] = {0x10000004, 0x10000004, 0x10000005, 0x10000005};
  // The sectors done are those before the reported chunk, hence 0 and 128. The total stays 300
  // although two chunks cover 256.
  const uint32_t done[] = {0, 128, 0, 128};
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].first, codes[i]) << i;
    EXPECT_EQ(heard[i].second.done, done[i]) << i;
    EXPECT_EQ(heard[i].second.total, 300u) << i;
  }
}

TEST_F(CopyTestSimTest, AStopEndsTheTestWithinOneChunk) {
  Open(testing::BootedDrive(kSectors));
  CopyTestSettings settings;
  settings.percentage = 1000;
  progress_.stop_after = 3;
  // A stop makes the run return false, like a failure. The flag is raised by the third write
  // report and no fourth write follows.
  EXPECT_FALSE(Run(settings));
  EXPECT_EQ(progress_.writes.size(), 3u);
  EXPECT_TRUE(progress_.reads.empty());
}

}  // namespace
}  // namespace station::port
