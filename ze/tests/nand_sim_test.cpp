// The page primitives and controller tables against a simulated drive in its execute firmware.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "device/device_factory.h"
#include "formats/station_table_data.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/nand_state.h"
#include "sim/testing/flow_test.h"
#include "sorting/data_randomiser.h"
#include "ze_api.h"
#include "zeecc.h"

namespace ze {
namespace {

constexpr uint16_t kSeed = 0xAAAA;
constexpr uint32_t kCodeRead = 4608;  // the 4380-byte code word in whole sectors

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

// A ZE170 in its execute firmware over 4096 + 512-byte pages, the host's ECC code words
// (1095 bytes each) as the array's code words.
class NandSimTest : public sim::testing::FlowTest {
 protected:
  void SetUp() override {
    config_.model = "ZE170";
    config_.initial_state = sim::ControllerState::kExecuteFirmware;
    config_.flash = sim::FlashGeometry{1, 2, 1, 2, 64, 8, 4096, 512};
    config_.nand.codeword_size = 1095;
  }
  void CloseDrives() override {
    device_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
  }

  void Open() {
    folder_ = CreateDrive(config_);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    device_ = MakeProductionDevice(ControllerKind::kZe170, drive_);
    ASSERT_TRUE(device_->InquireWithRetry());
    ZeMpParameters flash{};
    flash.page_size = 4096;
    flash.spare_size = 512;
    flash.dies = 1;
    flash.banks = 1;
    device_->set_run_parameters(flash);
  }

  // Encodes 4096 data bytes, scrambles the code word with the seed, inverts it and writes it raw.
  int WriteEccPage(uint16_t block, uint16_t page, const std::vector<uint8_t>& data) {
    const int code_length = enCalcCodeLen_noHeader(4096);
    EXPECT_EQ(code_length, 4380);
    std::vector<uint8_t> code(kCodeRead, 0xFF);
    EXPECT_EQ(enEncode_ecc_noHeader(data.data(), 4096, code.data(), code_length), 1);
    sorting::ScrambleBuffer(code.data(), kSeed, static_cast<uint16_t>(code_length));
    for (int i = 0; i < code_length; ++i) code[i] = static_cast<uint8_t>(~code[i]);
    return device_->WritePage(kCodeRead, code.data(), 0, 1, kCodeRead / 512, block, page, 0, 9);
  }

  platform::testing::InstalledFakeClock clock_;
  std::string folder_;
  sim::DriveConfig config_;
  HANDLE drive_ = nullptr;
  std::unique_ptr<CZeDevice> device_;
};

TEST_F(NandSimTest, EccPageWrittenInvertedAndScrambledReadsBack) {
  Open();
  const std::vector<uint8_t> data = RandomBytes(4096, 1);
  ASSERT_EQ(WriteEccPage(12, 3, data), 1);
  std::vector<uint8_t> out(4096, 0);
  ASSERT_EQ(device_->ReadEccPage(0, 1, 12, 3, out.data(), 4096), 1);
  EXPECT_EQ(out, data);
  std::vector<uint8_t> head(100, 0);
  ASSERT_EQ(device_->ReadEccPage(0, 1, 12, 3, head.data(), 100), 1);
  EXPECT_EQ(head, std::vector<uint8_t>(data.begin(), data.begin() + 100));

  // An erased page is no code word; a page of another chip neither.
  for (auto [chip_enable, page] : {std::pair{1, 4}, std::pair{0, 3}}) {
    std::vector<uint8_t> other(4096, 0x3C);
    EXPECT_EQ(device_->ReadEccPage(0, uint8_t(chip_enable), 12, uint16_t(page), other.data(), 4096),
              0);
    EXPECT_NE(other, data);
  }
}

TEST_F(NandSimTest, BitErrorsAreCorrectedUpToTheCodesStrength) {
  config_.nand.bit_errors = {{{{0, 1, 5}, 0}, 1, 40}, {{{0, 1, 5}, 1}, 2, 41}};
  Open();
  const std::vector<uint8_t> data = RandomBytes(4096, 2);
  ASSERT_EQ(WriteEccPage(5, 0, data), 1);
  ASSERT_EQ(WriteEccPage(5, 1, data), 1);
  std::vector<uint8_t> out(4096, 0);
  ASSERT_EQ(device_->ReadEccPage(0, 1, 5, 0, out.data(), 4096), 1);
  EXPECT_EQ(out, data);
  // Past the code's strength the read fails, and still gives what the decoder made of the page:
  // the sectors without errors as written, the failed one no worse than read.
  std::vector<uint8_t> failed(4096, 0x3C);
  EXPECT_EQ(device_->ReadEccPage(0, 1, 5, 1, failed.data(), 4096), 0);
  size_t as_written = 0;
  for (size_t i = 0; i < failed.size(); ++i) as_written += failed[i] == data[i] ? 1 : 0;
  EXPECT_GE(as_written, 3000u);
  EXPECT_LT(as_written, 4096u);
}

TEST_F(NandSimTest, EraseWriteAndReadBackOfOneSector) {
  Open();
  std::vector<uint8_t> page(512);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 5 + 1);
  ASSERT_EQ(device_->EraseBlock(vendor::nand::kEraseOneBlock, 40, false, false, 0, 0), 1);
  ASSERT_EQ(device_->WritePage(512, page.data(), 0, 0, 1, 40, 0, 0, 255), 1);
  std::vector<uint8_t> back(512, 0xEE);
  ASSERT_EQ(device_->ReadPage(512, back.data(), 0, 0, 1, 40, 0, 0, 0), 1);
  EXPECT_EQ(back, page);
  // A second write before an erase is refused by the flash: the write fails, and the page keeps
  // what it held.
  std::vector<uint8_t> other(512, 0x11);
  Refusals(folder_).Expect("NAND/10", 1);  // the program of a page that was not erased
  EXPECT_EQ(device_->WritePage(512, other.data(), 0, 0, 1, 40, 0, 0, 255), 0);
  ASSERT_EQ(device_->ReadPage(512, back.data(), 0, 0, 1, 40, 0, 0, 0), 1);
  EXPECT_EQ(back, page);
  sim::NandState state;
  ASSERT_TRUE(sim::LoadNandState(folder_, &state, nullptr));
  EXPECT_EQ(state.refused_programs, 1u);
  ASSERT_EQ(device_->EraseBlock(vendor::nand::kEraseOneBlock, 40, false, false, 0, 0), 1);
  ASSERT_EQ(device_->WritePage(512, other.data(), 0, 0, 1, 40, 0, 0, 255), 1);
  ASSERT_EQ(device_->ReadPage(512, back.data(), 0, 0, 1, 40, 0, 0, 0), 1);
  EXPECT_EQ(back, other);
  // The erase of chip enable 1 leaves chip enable 0 alone.
  ASSERT_EQ(device_->EraseBlock(vendor::nand::kEraseOneBlock, 40, false, false, 0x10, 0), 1);
  ASSERT_EQ(device_->ReadPage(512, back.data(), 0, 0, 1, 40, 0, 0, 0), 1);
  EXPECT_EQ(back, other);
}

uint8_t ReadRegister(CZeDevice& device, uint8_t target, uint8_t address) {
  uint8_t value = 0;
  ZeNandFeatureRecord read;
  read.arguments[0] = address;
  read.target = target;
  read.data = ZeDataRecord{1, &value};
  ZeCommandStatus status;
  EXPECT_TRUE(device.nand().ReadFeature(device.drive(), &read, &status));
  return value;
}

TEST_F(NandSimTest, EnhanceProgramRaisesTheRegistersAndPutsThemBack) {
  Open();
  ZeMpParameters flash = device_->run_parameters();
  flash.read_retry_mode = 3;
  device_->set_run_parameters(flash);
  const uint8_t chip = 0x10;  // channel 0, chip enable 1
  const std::pair<uint8_t, uint8_t> raised[] = {
      {0xA4, 0x25}, {0xA5, 0x25}, {0xB0, 0x25}, {0xB1, 0x25}, {0xC9, 0x01}};
  std::vector<uint8_t> before;
  for (auto [address, delta] : raised) before.push_back(ReadRegister(*device_, chip, address));
  ASSERT_EQ(device_->EnableEnhanceProgram(0, 1), 1);
  for (size_t i = 0; i < std::size(raised); ++i) {
    EXPECT_EQ(ReadRegister(*device_, chip, raised[i].first),
              static_cast<uint8_t>(before[i] + raised[i].second));
    EXPECT_EQ(ReadRegister(*device_, 0x00, raised[i].first), before[i]);  // the other chip
  }
  ASSERT_EQ(device_->DisableEnhanceProgram(0, 1), 1);
  for (size_t i = 0; i < std::size(raised); ++i) {
    EXPECT_EQ(ReadRegister(*device_, chip, raised[i].first), before[i]);
  }
}

TEST_F(NandSimTest, RegisterTableReadsTheFactoryPiecesAndWritesThemBack) {
  Open();
  ZeMpParameters flash = device_->run_parameters();
  flash.tlc_type = 2;
  flash.banks = 2;
  flash.planes = 1;  // two pieces a chip enable
  device_->set_run_parameters(flash);
  ASSERT_EQ(device_->ReadRegisterTable(), 1);
  // Piece k of chip enable j: the count 8 (big-endian), then the words k x 0x100 + i turned
  // little-endian.
  for (size_t j = 0; j < 2; ++j) {
    for (size_t k = 0; k < 4; ++k) {
      const uint8_t* piece = device_->register_table().data() + j * 4096 + k * 1024;
      EXPECT_EQ(platform::GetBe16(piece), 8);
      for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(platform::GetLe16(piece + 2 + 2 * i), k * 0x100 + i) << j << k << i;
      }
    }
  }
  device_->register_table()[4096 + 1024 + 100] = 0x99;
  ASSERT_EQ(device_->WriteRegisterTable(), 1);
  std::vector<uint8_t> back(1024);
  ZeNandRegisterRecord read;
  read.target = 0x10;
  read.unit = 0x01;
  read.data = ZeDataRecord{1024, back.data()};
  ZeCommandStatus status;
  ASSERT_TRUE(device_->nand().ReadRegister(device_->drive(), &read, &status));
  const uint8_t* written = device_->register_table().data() + 4096 + 1024;
  EXPECT_TRUE(std::equal(back.begin(), back.end(), written));
  EXPECT_EQ(back[100], 0x99);
}

TEST_F(NandSimTest, AttributeTableAndTablesThroughTheSimulator) {
  config_.flash.page_size = 16384;
  config_.flash.spare_size = 1952;
  Open();
  ASSERT_EQ(device_->ReadAttributeTable(), 1);
  EXPECT_EQ(device_->attribute_table().records().size(),
            std::size(sim::choice::kDefaultAttributeRecords));
  ZeMpParameters flash = device_->run_parameters();
  flash.page_size = 16384;
  flash.spare_size = 1952;
  device_->set_run_parameters(flash);
  uint16_t parity = 0;
  uint8_t sector_kib = 0, bits = 0;
  ASSERT_EQ(device_->DeriveAttributeSetting(0, &parity, &sector_kib, &bits), 1);
  EXPECT_EQ(bits, 60);
  EXPECT_EQ(parity, 105);
  EXPECT_EQ(sector_kib, 1);

  std::vector<uint8_t> table(300, 0x61);
  ASSERT_EQ(device_->SendScrambleTable(table, 0x30, 0x12AA), 1);
  sim::NandState state;
  ASSERT_TRUE(sim::LoadNandState(folder_, &state, nullptr));
  EXPECT_EQ(state.scramble_mode, 0x30);
  EXPECT_EQ(state.scramble_seed, 0x00AA);  // the low byte of the seed goes out
  ASSERT_EQ(device_->UploadReadRetryTable(std::vector<uint8_t>(700, 0x62)), 1);
  std::ifstream in(folder_ + "/nand/read-retry-table.bin", std::ios::binary);
  std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  std::vector<uint8_t> expected(1024, 0);
  std::fill_n(expected.begin(), 700, uint8_t{0x62});
  EXPECT_EQ(stored, expected);
}

// The host's side of the read-retry image exchange: checks the image's head and hands back its
// counts and as many bytes of its copies as the result buffer takes; answers `reply`. Mode 21's
// image (528 bytes) has a 16-byte head, the others a 2-byte one.
struct ImageDecoder {
  int reply = 1;
  std::vector<uint16_t> raw_lengths;
  std::vector<uint16_t> result_sizes;
  std::vector<bool> first_copy_whole;  // every value of the first copy matches its inverse
};

int DecodeImage(int code, const void* payload, int size, void* context) {
  auto* decoder = static_cast<ImageDecoder*>(context);
  if (code != ZE_MSG_BLOCK_BITMAP || size != 0) return 0;
  // The library hands the message to the host to fill in.
  auto* message = static_cast<ZeBlockBitmapMessage*>(const_cast<void*>(payload));
  decoder->raw_lengths.push_back(message->raw_length);
  decoder->result_sizes.push_back(message->result_size);
  const size_t head = message->raw_length == 528 ? 16 : 2;
  if (message->raw_length < head || message->raw[0] == 0 || message->raw[1] == 0) {
    message->status = 1;  // no table in the image
    return decoder->reply;
  }
  const size_t cells = size_t{message->raw[0]} * message->raw[1];
  bool whole = message->raw_length >= head + 2 * cells;
  for (size_t cell = 0; whole && cell < cells; ++cell) {
    whole = (message->raw[head + cell] ^ message->raw[head + cells + cell]) == 0xFF;
  }
  decoder->first_copy_whole.push_back(whole);
  message->status = 0;
  message->sets = message->raw[0];
  message->registers = message->raw[1];
  const size_t copied = std::min<size_t>(message->raw_length - head, message->result_size);
  std::copy_n(message->raw + head, copied, message->result);
  return decoder->reply;
}

std::vector<uint8_t> StoredRetryTable(const std::string& folder) {
  std::ifstream in(folder + "/nand/read-retry-table.bin", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

TEST_F(NandSimTest, FactoryRetryTablesReadFromTheFlashLandInEachUnitsSlot) {
  const struct {
    uint8_t mode;
    uint32_t damaged_byte;  // of the drive's image; 0 none
    uint16_t raw_length;
    uint16_t result_size;
    size_t slot;
    uint32_t cells;  // of the checked table
  } cases[] = {{17, 0, 1026, 1024, 64, 64},
               {17, 2 + 13, 1026, 1024, 64, 64},  // the first copy of set 1 register 5 is damaged
               {18, 0, 1026, 1024, 64, 64},
               {21, 0, 528, 526, 128, 32},
               {21, 2 + 13, 528, 526, 128, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " damaged " << c.damaged_byte);
    config_.nand.otp_damaged_byte = c.damaged_byte;
    Open();
    ZeMpParameters flash = device_->run_parameters();
    flash.read_retry_mode = c.mode;
    flash.channels = 1;
    flash.banks = 2;
    device_->set_run_parameters(flash);
    ImageDecoder decoder;
    device_->SetMessageHandler(DecodeImage, &decoder);
    ASSERT_EQ(device_->SendReadRetryTable(), 1) << std::hex << device_->last_error();
    EXPECT_EQ(decoder.raw_lengths, std::vector<uint16_t>(2, c.raw_length));
    EXPECT_EQ(decoder.result_sizes, std::vector<uint16_t>(2, c.result_size));
    EXPECT_EQ(decoder.first_copy_whole, std::vector<bool>(2, c.damaged_byte == 0));

    const std::vector<uint8_t> stored = StoredRetryTable(folder_);
    ASSERT_EQ(stored.size(), 1024u);
    const std::array<uint8_t, kRetryTemplateSize> templ = RetryTemplate(c.mode);
    const size_t base = platform::GetBe16(&templ[kRetryTemplateBaseOffset]);
    std::vector<uint8_t> expected(templ.begin(), templ.end());
    for (size_t unit = 0; unit < 2; ++unit) {
      for (uint32_t cell = 0; cell < c.slot; ++cell) {
        // The checked table (8 x 8, or 8 x 4 for mode 21), each register from its first valid
        // copy; the rest is zero.
        expected[base + unit * c.slot + cell] = cell < c.cells ? sim::choice::OtpValue(cell) : 0;
      }
    }
    EXPECT_EQ(stored, expected);
    CloseDrives();
    drive_ = nullptr;
  }
}

TEST_F(NandSimTest, FactoryRetryTableFailsWhenTheHostRefusesTheImage) {
  Open();
  ZeMpParameters flash = device_->run_parameters();
  flash.read_retry_mode = 17;
  flash.channels = 1;
  flash.banks = 2;
  device_->set_run_parameters(flash);
  ImageDecoder decoder;
  decoder.reply = 0;
  device_->SetMessageHandler(DecodeImage, &decoder);
  EXPECT_EQ(device_->SendReadRetryTable(), 0);
  EXPECT_EQ(device_->last_error(), ZE_ERROR_READ_RETRY_TABLE);
  EXPECT_EQ(decoder.raw_lengths.size(), 1u);  // the first chip enable's refusal ends the build
  EXPECT_TRUE(StoredRetryTable(folder_).empty());
}

}  // namespace
}  // namespace ze
