// The sorting library's event function against simulated drives: every code of the event table,
// the soft-ECC pages through the randomiser and the ECC library, and the read-retry record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/device_factory.h"
#include "device/production_devices.h"
#include "device/register_access.h"
#include "flash_parameters.h"
#include "formats/soft_ecc_pages.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/firmware_image_writer.h"
#include "sim/testing/flow_test.h"
#include "sorting/data_randomiser.h"
#include "sorting/sorting_step_context.h"
#include "sorting_api.h"
#include "sorting_firmware_image.h"
#include "ze_api.h"
#include "ze_mp_records.h"
#include "zeecc.h"

namespace ze {
namespace {

using platform::testing::InstalledFakeClock;

constexpr uint16_t kSeed = CZe210DowngradeDevice::kScrambleSeed;

// One channel, two chip enables, one die of 32 blocks of 16 pages of 8192 + 900 bytes: the spare
// leaves room for the 60-bit ECC mode of the drive's attribute table.
sim::FlashGeometry SmallFlash(uint32_t page_size = 8192, uint32_t spare_size = 900) {
  return sim::FlashGeometry{1, 2, 1, 2, 32, 16, page_size, spare_size};
}

struct Heard {
  std::vector<ZeBlockBitmapMessage> bitmaps;
  int answer = 1;
};

int Listen(int code, const void* payload, int, void* context) {
  auto* heard = static_cast<Heard*>(context);
  if (code != ZE_MSG_BLOCK_BITMAP) return 1;
  auto* message = static_cast<ZeBlockBitmapMessage*>(const_cast<void*>(payload));
  heard->bitmaps.push_back(*message);
  message->status = 0x5A;
  message->sets = 7;
  message->registers = 9;
  return heard->answer;
}

// Public, so that the cases of a table can reach it through a reference.
class SortingEventsTest : public sim::testing::FlowTest {
 public:
  void CloseDrives() override {
    device_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
    drive_ = nullptr;
  }

  void Open(const char* model, const sim::FlashGeometry& flash = SmallFlash()) {
    CloseDrives();
    std::filesystem::create_directories(files_.path());
    sim::DriveConfig config;
    config.model = model;
    config.flash = flash;
    folder_ = CreateDrive(config);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    CZeInquiry probe(drive_);
    probe.InquireOnce();
    device_ = MakeProductionDevice(probe.kind(), drive_);
    ASSERT_NE(device_, nullptr);
    device_->InquireOnce();
    device_->SetMessageHandler(Listen, &heard_);
    ASSERT_TRUE(device_->SetFirmwarePath(WriteImage().c_str()));
    device_->set_run_parameters(testing::FlashParameters(flash));
    context_ = SortingStepContext{};
    context_.device = device_.get();
  }

  std::string WriteImage() {
    return testing::WriteSortingFirmwareImage(files_.File("firmware.bin"));
  }

  int Event(int code, void* record) { return OnSortingEvent(code, record, &context_); }

  bool Runs(const char* tag) {
    uint8_t index = 0;
    return device_->FindModuleIndex(tag, &index) == 1;
  }

  SortingEventRecord Page(uint8_t bank, uint16_t block, uint16_t page, uint8_t option,
                          void* data) const {
    const ZeMpParameters& p = device_->run_parameters();
    SortingEventRecord r{};
    r.channel = 0;
    r.bank = bank;
    r.block = block;
    r.page = page;
    r.sectors = static_cast<uint8_t>(p.page_size / 512);
    r.byteCount = p.page_size;
    r.writeOption = option;
    r.data = data;
    return r;
  }

  // The raw page (data and spare, whole sectors) as the cells hold it.
  std::vector<uint8_t> RawPage(uint8_t bank, uint16_t block, uint16_t page) {
    const ZeMpParameters& p = device_->run_parameters();
    const uint32_t length = (uint32_t{p.page_size} + p.spare_size + 511) / 512 * 512;
    std::vector<uint8_t> raw(length);
    EXPECT_EQ(device_->ReadPage(length, raw.data(), 0, bank, static_cast<uint16_t>(length / 512),
                                block, page, 0, 1),
              1);
    raw.resize(uint32_t{p.page_size} + p.spare_size);
    return raw;
  }

  std::vector<uint8_t> DriveFile(const std::string& name) const {
    std::ifstream in(folder_ + "/nand/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  static std::vector<uint8_t> Pattern(size_t length, uint8_t salt) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + salt + i / 251);
    return bytes;
  }

  InstalledFakeClock clock_;
  platform::testing::TempFolder files_;
  std::string folder_;
  HANDLE drive_ = nullptr;
  std::unique_ptr<CZeDevice> device_;
  SortingStepContext context_;
  Heard heard_;
};

// Every event code of the table, each on a fresh drive that runs the firmware the engine has
// asked for by then: what the device library answers and what the drive was left with. The drive
// refuses none of the commands (the fixture's refusal rule).
TEST_F(SortingEventsTest, EveryEventCodeIsCarriedOutOnTheDrive) {
  struct Case {
    const char* name;
    const char* model;
    bool sorting_firmware;  // event 1 first, as the engine does before its page events
    std::function<void(SortingEventsTest&)> run;
  };
  const std::vector<Case> cases = {
      {"0 open: the sorting firmware's module index for the engine", "ZE270", true,
       [](SortingEventsTest& t) {
         SortingEventRecord r{};
         r.channel = 0xEE;
         ASSERT_EQ(t.Event(SORTING_EVENT_OPEN, &r), 1);
         const std::vector<std::string> tags = sim::OfferedTagsFor({"SORT", "NAND"});
         EXPECT_EQ(tags.at(r.channel), "SORT");
       }},
      {"0 open without the sorting firmware is refused", "ZE270", false,
       [](SortingEventsTest& t) {
         SortingEventRecord r{};
         EXPECT_EQ(t.Event(SORTING_EVENT_OPEN, &r), 0);
         EXPECT_EQ(t.device_->last_error(), ZE_ERROR_UNKNOWN_MODULE);
       }},
      {"1 and 2 switch between the sorting and the NAND firmware", "ZE270", false,
       [](SortingEventsTest& t) {
         ASSERT_EQ(t.Event(SORTING_EVENT_SORT_MODE, nullptr), 1);
         EXPECT_TRUE(t.Runs("SORT"));
         ASSERT_EQ(t.Event(SORTING_EVENT_NAND_MODE, nullptr), 1);
         EXPECT_TRUE(t.Runs("NFTL"));
         EXPECT_FALSE(t.Runs("SORT"));
       }},
      {"3 erases the block: a written page reads as erased again", "ZE270", true,
       [](SortingEventsTest& t) {
         std::vector<uint8_t> data = Pattern(8192, 1);
         SortingEventRecord write = t.Page(1, 5, 0, SORTING_WRITE_DATA, data.data());
         ASSERT_EQ(t.Event(SORTING_EVENT_WRITE, &write), 1);
         SortingEventRecord erase = t.Page(1, 5, 0, 0, nullptr);
         ASSERT_EQ(t.Event(SORTING_EVENT_ERASE, &erase), 1);
         EXPECT_EQ(t.RawPage(1, 5, 0), std::vector<uint8_t>(8192 + 900, 0xFF));
         // Written again without a refusal: the block really was erased.
         ASSERT_EQ(t.Event(SORTING_EVENT_WRITE, &write), 1);
       }},
      {"4 and 5 write and read with the controller's ECC; option 8 writes 0xFF", "ZE270", true,
       [](SortingEventsTest& t) {
         std::vector<uint8_t> data = Pattern(8192, 2);
         SortingEventRecord write = t.Page(0, 3, 0, SORTING_WRITE_DATA, data.data());
         ASSERT_EQ(t.Event(SORTING_EVENT_WRITE, &write), 1);
         std::vector<uint8_t> engine_page = Pattern(8192, 3);  // what option 8 must not write
         SortingEventRecord fill = t.Page(0, 3, 1, SORTING_WRITE_FILL_FF, engine_page.data());
         ASSERT_EQ(t.Event(SORTING_EVENT_WRITE, &fill), 1);
         std::vector<uint8_t> back(8192, 0);
         SortingEventRecord read = t.Page(0, 3, 0, SORTING_WRITE_DATA, back.data());
         ASSERT_EQ(t.Event(SORTING_EVENT_READ, &read), 1);
         EXPECT_EQ(back, data);
         read.page = 1;
         ASSERT_EQ(t.Event(SORTING_EVENT_READ, &read), 1);
         EXPECT_EQ(back, std::vector<uint8_t>(8192, 0xFF));
       }},
      {"6 writes the 12-byte mark as one zero-padded sector, once per table block", "ZE270", true,
       [](SortingEventsTest& t) {
         const uint8_t mark[12] = {0xCC, 'I', 'D', 'B', 'T'};
         for (int i = 0; i < 2; ++i) {
           SortingEventRecord r{};
           r.channel = 0;
           r.bank = 1;
           r.block = sizeof mark;
           r.data = const_cast<uint8_t*>(mark);
           ASSERT_EQ(t.Event(SORTING_EVENT_WRITE_512, &r), 1);
         }
         std::vector<uint8_t> expected(512, 0);
         std::memcpy(expected.data(), mark, sizeof mark);
         EXPECT_EQ(t.DriveFile("mark-c0-e1.bin"), expected);
         // The mark is no page of the array: block 0 is still erased.
         EXPECT_EQ(t.RawPage(1, 0, 0), std::vector<uint8_t>(8192 + 900, 0xFF));
       }},
      {"7 and 8 set the chip to raw mode and back, with the scramble setting resent", "ZE270", true,
       [](SortingEventsTest& t) {
         auto raw_mode = [&t](uint8_t target) {
           uint8_t value = 0xEE;
           ZeNandRawAccessRecord read;
           read.target = target;
           read.address = static_cast<uint16_t>(sim::choice::kNandRawModeBase + target);
           read.data = ZeDataRecord{1, &value};
           EXPECT_EQ(t.device_->RawAccess(read), 1);
           return value;
         };
         SortingEventRecord begin{};
         begin.channel = 0;
         begin.bank = 1;
         begin.block = 1;
         ASSERT_EQ(t.Event(SORTING_EVENT_SOFT_ECC_BEGIN, &begin), 1);
         EXPECT_EQ(t.context_.soft_ecc, 1);
         EXPECT_EQ(raw_mode(0x10), 1);
         EXPECT_EQ(raw_mode(0x00), 0);
         EXPECT_EQ(t.DriveFile("table-0.bin").size(), 2048u);
         SortingEventRecord end{};
         end.bank = 1;
         ASSERT_EQ(t.Event(SORTING_EVENT_SOFT_ECC_END, &end), 1);
         EXPECT_EQ(t.context_.soft_ecc, 0);
         EXPECT_EQ(raw_mode(0x10), 0);
       }},
      {"9 hands the engine the factory bad-column data read from the chips", "ZE170", true,
       [](SortingEventsTest& t) {
         ZeMpParameters p = t.device_->run_parameters();
         p.tlc_type = 2;
         t.device_->set_run_parameters(p);
         std::array<uint8_t, 16> record{};
         ASSERT_EQ(t.Event(SORTING_EVENT_FACTORY_BAD_COLUMN, record.data()), 1);
         SortingFactoryBadColumnReply reply;
         std::memcpy(&reply, record.data(), sizeof reply);
         const void* data = reply.data;  // a copy: the record is packed
         ASSERT_EQ(data, t.device_->register_table().data());
         EXPECT_EQ(uint16_t{reply.value}, sim::choice::kNandFactoryRegisterWords);
         // Chip enable 1, die 0, piece 2: its own words, turned to host order.
         uint16_t word = 0;
         std::memcpy(&word, t.device_->register_table().data() + 4096 + 2 * 1024 + 2, 2);
         EXPECT_EQ(word, 0x0200);
       }},
      {"10 sends the bad-column table back to the chips", "ZE170", true,
       [](SortingEventsTest& t) {
         std::span<uint8_t> table = t.device_->register_table();
         table[4096 + 1024 + 7] = 0x77;  // die 0, chip enable 1, piece 1
         ASSERT_EQ(t.Event(SORTING_EVENT_ENABLE_BAD_COLUMN, nullptr), 1);
         std::array<uint8_t, 1024> piece{};
         ZeRegisterAccess access{0, 1, 0, 1, 1024, piece.data()};
         ASSERT_EQ(t.device_->ReadSortingRegister(&access), 1);
         EXPECT_EQ(piece[7], 0x77);
       }},
      {"12 checks the controller's status", "ZE270", true,
       [](SortingEventsTest& t) { EXPECT_EQ(t.Event(SORTING_EVENT_STATUS_CHECK, nullptr), 1); }},
      {"14 answers the ECC mode that fits the bad-column budget", "ZE270", true,
       [](SortingEventsTest& t) {
         ASSERT_EQ(t.device_->ReadAttributeTable(), 1);
         struct Row {
           uint8_t tlc_type;
           uint16_t budget;
           uint16_t parity;
           uint8_t bits;
         };
         // 900 spare bytes less 16 reserved over 8 KiB: 60 bits (105 per KiB); a budget of 100
         // leaves room for 40 bits (70). TLC flash stores the 60-bit parity 3 bytes longer. A
         // budget that takes the whole spare, or a wrapped deficit, asks for no stronger ECC.
         for (const Row& row : {Row{0, 0, 105, 60}, Row{3, 0, 108, 60}, Row{3, 100, 70, 40},
                                Row{0, 900, 0, 0}, Row{0, 0xFFF0, 0, 0}}) {
           ZeMpParameters p = t.device_->run_parameters();
           p.tlc_type = row.tlc_type;
           t.device_->set_run_parameters(p);
           SortingEccInfo info{};
           info.badColumnBudget = row.budget;
           ASSERT_EQ(t.Event(SORTING_EVENT_ECC_INFO, &info), 1);
           EXPECT_EQ(uint16_t{info.nextParitySize}, row.parity)
               << int{row.tlc_type} << " " << row.budget;
           EXPECT_EQ(info.nextEcc, row.bits);
           EXPECT_EQ(uint16_t{info.badColumnBudget}, row.budget);
         }
       }},
      {"15 and 16 read and write a chip's register piece", "ZE270", true,
       [](SortingEventsTest& t) {
         std::array<uint8_t, 64> out{};
         out[0] = 0x12;
         out[63] = 0x34;
         ZeRegisterAccess write{0, 1, 0, 3, 64, out.data()};
         ASSERT_EQ(t.Event(SORTING_EVENT_NAND_BLOCK_16, &write), 1);
         std::array<uint8_t, 64> in{};
         ZeRegisterAccess read{0, 1, 0, 3, 64, in.data()};
         ASSERT_EQ(t.Event(SORTING_EVENT_NAND_BLOCK_15, &read), 1);
         EXPECT_EQ(in, out);
       }},
      {"17 sends the parameter block with the ECC mode asked for", "ZE270", true,
       [](SortingEventsTest& t) {
         std::array<uint8_t, 16> record{};
         record[0] = 40;
         ASSERT_EQ(t.Event(SORTING_EVENT_ECC_MODE, record.data()), 1);
         EXPECT_EQ(t.device_->current_parameter_code(), 40);
         const std::vector<uint8_t> block = t.DriveFile("config-5.bin");
         ASSERT_GE(block.size(), 3u);
         EXPECT_EQ(block[2], 40);
       }},
      {"19 hands the read-retry data to the host and its answer to the engine", "ZE270", true,
       [](SortingEventsTest& t) {
         std::array<uint8_t, 32> raw{};
         std::array<uint8_t, 64> result{};
         ZeBlockBitmapMessage record{};
         record.status = 0x11;  // the engine's bytes the host overwrites
         record.raw_length = 32;
         record.raw = raw.data();
         record.result_size = 64;
         record.result = result.data();
         ASSERT_EQ(t.Event(SORTING_EVENT_BLOCK_BITMAP, &record), 1);
         ASSERT_EQ(t.heard_.bitmaps.size(), 1u);
         const ZeBlockBitmapMessage& sent = t.heard_.bitmaps[0];
         EXPECT_EQ(sent.status, 0);
         EXPECT_EQ(uint16_t{sent.raw_length}, 32);
         EXPECT_EQ(static_cast<const void*>(sent.raw), raw.data());
         EXPECT_EQ(sent.sets, 0);
         EXPECT_EQ(uint16_t{sent.result_size}, 64);
         EXPECT_EQ(static_cast<void*>(sent.result), result.data());
         EXPECT_EQ(record.status, 0x5A);
         EXPECT_EQ(record.sets, 7);
         EXPECT_EQ(record.registers, 9);
         t.heard_.answer = 0;
         EXPECT_EQ(t.Event(SORTING_EVENT_BLOCK_BITMAP, &record), 0);
       }},
      {"codes outside the table answer 1 and send nothing", "ZE270", false,
       [](SortingEventsTest& t) {
         for (int code : {11, 13, 20, 255}) EXPECT_EQ(t.Event(code, nullptr), 1) << code;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heard_ = Heard{};
    Open(c.model);
    if (c.sorting_firmware) {
      ASSERT_EQ(Event(SORTING_EVENT_SORT_MODE, nullptr), 1);
    }
    c.run(*this);
  }
}

// Event 18 reads its record by the read-retry record's layout: chip enable, channel, mode, the
// four parameter bytes, a 32-bit length at 8 and the buffer's pointer at 12. A register read
// (mode 0) and the one-time-programmable image (mode 1) come from the chip it names.
TEST_F(SortingEventsTest, ReadRetryEventReadsTheChipByTheRecordLayout) {
  auto record_of = [](uint8_t chip_enable, uint8_t mode, std::array<uint8_t, 4> parameters,
                      uint32_t length, void* data) {
    std::array<uint8_t, sizeof(SortingReadRetryRecord)> bytes{};
    bytes[0] = chip_enable;
    bytes[1] = 0;  // channel
    bytes[2] = mode;
    std::memcpy(&bytes[3], parameters.data(), 4);
    platform::PutLe32(&bytes[8], length);
    std::memcpy(&bytes[12], &data, sizeof data);
    return bytes;
  };
  std::vector<uint8_t> expected_image(sim::choice::kOtpImageSize, 0);
  {
    constexpr uint32_t cells = sim::choice::kOtpSets * sim::choice::kOtpRegisters;
    expected_image[0] = sim::choice::kOtpSets;
    expected_image[1] = sim::choice::kOtpRegisters;
    for (uint32_t copy = 0; copy < sim::choice::kOtpCopies; ++copy) {
      for (uint32_t cell = 0; cell < cells; ++cell) {
        expected_image[2 + copy * 2 * cells + cell] = sim::choice::OtpValue(cell);
        expected_image[2 + copy * 2 * cells + cells + cell] =
            static_cast<uint8_t>(~sim::choice::OtpValue(cell));
      }
    }
  }
  for (const char* model : {"ZE270", "ZE170"}) {
    SCOPED_TRACE(model);
    Open(model);
    ASSERT_EQ(Event(SORTING_EVENT_SORT_MODE, nullptr), 1);
    // The chip's register: first byte the value, the second zero.
    std::array<uint8_t, 2> value = {0xEE, 0xEE};
    auto reg = record_of(1, 0, {0xAC, 0, 0, 0}, 2, value.data());
    ASSERT_EQ(Event(SORTING_EVENT_READ_RETRY, reg.data()), 1);
    EXPECT_EQ(value[0], sim::choice::NandRegisterDefault(0xAC));
    EXPECT_EQ(value[1], 0);
    // The one-time-programmable image of a mode-17 flash.
    std::vector<uint8_t> image(1026, 0);
    auto otp = record_of(0, 1, {0x40, 0xFF, 0x4D, 0xCC}, 1026, image.data());
    ASSERT_EQ(Event(SORTING_EVENT_READ_RETRY, otp.data()), 1);
    EXPECT_EQ(image, expected_image);
    // The sorting firmware still runs (the ZE170 class went back to it).
    EXPECT_TRUE(Runs("SORT"));
  }
  // The ZE170 class needs the sorting firmware for the command: refused unsent in the NAND one.
  Open("ZE170");
  ASSERT_EQ(Event(SORTING_EVENT_NAND_MODE, nullptr), 1);
  std::array<uint8_t, 2> value{};
  auto reg = record_of(0, 0, {0xAC, 0, 0, 0}, 2, value.data());
  EXPECT_EQ(Event(SORTING_EVENT_READ_RETRY, reg.data()), 0);
}

// Soft-ECC pages: the cells hold the ECC library's code word scrambled with the run's seed, and
// the read gives the data back. A dummy page is the randomiser stream of the page, a fill page
// is 0xFF over the whole page and spare, also where that is longer than the code (8 KiB and
// 16 KiB pages) or the 16 KiB buffer.
TEST_F(SortingEventsTest, SoftEccPagesRoundTripThroughTheDrive) {
  const int code_length = enCalcCodeLen_noHeader(4096);
  ASSERT_GT(code_length, 4096);
  for (const sim::FlashGeometry& flash :
       {SmallFlash(4096, 512), SmallFlash(8192, 900), SmallFlash(16384, 1952)}) {
    SCOPED_TRACE(flash.page_size);
    Open("ZE270", flash);
    ASSERT_EQ(Event(SORTING_EVENT_SORT_MODE, nullptr), 1);
    SortingEventRecord begin{};
    begin.bank = 1;
    begin.block = 1;
    ASSERT_EQ(Event(SORTING_EVENT_SOFT_ECC_BEGIN, &begin), 1);

    std::vector<uint8_t> data = Pattern(flash.page_size, 9);
    SortingEventRecord write = Page(1, 7, 0, SORTING_WRITE_DATA, data.data());
    ASSERT_EQ(Event(SORTING_EVENT_WRITE, &write), 1);
    std::vector<uint8_t> dummy_source = Pattern(flash.page_size, 4);
    SortingEventRecord dummy = Page(1, 7, 1, SORTING_WRITE_DUMMY, dummy_source.data());
    ASSERT_EQ(Event(SORTING_EVENT_WRITE, &dummy), 1);
    SortingEventRecord fill = Page(1, 7, 2, SORTING_WRITE_FILL_FF, dummy_source.data());
    ASSERT_EQ(Event(SORTING_EVENT_WRITE, &fill), 1);

    // On the cells: the scrambled code word of the first 4096 bytes.
    std::vector<uint8_t> code(static_cast<size_t>(code_length));
    ASSERT_EQ(enEncode_ecc_noHeader(data.data(), 4096, code.data(), code_length), 1);
    sorting::ScrambleBuffer(code.data(), kSeed, static_cast<uint16_t>(code_length));
    const std::vector<uint8_t> raw = RawPage(1, 7, 0);
    EXPECT_TRUE(std::equal(code.begin(), code.end(), raw.begin()));
    // The dummy page: the stream of (not seed) + page, its code-length head scrambled again.
    std::vector<uint8_t> stream(static_cast<size_t>(code_length), 0);
    sorting::ScrambleBuffer(stream.data(), static_cast<uint16_t>(~kSeed + 1),
                            static_cast<uint16_t>(code_length));
    sorting::ScrambleBuffer(stream.data(), kSeed, static_cast<uint16_t>(code_length));
    const std::vector<uint8_t> raw_dummy = RawPage(1, 7, 1);
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), raw_dummy.begin()));
    EXPECT_EQ(RawPage(1, 7, 2), std::vector<uint8_t>(flash.page_size + flash.spare_size, 0xFF));

    // The read decodes the data back; the engine's buffer gets no more than it holds.
    std::vector<uint8_t> back(flash.page_size + 64, 0xA5);
    SortingEventRecord read = Page(1, 7, 0, SORTING_WRITE_DATA, back.data());
    ASSERT_EQ(Event(SORTING_EVENT_READ, &read), 1);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4096, back.begin()));
    EXPECT_EQ(back[flash.page_size], 0xA5);

    SortingEventRecord end{};
    end.bank = 1;
    ASSERT_EQ(Event(SORTING_EVENT_SOFT_ECC_END, &end), 1);
    // Back to the controller's ECC: the data goes to the cells as it stands.
    SortingEventRecord again = Page(1, 7, 3, SORTING_WRITE_DATA, data.data());
    ASSERT_EQ(Event(SORTING_EVENT_WRITE, &again), 1);
    EXPECT_EQ(RawPage(1, 7, 3).at(0), data[0]);
  }
}

// A whole sorting run of the engine on a simulated drive with no other host than the device
// library's event function: the engine switches the drive to its sorting firmware and back, and
// every unit's initial bad-block tables end up on the flash as soft-ECC pages behind the mark.
TEST_F(SortingEventsTest, WholeSortingRunIsServedByTheEventFunction) {
  const sim::FlashGeometry flash{1, 2, 1, 2, 128, 64, 8192, 1024};
  Open("ZE270", flash);
  struct Statuses {
    std::vector<int> codes;
    static int Record(int code, void*, void* context) {
      static_cast<Statuses*>(context)->codes.push_back(code);
      return 1;
    }
  } statuses;
  SortingSettings s{};
  s.size = SORTING_SETTINGS_SIZE;
  s.version = SORTING_SETTINGS_VERSION;
  s.pagesPerBlock = 64;
  s.physicalBlocks = s.realPhysicalBlocks = 128;
  s.pageSize = 8192;
  s.ECCParitySize = 42;
  s.spareSize = 1024;
  s.sortingECC = 20;
  s.userDataThreshold = 6;
  s.userDataSize = 8;
  s.sortingLevel = SORTING_LEVEL_NORMAL;
  s.sortingMode = SORTING_MODE_BLOCK;
  s.patternType = 3;
  s.channels = 1;
  s.banks = 2;
  s.quickNumber = 16;
  s.eccMaxThreshold = 40;
  s.diesPerCE = s.realDiesPerCE = 1;
  s.planes = 2;
  SORTING_HANDLE engine = SortingInitialize(drive_);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(SortingRegisterEventFunction(engine, OnSortingEvent, &context_), 1);
  ASSERT_EQ(SortingRegisterStatusFunction(engine, &Statuses::Record, &statuses), 1);
  const int result = SortingFlash(engine, &s);
  const int error = SortingGetLastError(engine);
  SortingDestroy(engine);
  ASSERT_EQ(result, 1) << "sorting error " << error;
  EXPECT_EQ(statuses.codes.front(), SORTING_STATUS_START);
  EXPECT_NE(std::find(statuses.codes.begin(), statuses.codes.end(), SORTING_STATUS_RESULT),
            statuses.codes.end());
  // Back in the execute firmware, with soft ECC ended.
  EXPECT_TRUE(Runs("NFTL"));
  EXPECT_EQ(context_.soft_ecc, 0);
  for (uint8_t bank = 0; bank < 2; ++bank) {
    SCOPED_TRACE(int{bank});
    const std::vector<uint8_t> mark = DriveFile("mark-c0-e" + std::to_string(bank) + ".bin");
    ASSERT_EQ(mark.size(), 512u);
    EXPECT_EQ(mark[0], 0xCC);
    EXPECT_EQ(std::string(mark.begin() + 1, mark.begin() + 5), "IDBT");
    // Both table blocks of the unit: page 0 decodes to a table that starts "IDBT".
    int tables = 0;
    for (uint16_t block = 0; block < 128; ++block) {
      const std::vector<uint8_t> raw = RawPage(bank, block, 0);
      std::vector<uint8_t> data;
      if (DecodeSoftEccPage(raw, kSeed, &data) == 1 &&
          std::string(data.begin(), data.begin() + 4) == "IDBT") {
        ++tables;
      }
    }
    EXPECT_EQ(tables, 2);
  }
}

// A page too short for the code word is refused before any command.
TEST_F(SortingEventsTest, SoftEccWriteOnAPageTooShortForTheCodeIsRefused) {
  Open("ZE270", SmallFlash(2048, 64));
  ASSERT_EQ(Event(SORTING_EVENT_SORT_MODE, nullptr), 1);
  SortingEventRecord begin{};
  begin.block = 1;
  ASSERT_EQ(Event(SORTING_EVENT_SOFT_ECC_BEGIN, &begin), 1);
  std::vector<uint8_t> data = Pattern(2048, 5);
  SortingEventRecord write = Page(0, 2, 0, SORTING_WRITE_DATA, data.data());
  EXPECT_EQ(Event(SORTING_EVENT_WRITE, &write), 0);
  EXPECT_EQ(device_->last_error(), ZE_ERROR_PAGE_WRITE);
  EXPECT_EQ(RawPage(0, 2, 0), std::vector<uint8_t>(2048 + 64, 0xFF));
}

}  // namespace
}  // namespace ze
