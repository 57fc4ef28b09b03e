// The normal class (ZE_OpenDevice): its step runner, its short flow and its own page writers,
// against simulated drives.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/device_factory.h"
#include "device/ze210_device.h"
#include "flash_parameters.h"
#include "normal/info_pages.h"
#include "normal/normal_errors.h"
#include "normal/step_record.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "production/mp_errors.h"
#include "sim/drive_config.h"
#include "sim/firmware_image_writer.h"
#include "sim_device_test.h"
#include "ze_api.h"
#include "ze_mp_records.h"

namespace ze {
namespace {

using platform::testing::InstalledFakeClock;

TEST(StepRunnerTest, FirstStepThatAnswersZeroEndsTheRun) {
  std::vector<int> ran;
  auto step = [&ran](int id, int result) {
    return StepRecord{static_cast<uint8_t>(id), "step", [&ran, id, result] {
                        ran.push_back(id);
                        return result;
                      }};
  };
  size_t stopped = 99;
  EXPECT_EQ(RunStepList({step(1, 1), step(2, 1), step(3, 1)}, &stopped), 1);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(stopped, 99u);
  ran.clear();
  EXPECT_EQ(RunStepList({step(1, 1), step(2, 0), step(3, 1)}, &stopped), 0);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(stopped, 1u);
  EXPECT_EQ(RunStepList({}), 1);
  // A step without an operation is no pass.
  EXPECT_EQ(RunStepList({StepRecord{7, "empty", nullptr}}, &stopped), 0);
  EXPECT_EQ(stopped, 0u);
}

// The LINF page: "LINF", the big-endian 64-page unit at 5..6 and the two checksums.
TEST(NormalLinfPageTest, UnitAndChecksums) {
  const struct Case {
    uint16_t pages_per_block;
    uint16_t block;
    uint16_t unit;
  } cases[] = {{64, 5, 5}, {128, 5, 10}, {192, 5, 20}, {256, 5, 20}, {512, 300, 2400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages_per_block);
    InfoPage page{};
    std::string reason;
    ASSERT_TRUE(BuildNormalLinfPage(c.pages_per_block, c.block, &page, &reason)) << reason;
    InfoPage expected{};
    std::memcpy(expected.data(), "LINF", 4);
    expected[5] = static_cast<uint8_t>(c.unit >> 8);
    expected[6] = static_cast<uint8_t>(c.unit);
    // 'L' + 'I' + 'N' + 'F' = 297; byte 11 closes bytes 0..11, which leaves byte 15 at 0.
    expected[11] = static_cast<uint8_t>(0 - (297 + expected[5] + expected[6]));
    EXPECT_EQ(page, expected);
    uint8_t sum = 0;
    for (size_t i = 0; i < 16; ++i) sum = static_cast<uint8_t>(sum + page[i]);
    EXPECT_EQ(sum, 0);
  }
  InfoPage untouched{};
  untouched.fill(0x5A);
  InfoPage page = untouched;
  std::string reason;
  EXPECT_FALSE(BuildNormalLinfPage(32, 1, &page, &reason));
  EXPECT_NE(reason.find("below the 64-page unit"), std::string::npos) << reason;
  EXPECT_FALSE(BuildNormalLinfPage(512, 0x2000, &page, &reason));
  EXPECT_NE(reason.find("does not fit 16 bits"), std::string::npos) << reason;
  EXPECT_EQ(page, untouched);
}

// The 88-byte FIRM record in both byte orders: only the unit field, the block and the entries
// follow the flag; the record length is always big-endian, the other values little-endian.
TEST(NormalFirmPageTest, EightyEightByteFormByteForByte) {
  std::vector<uint8_t> head = {'F', 'I', 'R', 'M', 1, 0, 0, 0, 0, 88, 0x00, 0x01};
  for (bool big_endian : {true, false}) {
    SCOPED_TRACE(big_endian);
    const InfoPage page = BuildNormalFirmPage({8, 0x0103, big_endian});
    std::vector<uint8_t> expected = head;
    const auto put16 = [&](uint16_t v, bool be) {
      expected.push_back(static_cast<uint8_t>(be ? v >> 8 : v));
      expected.push_back(static_cast<uint8_t>(be ? v : v >> 8));
    };
    put16(256, big_endian);                                     // 12: sectors per page x 32
    put16(32, false);                                           // 14
    put16(264, false);                                          // 16: sectors per page + 256
    put16(0, false);                                            // 18
    expected.insert(expected.end(), {0x10, 0x14, 0x12, 0x00});  // 20: 1184784
    put16(0x0103, big_endian);                                  // 24: the block
    expected.insert(expected.end(), {0, 8});                    // 26, 27
    for (uint16_t entry = 2; entry <= 31; ++entry) put16(entry, big_endian);
    ASSERT_EQ(expected.size(), 88u);
    expected.resize(512, 0);
    EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.end()), expected);
  }
}

struct Listener {
  std::vector<int> codes;
};

int Listen(int code, const void*, int, void* context) {
  static_cast<Listener*>(context)->codes.push_back(code);
  return 1;
}

// A small ZE210 drive: one chip of 24 blocks of 192 pages of 4096 + 224 bytes.
sim::DriveConfig NormalDrive() {
  sim::DriveConfig config;
  config.model = "ZE210";
  config.flash = sim::FlashGeometry{1, 1, 1, 1, 24, 192, 4096, 224};
  return config;
}

// The small drive with one fault rule (a rule that does not parse leaves the drive without it
// and fails the test).
sim::DriveConfig NormalDriveWithFault(const char* text) {
  sim::DriveConfig config = NormalDrive();
  sim::FaultRule rule;
  std::string reason;
  EXPECT_TRUE(sim::ParseFaultRule(text, &rule, &reason)) << reason;
  config.faults = {rule};
  return config;
}

constexpr uint16_t kInformationBlock = 3;

class NormalClassTest : public testing::SimDeviceTest<CZe210Device> {
 protected:
  void Open(const sim::DriveConfig& config) {
    listener_ = {};
    std::filesystem::create_directories(files_.path());
    OpenDevice(config, MakeNormalDevice);
    if (HasFatalFailure()) return;
    device_->SetMessageHandler(Listen, &listener_);
    ASSERT_TRUE(device_->SetFirmwarePath(WriteImage().c_str()));
    parameters_ = testing::FlashParameters(config.flash);
    parameters_.flash_vendor = ZE_FLASH_VENDOR_HYNIX;
    parameters_.ecc_base = 0x90;
    parameters_.force_one_plane = 1;
    info_.length = ZE_DEVICE_INFO_LENGTH;
    info_.ecc_block_switch = 1;
    info_.first_text.length = 5;
    std::memcpy(info_.first_text.text, "Maker", 5);
    info_.product_text.length = 4;
    std::memcpy(info_.product_text.text, "Disk", 4);
  }

  // The normal class's firmware: a section of mask 0x41 with module NAND and two code chunks.
  std::string WriteImage() {
    sim::FirmwareImageLayout layout;
    std::string reason;
    sim::FirmwareImageSection& section = layout.sections.emplace_back();
    EXPECT_TRUE(
        sim::MakeSyntheticSection(0x41, {{"NAND"}}, 3, 6000, {3000, 4004}, &section, &reason))
        << reason;
    chunks_ = section.chunks;
    const std::string path = files_.File("firmware.bin");
    EXPECT_TRUE(sim::WriteFirmwareImage(path, layout, &reason)) << reason;
    return path;
  }

  // Runs the set-up steps (neither flag), which leave the controller in module NAND.
  void SetUp_() {
    ASSERT_EQ(device_->RunProductionFlow(&parameters_, &info_), 1)
        << std::hex << device_->last_error();
    listener_ = {};
  }

  std::vector<uint8_t> ReadBack(uint16_t block, uint16_t page, uint16_t sectors = 1) {
    std::vector<uint8_t> bytes(size_t{sectors} * 512, 0);
    EXPECT_EQ(device_->ReadPage(static_cast<uint32_t>(bytes.size()), bytes.data(), 0, 0, sectors,
                                block, page, 0, 0),
              1);
    return bytes;
  }

  std::vector<uint8_t> Slots() const {
    std::vector<uint8_t> slots;
    for (const StepRecord& step : device_->step_list()) slots.push_back(step.slot);
    return slots;
  }

  InstalledFakeClock clock_;
  platform::testing::TempFolder files_;
  Listener listener_;
  ZeMpParameters parameters_{};
  ZeDeviceInfo info_{};
  std::vector<std::vector<uint8_t>> chunks_;
};

// Neither flag: the five set-up steps. MP: slots 21 and 22 run, slot 24 stops the flow before the
// information pages, and the planned stop answers 1.
TEST_F(NormalClassTest, ShortFlowByItsFlags) {
  const struct Case {
    const char* what;
    uint32_t mp;
    std::vector<uint8_t> slots;
    std::vector<int> codes;
  } cases[] = {
      {"neither flag", 0, {17, 26, 18, 19, 20}, {ZE_MSG_DEVICE_MAP, ZE_MSG_PARAMETERS}},
      {"MP",
       1,
       {17, 26, 18, 19, 20, 21, 22, 24, 25},
       {ZE_MSG_DEVICE_MAP, ZE_MSG_PARAMETERS, ZE_MSG_RESET, ZE_MSG_ERASE, ZE_MSG_ERASE,
        ZE_MSG_ERASE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(NormalDrive());
    parameters_.mp_switch = c.mp;
    device_->set_last_error(0);
    EXPECT_EQ(device_->RunProductionFlow(&parameters_, &info_), 1)
        << std::hex << device_->last_error();
    EXPECT_EQ(device_->last_error(), 0u);
    EXPECT_EQ(Slots(), c.slots);
    EXPECT_EQ(listener_.codes, c.codes);
    EXPECT_EQ(device_->section_mask(), 0x41);
    EXPECT_EQ(device_->descriptor_list_a(), (std::vector<uint8_t>{41, 42}));
    EXPECT_EQ(device_->descriptor_list_b(), (std::vector<uint8_t>{31, 32, 35, 37, 38, 39, 40}));
    // The erase pass ran with MP on.
    EXPECT_EQ(device_->run_state().erase_passes, c.mp);
  }
}

TEST_F(NormalClassTest, RecordsTheFlowRefusesBeforeAnyStep) {
  Open(NormalDrive());
  device_->set_last_error(0x77);
  EXPECT_EQ(device_->RunProductionFlow(nullptr, &info_), 0);
  EXPECT_EQ(device_->RunProductionFlow(&parameters_, nullptr), 0);
  parameters_.sorting_switch = 1;
  EXPECT_EQ(device_->RunProductionFlow(&parameters_, &info_), 0);
  EXPECT_EQ(device_->last_error(), 0x77u);
  EXPECT_TRUE(listener_.codes.empty());
}

// A step that fails ends the flow with 0 and the step's own error.
TEST_F(NormalClassTest, FailingStepGivesZeroWithItsError) {
  const struct Case {
    const char* what;
    const char* rule;  // the command the drive fails
    uint32_t error;
    int last_code;
  } cases[] = {
      {"the reset (slot 21)", "NAND:7=error:31", mp_error::kControlCommand, ZE_MSG_RESET},
      {"the erase pass (slot 22)", "NAND:0=error:31", ZE_ERROR_NAND_COMMAND, ZE_MSG_ERASE},
      {"the configuration read's ECC block (slot 18)", "NAND:2=error:31", mp_error::kEccBlock,
       ZE_MSG_DEVICE_MAP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(NormalDriveWithFault(c.rule));
    if (HasFatalFailure()) return;
    parameters_.mp_switch = 1;
    device_->set_last_error(0);
    EXPECT_EQ(device_->RunProductionFlow(&parameters_, &info_), 0);
    EXPECT_EQ(device_->last_error(), c.error);
    ASSERT_FALSE(listener_.codes.empty());
    EXPECT_EQ(listener_.codes.back(), c.last_code);
  }
}

// Slot 32 as held, slot 35 over the flash parameter block of the set-up steps, the PROG block.
TEST_F(NormalClassTest, DescriptorsAndProgBlock) {
  Open(NormalDrive());
  SetUp_();
  DescriptorOut out;
  ASSERT_TRUE(device_->Descriptor(32, &out));
  std::vector<uint8_t> type1(38, 0);
  type1[0] = 1;
  type1[1] = 38;
  EXPECT_EQ(std::vector<uint8_t>(out.address, out.address + out.length), type1);
  device_->set_information_block(0x0102);
  ASSERT_TRUE(device_->Descriptor(32, &out));
  EXPECT_EQ(out.address[15], 0x01);
  EXPECT_EQ(out.address[16], 0x02);

  ASSERT_TRUE(device_->Descriptor(35, &out));
  ASSERT_EQ(out.length, 166);
  const std::vector<uint8_t> head = {4, 166, 12, 17, 16, 50, 84, 118, 16, 50, 84, 118};
  EXPECT_EQ(std::vector<uint8_t>(out.address, out.address + 12), head);
  const auto& block = device_->run_state().flash_parameter_block;
  EXPECT_EQ(std::vector<uint8_t>(out.address + 12, out.address + 166),
            std::vector<uint8_t>(block.begin() + 12, block.end()));
  EXPECT_EQ(platform::GetBe16(out.address + 12), 224);  // the spare size the set-up sent

  // PROG: 4 ranges of 16 KB from sector 8 (a 4096-byte page), byte 5 as it was.
  std::array<uint8_t, 40> prog{};
  prog.fill(0xAB);
  ASSERT_EQ(device_->BuildProgBlock(prog.data()), 1);
  const std::vector<uint8_t> expected = {'P', 'R', 'O',  'G', 0x20, 0xAB, 4,    1, 0, 8,   0x40, 0,
                                         0,   40,  0x40, 0,   0,    72,   0x40, 0, 0, 104, 0x40, 0};
  EXPECT_EQ(std::vector<uint8_t>(prog.begin(), prog.begin() + 24), expected);
  EXPECT_EQ(prog[24], 0xAB);
}

// Slot 51 on its own: the page on the flash byte for byte, the parameter code restored.
TEST_F(NormalClassTest, LinfPageWrittenAndReadBack) {
  Open(NormalDrive());
  SetUp_();
  device_->set_information_block(kInformationBlock);
  const uint8_t code = device_->current_parameter_code();
  ASSERT_EQ(device_->WriteLinfPage(), 1) << std::hex << device_->last_error();
  EXPECT_EQ(device_->current_parameter_code(), code);
  std::vector<uint8_t> expected(512, 0);
  std::memcpy(expected.data(), "LINF", 4);
  expected[6] = 12;     // 192 pages count as 256: 4 units of 64 pages per block, block 3
  expected[11] = 0xCB;  // 297 + 12 = 309 = 0x135
  EXPECT_EQ(ReadBack(CZe210Device::kLinfBlock, CZe210Device::kLinfPage), expected);
}

// One byte of a read-back that differs fails the writer with the read-back error; the writers
// after the page primitives fail with theirs.
TEST_F(NormalClassTest, ReadBackThatDiffersFailsTheWriter) {
  const struct Case {
    const char* what;
    const char* rule;
    int slot;
    uint32_t error;
  } cases[] = {
      {"LINF, byte 11", "NAND:9=corrupt:11,count:1", 51, normal_error::kReadBackDiffers},
      {"LINF, last byte", "NAND:9=corrupt:511,count:1", 51, normal_error::kReadBackDiffers},
      {"PINF", "NAND:9=corrupt:0,count:1", 52, normal_error::kReadBackDiffers},
      {"FIRM control page", "NAND:9=corrupt:100,count:1", 53, normal_error::kReadBackDiffers},
      {"second firmware page", "NAND:9=corrupt:4000,skip:2,count:1", 53,
       normal_error::kReadBackDiffers},
      {"LINF page write", "NAND:10=error:31", 51, ZE_ERROR_PAGE_WRITE},
      {"PINF erase", "NAND:0=error:31", 52, ZE_ERROR_NAND_COMMAND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(NormalDriveWithFault(c.rule));
    if (HasFatalFailure()) return;
    SetUp_();
    device_->set_information_block(kInformationBlock);
    device_->set_last_error(0);
    const int result = c.slot == 51   ? device_->WriteLinfPage()
                       : c.slot == 52 ? device_->WritePinfPage()
                                      : device_->WriteFirmwarePages();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(device_->last_error(), c.error);
  }
}

// Slot 25 with slots 51 to 53 against the drive: the PINF page as built, the FIRM control page
// byte for byte and the firmware read back equal. The boot is left out (execute file off).
TEST_F(NormalClassTest, InformationPagesOnTheDrive) {
  Open(NormalDrive());
  SetUp_();
  device_->set_information_block(kInformationBlock);
  device_->SetExecuteFile(false);
  ASSERT_EQ(device_->WriteInfoPages(), 1) << std::hex << device_->last_error();
  EXPECT_EQ(listener_.codes,
            (std::vector<int>{ZE_MSG_WRITE_LINF, ZE_MSG_WRITE_PINF, ZE_MSG_WRITE_FIRMWARE}));

  // PINF: the page slot 25 built, on page 0 of the information block.
  const auto& pinf = device_->pinf_buffer();
  EXPECT_EQ(ReadBack(kInformationBlock, CZe210Device::kPinfPage),
            std::vector<uint8_t>(pinf.begin(), pinf.end()));
  EXPECT_EQ(std::memcmp(pinf.data(), "PINF", 4), 0);
  uint8_t sum = 0;
  for (uint8_t b : pinf) sum = static_cast<uint8_t>(sum + b);
  EXPECT_EQ(sum, 0);
  // List A: slots 41 (18 bytes) and 42 (6 bytes); the PROG block after it; list B: 32 (38),
  // 35 (166), 37 (28), 38 (22), 39 (12), 40 (6), slot 31 giving nothing.
  const uint16_t list_a = platform::GetBe16(&pinf[18]);
  EXPECT_EQ(pinf[list_a], 2 + 18 + 6);
  EXPECT_EQ(pinf[list_a + 1], 2);
  const uint16_t prog = platform::GetBe16(&pinf[20]);
  EXPECT_EQ(prog, list_a + 26);
  EXPECT_EQ(std::memcmp(&pinf[prog], "PROG", 4), 0);
  const uint16_t list_b = platform::GetBe16(&pinf[22]);
  const size_t total_b = 4 + 38 + 166 + 28 + 22 + 12 + 6;
  EXPECT_EQ(pinf[list_b], total_b & 0xFF);
  EXPECT_EQ(pinf[list_b + 1], 6);
  EXPECT_EQ(pinf[list_b + 2], total_b >> 8);
  EXPECT_EQ(pinf[list_b + 4], 1);  // the type-1 descriptor first
  EXPECT_EQ(pinf[list_b + 4 + 38], 4);

  // FIRM: 8 sectors a page, block 3, entries 2 to 31.
  std::vector<uint8_t> firm = {'F', 'I', 'R', 'M', 1, 0, 0,    0,    0,    88, 0, 1, 1, 0,
                               32,  0,   8,   1,   0, 0, 0x10, 0x14, 0x12, 0,  0, 3, 0, 8};
  for (uint8_t entry = 2; entry <= 31; ++entry) firm.insert(firm.end(), {0, entry});
  firm.resize(512, 0);
  EXPECT_EQ(ReadBack(kInformationBlock, CZe210Device::kFirmControlPage), firm);

  // The firmware: 4 units of 16 KB on pages 2 to 17, the sections' chunks at the start (each on
  // a 4-byte boundary), zeros after them.
  ASSERT_EQ(device_->FirmwareUnitCount(), 4u);
  std::vector<uint8_t> expected(4 * 16384, 0);
  std::copy(chunks_[0].begin(), chunks_[0].end(), expected.begin());
  std::copy(chunks_[1].begin(), chunks_[1].end(), expected.begin() + 3000);
  std::vector<uint8_t> flash;
  for (uint16_t page = 2; page < 18; ++page) {
    const std::vector<uint8_t> bytes = ReadBack(kInformationBlock, page, 8);
    flash.insert(flash.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(flash, expected);
  // Nothing after the firmware pages.
  EXPECT_EQ(ReadBack(kInformationBlock, 18), std::vector<uint8_t>(512, 0xFF));
}

// The firmware pieces follow the page run: a length that is not whole pages ends in a part page,
// one that passes pages 2 to 31 fails before it writes past them.
TEST_F(NormalClassTest, WriteVerifyFirmwareAlongThePageRun) {
  Open(NormalDrive());
  SetUp_();
  device_->set_information_block(kInformationBlock);
  std::vector<uint8_t> code(4096 + 700);
  for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_EQ(device_->WriteVerifyFirmware(code.data(), static_cast<uint32_t>(code.size())), 1);
  std::vector<uint8_t> second = ReadBack(kInformationBlock, 3, 2);
  EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.begin() + 700),
            std::vector<uint8_t>(code.begin() + 4096, code.end()));
  EXPECT_EQ(second[700], 0);  // the part sector padded with zeros
  EXPECT_EQ(ReadBack(kInformationBlock, 4), std::vector<uint8_t>(512, 0xFF));

  std::vector<uint8_t> too_long(31 * 4096, 0x11);
  device_->set_information_block(kInformationBlock + 1);
  EXPECT_EQ(device_->WriteVerifyFirmware(too_long.data(), static_cast<uint32_t>(too_long.size())),
            0);
  EXPECT_EQ(device_->last_error(), ZE_ERROR_PAGE_OVERFLOW);
}

}  // namespace
}  // namespace ze
