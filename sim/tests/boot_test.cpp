// The simulated drive boots from the system block the host wrote on its flash (LINF, PINF and
// FIRM pages and the firmware pages), and its disk has the capacity of the last ECC block the
// controller accepted.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "sim/drive_config.h"
#include "sim/drive_power.h"
#include "sim/drive_state.h"
#include "sim/module_image.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using Tags = std::vector<std::string>;

// Boot code: INQU, EXEC, TEPF. The module the host starts: INQU, NAND, NFTL, EXEC, TEPF.
constexpr uint8_t kBootCodeExec = 1;
constexpr uint8_t kBootCodeTepf = 2;
constexpr uint8_t kModuleNand = 1;
constexpr uint8_t kModuleTepf = 4;
const Tags kModuleTags = {"INQU", "NAND", "NFTL", "EXEC", "TEPF"};
const Tags kBootedTags = {"INQU", "NFTL", "P.M.", "TEPF", "NAND"};

// One chip enable of 32 blocks of 64 pages of 4 KiB: a LINF page of 3,072 bytes fits a page.
FlashGeometry SmallFlash() {
  return FlashGeometry{1, 1, 1, 1, 32, 64, 4096, 128};
}

uint8_t NegatedSum(const uint8_t* bytes, size_t count) {
  return static_cast<uint8_t>(0 - std::accumulate(bytes, bytes + count, 0u));
}

using LinfBytes = std::array<uint8_t, 24>;

// The 24-byte LINF record naming the PINF page (`unit`, `page_in_unit`).
LinfBytes LinfRecord(uint16_t unit, uint16_t page_in_unit, uint8_t flash_class = 0x40) {
  LinfBytes r{'L', 'I', 'N', 'F'};
  platform::PutBe16(&r[5], unit);
  platform::PutBe16(&r[7], page_in_unit);
  r[10] = flash_class;
  r[11] = NegatedSum(r.data(), 10);
  r[12] = 0;  // scramble mode
  platform::PutBe16(&r[13], 0x5A3C);
  r[15] = NegatedSum(r.data(), 15);
  const char model[] = "SIM20000";
  std::copy(model, model + 8, r.begin() + 16);
  return r;
}

// A 512-byte PINF page that sums to 0.
std::vector<uint8_t> PinfPage() {
  std::vector<uint8_t> page(512, 0);
  const uint8_t head[] = {'P', 'I', 'N', 'F', 0x11, 0x7F, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  std::copy(std::begin(head), std::end(head), page.begin());
  platform::PutBe16(&page[12], 24);
  page[24] = 4;
  std::copy_n("SIMD", 4, page.begin() + 25);
  page[511] = NegatedSum(page.data(), 511);
  return page;
}

// A FIRM page of the production form (92 bytes, 32 entries) or the normal class's (88, 30).
std::vector<uint8_t> FirmPage(bool production, uint16_t block, const std::vector<uint16_t>& list) {
  std::vector<uint8_t> page(512, 0);
  std::copy_n("FIRM", 4, page.begin());
  platform::PutLe32(&page[4], 1);
  platform::PutBe16(&page[8], production ? 92 : 88);
  platform::PutBe16(&page[10], 1);
  platform::PutBe16(&page[12], 8 * 32);
  platform::PutBe16(&page[14], 32);
  platform::PutLe16(&page[16], 8 + 256);
  platform::PutLe32(&page[20], 0x00121410);
  platform::PutBe16(&page[24], block);
  page[27] = 8;
  for (size_t i = 0; i < list.size(); ++i) platform::PutBe16(&page[28 + 2 * i], list[i]);
  return page;
}

// What the host lays into one system block, page by page.
struct SystemBlock {
  uint32_t block = 3;
  uint32_t linf_page = 0;
  LinfBytes linf = LinfRecord(3, 1);  // block 3, page 1 with 64-page blocks
  bool linf_every_slot = true;        // production: every 128 bytes; normal class: slot 0 only
  bool has_linf = true;
  std::map<uint32_t, std::vector<uint8_t>> pages;  // PINF, FIRM and firmware pages

  // The pages in the order the host writes them; the LINF page, 3,072 bytes of filler with the
  // record in its slots (production) or 512 bytes with one record (normal class).
  std::map<uint32_t, std::vector<uint8_t>> Pages() const {
    std::map<uint32_t, std::vector<uint8_t>> all = pages;
    if (has_linf) {
      std::vector<uint8_t> linf(linf_every_slot ? 3072 : 512, 0);
      if (linf_every_slot) {
        for (size_t i = 0; i < linf.size(); ++i) linf[i] = static_cast<uint8_t>(i * 13 + 5);
      }
      for (size_t at = 0; at < linf.size(); at += 128) {
        std::copy(this->linf.begin(), this->linf.end(), linf.begin() + at);
        if (!linf_every_slot) break;
      }
      all[linf_page] = linf;
    }
    return all;
  }
};

std::vector<uint8_t> CodePage(uint32_t page) {
  std::vector<uint8_t> bytes(4096);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + page);
  return bytes;
}

// The system block of a production run: LINF page 0, PINF page 1, FIRM page 2 listing pages
// 10 to 41, of which the firmware code fills the first four (the writer places it once).
SystemBlock ProductionBlock() {
  SystemBlock block;
  std::vector<uint16_t> list;
  for (uint16_t page = 10; page < 42; ++page) {
    list.push_back(page);
    if (page < 14) block.pages[page] = CodePage(page);
  }
  block.pages[1] = PinfPage();
  block.pages[2] = FirmPage(true, static_cast<uint16_t>(block.block), list);
  return block;
}

// The normal class's: a 512-byte LINF page with one record (flash class byte 0xC0, outside the
// first checksum), the short FIRM page listing pages 4 to 33.
SystemBlock NormalClassBlock() {
  SystemBlock block;
  block.linf = LinfRecord(3, 1, 0xC0);
  block.linf_every_slot = false;
  std::vector<uint16_t> list;
  for (uint16_t page = 4; page < 34; ++page) {
    list.push_back(page);
    block.pages[page] = CodePage(page);
  }
  block.pages[1] = PinfPage();
  block.pages[3] = FirmPage(false, static_cast<uint16_t>(block.block), list);
  return block;
}

// An ECC block: 30 bytes {0, 30, strength, 21, ...} or 32 bytes {0, 32, code, 25, ...}, the
// pages word at 6 and the capacity at 8.
std::vector<uint8_t> EccBlock(bool wide, uint32_t capacity) {
  std::vector<uint8_t> block(wide ? 32 : 30, 0);
  block[1] = static_cast<uint8_t>(block.size());
  block[2] = 40;
  block[3] = wide ? 25 : 21;
  block[4] = 0x10;
  platform::PutBe16(&block[6], 0x0100);
  platform::PutBe32(&block[8], capacity);
  return block;
}

using Cdb = std::array<uint8_t, 10>;

class SimBootTest : public testing::DriveFolderTest {
 protected:
  // A drive that starts in its boot code and has no firmware configured on its flash.
  DriveConfig ProducedDrive(const FlashGeometry& flash = SmallFlash()) {
    flash_ = flash;
    tables_written_ = false;
    DriveConfig config;
    config.flash = flash;
    config.lba_sectors = 2048;
    return config;
  }

  // Downloads and starts the module the device library runs its flow in.
  void StartModule() {
    std::vector<uint8_t> image;
    std::string reason;
    ASSERT_TRUE(MakeModuleImage(kModuleTags, 1, 1024, &image, &reason)) << reason;
    testing::Block block = testing::VendorBlock(kBootCodeExec, 0, "EXEC");
    platform::PutBe32(&block[6], static_cast<uint32_t>(image.size()));
    ExpectGood(testing::Run(*drive_, block, DataDirection::kOut, image), "download");
    ASSERT_EQ(testing::ListedModules(*drive_), kModuleTags);
  }

  void WritePage(uint32_t block, uint32_t page, std::vector<uint8_t> bytes) {
    bytes.resize((bytes.size() + 511) / 512 * 512, 0xFF);
    testing::Block command = testing::VendorBlock(kModuleNand, 10, "NAND");
    platform::PutBe16(&command[3], static_cast<uint16_t>(block));
    platform::PutBe16(&command[5], static_cast<uint16_t>(page));
    platform::PutBe16(&command[8], static_cast<uint16_t>(bytes.size() / 512));
    ExpectGood(testing::Run(*drive_, command, DataDirection::kOut, bytes),
               "page write " + std::to_string(block) + "/" + std::to_string(page));
  }

  // The system block, and with the first one the flash tables the table build leaves: an LDBT
  // page and one zone page mapping `zone_blocks` blocks (TableBlocks()), on chip enable 0.
  void Write(const SystemBlock& block) {
    if (!tables_written_) WriteTables();
    for (const auto& [page, bytes] : block.Pages()) WritePage(block.block, page, bytes);
  }

  // The tables' block, and the blocks their zone page maps: past the system blocks of the tests.
  struct Tables {
    uint32_t block;
    uint32_t first_zone_block;
  };
  Tables TableBlocks() const { return flash_.blocks >= 8 ? Tables{7, 8} : Tables{0, 2}; }
  // The sectors the zone page maps: every page of every zone block.
  uint32_t MappedSectors() const {
    return (flash_.blocks - TableBlocks().first_zone_block) * flash_.pages_per_block *
           flash_.page_size / 512;
  }

  void WriteTables() {
    tables_written_ = true;
    const Tables tables = TableBlocks();
    const size_t raw = size_t{flash_.page_size} + flash_.spare_size;
    std::vector<uint8_t> ldbt(raw, 0xFF);
    std::copy_n("LDBT0000", 8, ldbt.begin());
    std::fill_n(ldbt.begin() + 512, 2048, 0);  // every block good
    const uint8_t ldbt_spare[12] = {0xCF, 'L', 'D', 'B', 'T', 0, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(ldbt_spare), std::end(ldbt_spare), ldbt.begin() + flash_.page_size);
    WritePage(tables.block, 0, ldbt);
    std::vector<uint8_t> zone(raw, 0xFF);
    for (uint32_t b = tables.first_zone_block; b < flash_.blocks; ++b) {
      platform::PutBe16(&zone[2 * (b - tables.first_zone_block)], static_cast<uint16_t>(b));
    }
    const uint8_t zone_spare[12] = {0xBF, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(zone_spare), std::end(zone_spare), zone.begin() + flash_.page_size);
    WritePage(tables.block, 1, zone);
  }

  void SendParameterBlock(std::vector<uint8_t> record) {
    testing::Block command = testing::VendorBlock(kModuleNand, 2, "NAND", {{3, 5}});
    platform::PutBe16(&command[8], static_cast<uint16_t>(record.size()));
    ExpectGood(testing::Run(*drive_, command, DataDirection::kOut, record), "parameter block");
  }

  Answer Boot(uint8_t tepf_index = kModuleTepf) {
    return testing::Run(*drive_, testing::TepfSwitchBlock(tepf_index, 1), DataDirection::kIn);
  }

  Answer Standard(const Cdb& cdb, DataDirection direction, std::span<uint8_t> data = {}) {
    return drive_->Execute(cdb, direction, data);
  }

  // The logical blocks READ CAPACITY(10) reports; 0 when it fails.
  uint32_t Capacity() {
    std::vector<uint8_t> reply(8, 0xEE);
    const Answer answer = Standard(Cdb{0x25}, DataDirection::kIn, reply);
    if (answer.kind != AnswerKind::kDone || answer.scsi_status != 0) return 0;
    EXPECT_EQ(platform::GetBe32(&reply[4]), 512u);
    return platform::GetBe32(&reply[0]) + 1;
  }

  Answer ReadOrWrite(bool write, uint32_t lba, std::vector<uint8_t>& data) {
    Cdb cdb{static_cast<uint8_t>(write ? 0x2A : 0x28)};
    platform::PutBe32(&cdb[2], lba);
    platform::PutBe16(&cdb[7], static_cast<uint16_t>(data.size() / 512));
    return Standard(cdb, write ? DataDirection::kOut : DataDirection::kIn, data);
  }

  void PowerCycle() {
    std::string reason;
    ASSERT_TRUE(PowerCycleDrive(drive_path_, &reason)) << reason;
  }

  std::string RefusalLog() { return testing::ReadFile(drive_path_ + "/refusals.log"); }

  FlashGeometry flash_ = SmallFlash();
  bool tables_written_ = false;

  static void ExpectGood(const Answer& answer, const std::string& what) {
    EXPECT_EQ(answer.kind, AnswerKind::kDone) << what;
    EXPECT_EQ(answer.scsi_status, 0) << what;
  }
  // TEPF 1 refused as a switch value that cannot be carried out now.
  static void ExpectBootRefused(const Answer& answer) {
    ASSERT_EQ(answer.kind, AnswerKind::kDone);
    ASSERT_EQ(answer.scsi_status, 0x02);
    ASSERT_EQ(answer.sense.size(), 18u);
    EXPECT_EQ(answer.sense[2], 0x05);
    EXPECT_EQ(answer.sense[12], 0x24);
    EXPECT_EQ(platform::GetBe16(&answer.sense[16]), 11);
  }
};

TEST_F(SimBootTest, BootsFromEitherFormOfSystemBlockWithTheCapturedCapacity) {
  struct Case {
    std::string name;
    FlashGeometry flash;
    SystemBlock block;
    bool wide_ecc;
    uint32_t capacity;
  };
  // 192 pages a block count as 256: PINF page 130 of block 1 is unit 4 x 1 + 2, page 2.
  SystemBlock tlc = ProductionBlock();
  tlc.block = 1;
  tlc.linf_page = 129;
  tlc.linf = LinfRecord(6, 2);
  tlc.pages.clear();
  std::vector<uint16_t> list;
  for (uint16_t page = 140; page < 172; ++page) {
    list.push_back(page);
    tlc.pages[page] = CodePage(page);
  }
  tlc.pages[130] = PinfPage();
  tlc.pages[131] = FirmPage(true, 1, list);
  const Case cases[] = {
      {"production", SmallFlash(), ProductionBlock(), true, 0x00002345},
      {"normal", SmallFlash(), NormalClassBlock(), false, 3000},
      {"192 pages", FlashGeometry{1, 1, 1, 1, 4, 192, 4096, 128}, tlc, true, 777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(ProducedDrive(c.flash), c.name);
    StartModule();
    Write(c.block);
    SendParameterBlock(EccBlock(c.wide_ecc, c.capacity));
    ExpectGood(Boot(), "boot");
    EXPECT_EQ(testing::ListedModules(*drive_), kBootedTags);
    EXPECT_EQ(Persisted().controller_state, ControllerState::kBooted);
    EXPECT_EQ(Capacity(), c.capacity);
    EXPECT_EQ(RefusalLog(), "");
  }
}

TEST_F(SimBootTest, TheBootedDiskEndsAtTheCapturedCapacity) {
  Make(ProducedDrive());
  StartModule();
  Write(ProductionBlock());
  SendParameterBlock(EccBlock(true, 100));
  ExpectGood(Boot(), "boot");

  std::vector<uint8_t> last(512, 0x3C);
  ExpectGood(ReadOrWrite(true, 99, last), "write of the last block");
  Refusals(drive_path_).Expect("op 0x28", 1);
  std::vector<uint8_t> two(1024);
  const Answer past = ReadOrWrite(false, 99, two);
  ASSERT_EQ(past.sense.size(), 18u);
  EXPECT_EQ(past.sense[12], 0x21);
  ExpectGood(Standard(Cdb{0x35}, DataDirection::kNone), "synchronize cache");
}

// The booted drive never presents more than its zone pages map: the host may ask for that much
// or less; one sector more, or a flash without zone pages, is refused with the reason.
TEST_F(SimBootTest, ACapacityAboveWhatTheTablesMapIsRefused) {
  const struct {
    std::string name;
    int64_t beyond_tables;  // the ECC block's capacity minus the mapped sectors
    bool tables;
    const char* refusal;  // empty: the drive boots
  } cases[] = {
      {"all the tables map", 0, true, ""},
      {"less", -5000, true, ""},
      {"one sector more", 1, true,
       "TEPF/0\tboot from the system block: the captured capacity 12289 is above the 12288 "
       "sectors the zone pages map\n"},
      {"no tables", -5000, false,
       "TEPF/0\tboot from the system block: no zone pages on the flash map a capacity\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make(ProducedDrive(), c.name);
    ASSERT_EQ(MappedSectors(), 12288u);
    StartModule();
    tables_written_ = !c.tables;
    Write(ProductionBlock());
    const auto capacity = static_cast<uint32_t>(int64_t{MappedSectors()} + c.beyond_tables);
    SendParameterBlock(EccBlock(true, capacity));
    if (c.refusal[0] == '\0') {
      ExpectGood(Boot(), "boot");
      EXPECT_EQ(Capacity(), capacity);
      EXPECT_EQ(RefusalLog(), "");
    } else {
      Refusals(drive_path_).Expect("TEPF/0", 1);
      ExpectBootRefused(Boot());
      EXPECT_EQ(Persisted().controller_state, ControllerState::kExecuteFirmware);
      EXPECT_EQ(RefusalLog(), c.refusal);
    }
  }
}

TEST_F(SimBootTest, OnlyAnEccBlockWithACapacityIsCaptured) {
  Make(ProducedDrive());
  StartModule();
  Write(ProductionBlock());
  // Nothing captured yet: the drive has no disk size to present.
  Refusals(drive_path_).Expect("TEPF/0", 1);
  SendParameterBlock(EccBlock(true, 0));
  ExpectBootRefused(Boot());
  EXPECT_NE(RefusalLog().find("TEPF/0\tboot from the system block: no ECC block with a capacity"),
            std::string::npos)
      << RefusalLog();

  SendParameterBlock(EccBlock(true, 5000));
  // A parameter block of another kind (byte 3 not the ECC block's) carries no capacity, even
  // with the word set; nor does an ECC block whose capacity is 0.
  std::vector<uint8_t> other = EccBlock(true, 7000);
  other[3] = 0;
  SendParameterBlock(other);
  std::vector<uint8_t> crossed = EccBlock(false, 7000);
  crossed[3] = 25;  // the wide form's mark on the short form
  SendParameterBlock(crossed);
  SendParameterBlock(EccBlock(false, 0));
  ExpectGood(Boot(), "boot");
  EXPECT_EQ(Capacity(), 5000u);

  // A later capture, in the short form, replaces it at the next boot.
  PowerCycle();
  Reopen();
  ASSERT_EQ(testing::ListedModules(*drive_), (Tags{"INQU", "EXEC", "TEPF"}));
  StartModule();
  SendParameterBlock(EccBlock(false, 6000));
  ExpectGood(Boot(), "boot again");
  EXPECT_EQ(Capacity(), 6000u);
}

TEST_F(SimBootTest, ADriveWithFirmwareConfiguredOnItsFlashKeepsItsConfiguredDisk) {
  DriveConfig config = ProducedDrive();
  config.firmware_on_flash = true;
  Make(config);
  StartModule();
  SendParameterBlock(EccBlock(true, 5000));
  ExpectGood(Boot(), "boot without a system block");
  EXPECT_EQ(Capacity(), 2048u);
  Reopen();
  EXPECT_EQ(Capacity(), 2048u);
}

TEST_F(SimBootTest, ABrokenSystemBlockIsRefusedAndTheDriveStaysInItsModule) {
  struct Case {
    std::string name;
    std::function<void(SystemBlock&)> break_it;
    std::string reason;
  };
  const Case cases[] = {
      {"no LINF page", [](SystemBlock& b) { b.has_linf = false; },
       "no LINF page on channel 0, chip enable 0"},
      {"LINF checksum at 11",
       [](SystemBlock& b) {
         // Byte 15's sum still holds: only the first checksum is wrong.
         ++b.linf[11];
         --b.linf[12];
       },
       "no LINF page"},
      {"LINF checksum at 15", [](SystemBlock& b) { ++b.linf[15]; }, "no LINF page"},
      {"LINF names a block past the chip", [](SystemBlock& b) { b.linf = LinfRecord(100, 1); },
       "LINF page 0/0/3/0: the LINF record names PINF block 100, past the chip's 32 blocks"},
      {"LINF names a page past its unit", [](SystemBlock& b) { b.linf = LinfRecord(3, 64); },
       "not below 64"},
      {"PINF page not written", [](SystemBlock& b) { b.linf = LinfRecord(3, 5); },
       "the PINF page does not start with \"PINF\" (0/0/3/5)"},
      {"PINF checksum", [](SystemBlock& b) { ++b.pages[1][300]; },
       "the PINF page's 512 bytes sum to 1 modulo 256, not 0 (0/0/3/1)"},
      {"PINF version",
       [](SystemBlock& b) {
         b.pages[1][4] = 0x10;
         ++b.pages[1][511];
       },
       "the PINF page has version 16, not 17"},
      {"no FIRM page", [](SystemBlock& b) { b.pages.erase(2); },
       "no FIRM page in the block of the PINF page 0/0/3/1"},
      {"FIRM record length", [](SystemBlock& b) { platform::PutBe16(&b.pages[2][8], 90); },
       "the FIRM record length 90 is neither 92 nor 88 (0/0/3/2)"},
      {"FIRM lists a page outside the block",
       [](SystemBlock& b) { platform::PutBe16(&b.pages[2][28 + 2 * 31], 64); },
       "the FIRM page 0/0/3/2 lists page 64, past the block's 64 pages"},
      {"the first page FIRM lists is not programmed", [](SystemBlock& b) { b.pages.erase(10); },
       "the firmware page 0/0/3/10 the FIRM page 0/0/3/2 lists is not programmed"},
      {"FIRM lists no page",
       [](SystemBlock& b) { std::fill(b.pages[2].begin() + 28, b.pages[2].begin() + 92, 0xFF); },
       "the FIRM page lists no firmware page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(ProducedDrive(), c.name);
    Refusals(drive_path_).Expect("TEPF/0", 1);
    StartModule();
    SystemBlock block = ProductionBlock();
    c.break_it(block);
    Write(block);
    SendParameterBlock(EccBlock(true, 5000));
    ExpectBootRefused(Boot());
    EXPECT_EQ(testing::ListedModules(*drive_), kModuleTags);
    EXPECT_EQ(Persisted().controller_state, ControllerState::kExecuteFirmware);
    EXPECT_NE(RefusalLog().find("TEPF/0\tboot from the system block: "), std::string::npos);
    EXPECT_NE(RefusalLog().find(c.reason), std::string::npos) << RefusalLog();
  }
}

TEST_F(SimBootTest, ALaterSystemBlockBootsWhenTheFirstIsBroken) {
  Make(ProducedDrive());
  StartModule();
  SystemBlock broken = ProductionBlock();
  broken.block = 2;
  broken.linf = LinfRecord(2, 1);
  ++broken.pages[1][7];
  Write(broken);
  SystemBlock sound = ProductionBlock();
  sound.block = 5;
  sound.linf = LinfRecord(5, 1);
  Write(sound);
  SendParameterBlock(EccBlock(false, 4000));
  ExpectGood(Boot(), "boot");
  EXPECT_EQ(Capacity(), 4000u);
}

TEST_F(SimBootTest, ReopenAndPowerCycleKeepTheFlashTheCapacityAndTheDisk) {
  Make(ProducedDrive());
  StartModule();
  Write(ProductionBlock());
  SendParameterBlock(EccBlock(true, 3000));
  ExpectGood(Boot(), "boot");
  std::vector<uint8_t> data(1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 5 + 1);
  ExpectGood(ReadOrWrite(true, 2998, data), "write");

  Reopen();
  EXPECT_EQ(testing::ListedModules(*drive_), kBootedTags);
  EXPECT_EQ(Capacity(), 3000u);
  std::vector<uint8_t> back(1024, 0xEE);
  ExpectGood(ReadOrWrite(false, 2998, back), "read after reopen");
  EXPECT_EQ(back, data);

  // The drive comes up in its boot code and boots again from the flash it kept.
  PowerCycle();
  Reopen();
  EXPECT_EQ(testing::ListedModules(*drive_), (Tags{"INQU", "EXEC", "TEPF"}));
  ExpectGood(Boot(kBootCodeTepf), "boot after the power cycle");
  EXPECT_EQ(Capacity(), 3000u);
  std::fill(back.begin(), back.end(), 0xEE);
  ExpectGood(ReadOrWrite(false, 2998, back), "read after the power cycle");
  EXPECT_EQ(back, data);
}

// A drive produced again presents a blank disk of the new production's size, also to a handle
// held from before; its LED steps (a module download and a boot, no ECC block) keep the volume.
TEST_F(SimBootTest, ProducedAgainTheDriveStartsFromABlankDisk) {
  Make(ProducedDrive());
  StartModule();
  Write(ProductionBlock());
  SendParameterBlock(EccBlock(true, 3000));
  ExpectGood(Boot(), "boot");
  std::vector<uint8_t> data(1024, 0x3C);
  ExpectGood(ReadOrWrite(true, 0, data), "write");

  PowerCycle();
  ExpectGood(Boot(kBootCodeTepf), "boot without a production");
  std::vector<uint8_t> back(1024, 0xEE);
  ExpectGood(ReadOrWrite(false, 0, back), "read after the boot");
  EXPECT_EQ(back, data);

  PowerCycle();
  StartModule();
  SendParameterBlock(EccBlock(true, 2000));
  ExpectGood(Boot(), "boot of the new production");
  EXPECT_EQ(Capacity(), 2000u);
  ExpectGood(ReadOrWrite(false, 0, back), "read after the new production");
  EXPECT_EQ(back, std::vector<uint8_t>(1024, 0));
}

}  // namespace
}  // namespace sim
