// Serial numbers: every serial type, the shared counter written back before its serial is given,
// the range file, and many threads and a killed process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/profile.h"
#include "station/port/mp_device.h"
#include "station/port/port_helpers.h"
#include "station/port/serial_number_lock.h"

namespace station::port {
namespace {

// A folder in memory where there is one: these tests are about order, not about the disk.
class ScratchFolder {
 public:
  ScratchFolder() {
    static int counter = 0;
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    path_ = base / ("station_serial_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string Profile(const char* section, const char* key, const std::string& file) {
  char text[256] = {};
  platform::GetPrivateProfileString(section, key, "", text, sizeof(text), file.c_str());
  return text;
}

std::string FileText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SerialNumberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_file_ = folder_.File("setting.dat");
    settings_.SNStart = "100";
    settings_.SNEnd = "199";
    counter_ = "50";
    SaveCounter();
  }
  // The window's settings came from the file: the counter goes back there.
  void SaveCounter() {
    settings_.serialNumber = counter_;
    ASSERT_EQ(settings_.SaveSerialNumber(settings_file_), 1);
  }
  void Start(CMPDevice& device, uint8_t port_index = 0) {
    device.SetRunSettings(&settings_);
    device.SetSerialCounter(&counter_);
    CPortRecord port;
    port.port_index = port_index;
    device.SetPortRecord(&port);
  }
  std::string FileCounter() const { return Profile("Setting", "serialNumber", settings_file_); }

  ScratchFolder folder_;
  std::string settings_file_;
  CProductionSetting settings_;
  std::string counter_;
};

TEST_F(SerialNumberTest, EverySerialType) {
  const struct {
    const char* name;
    int32_t type;
    std::string start;
    std::string end;
    std::string counter;
    bool ok;
    std::string serial;
    std::string counter_after;
  } cases[] = {
      {"increase from below the start", 0, "100", "199", "50", true, "100", "101"},
      {"increase", 0, "100", "199", "150", true, "150", "151"},
      {"the last of the range", 0, "100", "199", "199", true, "199", "200"},
      {"past the range", 0, "100", "199", "200", false, "", "200"},
      {"as long as the end text", 0, "100", "000199", "50", true, "000100", "101"},
      {"start above the end", 0, "300", "199", "50", false, "", "50"},
      {"fixed by port", 1, "100", "199", "50", true, "0000000000000004", "50"},
      {"user defined and increase", 3, "100", "199", "120", true, "LOT7-120", "121"},
      {"user defined only", 4, "100", "199", "50", true, "LOT7-", "50"},
      {"none", 5, "100", "199", "50", true, "", "50"},
      {"adapter address and increase", 6, "100", "199", "50", true, "0A1B2C3D4E5F100", "101"},
      {"unknown type", 9, "100", "199", "50", true, "", "50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.SNType = c.type;
    settings_.SNStart = c.start;
    settings_.SNEnd = c.end;
    settings_.UserDefineSN = "LOT7-";
    counter_ = c.counter;
    SaveCounter();
    CMPDevice device;
    Start(device, 3);
    device.SetAdapterAddress("0A1B2C3D4E5F");
    device.GetPortRecord().serial_number = "before";
    EXPECT_EQ(device.MakeSerialNumber(), c.ok);
    EXPECT_EQ(device.GetPortRecord().serial_number, c.ok ? c.serial : "before");
    EXPECT_EQ(counter_, c.counter_after);
    EXPECT_EQ(FileCounter(), c.counter_after);
  }
}

TEST_F(SerialNumberTest, RandomSerialsAreSixteenDigitsBelow2To48) {
  settings_.SNType = 2;
  CMPDevice device;
  Start(device);
  std::set<std::string> serials;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(device.MakeSerialNumber());
    const std::string serial = device.GetPortRecord().serial_number;
    ASSERT_EQ(serial.size(), 16u) << serial;
    EXPECT_EQ(serial.find_first_not_of("0123456789"), std::string::npos) << serial;
    EXPECT_LT(std::stoull(serial), uint64_t{1} << 48) << serial;
    serials.insert(serial);
  }
  EXPECT_EQ(serials.size(), 20u);
  EXPECT_EQ(counter_, "50");
}

// The file holds the advanced counter before the serial is given, so a restart never gives a
// serial again: after each serial the file's counter is above it.
TEST_F(SerialNumberTest, TheFileIsAheadOfEverySerial) {
  settings_.SNType = 0;
  CMPDevice device;
  Start(device);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(device.MakeSerialNumber());
    const int64_t serial = std::stoll(device.GetPortRecord().serial_number);
    EXPECT_GT(std::stoll(FileCounter()), serial);
    EXPECT_EQ(std::to_string(serial + 1), counter_);
  }
  // The device's own copy of the settings goes to the same file with the same counter.
  EXPECT_EQ(device.GetRunSettings().serialNumber, counter_);
}

// A process killed in the middle of its serials leaves the file ahead of every serial it gave.
TEST_F(SerialNumberTest, AKilledProcessLeavesTheFileAheadOfItsSerials) {
  settings_.SNType = 0;
  settings_.SNEnd = "999999999";
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_ends[0]);
    CMPDevice device;
    Start(device);
    while (device.MakeSerialNumber()) {
      const std::string line = device.GetPortRecord().serial_number + "\n";
      if (::write(pipe_ends[1], line.data(), line.size()) < 0) break;
    }
    ::_exit(1);
  }
  ::close(pipe_ends[1]);
  FILE* serials = ::fdopen(pipe_ends[0], "r");
  ASSERT_NE(serials, nullptr);
  int64_t highest = 0;
  int count = 0;
  char line[64];
  while (count < 40 && std::fgets(line, sizeof(line), serials) != nullptr) {
    highest = std::max<int64_t>(highest, std::stoll(line));
    ++count;
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  // Serials written before the kill are read too.
  while (std::fgets(line, sizeof(line), serials) != nullptr) {
    highest = std::max<int64_t>(highest, std::stoll(line));
    ++count;
  }
  std::fclose(serials);
  ASSERT_GE(count, 40);
  EXPECT_GT(std::stoll(FileCounter()), highest);
}

// A counter that cannot be written gives no serial and changes nothing.
TEST_F(SerialNumberTest, AnUnwritableSettingFileGivesNoSerial) {
  settings_.SNType = 0;
  const std::string blocker = folder_.File("not-a-folder");
  std::ofstream(blocker) << "a file";
  std::string unwritable = blocker + "/setting.dat";
  EXPECT_EQ(settings_.SaveSerialNumber(unwritable), 0);
  CMPDevice device;
  Start(device);
  device.GetPortRecord().serial_number = "before";
  EXPECT_FALSE(device.MakeSerialNumber());
  EXPECT_EQ(device.GetPortRecord().serial_number, "before");
  EXPECT_EQ(counter_, "50");
  EXPECT_EQ(device.GetRunSettings().serialNumber, "50");
  // Settings that came from no file have nowhere to keep the counter either.
  CProductionSetting unsaved;
  unsaved.SNStart = "100";
  unsaved.SNEnd = "199";
  CMPDevice second;
  second.SetRunSettings(&unsaved);
  second.SetSerialCounter(&counter_);
  EXPECT_FALSE(second.MakeSerialNumber());
  EXPECT_EQ(counter_, "50");
  // A serial without a counter is given; the failed write-back of the counter does not matter.
  settings_.SNType = 4;
  settings_.UserDefineSN = "FIXED";
  CMPDevice third;
  Start(third);
  EXPECT_TRUE(third.MakeSerialNumber());
  EXPECT_EQ(third.GetPortRecord().serial_number, "FIXED");
}

class RangeFileTest : public SerialNumberTest {
 protected:
  void WriteRange(const std::string& file, const std::string& begin) {
    std::ofstream(file) << "[TEST]\r\nSNLEN=6\r\nSERIALBEGIN=" << begin
                        << "\r\nSERIALEND=AB0003\r\nSERIALMASK=AB####\r\n";
    settings_.bExtraSNPath = 1;
    settings_.extraSNPath = file;
  }
};

TEST_F(RangeFileTest, SerialsRunThroughTheRangeAndStopAtItsEnd) {
  const std::string range = folder_.File("range.ini");
  WriteRange(range, "AB0001");
  const std::string settings_before = FileText(settings_file_);
  CMPDevice device;
  Start(device);
  for (const char* expected : {"AB0001", "AB0002", "AB0003"}) {
    ASSERT_TRUE(device.MakeSerialNumber());
    EXPECT_EQ(device.GetPortRecord().serial_number, expected);
  }
  EXPECT_EQ(Profile("TEST", "SERIALBEGIN", range), "AB0004");
  EXPECT_FALSE(device.MakeSerialNumber());
  EXPECT_EQ(Profile("TEST", "SERIALBEGIN", range), "AB0004");
  // The setting file and the counter are not the range file's.
  EXPECT_EQ(FileText(settings_file_), settings_before);
  EXPECT_EQ(counter_, "50");
}

TEST_F(RangeFileTest, RefusedRangeFiles) {
  CMPDevice device;
  settings_.bExtraSNPath = 1;
  settings_.extraSNPath = "";
  Start(device);
  EXPECT_FALSE(device.MakeSerialNumber()) << "no file named";
  settings_.extraSNPath = folder_.File("missing.ini");
  Start(device);
  EXPECT_FALSE(device.MakeSerialNumber()) << "no file";
  const std::string zero_length = folder_.File("zero.ini");
  std::ofstream(zero_length) << "[TEST]\nSNLEN=0\nSERIALBEGIN=AB0001\nSERIALEND=AB0003\n"
                                "SERIALMASK=AB####\n";
  settings_.extraSNPath = zero_length;
  Start(device);
  EXPECT_FALSE(device.MakeSerialNumber()) << "SNLEN 0";
}

// A range file whose rewrite fails (its name leaves no room for the file the rewrite goes
// through first) gives no serial, and the file stays as it was.
TEST_F(RangeFileTest, AFailedRewriteGivesNoSerial) {
  const std::string range = folder_.File(std::string(250, 'r'));
  WriteRange(range, "AB0001");
  const std::string before = FileText(range);
  ASSERT_FALSE(before.empty());
  CMPDevice device;
  Start(device);
  EXPECT_FALSE(device.MakeSerialNumber());
  EXPECT_EQ(device.GetPortRecord().serial_number, "");
  EXPECT_EQ(FileText(range), before);
}

// Sixteen ports at once share one counter: every serial is given once and the counter ends
// 1,600 on.
TEST_F(SerialNumberTest, SixteenPortsShareTheCounter) {
  settings_.SNType = 0;
  settings_.SNStart = "1000";
  settings_.SNEnd = "99999";
  counter_ = "0";
  SaveCounter();
  std::vector<std::unique_ptr<CMPDevice>> devices;
  std::vector<std::vector<std::string>> serials(16);
  for (uint8_t port = 0; port < 16; ++port) {
    devices.push_back(std::make_unique<CMPDevice>());
    Start(*devices.back(), port);
  }
  std::vector<std::thread> workers;
  for (size_t port = 0; port < 16; ++port) {
    workers.emplace_back([&, port] {
      for (int i = 0; i < 100; ++i) {
        if (!devices[port]->MakeSerialNumber()) return;
        serials[port].push_back(devices[port]->GetPortRecord().serial_number);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::set<std::string> all;
  for (const auto& port : serials) {
    EXPECT_EQ(port.size(), 100u);
    all.insert(port.begin(), port.end());
  }
  EXPECT_EQ(all.size(), 1600u);
  EXPECT_EQ(*all.begin(), "01000");
  EXPECT_EQ(*all.rbegin(), "02599");
  CAutoLock lock(&SerialNumberLock());
  EXPECT_EQ(counter_, "2600");
  EXPECT_EQ(FileCounter(), "2600");
}

}  // namespace
}  // namespace station::port
