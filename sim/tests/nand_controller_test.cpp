// Module NAND's controller side: status, scramble set-up, attribute table, registers, register
// table, table uploads, and the [nand] section of drive.ini.
#include <gtest/gtest.h>

#include "nand_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::Pattern;
using testing::Target;

class NandControllerTest : public testing::NandDriveTest {
 protected:
  std::vector<uint8_t> ReadIn(const testing::Block& block, size_t length) {
    std::vector<uint8_t> data(length, 0xEE);
    Answer answer = testing::Run(*drive_, block, DataDirection::kIn, data);
    EXPECT_EQ(answer.scsi_status, 0);
    return data;
  }
  uint8_t Feature(uint8_t target, uint8_t address) {
    return ReadIn(
        testing::VendorBlock(testing::kNandIndex, 17, "NAND", {{3, address}, {10, target}}), 4)[0];
  }
};

TEST_F(NandControllerTest, ConfigurationReadGivesTheAttributeTable) {
  Open();
  std::vector<uint8_t> table = ReadIn(testing::VendorBlock(testing::kNandIndex, 15, "NAND"), 512);
  ASSERT_EQ(table[1], std::size(choice::kDefaultAttributeRecords));
  for (size_t i = 0; i < std::size(choice::kDefaultAttributeRecords); ++i) {
    EXPECT_TRUE(std::equal(choice::kDefaultAttributeRecords[i].begin(),
                           choice::kDefaultAttributeRecords[i].end(), table.begin() + 4 + 4 * i));
  }
  EXPECT_TRUE(
      std::all_of(table.begin() + 4 + 4 * table[1], table.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(NandControllerTest, ConfiguredAttributeTablesIncludingAnEmptyOne) {
  for (const std::vector<AttributeRecord>& records :
       {std::vector<AttributeRecord>{},
        std::vector<AttributeRecord>{{2, 40, 70, 2}, {1, 0, 9, 3}}}) {
    const std::string folder = NewFolder();
    DriveConfig config = testing::SmallNandDrive();
    config.nand.attribute_records = records;
    ASSERT_TRUE(sim::CreateDrive(folder, config, nullptr));
    Refusals(folder, testing::WatchFrom::kFirstCommand);
    drive_ = Drive::Open(folder, nullptr);
    ASSERT_NE(drive_, nullptr);
    std::vector<uint8_t> expected(600, 0);
    expected[1] = static_cast<uint8_t>(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      std::copy(records[i].begin(), records[i].end(), expected.begin() + 4 + 4 * i);
    }
    // A longer transfer gets zeros after the 512 bytes.
    EXPECT_EQ(ReadIn(testing::VendorBlock(testing::kNandIndex, 15, "NAND"), 600), expected);
  }
}

TEST_F(NandControllerTest, RegistersOfEachChipReadBackWhatWasWritten) {
  Open();
  const uint8_t chip = Target(1, 0);
  EXPECT_EQ(Feature(chip, 0xA4), choice::NandRegisterDefault(0xA4));
  // The value travels as the data: value, 0.
  std::vector<uint8_t> value = {0x5C, 0x00};
  const testing::Block write =
      testing::VendorBlock(testing::kNandIndex, 16, "NAND", {{3, 0xA4}, {4, 0x77}, {10, chip}});
  Answer answer = testing::Run(*drive_, write, DataDirection::kOut, value);
  ASSERT_EQ(answer.scsi_status, 0);
  EXPECT_EQ(Feature(chip, 0xA4), 0x5C);
  // A write without its data has no value to write.
  EXPECT_EQ(testing::RefusedField(testing::Run(*drive_, write, DataDirection::kNone)), 8);
  Refused().Expect("NAND/16", 1);
  EXPECT_EQ(Feature(chip, 0xA4), 0x5C);
  EXPECT_EQ(Feature(Target(0, 0), 0xA4), choice::NandRegisterDefault(0xA4));
  EXPECT_EQ(Feature(chip, 0xA5), choice::NandRegisterDefault(0xA5));
  // Registers live in the controller's memory: a new open starts from the defaults.
  Reopen();
  EXPECT_EQ(Feature(chip, 0xA4), choice::NandRegisterDefault(0xA4));
}

// The read-retry image read: mode 21's own read gives the wide layout (16-byte head, eight copies
// of 32 values each followed by their inverses); the same parameters asking for the whole image,
// and modes 17 and 18, give the image with its 2-byte head. The damaged byte names one cell of the
// first copy in both layouts.
TEST_F(NandControllerTest, RetryImageReadsInTheirLayouts) {
  const testing::Block mode21 = testing::VendorBlock(
      testing::kNandIndex, 17, "NAND", {{3, 0x52}, {4, 0x38}, {5, 0x00}, {6, 0x38}, {7, 2}});
  const testing::Block mode17 = testing::VendorBlock(
      testing::kNandIndex, 17, "NAND", {{3, 0x40}, {4, 0xFF}, {5, 0x4D}, {6, 0xCC}, {7, 1}});
  for (uint32_t damaged : {0u, 2u + 37u}) {
    SCOPED_TRACE(damaged);
    DriveConfig config = testing::SmallNandDrive();
    config.nand.otp_damaged_byte = damaged;
    drive_ = Drive::Open(CreateDrive(config), nullptr);
    ASSERT_NE(drive_, nullptr);
    // Eight copies of `cells` values, each followed by its inverses, after a head of the sets
    // and registers.
    auto image = [](size_t head, uint32_t sets, uint32_t registers) {
      const uint32_t cells = sets * registers;
      std::vector<uint8_t> bytes(head + 8 * 2 * cells, 0);
      bytes[0] = static_cast<uint8_t>(sets);
      bytes[1] = static_cast<uint8_t>(registers);
      for (uint32_t copy = 0; copy < 8; ++copy) {
        for (uint32_t cell = 0; cell < cells; ++cell) {
          bytes[head + 2 * cells * copy + cell] = choice::OtpValue(cell);
          bytes[head + 2 * cells * copy + cells + cell] =
              static_cast<uint8_t>(~choice::OtpValue(cell));
        }
      }
      return bytes;
    };
    std::vector<uint8_t> wide = image(16, 8, 4);
    std::vector<uint8_t> narrow = image(2, 8, 8);
    if (damaged != 0) {
      wide[16 + 5] ^= 0x01;  // cell 37 mod 32
      narrow[damaged] ^= 0x01;
    }
    EXPECT_EQ(ReadIn(mode21, 528), wide);
    EXPECT_EQ(ReadIn(mode21, 1026), narrow);
    EXPECT_EQ(ReadIn(mode17, 1026), narrow);
  }
}

TEST_F(NandControllerTest, RegisterTablePiecesStartAsTheFactoryTable) {
  Open();
  const testing::Block read = testing::VendorBlock(testing::kNandIndex, 19, "NAND",
                                                   {{9, 0x02}, {10, Target(1, 1)}, {11, 0x13}});
  std::vector<uint8_t> factory = ReadIn(read, 512);
  std::vector<uint8_t> expected(512, 0);
  platform::PutBe16(&expected[0], 8);
  for (uint16_t i = 0; i < 8; ++i) platform::PutBe16(&expected[2 + 2 * i], 0x1300 + i);
  EXPECT_EQ(factory, expected);

  const std::vector<uint8_t> piece = Pattern(1024, 2);
  std::vector<uint8_t> out = piece;
  ASSERT_EQ(testing::Run(*drive_, testing::VendorBlock(testing::kNandIndex, 18, "NAND"),
                         DataDirection::kNone)
                .scsi_status,
            0);  // opens
  ASSERT_EQ(testing::Run(*drive_,
                         testing::VendorBlock(testing::kNandIndex, 18, "NAND",
                                              {{8, 0x04}, {10, Target(1, 1)}, {11, 0x13}}),
                         DataDirection::kOut, out)
                .scsi_status,
            0);
  ASSERT_EQ(
      testing::Run(*drive_, testing::VendorBlock(testing::kNandIndex, 18, "NAND", {{11, 0x80}}),
                   DataDirection::kNone)
          .scsi_status,
      0);  // closes
  EXPECT_EQ(ReadIn(read, 1024), piece);
}

TEST_F(NandControllerTest, UploadedTablesAndTheScrambleSetUpAreKept) {
  Open();
  std::vector<uint8_t> table = Pattern(2048, 4);
  testing::Block upload = testing::VendorBlock(testing::kNandIndex, 32, "NAND", {{8, 0}, {9, 4}});
  ASSERT_EQ(testing::Run(*drive_, upload, DataDirection::kOut, table).scsi_status, 0);
  EXPECT_EQ(testing::Bytes(testing::ReadFile(folder_.File("nand/table-0.bin"))), table);

  // An empty read-retry table: no units, no data.
  ASSERT_EQ(testing::Run(*drive_, testing::VendorBlock(testing::kNandIndex, 33, "NAND"),
                         DataDirection::kNone)
                .scsi_status,
            0);
  EXPECT_TRUE(testing::ReadFile(folder_.File("nand/read-retry-table.bin")).empty());

  // Function 2 with sub-code (0x30 AND 0xF0) OR 7: mode 0x30 in byte 9, seed in bytes 10..11.
  testing::Block setup = testing::VendorBlock(testing::kNandIndex, 2, "NAND",
                                              {{3, 0x37}, {9, 0x30}, {10, 0x12}, {11, 0xAA}});
  ASSERT_EQ(testing::Run(*drive_, setup, DataDirection::kNone).scsi_status, 0);
  Reopen();
  EXPECT_EQ(Persisted(), (NandState{0, 0x30, 0x12AA}));
}

// The erase of every block works on the chip enables of its LDBT half only and leaves the blocks
// the last LDBT marks there (the IDBT blocks a run must find again); the full erase erases
// everything.
TEST_F(NandControllerTest, EraseOfEveryBlockKeepsWhatTheLdbtMarksOnTheChipEnablesOfItsHalf) {
  struct Case {
    const char* what;
    uint8_t selector;
    uint8_t half;
    // Per chip enable (channel by channel): whether blocks 3 and 5 keep their page.
    std::array<std::array<bool, 2>, 4> kept;
  };
  const Case cases[] = {
      {"erase all, half 0", 4, 0, {{{true, false}, {false, true}, {true, true}, {true, true}}}},
      {"long erase all, half 2",
       20,
       2,
       {{{true, true}, {true, true}, {true, false}, {false, true}}}},
      {"full erase", 8, 0, {{{false, false}, {false, false}, {false, false}, {false, false}}}},
  };
  // Two slots: the first marks block 3, the second block 5.
  std::vector<uint8_t> ldbt(2 * choice::kNandLdbtSlotBytes, 0);
  ldbt[0] = 1 << 3;
  ldbt[choice::kNandLdbtSlotBytes] = 1 << 5;
  const std::array<uint16_t, 2> blocks = {3, 5};
  const std::array<uint8_t, 4> targets = {Target(0, 0), Target(0, 1), Target(1, 0), Target(1, 1)};
  const std::vector<uint8_t> written = Pattern(testing::kPageTransfer, 9);
  // Bytes past the raw page read 0xFF.
  std::vector<uint8_t> kept_page(testing::kPageTransfer, 0xFF);
  std::copy(written.begin(), written.begin() + testing::kRawPage, kept_page.begin());
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint8_t target : targets) {
      for (uint16_t block : blocks) {
        ASSERT_EQ(testing::SenseOf(Erase(block, target)), testing::kGood);
        ASSERT_EQ(testing::SenseOf(Write(block, 0, written, 0, target)), testing::kGood);
      }
    }
    testing::Block upload =
        testing::VendorBlock(testing::kNandIndex, 32, "NAND", {{9, 8}, {10, 1}});
    ASSERT_EQ(testing::Run(*drive_, upload, DataDirection::kOut, ldbt).scsi_status, 0);
    testing::Block erase =
        testing::VendorBlock(testing::kNandIndex, 0, "NAND", {{3, c.selector}, {10, c.half}});
    ASSERT_EQ(testing::Run(*drive_, erase, DataDirection::kNone).scsi_status, 0);
    for (size_t ce = 0; ce < targets.size(); ++ce) {
      for (size_t b = 0; b < blocks.size(); ++b) {
        const auto [answer, bytes] = Read(blocks[b], 0, 5, 0, targets[ce]);
        ASSERT_EQ(answer.scsi_status, 0);
        EXPECT_EQ(bytes,
                  c.kept[ce][b] ? kept_page : std::vector<uint8_t>(testing::kPageTransfer, 0xFF))
            << "chip enable " << ce << ", block " << blocks[b];
      }
    }
  }
}

TEST_F(NandControllerTest, StatusIsAsLongAsTheHostReads) {
  Open();
  std::vector<uint8_t> two = ReadIn(testing::VendorBlock(testing::kNandIndex, 8, "NAND"), 2);
  EXPECT_EQ(two, (std::vector<uint8_t>{0, 0}));
  std::vector<uint8_t> full = Status();
  EXPECT_EQ(full, std::vector<uint8_t>(64, 0));
}

// Map query, as the device library sends it (byte 3 4, byte 10 4, byte 11 8, 1024 bytes) and as
// the program side does (byte 11 0x10, 512 bytes): C, E slots, L, the slots in use, the IDs.
TEST_F(NandControllerTest, MapQueryListsTheChipsOfEachChannelAndChipEnable) {
  Open();
  for (auto [id_length, length, byte3, byte10] :
       {std::tuple{8, 1024, 4, 4}, std::tuple{16, 512, 0, 0}}) {
    std::vector<uint8_t> table = ReadIn(testing::VendorBlock(testing::kNandIndex, 1, "NAND",
                                                             {{3, uint8_t(byte3)},
                                                              {8, uint8_t(length >> 8)},
                                                              {10, uint8_t(byte10)},
                                                              {11, uint8_t(id_length)}}),
                                        size_t(length));
    std::vector<uint8_t> expected(size_t(length), 0);
    expected[0] = 2;  // channels
    expected[1] = 4;  // chip-enable slots
    expected[2] = uint8_t(id_length);
    expected[3] = expected[4] = 1;  // two chip enables in use
    for (size_t e = 0; e < 2; ++e) {
      for (size_t c = 0; c < 2; ++c) {
        std::copy_n(choice::kNandChipId.begin(), id_length,
                    expected.begin() + 3 + 4 + (e * 2 + c) * size_t(id_length));
      }
    }
    EXPECT_EQ(table, expected) << id_length;
  }
  // No ID length, or a transfer too short for the table.
  std::vector<uint8_t> short_reply(64);
  EXPECT_EQ(testing::RefusedField(testing::Run(
                *drive_, testing::VendorBlock(testing::kNandIndex, 1, "NAND", {{9, 64}}),
                DataDirection::kIn, short_reply)),
            11);
  EXPECT_EQ(testing::RefusedField(testing::Run(
                *drive_, testing::VendorBlock(testing::kNandIndex, 1, "NAND", {{9, 64}, {11, 16}}),
                DataDirection::kIn, short_reply)),
            8);
  Refused().Expect("NAND/1", 2);
}

// The parameter page of the family the chips belong to carries its signature and DDR bit; the
// other family's reads all zeros.
TEST_F(NandControllerTest, ParameterPageAnswersTheChipsInterface) {
  config_.nand.interface = NandInterface::kOnfiDdr;
  Open();
  auto page = [&](uint8_t interface) {
    return ReadIn(testing::VendorBlock(testing::kNandIndex, 13, "NAND",
                                       {{8, 0x02}, {10, Target(1, 1)}, {11, interface}}),
                  512);
  };
  std::vector<uint8_t> onfi = page(1);
  EXPECT_EQ(std::string(onfi.begin(), onfi.begin() + 4), "ONFI");
  EXPECT_EQ(onfi[6], 0x20);
  EXPECT_EQ(platform::GetLe32(&onfi[80]), 2048u);
  EXPECT_EQ(platform::GetLe16(&onfi[84]), 64u);
  EXPECT_EQ(platform::GetLe32(&onfi[92]), 4u);
  EXPECT_EQ(platform::GetLe32(&onfi[96]), 8u);
  EXPECT_EQ(onfi[100], 2);
  EXPECT_EQ(page(2), std::vector<uint8_t>(512, 0));
  std::vector<uint8_t> data(512);
  EXPECT_EQ(testing::RefusedField(testing::Run(
                *drive_, testing::VendorBlock(testing::kNandIndex, 13, "NAND", {{8, 2}, {11, 3}}),
                DataDirection::kIn, data)),
            11);
  EXPECT_EQ(testing::RefusedField(testing::Run(
                *drive_, testing::VendorBlock(testing::kNandIndex, 13, "NAND", {{8, 1}, {11, 1}}),
                DataDirection::kIn, data)),
            8);
  Refused().Expect("NAND/13", 2);
}

// Option 0 reads the IM parameter block, its length counted in sectors as the program side sends.
TEST_F(NandControllerTest, ImParameterBlockAnswersOptionZero) {
  Open();
  std::vector<uint8_t> block = ReadIn(
      testing::VendorBlock(testing::kNandIndex, 13, "NAND", {{9, 1}, {10, Target(1, 1)}}), 512);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "IMPB");
  EXPECT_EQ(platform::GetLe32(&block[16]), 2048u);
  EXPECT_EQ(platform::GetLe16(&block[20]), 64u);
  EXPECT_EQ(platform::GetLe32(&block[24]), 4u);
  EXPECT_EQ(platform::GetLe32(&block[28]), 8u);
  EXPECT_EQ(block[32], 2);
  EXPECT_EQ(block[33], 0);
  EXPECT_EQ(block[256], 0);
  EXPECT_EQ(block[511], 255);
  std::vector<uint8_t> data(512);
  EXPECT_EQ(testing::RefusedField(testing::Run(
                *drive_, testing::VendorBlock(testing::kNandIndex, 13, "NAND", {{8, 2}}),
                DataDirection::kIn, data)),
            8);
  Refused().Expect("NAND/13", 1);
}

// Raw access: a window of the controller's memory, written and read at a byte address, in the
// direction byte 5 names.
TEST_F(NandControllerTest, RawAccessWritesAndReadsTheControllersWindow) {
  Open();
  std::vector<uint8_t> data = Pattern(300, 7);
  std::vector<uint8_t> out = data;
  testing::Block write = testing::VendorBlock(testing::kNandIndex, 5, "NAND",
                                              {{5, 1}, {6, 0x12}, {7, 0x34}, {8, 0x01}, {9, 0x2C}});
  ASSERT_EQ(testing::Run(*drive_, write, DataDirection::kOut, out).scsi_status, 0);
  testing::Block read = write;
  read[5] = 0;
  EXPECT_EQ(ReadIn(read, 300), data);
  // The data must run the way byte 5 says, and stay inside the window.
  EXPECT_EQ(testing::Run(*drive_, write, DataDirection::kIn, out).os_error,
            choice::kWrongDirectionOsError);
  testing::Block past = read;
  past[6] = 0xFF;
  past[7] = 0xF0;
  EXPECT_EQ(testing::RefusedField(testing::Run(*drive_, past, DataDirection::kIn, out)), 6);
  Refused().Expect("NAND/5", 1);
  // The window lives in the controller's memory only.
  Reopen();
  EXPECT_EQ(ReadIn(read, 300), std::vector<uint8_t>(300, 0));
}

TEST(SimNandConfigTest, NandSectionRoundTripsThroughDriveIni) {
  testing::TempFolder folder;
  DriveConfig config = testing::SmallNandDrive();
  config.nand.factory_bad_blocks = {{0, 1, 3}, {1, 0, 15}};
  config.nand.erase_failures = {{0, 0, 9}};
  config.nand.program_failures = {{{1, 1, 2}, 3}};
  config.nand.bit_errors = {{{{0, 0, 1}, 0}, 1, 41}};
  config.nand.codeword_size = 1094;
  config.nand.ecc_bits = 24;
  config.nand.attribute_records = std::vector<AttributeRecord>{{1, 0, 16, 0}, {2, 40, 70, 2}};
  config.nand.erase_wear_out = {{{0, 1, 4}, 3}, {{1, 1, 15}, 1000}};
  config.nand.program_wear_out = {{{1, 0, 2}, 7}};
  config.nand.busy_polls = 4;
  config.nand.timing = NandTiming{12, 345, 6789, 1000};
  config.nand.interface = NandInterface::kToggleDdr;
  std::string reason;
  ASSERT_TRUE(sim::CreateDrive(folder.path(), config, &reason)) << reason;
  DriveConfig loaded;
  ASSERT_TRUE(LoadDriveConfig(folder.path(), &loaded, &reason)) << reason;
  EXPECT_EQ(loaded.nand, config.nand);

  testing::TempFolder plain;
  ASSERT_TRUE(sim::CreateDrive(plain.path(), testing::SmallNandDrive(), &reason)) << reason;
  ASSERT_TRUE(LoadDriveConfig(plain.path(), &loaded, &reason)) << reason;
  EXPECT_EQ(loaded.nand, NandConfig{});
}

TEST(SimNandConfigTest, ValuesThatDoNotFitTheArrayAreRefused) {
  const struct {
    const char* line;
    const char* reason;
  } cases[] = {
      {"bad_blocks = 0/0/16", "outside the flash"},
      {"bad_blocks = 0/2/1", "outside the flash"},
      {"program_failures = 0/0/1/4", "outside the flash"},
      {"bit_errors = 0/0/1/0@3:1", "outside the page"},  // 3 x 1024 > 2112
      {"bit_errors = 0/0/1/0@2:513", "more bits"},       // code word 2 holds 64 bytes
      {"codeword_size = 0", "code word size is 0"},
      {"erase_wear_out = 0/0/3@0", "counted from 1"},
      {"program_wear_out = 0/0/16@2", "outside the flash"},
      {"erase_wear_out = 0/0/3", "bad value"},
      {"bus_bytes_per_second = 0", "bus speed is 0"},
      {"interface = sata", "bad value"},
      {"bad_blocks = 0/0", "bad value"},
      {"bit_errors = 0/0/1/0:3", "bad value"},
      {"attribute_table = 2/40/70", "bad value"},
      {"attribute_table = 2/40/256/2", "bad value"},
  };
  for (const auto& c : cases) {
    testing::TempFolder folder;
    ASSERT_TRUE(sim::CreateDrive(folder.path(), testing::SmallNandDrive(), nullptr));
    std::string ini = testing::ReadFile(folder.File("drive.ini"));
    // The case's line takes the place of the key's written line (or joins the section).
    const std::string line = c.line;
    const size_t key = ini.find("\n" + line.substr(0, line.find(' ')) + " =");
    if (key != std::string::npos) {
      ini.replace(key + 1, ini.find('\n', key + 1) - key - 1, line);
    } else {
      ini.replace(ini.find("[nand]\n"), 7, "[nand]\n" + line + "\n");
    }
    testing::WriteFile(folder.File("drive.ini"), ini);
    DriveConfig loaded;
    std::string reason;
    EXPECT_FALSE(LoadDriveConfig(folder.path(), &loaded, &reason)) << c.line;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.line << ": " << reason;
  }
}

// The grown-defect block (number: the blocks of a die, here die 1's block 0) read with the
// information window's options: per chip enable e pages e and e + E marked, the list in the last,
// all stored inverted. Every other option reads the array there.
TEST_F(NandControllerTest, GrownDefectBlockHoldsTheListsOfEachChipEnable) {
  config_.nand.grown_bad_blocks = {{1, 0, 5}, {0, 0, 12}, {0, 0, 3}};
  Open();
  const uint16_t lists = 8;
  std::vector<uint8_t> mark(512, 0xFF);
  mark[0] = 0x30;
  const struct {
    uint16_t page;
    uint8_t mode;
    uint16_t sectors;
    std::vector<std::pair<size_t, uint8_t>> bytes;  // all others 0xFF
  } cases[] = {
      {0, 0x42, 1, {{0, 0x30}}},
      {1, 0x42, 1, {}},
      {3, 0x40, 5, {}},
      {2,
       0x40,
       5,
       {{0, 0x30},
        {12, 0xFF},
        {13, 0xFC},
        {32, 0xFF},
        {33, 0xFA},
        {34, 0xFF},
        {35, 0xF3},
        {36, 0xFF},
        {37, 0xFC}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    for (uint8_t target : {Target(0, 0), Target(1, 1)}) {
      auto [answer, data] = Read(lists, c.page, c.sectors, 0, target, c.mode);
      ASSERT_EQ(answer.scsi_status, 0);
      std::vector<uint8_t> expected(size_t{c.sectors} * 512, 0xFF);
      for (auto [at, value] : c.bytes) expected[at] = value;
      EXPECT_EQ(data, expected);
    }
  }
  // The array's own page at that number, as the other options see it.
  const std::vector<uint8_t> written = Pattern(testing::kPageTransfer, 9);
  std::vector<uint8_t> kept_page(testing::kPageTransfer, 0xFF);
  std::copy(written.begin(), written.begin() + testing::kRawPage, kept_page.begin());
  ASSERT_EQ(Write(lists, 0, written).scsi_status, 0);
  EXPECT_EQ(Read(lists, 0).second, kept_page);
  EXPECT_EQ(Read(lists, 0, 1, 0, 0, 0x42).second, mark);
  // A page past the block is refused.
  EXPECT_EQ(testing::RefusedField(Read(lists, 4, 1, 0, 0, 0x42).first), 5);
  Refused().Expect("NAND/9", 1);
}

}  // namespace
}  // namespace sim
