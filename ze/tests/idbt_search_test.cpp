// The IDBT search and the LDBT upload against simulated drives whose flash carries IDBT pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/device_factory.h"
#include "device/production_devices.h"
#include "formats/idbt_page.h"
#include "idbt/die_interleave.h"
#include "nand_test_fixture.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "production/mp_errors.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/firmware_image_writer.h"
#include "sim/testing/flow_test.h"
#include "sorting/data_randomiser.h"
#include "sorting_api.h"
#include "tablebuild/preformat_info.h"
#include "vendor_functions.h"
#include "ze_api.h"
#include "zeecc.h"

namespace ze {
namespace {

using testing::KeptLog;

constexpr uint16_t kSeed = CZe210DowngradeDevice::kScrambleSeed;
constexpr uint32_t kBlocks = 24;
constexpr uint32_t kPages = 64;
constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kSpare = 512;
constexpr uint32_t kCodeRead = 4608;  // the 4,380-byte code word in whole sectors

// How a test puts a table page on the flash.
enum class Form { kData, kSoftEcc, kSoftEccInverted };

// The fields of an IDBT page a test writes.
struct IdbtFields {
  uint8_t kind = 0x43;
  uint16_t total = kBlocks;
  uint16_t bad = 3;
  uint8_t ecc = 40;
  uint8_t flags = 0;
  uint8_t plane = 2;
  uint16_t slc_block = 0;
  uint16_t slc_page = 0;
  char part_9 = '-';
  char part_11 = '-';
  bool x_mark = false;
  uint8_t table_seed = 1;  // table byte i = seed * 31 + i
};

std::vector<uint8_t> TableOf(uint8_t seed) {
  std::vector<uint8_t> table(idbt_page::kTableBytes);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(seed * 31 + i);
  return table;
}

std::vector<uint8_t> IdbtPageOf(const IdbtFields& fields) {
  std::vector<uint8_t> page(idbt_page::kPageBytes, 0);
  std::memcpy(page.data(), "IDBTXXXX", 8);
  page[9] = fields.kind;
  platform::PutBe16(&page[10], fields.total);
  platform::PutBe16(&page[14], fields.bad);
  page[24] = fields.ecc;
  page[26] = fields.flags;
  page[49] = fields.plane;
  platform::PutBe16(&page[242], fields.slc_block);
  platform::PutBe16(&page[244], fields.slc_page);
  std::memcpy(&page[248], "ABCDEFGH", 8);  // the part number around characters 9 and 11
  page[256] = static_cast<uint8_t>(fields.part_9);
  page[257] = '7';
  page[258] = static_cast<uint8_t>(fields.part_11);
  page[259] = fields.x_mark ? 'X' : 'A';
  const std::vector<uint8_t> table = TableOf(fields.table_seed);
  std::copy(table.begin(), table.end(), page.begin() + idbt_page::kTable);
  return page;
}

// What the host heard: codes, and for status 8 and ZE_MSG_FW_PATH what the payload held then.
struct HeardIdbt {
  uint8_t channel;
  uint8_t bank;
  SortingIDBTResult result;
  std::vector<uint8_t> table;  // empty when the result points at none
  bool bad_column_tag;
};

struct Host {
  std::vector<int> codes;
  std::vector<HeardIdbt> idbt;
  std::vector<uint8_t> path_modes;
  bool accept_path = true;
  std::string path;
};

int Listen(int code, const void* payload, int, void* context) {
  auto* host = static_cast<Host*>(context);
  host->codes.push_back(code);
  if (code == SORTING_STATUS_IDBT_RESULT) {
    const auto* status = static_cast<const IdbtStatusRecord*>(payload);
    HeardIdbt heard{status->channel, status->bank, *status->result, {}, false};
    if (status->result->blockList != nullptr) {
      heard.table.assign(status->result->blockList,
                         status->result->blockList + idbt_page::kTableBytes);
    }
    heard.bad_column_tag =
        status->bad_column_tag != nullptr && std::strcmp(status->bad_column_tag, "_BCT") == 0;
    host->idbt.push_back(heard);
  }
  if (code == ZE_MSG_FW_PATH) {
    auto* bytes = static_cast<uint8_t*>(const_cast<void*>(payload));
    host->path_modes.push_back(bytes[0]);
    char* path = nullptr;
    std::memcpy(&path, bytes + 2, sizeof(path));
    bytes[1] = host->accept_path ? 1 : 0;
    if (host->accept_path) std::strncpy(path, host->path.c_str(), 256);
  }
  return 1;
}

class IdbtSearchTest : public sim::testing::FlowTest {
 protected:
  void CloseDrives() override {
    log_.reset();
    device_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
    drive_ = nullptr;
  }

  void Open(uint32_t channels, uint32_t banks, const std::string& model = "ZE170",
            ControllerKind kind = ControllerKind::kZe170, uint32_t dies = 1,
            uint32_t blocks = kBlocks) {
    sim::DriveConfig config;
    config.model = model;
    config.initial_state = sim::ControllerState::kExecuteFirmware;
    config.flash = sim::FlashGeometry{channels, banks, dies, 2, blocks, kPages, kPageSize, kSpare};
    folder_ = CreateDrive(config);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    device_ = MakeProductionDevice(kind, drive_);
    ASSERT_TRUE(device_->InquireWithRetry());
    production_ = dynamic_cast<CZe210DowngradeDevice*>(device_.get());
    ASSERT_NE(production_, nullptr);
    ZeMpParameters p{};
    p.length = ZE_MP_PARAMETERS_LENGTH;
    p.version = ZE_MP_PARAMETERS_VERSION;
    std::memcpy(p.flash_id, "5ED79432765608", 14);
    p.flash_vendor = ZE_FLASH_VENDOR_HYNIX;
    p.channels = static_cast<uint8_t>(channels);
    p.banks = static_cast<uint8_t>(banks);
    p.dies = static_cast<uint8_t>(dies);
    p.planes = 2;
    p.ecc_base = 0x90;
    p.blocks_per_die = static_cast<uint16_t>(blocks);
    p.pages_per_block = kPages;
    p.page_size = kPageSize;
    p.spare_size = kSpare;
    p.scramble = 1;
    device_->set_run_parameters(p);
    device_->run_state().scramble_mode = 0x80;
    device_->SetMessageHandler(Listen, &host_);
    log_ = std::make_unique<KeptLog>(*device_);
  }

  // Puts a table page on the flash in `form`.
  void Put(uint8_t channel, uint8_t ce, uint16_t block, uint16_t page,
           const std::vector<uint8_t>& data, Form form = Form::kSoftEcc) {
    if (form == Form::kData) {
      ASSERT_EQ(device_->WritePage(kPageSize, data.data(), channel, ce, kPageSize / 512, block,
                                   page, 0, 8),
                1);
      return;
    }
    const int code_length = enCalcCodeLen_noHeader(4096);
    std::vector<uint8_t> code(kCodeRead, 0xFF);
    ASSERT_EQ(enEncode_ecc_noHeader(data.data(), 4096, code.data(), code_length), 1);
    sorting::ScrambleBuffer(code.data(), kSeed, static_cast<uint16_t>(code_length));
    if (form == Form::kSoftEccInverted) {
      for (int i = 0; i < code_length; ++i) code[i] = static_cast<uint8_t>(~code[i]);
    }
    ASSERT_EQ(
        device_->WritePage(kCodeRead, code.data(), channel, ce, kCodeRead / 512, block, page, 0, 9),
        1);
  }

  // Every LDBT upload the simulated controller received, in order.
  std::vector<uint8_t> LdbtUploads() const {
    std::ifstream in(std::filesystem::path(folder_) / sim::choice::kNandFolderName /
                         sim::choice::kNandLdbtUploadsFile,
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  bool Logged(const std::string& text) const {
    const std::vector<std::string> lines = log_->lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  std::string WriteFirmwareFile() {
    sim::FirmwareImageLayout layout;
    std::string reason;
    EXPECT_TRUE(sim::MakeSyntheticSection(0x40, {{"NAND", "NFTL"}}, 3, 6000, {},
                                          &layout.sections.emplace_back(), &reason))
        << reason;
    const std::filesystem::path folder = NewFolder();
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "slc-only.bin").string();
    EXPECT_TRUE(sim::WriteFirmwareImage(path, layout, &reason)) << reason;
    return path;
  }

  MpRunState& run() { return device_->run_state(); }

  platform::testing::InstalledFakeClock clock_;
  std::string folder_;
  HANDLE drive_ = nullptr;
  std::unique_ptr<CZeDevice> device_;
  CZe210DowngradeDevice* production_ = nullptr;
  std::unique_ptr<KeptLog> log_;
  Host host_;
};

// Every chip enable's table found, whatever form and place it has, reaches the buffer in chip
// enable order, the host and the controller byte for byte.
TEST_F(IdbtSearchTest, FindsTheTableOfEveryChipEnableAndSendsTheLdbt) {
  struct Case {
    Form form;
    uint16_t block;  // of each chip enable: block - ce
    uint16_t page;
  };
  const Case cases[] = {
      {Form::kSoftEcc, kBlocks - 1, 0},
      {Form::kSoftEccInverted, kBlocks - 3, 4},
      {Form::kData, 5, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "form " << int(c.form) << ", page " << c.page);
    Open(2, 2);
    for (uint8_t ch = 0; ch < 2; ++ch) {
      for (uint8_t ce = 0; ce < 2; ++ce) {
        IdbtFields fields;
        fields.table_seed = static_cast<uint8_t>(1 + ch * 2 + ce);
        fields.bad = static_cast<uint16_t>(10 + ch * 2 + ce);
        Put(ch, ce, static_cast<uint16_t>(c.block - ce), c.page, IdbtPageOf(fields), c.form);
      }
    }
    ASSERT_EQ(production_->FindIdbt(kBlocks), 1);
    EXPECT_EQ(run().idbt.chip_enables_found, 4);
    std::vector<uint8_t> expected_ldbt(CZe210DowngradeDevice::kLdbtUploadSize, 0xFF);
    for (int unit = 0; unit < 4; ++unit) {
      const int ch = unit / 2, ce = unit % 2;
      const std::vector<uint8_t> table = TableOf(static_cast<uint8_t>(1 + unit));
      std::copy(table.begin(), table.end(), expected_ldbt.begin() + unit * 2048);
      EXPECT_EQ(run().idbt.locations[unit].block, c.block - ce);
      EXPECT_EQ(run().idbt.locations[unit].page, c.page);
      EXPECT_TRUE(Logged("Find IDBT - CH:" + std::to_string(ch) + ", CE:" + std::to_string(ce) +
                         ", block:" + std::to_string(c.block - ce) +
                         ", page:" + std::to_string(c.page)));
      ASSERT_EQ(host_.idbt.size(), 4u);
      const HeardIdbt& heard = host_.idbt[unit];
      EXPECT_EQ(heard.channel, ch);
      EXPECT_EQ(heard.bank, ce);
      EXPECT_EQ(heard.result.size, sizeof(SortingIDBTResult));
      EXPECT_EQ(heard.result.version, 17);
      EXPECT_EQ(heard.result.flags, 0x43);
      EXPECT_EQ(heard.result.totalBlocks, kBlocks);
      EXPECT_EQ(heard.result.badBlocks, 10 + unit);
      EXPECT_EQ(heard.table, table);
      EXPECT_FALSE(heard.bad_column_tag);
    }
    EXPECT_EQ(LdbtUploads(), expected_ldbt);
    EXPECT_EQ(run().idbt_cursor, 0u);  // the step list's LDBT step starts at the beginning
    CloseDrives();
    host_ = Host{};
  }
}

// A chip enable without table: -1 and nothing sent to the controller; the host hears an empty
// result for it unless the search only looked at the last 20 blocks.
TEST_F(IdbtSearchTest, ThreeOfFourChipEnablesIsNotFound) {
  for (uint32_t start_count : {kBlocks, 20u}) {
    SCOPED_TRACE(start_count);
    Open(2, 2);
    for (int unit = 0; unit < 4; ++unit) {
      if (unit == 2) continue;
      IdbtFields fields;
      fields.table_seed = static_cast<uint8_t>(unit + 1);
      Put(static_cast<uint8_t>(unit / 2), static_cast<uint8_t>(unit % 2), kBlocks - 2, 1,
          IdbtPageOf(fields));
    }
    EXPECT_EQ(production_->FindIdbt(start_count), -1);
    EXPECT_EQ(run().idbt.chip_enables_found, 3);
    EXPECT_TRUE(LdbtUploads().empty());
    std::vector<std::pair<int, int>> reported;
    for (const HeardIdbt& h : host_.idbt) reported.emplace_back(h.channel, h.bank);
    if (start_count == 20) {
      EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}}));
    } else {
      ASSERT_EQ(reported, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
      const SortingIDBTResult& empty = host_.idbt[2].result;
      EXPECT_EQ(empty.size, sizeof(SortingIDBTResult));
      EXPECT_EQ(empty.version, 17);
      EXPECT_EQ(empty.totalBlocks, kBlocks);
      EXPECT_EQ(empty.badBlocks, 0);
      EXPECT_TRUE(host_.idbt[2].table.empty());
    }
    CloseDrives();
    host_ = Host{};
  }
}

// A table beyond the blocks the start count covers is not looked for; one the scan reaches is.
TEST_F(IdbtSearchTest, StartCountBoundsTheBlocksScanned) {
  Open(1, 1);
  Put(0, 0, kBlocks - 20, 0, IdbtPageOf(IdbtFields{}));
  EXPECT_EQ(production_->FindIdbt(20), -1);
  EXPECT_EQ(production_->FindIdbt(21), 1);
  EXPECT_EQ(run().idbt.locations[0].block, kBlocks - 20);
}

// Two dies of 24 blocks to a chip enable; the controller numbers the second from block 32.
// Without die interleave the sorting leaves one table over both dies in the last block numbers
// of the chip enable, and the search starts there. With it each die is a bank with a table of
// its own blocks: the search finds both, and both go to the controller.
TEST_F(IdbtSearchTest, TwoDiesTakeTheTableOfTheBlocksItDescribes) {
  constexpr uint16_t kSecondDie = 32;
  struct Case {
    uint32_t die_interleave;
    uint32_t start_count;
    std::vector<std::pair<uint16_t, uint8_t>> found;  // block and table of each bank
  };
  const Case cases[] = {
      {0, kSecondDie + kBlocks, {{kSecondDie + kBlocks - 1, 3}}},
      {1, kBlocks, {{kBlocks - 2, 1}, {kBlocks - 1, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "die interleave " << c.die_interleave);
    Open(1, 1, "ZE170", ControllerKind::kZe170, 2);
    ZeMpParameters p = device_->run_parameters();
    p.die_interleave = c.die_interleave;
    device_->set_run_parameters(p);
    IdbtFields die0;
    die0.table_seed = 1;
    Put(0, 0, kBlocks - 2, 0, IdbtPageOf(die0));
    IdbtFields die1;
    die1.table_seed = 3;
    Put(0, 0, kSecondDie + kBlocks - 1, 0, IdbtPageOf(die1));
    // The controller learns the banks the search then addresses.
    ASSERT_EQ(production_->ApplyDieInterleave(), 1);
    ASSERT_EQ(device_->SendFlashParameterBlock(), 1);
    ASSERT_EQ(device_->SendControllerParameters(), 1);
    EXPECT_EQ(TablesGeometry(run()).blocks, c.start_count);
    ASSERT_EQ(production_->FindIdbt(c.start_count), 1);
    ASSERT_EQ(run().idbt.chip_enables_found, c.found.size());
    std::vector<uint8_t> expected_ldbt(CZe210DowngradeDevice::kLdbtUploadSize, 0xFF);
    for (size_t bank = 0; bank < c.found.size(); ++bank) {
      EXPECT_EQ(run().idbt.locations[bank].block, c.found[bank].first) << bank;
      const std::vector<uint8_t> table = TableOf(c.found[bank].second);
      std::copy(table.begin(), table.end(), expected_ldbt.begin() + bank * 2048);
    }
    EXPECT_EQ(LdbtUploads(), expected_ldbt);
    CloseDrives();
    host_ = Host{};
  }
}

// The numbers between the dies address no block: the search passes over them, and the
// controller refuses none of its reads (the flow test's refusal rule).
TEST_F(IdbtSearchTest, TheSearchPassesOverTheNumbersBetweenTheDies) {
  Open(1, 1, "ZE170", ControllerKind::kZe170, 2);
  Put(0, 0, kBlocks - 2, 3, IdbtPageOf(IdbtFields{}));
  ASSERT_EQ(production_->FindIdbt(TablesGeometry(run()).blocks), 1);
  EXPECT_EQ(run().idbt.locations[0].block, kBlocks - 2);
  EXPECT_EQ(run().idbt.locations[0].page, 3);
}

// Two channels of two chip enables of two dies of 1,000 blocks, die interleave on: n = 8 joins
// the two dies of each chip enable into one bank of 2,024 block numbers, so the banks stay two a
// channel and the tables four, each in its bank's last block. The flash parameter block states
// the blocks of a zone of four chip enables' tables, 5,632 / (2 x 4) = 704, fewer than a bank.
TEST_F(IdbtSearchTest, JoinedDiesKeepOneTableAChipEnable) {
  constexpr uint32_t kDieBlocks = 1000;
  Open(2, 2, "ZE170", ControllerKind::kZe170, 2, kDieBlocks);
  ZeMpParameters p = device_->run_parameters();
  p.die_interleave = 1;
  device_->set_run_parameters(p);
  ASSERT_EQ(production_->ApplyDieInterleave(), 1);
  EXPECT_EQ(TablesGeometry(run()), (DieInterleaveGeometry{2024, 1, 2, 1}));
  ASSERT_EQ(device_->SendFlashParameterBlock(), 1);
  ASSERT_EQ(device_->SendControllerParameters(), 1);
  for (uint8_t ch = 0; ch < 2; ++ch) {
    for (uint8_t ce = 0; ce < 2; ++ce) {
      IdbtFields fields;
      fields.total = 2024;
      fields.table_seed = static_cast<uint8_t>(1 + ch * 2 + ce);
      Put(ch, ce, 2023, 0, IdbtPageOf(fields));
    }
  }
  ASSERT_EQ(production_->FindIdbt(TablesGeometry(run()).blocks), 1);
  EXPECT_EQ(run().idbt.chip_enables_found, 4);
  PreformatInputs inputs;
  inputs.parameters = &device_->run_parameters();
  inputs.banks = static_cast<uint8_t>(TablesGeometry(run()).banks);
  inputs.idbt = &run().idbt;
  inputs.flash_parameter_block = &run().flash_parameter_block;
  const PreFormatInfo info = MakePreFormatInfo(inputs);
  EXPECT_EQ(info.numberOfChannels, 2);
  EXPECT_EQ(info.numberOfBanks, 2);
  EXPECT_EQ(info.IDBTAddress.numberOfDevices, 4);
  EXPECT_EQ(platform::GetBe16(run().flash_parameter_block.data() + vendor::nand::kFlashUnitBlocks),
            704);
}

// Character 9 of the part number chooses block, page or group mode; page mode on one chip enable
// only. The IDBT flags and the 'X' mark set the run's switches.
TEST_F(IdbtSearchTest, PartNumberCharacterNineAndFlags) {
  struct Case {
    char first;
    char second;
    int result;
    uint8_t obp_mlc_firmware;
    uint8_t attribute_c;
    bool group_fill;
    const char* line;
  };
  const Case cases[] = {
      {'B', '-', 1, 0, 0, false, "Block Mode"},
      {'P', '-', 1, 1, 0x04, false, "Page Mode - Force 1Plane"},
      {'F', '-', 1, 1, 0x00, true, "GA Mode"},
      {'P', 'P', 0, 1, 0x04, false, "Page Mode - Force 1Plane"},
      {'P', 'F', 0, 1, 0x00, true, "GA Mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.first) + c.second);
    Open(1, 2);
    run().obp_mlc_firmware = 1;
    IdbtFields first;
    first.part_9 = c.first;
    first.flags = 0x08 | 0x20;
    first.x_mark = true;
    IdbtFields second;
    second.part_9 = c.second;
    Put(0, 0, kBlocks - 1, 0, IdbtPageOf(first));
    Put(0, 1, kBlocks - 1, 0, IdbtPageOf(second));
    EXPECT_EQ(production_->FindIdbt(kBlocks), c.result);
    EXPECT_EQ(run().obp_mlc_firmware, c.obp_mlc_firmware);
    EXPECT_EQ(run().idbt.attribute_c, c.attribute_c);
    EXPECT_EQ(run().idbt.group_mode_fill, c.group_fill);
    EXPECT_TRUE(run().idbt.wide_bad_columns);
    EXPECT_TRUE(run().idbt.x_mark);
    EXPECT_TRUE(Logged(c.line));
    EXPECT_TRUE(Logged("Part number - 9:" + std::string(1, c.first) + ", 11:-"));
    ASSERT_EQ(host_.idbt.size(), 2u);
    EXPECT_TRUE(host_.idbt[0].bad_column_tag);
    EXPECT_FALSE(host_.idbt[1].bad_column_tag);
    // The OBP flag is cleared, and a flash without TLC is driven as pseudo two-plane.
    EXPECT_EQ(device_->run_parameters().obp_flag, 0);
    EXPECT_EQ(run().idbt.pseudo_switch, 1u);
    if (c.result == 0) {
      EXPECT_EQ(device_->last_error(), mp_error::kIdbtTable);
      EXPECT_TRUE(LdbtUploads().empty());
    } else {
      EXPECT_EQ(LdbtUploads().size(), CZe210DowngradeDevice::kLdbtUploadSize);
    }
    CloseDrives();
    host_ = Host{};
  }
}

// 'E' and 'V' switch to the SLC-only firmware: the chip enable is driven by the table of the
// page bytes 242/244 name, and the host must name the firmware (mode 1).
TEST_F(IdbtSearchTest, SlcOnlyFirmwareTakesTheSlcTableAndAsksForTheFirmware) {
  for (char mark : {'E', 'V'}) {
    SCOPED_TRACE(mark);
    Open(1, 1);
    host_.path = WriteFirmwareFile();
    IdbtFields idbt;
    idbt.part_11 = mark;
    idbt.slc_block = kBlocks - 5;
    idbt.slc_page = 3;
    IdbtFields slc;
    slc.table_seed = 77;
    Put(0, 0, kBlocks - 1, 0, IdbtPageOf(idbt));
    Put(0, 0, kBlocks - 5, 3, IdbtPageOf(slc));
    ASSERT_EQ(production_->FindIdbt(kBlocks), 1);
    EXPECT_TRUE(run().idbt.slc_only_firmware);
    EXPECT_EQ(run().idbt.locations[0].block, kBlocks - 5);
    EXPECT_EQ(run().idbt.locations[0].page, 3);
    EXPECT_EQ(host_.path_modes, std::vector<uint8_t>{1});
    EXPECT_EQ(device_->firmware_path(), host_.path);
    EXPECT_TRUE(Logged("[ Slc only mode-Enable ]"));
    EXPECT_TRUE(Logged("FW Path:" + host_.path));
    const std::vector<uint8_t> slc_table = TableOf(77);
    EXPECT_TRUE(std::equal(slc_table.begin(), slc_table.end(), run().idbt_buffer.begin()));
    std::vector<uint8_t> uploaded = LdbtUploads();
    ASSERT_EQ(uploaded.size(), CZe210DowngradeDevice::kLdbtUploadSize);
    EXPECT_TRUE(std::equal(slc_table.begin(), slc_table.end(), uploaded.begin()));
    EXPECT_EQ(uint32_t{device_->run_parameters().force_one_plane}, mark == 'V' ? 1u : 0u);
    CloseDrives();
    host_ = Host{};
  }
}

// 'O': the host must name the OBP MLC firmware (mode 2); the run then drives the flash with OBP
// and one plane, and sends its ECC, flash and controller parameters and scramble setting again.
TEST_F(IdbtSearchTest, ObpMlcFirmwareReconfiguresTheController) {
  Open(1, 1);
  host_.path = WriteFirmwareFile();
  IdbtFields idbt;
  idbt.part_11 = 'O';
  Put(0, 0, kBlocks - 1, 0, IdbtPageOf(idbt));
  ASSERT_EQ(production_->FindIdbt(kBlocks), 1) << std::hex << device_->last_error();
  EXPECT_EQ(host_.path_modes, std::vector<uint8_t>{2});
  EXPECT_EQ(run().obp_mlc_firmware, 1);
  EXPECT_EQ(device_->run_parameters().obp_flag, 1);
  EXPECT_EQ(uint32_t{device_->run_parameters().force_one_plane}, 1u);
  EXPECT_EQ(run().scramble_mode, 0x80 | 0x40);
  EXPECT_EQ(run().idbt.pseudo_switch, 0u);
  EXPECT_EQ(run().flash_parameter_block[vendor::nand::kFlashObp], 1);
  EXPECT_EQ(run().flash_parameter_block[vendor::nand::kFlashPlanes], 1);
  EXPECT_TRUE(Logged("[ OBP MLC FW ]"));
  EXPECT_TRUE(Logged("scramble seed:aaaa"));
  EXPECT_TRUE(Logged("FW Path:" + host_.path));
}

// A host that refuses the firmware change fails the search before the table goes anywhere.
TEST_F(IdbtSearchTest, RefusedFirmwareChangeFailsTheSearch) {
  for (char mark : {'E', 'O'}) {
    SCOPED_TRACE(mark);
    Open(1, 1);
    host_.accept_path = false;
    IdbtFields idbt;
    idbt.part_11 = mark;
    idbt.slc_block = kBlocks - 5;
    Put(0, 0, kBlocks - 1, 0, IdbtPageOf(idbt));
    Put(0, 0, kBlocks - 5, 0, IdbtPageOf(IdbtFields{}));
    EXPECT_EQ(production_->FindIdbt(kBlocks), 0);
    EXPECT_EQ(host_.path_modes.size(), 1u);
    EXPECT_TRUE(LdbtUploads().empty());
    EXPECT_EQ(run().obp_mlc_firmware, 0);
    CloseDrives();
    host_ = Host{};
  }
}

// ZE170: an ECC strength in the IDBT other than the run's becomes the run's and goes to the
// controller again (byte 24 of its wide ECC block).
TEST_F(IdbtSearchTest, Ze170TakesTheEccStrengthOfTheIdbt) {
  Open(1, 1);
  run().run_ecc_bits = 40;
  IdbtFields idbt;
  idbt.ecc = 60;
  Put(0, 0, kBlocks - 1, 0, IdbtPageOf(idbt));
  ASSERT_EQ(production_->FindIdbt(kBlocks), 1);
  EXPECT_EQ(run().run_ecc_bits, 60);
  EXPECT_TRUE(Logged("IDBT ECC - CH:0, CE:0, ECC:60"));
  std::ifstream block(std::filesystem::path(folder_) / "nand" / "config-5.bin", std::ios::binary);
  const std::vector<uint8_t> sent((std::istreambuf_iterator<char>(block)), {});
  ASSERT_EQ(sent.size(), 32u);
  EXPECT_EQ(sent[24], 60);
  CloseDrives();

  // Other kinds keep the run's strength.
  Open(1, 1, "ZE260", ControllerKind::kZe260);
  run().run_ecc_bits = 40;
  Put(0, 0, kBlocks - 1, 0, IdbtPageOf(idbt));
  EXPECT_EQ(production_->FindIdbt(kBlocks), 1);
  EXPECT_EQ(run().run_ecc_bits, 40);
}

// TLC flash keeps the SLC area's table (page 244 of the same block) for the second LDBT; a plane
// byte that differs from the IDBT's turns the data read-out option on.
TEST_F(IdbtSearchTest, TlcKeepsTheSlcBlockMappingTable) {
  for (uint8_t slc_plane : {uint8_t{2}, uint8_t{1}}) {
    SCOPED_TRACE(int(slc_plane));
    Open(1, 2);
    ZeMpParameters p = device_->run_parameters();
    ZeSortingOptions options{};
    options.one_plane_or_mlc = 1;
    p.tlc_type = 1;
    p.sorting_options = &options;
    device_->set_run_parameters(p);
    for (uint8_t ce = 0; ce < 2; ++ce) {
      IdbtFields idbt;
      idbt.slc_page = 6;
      idbt.table_seed = static_cast<uint8_t>(ce + 1);
      IdbtFields slc;
      slc.plane = ce == 1 ? slc_plane : 2;
      slc.table_seed = static_cast<uint8_t>(ce + 50);
      Put(0, ce, kBlocks - 1, 2, IdbtPageOf(idbt));
      Put(0, ce, kBlocks - 1, 6, IdbtPageOf(slc));
    }
    ASSERT_EQ(production_->FindIdbt(kBlocks), 1);
    for (int ce = 0; ce < 2; ++ce) {
      const std::vector<uint8_t> slc = TableOf(static_cast<uint8_t>(ce + 50));
      EXPECT_TRUE(std::equal(slc.begin(), slc.end(), run().idbt_slc_buffer.begin() + ce * 2048));
      const std::vector<uint8_t> tlc = TableOf(static_cast<uint8_t>(ce + 1));
      EXPECT_TRUE(std::equal(tlc.begin(), tlc.end(), run().idbt_buffer.begin() + ce * 2048));
    }
    const bool differs = slc_plane != 2;
    EXPECT_EQ(run().idbt.attribute_b, differs ? 0x02 : 0x00);
    EXPECT_EQ(uint32_t{options.one_plane_or_mlc}, differs ? 0u : 1u);
    EXPECT_EQ(Logged(" SLC plane != TLC plane < Enable data Read out option > "), differs);
    EXPECT_TRUE(Logged("CE 1's Slc block mapping table "));

    // The erase pass's half sends the SLC tables once, then the IDBT buffer again.
    run().ldbt_half = 4;
    ASSERT_EQ(production_->SendLdbtTable(), 1);
    EXPECT_EQ(run().ldbt_half, 0);
    ASSERT_EQ(production_->SendLdbtTable(), 1);
    const std::vector<uint8_t> uploads = LdbtUploads();
    ASSERT_EQ(uploads.size(), 3 * CZe210DowngradeDevice::kLdbtUploadSize);
    EXPECT_TRUE(std::equal(run().idbt_slc_buffer.begin(), run().idbt_slc_buffer.begin() + 8192,
                           uploads.begin() + 8192));
    EXPECT_TRUE(std::equal(run().idbt_buffer.begin() + 8192, run().idbt_buffer.begin() + 16384,
                           uploads.begin() + 16384));
    CloseDrives();
    host_ = Host{};
  }
}

// Two channels of four banks: eight chip enables' tables, all of which reach the controller
// through the search's upload and the LDBT step's two passes.
TEST_F(IdbtSearchTest, EveryChipEnableOfTwoChannelsOfFourBanksReachesTheController) {
  Open(2, 4);
  for (int unit = 0; unit < 8; ++unit) {
    IdbtFields fields;
    fields.table_seed = static_cast<uint8_t>(unit + 1);
    Put(static_cast<uint8_t>(unit / 4), static_cast<uint8_t>(unit % 4), kBlocks - 1, 0,
        IdbtPageOf(fields));
  }
  ASSERT_EQ(production_->FindIdbt(kBlocks), 1);
  ASSERT_EQ(production_->SendLdbtTable(), 1);
  ASSERT_EQ(production_->SendLdbtTable(), 1);
  EXPECT_EQ(run().idbt_cursor, 2 * CZe210DowngradeDevice::kLdbtUploadSize);
  const std::vector<uint8_t> uploads = LdbtUploads();
  ASSERT_EQ(uploads.size(), 3 * CZe210DowngradeDevice::kLdbtUploadSize);
  // The search's upload and the first pass carry chip enables 0-3, the second pass 4-7.
  for (int unit = 0; unit < 8; ++unit) {
    const std::vector<uint8_t> table = TableOf(static_cast<uint8_t>(unit + 1));
    const size_t at = unit < 4 ? 8192 + unit * 2048 : 16384 + (unit - 4) * 2048;
    EXPECT_TRUE(std::equal(table.begin(), table.end(), uploads.begin() + at)) << unit;
    if (unit < 4) {
      EXPECT_TRUE(std::equal(table.begin(), table.end(), uploads.begin() + unit * 2048));
    }
  }
  // Past the buffer nothing is left to send: a plain error, not a read past its end.
  EXPECT_EQ(production_->SendLdbtTable(), 0);
  EXPECT_EQ(device_->last_error(), mp_error::kIdbtTable);
}

// The table command itself, and what a refusal or a flash of too many chip enables gives.
class IdbtCommandTest : public testing::NandCommandTest {};

TEST_F(IdbtCommandTest, LdbtGoesOutAsTableOneOfSixteenUnits) {
  auto device = Device();
  auto& production = dynamic_cast<CZe210DowngradeDevice&>(*device);
  device->run_state().idbt_buffer.assign(MpRunState::kMinIdbtBufferSize, 0);
  device->run_state().idbt_buffer[8192] = 0x5A;
  device->run_state().idbt_cursor = 8192;
  ASSERT_EQ(production.SendLdbtTable(), 1);
  EXPECT_EQ(device->run_state().idbt_cursor, 16384u);
  ASSERT_FALSE(requests().empty());
  const testing::RecordedRequest& upload = requests().front();
  ASSERT_TRUE(testing::IsNand(upload, vendor::nand::kTableUpload));
  EXPECT_EQ(upload.cdb[8], 0);
  EXPECT_EQ(upload.cdb[9], 16);
  EXPECT_EQ(upload.cdb[10], 1);
  ASSERT_EQ(upload.data_out.size(), 8192u);
  EXPECT_EQ(upload.data_out[0], 0x5A);
  // Then the ready wait: status polls of module NAND.
  EXPECT_TRUE(testing::IsNand(requests().back(), vendor::nand::kStatus));
}

TEST_F(IdbtCommandTest, RefusedLdbtFailsAndKeepsTheCursor) {
  answer_ = testing::Failed;
  auto device = Device();
  auto& production = dynamic_cast<CZe210DowngradeDevice&>(*device);
  device->run_state().idbt_buffer.assign(MpRunState::kMinIdbtBufferSize, 0xFF);
  EXPECT_EQ(production.SendLdbtTable(), 0);
  EXPECT_EQ(device->last_error(), mp_error::kIdbtTable);
  EXPECT_EQ(device->run_state().idbt_cursor, 0u);
}

// A refused ECC resend fails the search with 0x20001010 before any table goes out.
TEST_F(IdbtCommandTest, RefusedEccResendFails) {
  IdbtFields fields;
  fields.ecc = 60;
  std::vector<uint8_t> page = IdbtPageOf(fields);
  page.resize(kCodeRead, 0xFF);
  auto device = Device(ControllerKind::kZe170);
  // The drive calls itself a ZE170: the kind whose IDBT carries the ECC strength.
  testing::InquiryReply reply;
  reply.tags = {"INQU", "NAND"};
  reply.model = "ZE170";
  const std::vector<uint8_t> inquiry = reply.Bytes();
  state_->responder = [inquiry, page](const testing::RecordedRequest& request) {
    if (testing::IsInquiry(request)) return testing::ScriptedAnswer{0, 0, inquiry};
    if (testing::IsNand(request, vendor::nand::kPageRead))
      return testing::ScriptedAnswer{0, 0, page};
    if (testing::IsNand(request, vendor::nand::kConfiguration)) return testing::Failed(request);
    return testing::ScriptedAnswer{};
  };
  device->InquireOnce();
  ASSERT_EQ(device->kind(), ControllerKind::kZe170);
  state_->requests.clear();
  auto& production = dynamic_cast<CZe210DowngradeDevice&>(*device);
  ZeMpParameters p{};
  p.channels = 1;
  p.banks = 1;
  p.dies = 1;
  p.blocks_per_die = 4;
  p.pages_per_block = 1;
  p.page_size = 4096;
  p.spare_size = 512;
  device->set_run_parameters(p);
  device->run_state().run_ecc_bits = 40;
  EXPECT_EQ(production.FindIdbt(4), 0);
  EXPECT_EQ(device->last_error(), mp_error::kEccBlock);
  for (const testing::RecordedRequest& request : requests()) {
    EXPECT_FALSE(testing::IsNand(request, vendor::nand::kTableUpload));
  }
}

// Two channels of eight banks are sixteen chip enables: more than the buffers and the preformat
// records hold, refused before any command.
TEST_F(IdbtCommandTest, MoreThanEightChipEnablesAreRefusedBeforeAnyCommand) {
  struct Case {
    uint8_t channels;
    uint8_t banks;
    bool refused;
  };
  for (const Case& c : {Case{2, 8, true}, Case{1, 9, true}, Case{2, 4, false}}) {
    SCOPED_TRACE(int(c.banks));
    auto device = Device();
    auto& production = dynamic_cast<CZe210DowngradeDevice&>(*device);
    ZeMpParameters p{};
    p.channels = c.channels;
    p.banks = c.banks;
    p.dies = 1;
    p.blocks_per_die = 4;
    p.pages_per_block = 1;
    p.page_size = 4096;
    p.spare_size = 512;
    device->set_run_parameters(p);
    const int result = production.FindIdbt(4);
    if (c.refused) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(device->last_error(), mp_error::kIdbtTooManyChipEnables);
      EXPECT_TRUE(requests().empty());
    } else {
      // Nothing on the (recorded) flash: every chip enable scanned, none found.
      EXPECT_EQ(result, -1);
      EXPECT_EQ(requests().size(), 8u * 3u);
    }
  }
}

}  // namespace
}  // namespace ze
