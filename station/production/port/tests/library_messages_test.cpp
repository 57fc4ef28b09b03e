// The device library's messages as the port's handler answers them, with payloads laid out as
// the library sends them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "preformat_api.h"
#include "sorting_api.h"
#include "station/port/mp_device.h"

namespace station::port {
namespace {

// Each test sends a message to the device's static handler as the library would, and the calls
// recorded here show whether the message went on to the window or was answered by the handler
// alone. The fixture connects a Window to one device and port record, and Send passes the code,
// payload and size in. Settings, flash values and the stop flag are put on the device before the
// message they are to affect. The pointers kept in a record are for comparison only, since what
// they point to may be gone after the call.
struct Heard {
  uint32_t code;
  void* data;
  CPortRecord* port;
  void* context;
};

// The window's side: every call it got, answering `answer`.
struct Window {
  std::vector<Heard> heard;
  int answer = 1;
  // Filled only by the two copy test codes, and not cleared between messages.
  CopyTestProgress progress{};

  // Static because the device takes a plain function pointer; the context given to
  // SetStatusCallback leads back to the Window.
  static int Callback(uint32_t code, void* data, CPortRecord* port, void* context) {
    auto* window = static_cast<Window*>(context);
    window->heard.push_back({code, data, port, context});
    if (code == 0x10000004 || code == 0x10000005) {
      // Copied during the call, so that the test needs nothing of the handler's record after it
      // returns.
      std::memcpy(&window->progress, data, sizeof(window->progress));
    }
    return window->answer;
  }
};

class LibraryMessagesTest : public ::testing::Test {
 protected:
  // Port index 3 is just a value to fill the record with. The tests later compare the forwarded
  // port with the address GetPortRecord gives, not with this local, which ends with SetUp.
  void SetUp() override {
    device_.SetStatusCallback(&Window::Callback, &window_);
    CPortRecord port;
    port.port_index = 3;
    device_.SetPortRecord(&port);
    Apply();
  }
  // To be called after every change of settings_, so that a test holds whether the device keeps
  // the pointer or the values.
  void Apply() { device_.SetRunSettings(&settings_); }
  // Returns the handler's answer as the library would get it. The size stays 0 except for the copy
  // test, which sends its total there.
  int Send(uint32_t code, const void* payload, uint32_t size = 0) {
    return CMPDevice::OnLibraryMessage(static_cast<int>(code), payload, static_cast<int>(size),
                                       &device_);
  }
  // A status record of codes 1 and 8: channel, chip and the pointer at 4.
  static SortingStatusRecord Status(uint8_t channel, uint8_t chip, const void* pointer) {
    SortingStatusRecord record{};
    // The chip is widened before the shift and lands in the second byte: channel 1 and chip 2 give
    // 0x0201.
    record.word0 = channel | uint32_t{chip} << 8;
    record.pointer = pointer;
    return record;
  }

  CMPDevice device_;
  CProductionSetting settings_;
  Window window_;
};

// The messages are all sent to a device that has already been stopped, and each must come back 0
// with its payload untouched and the window not called.
TEST_F(LibraryMessagesTest, AfterAStopEveryMessageIsRefused) {
  uint32_t capacity = 5000;
  uint32_t answer = 0;
  CapacityMessage capacity_message{&capacity, &answer, 0, {}};
  char serial[32] = {};
  ZeSerialMessage serial_message{serial, 0, {}};
  ZeBlockBitmapMessage bitmap{};
  SortingResult result{};
  const SortingStatusRecord status = Status(0, 0, &result);
  // With these settings a device that is not stopped would write capacity 100 and the serial
  // "SERIAL", so the untouched values below show that the stop is looked at before any answer is
  // made.
  settings_.SNType = 4;
  settings_.UserDefineSN = "SERIAL";
  settings_.CapacitySetting = 2;
  settings_.CapacityFixSize = 100;
  Apply();
  device_.RequestStop();
  const struct {
    uint32_t code;
    const void* payload;
  } messages[] = {{SORTING_STATUS_RESULT, &status},     {SORTING_STATUS_IDBT_RESULT, &status},
                  {SORTING_STATUS_ERASE, &status},      {ZE_MSG_START, nullptr},
                  {ZE_MSG_CAPACITY, &capacity_message}, {ZE_MSG_SERIAL, &serial_message},
                  {ZE_MSG_BLOCK_BITMAP, &bitmap},       {0x10000004, nullptr}};
  for (const auto& m : messages) EXPECT_EQ(Send(m.code, m.payload), 0) << std::hex << m.code;
  EXPECT_TRUE(window_.heard.empty());
  EXPECT_EQ(capacity, 5000u);
  EXPECT_EQ(answer, 0u);
  EXPECT_EQ(serial_message.length, 0);
  // Without the stop, a bitmap message of length 0 gets status 1; the 0 left here means that it
  // was not even examined.
  EXPECT_EQ(bitmap.status, 0);
}

// Compares addresses, not contents: the window must get the library's own payload pointer, the
// device's own port record and the context it registered.
TEST_F(LibraryMessagesTest, ProgressAndOtherCodesReachTheWindowUnchanged) {
  uint8_t record[16] = {1, 2, 3};
  for (uint32_t code : {0u, 2u, 3u, 7u, 11u, 0x1000u, 0x1001u, 0x1006u, 0x100Bu, 0x100Eu}) {
    window_.heard.clear();
    // A different answer for each code, such as 4101 for 0x1000, so that a fixed return value of
    // the handler could not pass.
    window_.answer = static_cast<int>(code) + 5;
    EXPECT_EQ(Send(code, record), static_cast<int>(code) + 5);
    ASSERT_EQ(window_.heard.size(), 1u);
    EXPECT_EQ(window_.heard[0].code, code);
    EXPECT_EQ(window_.heard[0].data, record);
    EXPECT_EQ(window_.heard[0].port, &device_.GetPortRecord());
    EXPECT_EQ(window_.heard[0].context, &window_);
  }
  window_.answer = 0;
  EXPECT_EQ(Send(ZE_MSG_MP_DONE, record), 0) << "the window's refusal goes back";
  // The copy test gives its counts in place of a record; the window gets them as one.
  window_.answer = 1;
  // The number 1234 travels as the pointer itself and must never be dereferenced; the total comes
  // in the size argument.
  EXPECT_EQ(Send(0x10000005, reinterpret_cast<void*>(uintptr_t{1234}), 5000), 1);
  EXPECT_EQ(window_.progress.done, 1234u);
  EXPECT_EQ(window_.progress.total, 5000u);
  // Without a window the library goes on; without a device nothing is answered.
  device_.SetStatusCallback(nullptr, nullptr);
  EXPECT_EQ(Send(ZE_MSG_BOOT, nullptr), 1);
  EXPECT_EQ(CMPDevice::OnLibraryMessage(ZE_MSG_BOOT, nullptr, 0, nullptr), 0);
}

// Bitmaps are kept only after SetOrgCapacity(1), while forwarding to the window goes on either
// way.
TEST_F(LibraryMessagesTest, BlockBitmapsAreKeptOnlyForTheGoodBlockCapacity) {
  // Long enough for the largest read below: 20,000 blocks need 2,500 bytes. The counting pattern
  // shows that the copy starts at the first byte.
  std::vector<uint8_t> bits(2600);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i);
  SortingIDBTResult result{};
  result.totalBlocks = 20;
  result.blockList = bits.data();
  const SortingStatusRecord status = Status(1, 2, &result);
  EXPECT_EQ(Send(SORTING_STATUS_IDBT_RESULT, &status), 1);
  EXPECT_TRUE(device_.block_bitmaps().empty());
  ASSERT_EQ(window_.heard.size(), 1u);
  EXPECT_EQ(window_.heard[0].data, &status);

  device_.SetOrgCapacity(1);
  EXPECT_EQ(Send(SORTING_STATUS_IDBT_RESULT, &status), 1);
  ASSERT_EQ(device_.block_bitmaps().size(), 1u);
  // The reference is read before the next message, which adds an entry and may move the ones
  // before it.
  const BlockBitmap& kept = device_.block_bitmaps().front();
  EXPECT_EQ(kept.channel, 1);
  EXPECT_EQ(kept.chip, 2);
  // 20 blocks at one bit each take 2.5 bytes, rounded up to 3.
  EXPECT_EQ(kept.bits, std::vector<uint8_t>(bits.begin(), bits.begin() + 3));
  // A table bitmap holds at most 2,048 bytes.
  result.totalBlocks = 20000;
  EXPECT_EQ(Send(SORTING_STATUS_IDBT_RESULT, &status), 1);
  // 2,500 bytes would be needed, so the copy is cut at the limit. The second message for the same
  // channel and chip adds an entry; it does not replace the first.
  EXPECT_EQ(device_.block_bitmaps().back().bits.size(), 2048u);
  // No bitmap, no record, no payload: nothing kept, the message still goes on.
  result.blockList = nullptr;
  const SortingStatusRecord no_record = Status(1, 2, nullptr);
  EXPECT_EQ(Send(SORTING_STATUS_IDBT_RESULT, &status), 1);
  EXPECT_EQ(Send(SORTING_STATUS_IDBT_RESULT, &no_record), 1);
  EXPECT_EQ(Send(SORTING_STATUS_IDBT_RESULT, nullptr), 1);
  EXPECT_EQ(device_.block_bitmaps().size(), 2u);
  EXPECT_EQ(window_.heard.size(), 6u);
  EXPECT_EQ(window_.heard.back().data, nullptr);
}

// The sorting's capacity with capacity bins, and from the good-block link table.
TEST_F(LibraryMessagesTest, SortingCapacityTakesItsBinOrTheLinkTables) {
  settings_.CapacitySetting = 1;
  // Bins are tried in order and the first one not above the capacity is taken. 5,000 is below
  // 6,000 but reaches 4,000, so the port gets bin 2, counted from 1.
  settings_.CapacityBinTable.Bins[0] = {1, 6000, 0};
  settings_.CapacityBinTable.Bins[1] = {1, 4000, 0};
  Apply();
  SortingResult result{};
  result.capacity = 5000;
  const SortingStatusRecord status = Status(0, 0, &result);
  EXPECT_EQ(Send(SORTING_STATUS_RESULT, &status), 1);
  EXPECT_EQ(result.capacity, 5000u) << "the bin does not change the capacity";
  EXPECT_EQ(device_.GetPortRecord().capacity_bin, 2);
  ASSERT_EQ(window_.heard.size(), 1u);

  // From the link table: refused while no bitmap came.
  device_.SetOrgCapacity(1);
  // The result is refused before it is forwarded, so the window's count stays at 1.
  EXPECT_EQ(Send(SORTING_STATUS_RESULT, &status), 0);
  EXPECT_EQ(window_.heard.size(), 1u);
  // One chip of 100 blocks of 64 pages of 2 KiB, one plane, all good: 63 units of 128 sectors.
  FlashInfoRecord* flash = device_.GetFlashInfo();
  flash->blocks = 100;
  flash->pageSize = 2048;
  flash->pagesPerBlock = 64;
  flash->planeCount = 1;
  flash->planes = 1;
  // One bit per block makes 13 bytes for 100 blocks, and a clear bit stands for a good block. The
  // entry is put in by hand in place of an IDBT message.
  device_.block_bitmaps().push_back(BlockBitmap{0, 0, std::vector<uint8_t>(13, 0)});
  EXPECT_EQ(Send(SORTING_STATUS_RESULT, &status), 1);
  // The 16,128 sectors from the link table replace the 5,000 of the sorting.
  EXPECT_EQ(result.capacity, 63u * 256);
  // The bin is chosen from the new capacity: 16,128 reaches the first bin's 6,000, where 5,000 had
  // only reached the second.
  EXPECT_EQ(device_.GetPortRecord().capacity_bin, 1);
  // Without bins the link table's capacity is rounded, from 0 whatever the sorting found.
  settings_.CapacitySetting = 0;
  Apply();
  // Overwrites the result of the previous message, so that the expected value must be computed
  // anew.
  result.capacity = 99;
  EXPECT_EQ(Send(SORTING_STATUS_RESULT, &status), 1);
  EXPECT_EQ(result.capacity, 63u * 256);
  device_.SetOrgCapacity(0);
  result.capacity = 99;
  EXPECT_EQ(Send(SORTING_STATUS_RESULT, &status), 1);
  // With the link table off and no capacity setting, the sorting's own figure is left as it is.
  EXPECT_EQ(result.capacity, 99u);
  EXPECT_EQ(Send(SORTING_STATUS_RESULT, nullptr), 1);
}

// ZE_MSG_CAPACITY in both forms: after the build (word 0 the capacity) and as the table
// builder's request (word 0 its event record). The answer goes to both 32-bit values; the flags
// stay clear.
TEST_F(LibraryMessagesTest, CapacityMessageInBothForms) {
  const struct {
    const char* name;
    int32_t setting;
    int32_t fixed;
    int32_t upgrade;
    std::vector<CapacityBinEntry> bins;
    int result;
    // 0 means that neither value is written. In the case of a fixed size equal to the offer, the
    // offered value looks unchanged, but the answer still goes from 0 to 5,000.
    uint32_t capacity;  // written, when the result is 1 and it changes
    uint8_t bin;
  } cases[] = {
      {"fixed size", 2, 3000, 0, {}, 1, 3000, 0},
      {"fixed size as offered", 2, 5000, 0, {}, 1, 5000, 0},
      {"fixed size above the offer", 2, 6000, 0, {}, 0, 0, 0},
      {"fixed size 0", 2, 0, 0, {}, 0, 0, 0},
      {"bin", 1, 0, 0, {{1, 9000, 0}, {1, 4096, 0}}, 1, 4096, 2},
      {"bin without a fixed size", 1, 0, 0, {{0, 9000, 0}, {0, 4096, 0}}, 1, 5000, 2},
      {"no bin", 1, 0, 0, std::vector<CapacityBinEntry>(20, {1, 9000, 0}), 0, 0, 0},
      {"bin above the offer", 1, 0, 1, {{1, 8000, 0}, {1, 4000, 0}}, 0, 0, 2},
      {"no capacity setting", 0, 3000, 0, {}, 1, 0, 0},
  };
  // All cases offer 5,000. A fixed size must be above 0 and at most the offer. An entry starting
  // with 1 writes its own size, 4,096, while one starting with 0 only gives the bin number and
  // leaves 5,000. With CapacityBinUpGrade 1 the offer still falls in bin 2, yet the message is
  // refused and the port record keeps the 2.
  for (const auto& c : cases) {
    for (bool request : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (request ? ", table builder's request" : ", after build"));
      // Starts from default settings, so that the bins of an earlier case cannot be matched.
      settings_ = CProductionSetting();
      settings_.CapacitySetting = c.setting;
      settings_.CapacityFixSize = c.fixed;
      settings_.CapacityBinTable.CapacityBinUpGrade = c.upgrade;
      for (size_t i = 0; i < c.bins.size(); ++i) settings_.CapacityBinTable.Bins[i] = c.bins[i];
      Apply();
      // The device is shared by all cases, and a fixed size leaves the bin alone, so an earlier
      // number would otherwise remain.
      device_.GetPortRecord().capacity_bin = 0;
      PreformatEventRecord event{};
      uint32_t capacity = 5000;
      uint32_t answer = 0;
      event.hostValue = 5000;
      CapacityMessage message{};
      // Both values hold 5,000, but only the one pointed to here is part of the message and is
      // read back below.
      message.value = request ? static_cast<void*>(&event) : static_cast<void*>(&capacity);
      message.answer = &answer;
      EXPECT_EQ(Send(ZE_MSG_CAPACITY, &message), c.result);
      const uint32_t offered_after = request ? event.hostValue : capacity;
      // A refusal or an unchanged capacity must leave the offer at 5,000 and the answer at 0.
      const bool written = c.result == 1 && c.capacity != 0;
      EXPECT_EQ(offered_after, written ? c.capacity : 5000u);
      EXPECT_EQ(answer, written ? c.capacity : 0u);
      EXPECT_EQ(message.flags, 0u);
      EXPECT_EQ(device_.GetPortRecord().capacity_bin, c.bin);
    }
  }
  EXPECT_TRUE(window_.heard.empty()) << "capacity messages are not forwarded";
  CapacityMessage empty{};
  EXPECT_EQ(Send(ZE_MSG_CAPACITY, &empty), 0);
  EXPECT_EQ(Send(ZE_MSG_CAPACITY, nullptr), 0);
}

// The message's buffer has 32 bytes, so 31 characters and the ending zero fit. Only the copy for
// the library is cut; the port record keeps the whole serial.
TEST_F(LibraryMessagesTest, SerialMessageGetsAMadeSerialCutTo31) {
  const struct {
    int32_t type;
    std::string user;
    int result;
    std::string text;
  } cases[] = {
      {4, "USER-SERIAL", 1, "USER-SERIAL"},
      {4, std::string(40, 'S'), 1, std::string(31, 'S')},
      {5, "UNUSED", 1, ""},
      {0, "", 0, ""},  // SNEnd 0 and no counter: no serial
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    settings_.SNType = c.type;
    settings_.UserDefineSN = c.user;
    Apply();
    char text[32];
    // Zeroed so that the text reads as an empty string when the handler writes no characters.
    std::memset(text, 0, sizeof(text));
    // The length starts at a value no case expects, so the 0 for type 5 must have been written by
    // the handler.
    ZeSerialMessage message{text, 0xEE, {}};
    EXPECT_EQ(Send(ZE_MSG_SERIAL, &message), c.result);
    if (c.result == 1) {
      EXPECT_EQ(message.length, c.text.size());
      EXPECT_EQ(std::string(text), c.text);
      // For 40 characters the record holds all 40 although the message got 31. Type 5 ignores the
      // user's serial and leaves the record's empty.
      EXPECT_EQ(device_.GetPortRecord().serial_number, c.user.substr(0, c.type == 5 ? 0 : 40));
    }
  }
  EXPECT_TRUE(window_.heard.empty()) << "serial messages are not forwarded";
  ZeSerialMessage no_text{nullptr, 0, {}};
  EXPECT_EQ(Send(ZE_MSG_SERIAL, &no_text), 0);
  EXPECT_EQ(Send(ZE_MSG_SERIAL, nullptr), 0);
}

TEST_F(LibraryMessagesTest, ReadRetryTableIsDecodedAndForwarded) {
  device_.GetFlashInfo()->readRetryType = 0x15;
  // 16 bytes in front and 8 copies of 64 bytes make exactly 528.
  std::vector<uint8_t> raw(528, 0);
  for (size_t copy = 0; copy < 8; ++copy) {
    for (size_t i = 0; i < 32; ++i) {
      raw[16 + copy * 64 + i] = static_cast<uint8_t>(i + 1);
      // The second half of each copy is the bitwise complement of the first, so byte 32 of a copy
      // is the inverse of its byte 0.
      raw[16 + copy * 64 + 32 + i] = static_cast<uint8_t>(~(i + 1));
    }
  }
  std::vector<uint8_t> result(526, 0);
  ZeBlockBitmapMessage message{};
  message.raw_length = 528;
  message.raw = raw.data();
  message.result_size = 526;
  message.result = result.data();
  EXPECT_EQ(Send(ZE_MSG_BLOCK_BITMAP, &message), 1);
  EXPECT_EQ(message.status, 0);
  EXPECT_EQ(message.sets, 8);
  // 8 sets of 4 registers account for the 32 values of one copy.
  EXPECT_EQ(message.registers, 4);
  EXPECT_EQ(result[0], 1);
  // The result begins at the first copy, without the 16 bytes in front, and keeps the complement
  // half: byte 63 is the inverse of 32, 0xDF.
  EXPECT_EQ(result[63], static_cast<uint8_t>(~32));
  ASSERT_EQ(window_.heard.size(), 1u);
  EXPECT_EQ(window_.heard[0].data, &message);

  // A table that cannot be decoded, an empty length or a missing buffer: status 1, still
  // forwarded.
  const struct {
    uint16_t raw_length;
    const uint8_t* raw;
    uint16_t result_size;
    uint8_t* result;
  } failing[] = {{527, raw.data(), 526, result.data()},
                 {0, raw.data(), 526, result.data()},
                 {528, raw.data(), 0, result.data()},
                 {528, nullptr, 526, result.data()},
                 {528, raw.data(), 526, nullptr}};
  // Every row spoils one field of the message that worked above; 527 is one byte short of the
  // eight copies.
  for (const auto& f : failing) {
    ZeBlockBitmapMessage m{};
    m.raw_length = f.raw_length;
    m.raw = f.raw;
    m.result_size = f.result_size;
    m.result = f.result;
    // The 1 is the window's answer, so only the status tells of the failure.
    EXPECT_EQ(Send(ZE_MSG_BLOCK_BITMAP, &m), 1);
    EXPECT_EQ(m.status, 1);
  }
  // One decoded table and five failing ones were forwarded.
  EXPECT_EQ(window_.heard.size(), 6u);
  EXPECT_EQ(Send(ZE_MSG_BLOCK_BITMAP, nullptr), 0);
}

}  // namespace
}  // namespace station::port
