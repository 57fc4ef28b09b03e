/*
 * Exercises the device object without opening a drive: settings, records, states and files go in
 * through its setters, and its queries, exchange buffer and report log show what became of them.
 * The queries take little or no input of their own, so a test has to store the record or state
 * they answer from first. Table-driven tests that keep state in a device build a new one per case,
 * so nothing carries over. Two fixtures supply a temporary folder where real files are read or
 * written, and the last test covers a free function that parses hexadecimal text.
 */
#include "station/port/mp_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "station/port/port_helpers.h"
#include "station/texts/mp_error_code.h"

namespace station::port {
namespace {

// Which steps a media mode asks for, over every combination of the second partition (S) and the
// two write protections (W1, W2), columns in the order S W1 W2 = 000, 001, 010, ..., 111. A
// write-protected plain drive (media 0, W1 set, no second partition) is neither formatted nor
// preloaded: it gets the partition step alone.
TEST(MpDeviceTest, PartitionAndVolumeStepsByMediaTypeSecondPartitionAndWriteProtection) {
  // The strings are truth tables. Media 0 partitions when W1 is set, or when S and W2 both are; it
  // makes volumes when W1 is clear, or when S is set and W2 clear. Media 1 differs only in the
  // partition step, which needs S and W2. Media 2 and 3 partition in every column; their volume
  // step needs S, and for media 3 a clear W2 as well. Media 4 asks for neither step.
  const struct {
    int32_t media_type;
    const char* partition;  // NeedsPartitionStep per column
    const char* volume;     // NeedsVolumeStep per column
  } rows[] = {
      {0, "00110111", "11001110"}, {1, "00000101", "11001110"}, {2, "11111111", "00001111"},
      {3, "11111111", "00001010"}, {4, "00000000", "00000000"},
  };
  for (const auto& row : rows) {
    for (int column = 0; column < 8; ++column) {
      // Bit 2 of the column is S, bit 1 is W1 and bit 0 is W2. Column 5 is binary 101, so S and W2
      // are set, W1 is clear, and index 5 of each string holds the expected answer.
      const bool second = (column & 4) != 0;
      const bool w1 = (column & 2) != 0;
      const bool w2 = (column & 1) != 0;
      SCOPED_TRACE(::testing::Message() << "MediaType " << row.media_type << ", S " << second
                                        << ", W1 " << w1 << ", W2 " << w2);
      CProductionSetting settings;
      settings.PartitionSetting.MediaType = row.media_type;
      settings.PartitionSetting.bEnableSecondPatition = second ? 1 : 0;
      settings.PartitionSetting.bWriteProtect = w1 ? 1 : 0;
      settings.PartitionSetting.bWriteProtect2 = w2 ? 1 : 0;
      CMPDevice device;
      // The two queries below take no argument and answer from the settings stored here, so this
      // call has to come first.
      device.SetRunSettings(&settings);
      EXPECT_EQ(device.NeedsPartitionStep(), row.partition[column] == '1');
      EXPECT_EQ(device.NeedsVolumeStep(), row.volume[column] == '1');
    }
  }
}

TEST(MpDeviceTest, ConstructedIdleWithTheExchangeBufferDescribed) {
  CMPDevice device;
  EXPECT_EQ(device.library_handle(), nullptr);
  EXPECT_EQ(device.drive_handle(), nullptr);
  EXPECT_TRUE(device.IsIdle());
  EXPECT_EQ(device.IsStopRequested(), 0);
  EXPECT_EQ(device.StopWord()->load(), 0u);
  EXPECT_EQ(device.GetLastError(), 0u);
  EXPECT_EQ(device.GetSerialNumberLink(), nullptr);
  EXPECT_EQ(device.IsLogEnabled(), 0);
  EXPECT_EQ(device.IsHandlerSelected(), 1);
  EXPECT_EQ(device.link_table_size, 0u);
  EXPECT_EQ(device.link_table_spare, 0u);
  EXPECT_STREQ(device.advanced_settings(), "");
  const FlashInfoRecord* info = device.GetFlashInfo();
  const auto* bytes = reinterpret_cast<const uint8_t*>(info);
  EXPECT_TRUE(
      std::all_of(bytes, bytes + sizeof(FlashInfoRecord), [](uint8_t b) { return b == 0; }));
  // A wrong size must end the test here, because the scan below reads 1024 bytes through a raw
  // pointer.
  ASSERT_EQ(device.exchange_buffer().size(), 1024u);
  const uint8_t* buffer = device.exchange_buffer().getuBuffer();
  EXPECT_TRUE(std::all_of(buffer, buffer + 1024, [](uint8_t b) { return b == 0; }));
  // The descriptor is a packed record: its fields are read by value.
  const ZePinfExtraData descriptor = device.exchange_descriptor();
  const uint16_t offset = descriptor.offset;
  const uint16_t length = descriptor.length;
  const uint8_t* data = descriptor.data;
  EXPECT_EQ(offset, 1024);
  EXPECT_EQ(length, 1024);
  // The descriptor holds the raw address of the device's own exchange buffer, not of a copy. A
  // change that moves or reallocates the buffer must update the descriptor too.
  EXPECT_EQ(data, buffer);
  // Nothing to close, nothing to measure, no library handle to route.
  EXPECT_EQ(device.GetCapacity(), 0u);
  EXPECT_EQ(device.SetCERouter(0, 0x76543210), 0);
}

// A stop request has two views: the integer query and the word whose address StopWord hands out.
// Both must change, so that code holding only the pointer sees the stop as well.
TEST(MpDeviceTest, RequestStopSetsTheWordAndTheByte) {
  CMPDevice device;
  device.RequestStop();
  EXPECT_EQ(device.IsStopRequested(), 1);
  EXPECT_EQ(device.StopWord()->load(), 1u);
}

// The stored error becomes a number only in the failed state; the four other states tried here
// give 0 even with an error code set. A failed device whose last error is 0 still gets a number,
// 4000, so its failure does not read as 0.
TEST(MpDeviceTest, ErrorNumberOnlyForAFailedDevice) {
  struct Case {
    PortState state;
    uint32_t last_error;
    uint32_t number;
  };
  const Case cases[] = {
      {PortState::kIdle, 0x20004016, 0},
      {PortState::kRunning, 0x20004016, 0},
      {PortState::kPassed, texts::MP_ERR_FORMAT, 0},
      {PortState::kUnsupported, 0x20010000, 0},
      {PortState::kFailed, 0x20004016, 1022},
      {PortState::kFailed, texts::MP_ERR_FORMAT, 2000},
      {PortState::kFailed, texts::MP_ERR_ECC_TABLE, 2009},
      {PortState::kFailed, 0x20010000, 3000},
      {PortState::kFailed, 0x20000005, 5},
      {PortState::kFailed, 0, 4000},
  };
  for (const Case& c : cases) {
    CMPDevice device;
    device.SetState(c.state);
    device.SetLastError(c.last_error);
    EXPECT_EQ(device.GetErrorNumber(), c.number)
        << "state " << int(c.state) << std::hex << " error 0x" << c.last_error;
  }
}

// One device is taken through the states in turn, since each change must replace the state before
// it: a device set to passed after a failure no longer counts as failed.
TEST(MpDeviceTest, StateQueries) {
  CMPDevice device;
  device.SetRunning();
  EXPECT_TRUE(device.IsRunning());
  EXPECT_FALSE(device.IsIdle());
  device.SetState(PortState::kFailed);
  EXPECT_TRUE(device.IsFailed());
  device.SetState(PortState::kPassed);
  EXPECT_TRUE(device.IsPassed());
  EXPECT_FALSE(device.IsFailed());
  device.MarkUnsupported();
  EXPECT_TRUE(device.IsUnsupported());
}

TEST(MpDeviceTest, FlashVendorNameByExactName) {
  struct Case {
    const char* name;
    uint8_t variant;
    bool known;
    uint32_t code;
  };
  // Names must match exactly, in case and in length, so "micron" and "Micron " are unknown.
  // Variant 5 turns the code of Intel and Micron from 1 into 5, while Hynix keeps 2 and SpecTek
  // keeps 1 with the same variant.
  const Case cases[] = {
      {"Samsung", 0, true, 0},  {"Intel", 0, true, 1},   {"Intel", 5, true, 5},
      {"Micron", 0, true, 1},   {"Micron", 5, true, 5},  {"Micron", 4, true, 1},
      {"Hynix", 5, true, 2},    {"Toshiba", 0, true, 3}, {"SanDisk", 0, true, 4},
      {"SpecTek", 0, true, 1},  {"SpecTek", 5, true, 1}, {"micron", 0, false, 0},
      {"Micron ", 0, false, 0}, {"", 0, false, 0},       {nullptr, 0, false, 0},
  };
  for (const Case& c : cases) {
    CMPDevice device;
    FlashInfoRecord info{};
    // The variant is not an argument of the lookup: it comes from the flash record, which
    // therefore has to be set before the name is looked up.
    info.vendorVariant = c.variant;
    ASSERT_TRUE(device.SetFlashInfo(&info));
    // No known name yields 99, so finding it afterwards proves that an unknown or null name left
    // the output untouched.
    uint32_t code = 99;
    EXPECT_EQ(device.FlashVendorName(c.name, &code), c.known)
        << (c.name ? c.name : "null") << " variant " << int(c.variant);
    EXPECT_EQ(code, c.known ? c.code : 99u) << (c.name ? c.name : "null");
  }
}

TEST(MpDeviceTest, StationRunInfoTakesItsFormatKindFromTheRunSettings) {
  // Only the value 1 counts as a low-level format; 2 and -1 are there to show that other nonzero
  // values give 0.
  for (int32_t low_level : {1, 0, 2, -1}) {
    CMPDevice device;
    CProductionSetting settings;
    settings.LowLevelFormat = low_level;
    ASSERT_TRUE(device.SetRunSettings(&settings));
    StationRunInfo info;
    for (uint32_t i = 0; i < kStationRunInfoSize; ++i) info.bytes[i] = static_cast<uint8_t>(i + 7);
    // This byte lands at 256 + 128 = 384, where the format kind belongs. A start value that is
    // neither 0 nor 1 shows that the device overwrites the caller's byte in both cases.
    info.bytes[128] = 0xFF;
    device.SetStationRunInfo(info);
    const uint8_t* buffer = device.exchange_buffer().getuBuffer();
    EXPECT_EQ(buffer[384], low_level == 1 ? 1 : 0) << low_level;
    for (uint32_t i = 0; i < 1024; ++i) {
      if (i == 384) continue;
      // The record fills bytes 256 to 511, so byte 256 holds 7 and byte 505 holds 0, as 249 + 7
      // wraps in eight bits. Everything outside that range must stay zero.
      const uint8_t expected = i >= 256 && i < 512 ? static_cast<uint8_t>(i - 256 + 7) : 0;
      ASSERT_EQ(buffer[i], expected) << "byte " << i;
    }
  }
}

class RegisterFileTest : public ::testing::Test {
 protected:
  // An output stream does not create missing folders, so the folder must exist before the first
  // Write.
  void SetUp() override { std::filesystem::create_directories(folder_.path()); }
  std::string Write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary that is closed at the end of this statement, so the bytes are in
    // the file before its path is returned.
    std::ofstream(folder_.File(name), std::ios::binary) << bytes;
    return folder_.File(name);
  }
  platform::testing::TempFolder folder_;
};

TEST_F(RegisterFileTest, WholeFileOrNothing) {
  CMPDevice device;
  // The explicit length is needed because the second byte is zero and would otherwise end the
  // string after one byte.
  const std::string bytes("\x01\x00\xFF\x7F\x10", 5);
  ASSERT_TRUE(device.LoadRegisterFile(Write("regs.bin", bytes).c_str()));
  EXPECT_EQ(device.control_registers(), std::vector<uint8_t>(bytes.begin(), bytes.end()));

  // A null path leaves the table as it was.
  EXPECT_FALSE(device.LoadRegisterFile(nullptr));
  EXPECT_EQ(device.control_registers().size(), 5u);

  // Unlike a null path, a file that yields no bytes clears the table, so registers of an earlier
  // file cannot pass for those of this one.
  EXPECT_FALSE(device.LoadRegisterFile(Write("empty.bin", "").c_str()));
  EXPECT_TRUE(device.control_registers().empty());

  // Fills the table again; without this the check after the missing file would find it empty
  // already and prove nothing.
  ASSERT_TRUE(device.LoadRegisterFile(folder_.File("regs.bin").c_str()));
  EXPECT_FALSE(device.LoadRegisterFile(folder_.File("missing.bin").c_str()));
  EXPECT_TRUE(device.control_registers().empty());

  // A folder opens but reads nothing.
  EXPECT_FALSE(device.LoadRegisterFile(folder_.path().c_str()));
  EXPECT_TRUE(device.control_registers().empty());
}

TEST(MpDeviceTest, BctSignatureIsTheFourBytesInOrder) {
  struct Case {
    const char* bytes;
    int result;
  };
  // Only the first four bytes decide: what follows them may be text, zeros or nothing at all. A
  // signature that starts one byte late, as in "x_BCT...", does not count, nor does one in lower
  // case.
  const Case cases[] = {
      {"_BCT", 1},     {"_BCTxyz", 1},  {"_BCT\0\0\0", 1}, {"_BCt....", 0},
      {"xBCT....", 0}, {"_xCT....", 0}, {"_BxT....", 0},   {"B_CT....", 0},
      {"x_BCT...", 0}, {"BCT_....", 0}, {"_bct....", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CMPDevice::IsBCTSignature(reinterpret_cast<const uint8_t*>(c.bytes)), c.result)
        << c.bytes;
  }
  EXPECT_EQ(CMPDevice::IsBCTSignature(nullptr), 0);
}

class ReportLogTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder_.path()); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  platform::testing::TempFolder folder_;
};

TEST_F(ReportLogTest, EnableLogNamesThePortsFileAndZeroStopsTheLines) {
  // Makes the temporary folder the program folder, under which the log goes into MPLog. It is
  // declared before the device and so outlives it.
  platform::ScopedProgramFolder program(folder_.path());
  CMPDevice device;
  device.LogText("before enabling");
  device.EnableLog(3, 1);
  EXPECT_EQ(device.IsLogEnabled(), 1);
  const std::string path = device.report_log().CurrentFilePath();
  EXPECT_EQ(std::filesystem::path(path).parent_path(),
            std::filesystem::path(folder_.File("MPLog")));
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
  // the port number given to EnableLog comes first in the name.
  EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("3_Report_", 0), 0u) << path;
  // The percent signs must reach the file as they are: the text is data, not a format string whose
  // arguments would be missing.
  device.LogText("first line 100%s %d");
  // The file is read while the log is still enabled, so a line has to be on disk once LogText
  // returns.
  const std::string written = Read(path);
  EXPECT_NE(written.find("first line 100%s %d"), std::string::npos) << written;
  EXPECT_EQ(written.find("before enabling"), std::string::npos);

  device.EnableLog(3, 0);
  EXPECT_EQ(device.IsLogEnabled(), 0);
  device.LogText("after disabling");
  EXPECT_EQ(Read(path), written);
  // Disabling stops the lines but keeps the name of the file written so far.
  EXPECT_EQ(device.report_log().CurrentFilePath(), path);
}

TEST(MpDeviceTest, SettersCopyAndRefuseNull) {
  CMPDevice device;
  EXPECT_FALSE(device.SetPortRecord(nullptr));
  EXPECT_FALSE(device.SetFlashInfo(nullptr));
  EXPECT_FALSE(device.SetRunSettings(nullptr));

  CPortRecord record;
  record.port_index = 15;
  record.drive_letter = 'G';
  record.capacity_bin = 3;
  record.capacity = 123456;
  record.ddr_interface = 1;
  record.serial_number = "SN0001";
  record.device_path = "sim:/tmp/x";
  record.device_node = 77;
  record.progress = 50;
  record.drive_type = 2;
  record.port_byte = -4;
  ASSERT_TRUE(device.SetPortRecord(&record));
  // Changing the caller's record after the call shows that the device holds its own copy of the
  // string.
  record.serial_number = "changed later";
  const CPortRecord& kept = device.GetPortRecord();
  EXPECT_EQ(kept.port_index, 15);
  EXPECT_EQ(kept.drive_letter, 'G');
  EXPECT_EQ(kept.capacity_bin, 3);
  EXPECT_EQ(kept.capacity, 123456u);
  EXPECT_EQ(kept.ddr_interface, 1u);
  EXPECT_EQ(kept.serial_number, "SN0001");
  EXPECT_EQ(kept.device_path, "sim:/tmp/x");
  EXPECT_EQ(kept.device_node, 77u);
  EXPECT_EQ(kept.progress, 50u);
  EXPECT_EQ(kept.drive_type, 2u);
  EXPECT_EQ(kept.port_byte, -4);

  FlashInfoRecord info{};
  std::memset(&info, 0xA5, sizeof(info));
  ASSERT_TRUE(device.SetFlashInfo(&info));
  EXPECT_EQ(std::memcmp(device.GetFlashInfo(), &info, sizeof(info)), 0);

  device.SetTitle("270");
  EXPECT_EQ(device.title(), "270");
  // A null title is ignored rather than taken as an empty one.
  device.SetTitle(nullptr);
  EXPECT_EQ(device.title(), "270");
  device.SetTitle("260EN");
  EXPECT_EQ(device.title(), "260EN");

  // Text that is too long is cut, not refused: of 300 characters the first 258 remain, followed by
  // the terminator.
  device.SetAdvancedSettings(std::string(300, '7').c_str());
  EXPECT_EQ(std::strlen(device.advanced_settings()), 258u);
}

TEST(PortHelpersTest, HexTextToNumberReadsAsHexScan) {
  struct Case {
    const char* text;
    uint32_t value;
  };
  // Leading blanks and a 0x prefix are accepted, and reading stops at the first character that is
  // no hex digit, so "12G4" gives 0x12. Text without a leading digit gives 0, as null does. The
  // nine digits of "100000000" exceed 32 bits and come out as 0.
  const Case cases[] = {
      {"FFFF", 0xFFFF}, {"0001", 1}, {"  1a2B", 0x1A2B}, {"0x1A2B", 0x1A2B},       {"12G4", 0x12},
      {"G1", 0},        {"", 0},     {nullptr, 0},       {"FFFFFFFF", 0xFFFFFFFF}, {"100000000", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexTextToNumber(c.text), c.value) << (c.text ? c.text : "null");
  }
}

}  // namespace
}  // namespace station::port
