/*
 * Writes drives into temporary folders and checks that drive.ini and the state file give back the
 * same configuration, or that loading fails with a reason naming the place and the rule broken.
 * The tests take two paths: through CreateDrive and LoadDriveConfig, where the text of the file
 * matters, and straight into ValidateDriveConfig, where only the values do. UnusualConfig supplies
 * the values for the round trip, the refused overwrite and the truncated files.
 * ExpectRefusedOnItsLine edits a default file and works out which line the reason must name.
 * Limits are mostly tested in pairs, the last value taken beside the first refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using testing::TempFolder;

// The values have to pass validation while differing from a default drive, because the tests below
// use this configuration to notice a lost field or an overwritten file. Change a number here only
// together with the ones that depend on it.
DriveConfig UnusualConfig() {
  DriveConfig config;
  config.model = " ZE 260PL ";  // blanks at both ends must survive
  config.vendor = "Kest  ";
  // The bytes sit at the ends and the middle of the range, so a signed or cut conversion on the
  // way through the text would show.
  config.id = {0x00, 0x7F, 0x80, 0xFF};
  config.reply_byte_2 = 0xA5;
  // The quotes belong to the value: a reader that strips them fails the round trip.
  config.trailing = "\"quoted\"";
  config.initial_state = ControllerState::kSortingFirmware;
  config.firmware_on_flash = true;
  config.extra_modules = {"SORT", "P.M.", "ZEFE"};
  config.nftl_version = {9, 8, 7, 6};
  config.lba_sectors = 0x3B0000;
  config.flash = FlashGeometry{2, 4, 2, 1, 4096, 384, 16384, 2208};
  // The raw page here is 16384 + 2208 = 18592 bytes, so column 18591 is the last one that exists.
  // Plane 0 is the only plane, and channel 1 with chip enable 3 is the last chip enable.
  config.nand.bad_columns = {{1, 3, 0, 2000}, {0, 0, 0, 18591}};
  config.nand.three_page_word_lines = 1;
  config.nand.bad_block_mark_pages = choice::kNandMarkAllPages;
  // Two dies of 4096 blocks give 8192 blocks a chip enable, so block 5000 is valid although it is
  // larger than the block count of one die.
  config.nand.grown_bad_blocks = {{1, 3, 5000}, {0, 0, 7}};
  config.trace = true;
  // One rule names function 0 and the other no function at all, so the file must keep an absent
  // function apart from a zero.
  config.faults = {FaultRule{"INQU", 0, FaultEffect::kOsError, 31, 2, 3},
                   FaultRule{"*", std::nullopt, FaultEffect::kNoAnswer, 121, 0, 0}};
  return config;
}

TEST(SimDriveConfigTest, EveryFieldSurvivesTheFolder) {
  TempFolder folder;
  const DriveConfig config = UnusualConfig();
  std::string reason;
  // The drive goes two levels below the temporary folder and the test makes neither level, so
  // CreateDrive has to make the missing folders itself.
  ASSERT_TRUE(sim::CreateDrive(folder.path() + "/a/b", config, &reason)) << reason;

  DriveConfig loaded;
  ASSERT_TRUE(LoadDriveConfig(folder.path() + "/a/b", &loaded, &reason)) << reason;
  EXPECT_EQ(loaded, config);

  DriveState state;
  ASSERT_TRUE(LoadDriveState(folder.path() + "/a/b", &state, &reason)) << reason;
  // A new drive's state file starts in the configuration's initial_state, with everything else
  // zero or empty.
  EXPECT_EQ(state, (DriveState{ControllerState::kSortingFirmware, {{0, 0}, {0, 0}}, {}}));
}

TEST(SimDriveConfigTest, CreateRefusesAFolderThatHoldsADrive) {
  TempFolder folder;
  ASSERT_TRUE(sim::CreateDrive(folder.path(), DriveConfig{}, nullptr));
  std::string reason;
  // The second call passes a different configuration, so that the load below would show any part
  // of drive.ini it had replaced.
  EXPECT_FALSE(sim::CreateDrive(folder.path(), UnusualConfig(), &reason));
  EXPECT_NE(reason.find("already holds"), std::string::npos) << reason;
  DriveConfig loaded;
  ASSERT_TRUE(LoadDriveConfig(folder.path(), &loaded, nullptr));
  EXPECT_EQ(loaded, DriveConfig{});
}

TEST(SimDriveConfigTest, FileWithCommentsOpensWithoutStateFile) {
  TempFolder folder;
  DriveConfig config;
  config.model = "ZE210D";
  config.initial_state = ControllerState::kBooted;
  ASSERT_TRUE(sim::CreateDrive(folder.path(), config, nullptr));
  testing::RefusalRule refusals;
  refusals.Watch(folder.path(), testing::WatchFrom::kFirstCommand);
  // Without state.ini the drive must start from the initial_state in drive.ini. The module list
  // checked at the end is that of the booted firmware, which differs from the boot code's INQU,
  // EXEC, TEPF.
  std::filesystem::remove(folder.File("state.ini"));
  // Both comment signs and a blank line go in front of the file as written, so the comparison
  // below also proves that skipped lines change no value.
  testing::WriteFile(folder.File("drive.ini"), "# a drive written by hand\n\n; its flash\n" +
                                                   testing::ReadFile(folder.File("drive.ini")));
  DriveConfig loaded;
  std::string reason;
  ASSERT_TRUE(LoadDriveConfig(folder.path(), &loaded, &reason)) << reason;
  EXPECT_EQ(loaded, config);

  std::shared_ptr<Drive> drive = Drive::Open(folder.path(), &reason);
  ASSERT_NE(drive, nullptr) << reason;
  EXPECT_EQ(testing::ListedModules(*drive),
            (std::vector<std::string>{"INQU", "NFTL", "P.M.", "TEPF", "NAND"}));
  refusals.Check();
}

// A drive.ini that is empty, or shorter than what the writer wrote, never stands for a drive of
// defaults: every cut, at a line break or inside a line, is refused with what is missing.
TEST(SimDriveConfigTest, EmptyAndTruncatedFilesAreRefused) {
  TempFolder folder;
  ASSERT_TRUE(sim::CreateDrive(folder.path(), UnusualConfig(), nullptr));
  const std::string written = testing::ReadFile(folder.File("drive.ini"));
  // Dropping just the final line break is already an error: the reader cannot tell a finished last
  // line from one cut inside its value, as "16384" cut to "163" would still be a number. The other
  // cuts fall right before a header or key, where every remaining line is whole and only the
  // missing part can give the file away.
  const std::pair<std::string, const char*> fixed_cases[] = {
      {"", "is empty"},
      {"# only a comment\n\n", "is empty"},
      {written.substr(0, written.size() - 1), "ends in the middle of line"},
      {written.substr(0, written.find("[flash]")), "section [flash] is missing"},
      {written.substr(0, written.find("pages_per_block")), "[flash] lacks \"pages_per_block\""},
      {written.substr(0, written.find("[trace]")), "section [trace] is missing"},
  };
  for (const auto& [text, expected] : fixed_cases) {
    testing::WriteFile(folder.File("drive.ini"), text);
    DriveConfig config;
    std::string reason;
    EXPECT_FALSE(LoadDriveConfig(folder.path(), &config, &reason)) << text;
    EXPECT_NE(reason.find(expected), std::string::npos) << text << "\ngave: " << reason;
    EXPECT_NE(reason.find("drive.ini"), std::string::npos) << reason;
  }
  size_t prefixes = 0;
  // Each round keeps one line more, up to all but the last. The loop relies on the writer ending
  // the file with a line break: there end + 1 equals the size. Without it find would return npos,
  // npos + 1 would wrap to 0 and the cuts would start over.
  for (size_t end = written.find('\n'); end + 1 < written.size();
       end = written.find('\n', end + 1)) {
    testing::WriteFile(folder.File("drive.ini"), written.substr(0, end + 1));
    DriveConfig config;
    EXPECT_FALSE(LoadDriveConfig(folder.path(), &config, nullptr))
        << "the first " << end + 1 << " bytes were taken for a drive";
    ++prefixes;
  }
  // This guards against a loop that passes because it hardly ran.
  EXPECT_GT(prefixes, 40u);  // the cuts covered every section of the file
  // The uncut text must load again, which shows that the cuts caused the refusals and not
  // something else in the folder.
  testing::WriteFile(folder.File("drive.ini"), written);
  DriveConfig config;
  std::string reason;
  ASSERT_TRUE(LoadDriveConfig(folder.path(), &config, &reason)) << reason;
  EXPECT_EQ(config, UnusualConfig());
}

// Values no controller could have are refused with the line that gives them and the reason.
struct ImpossibleValue {
  // Several lines are given where only the combination is impossible: 4 channels and 4 chip
  // enables are each allowed, but together they make 16 chip enables.
  std::vector<std::pair<std::string, std::string>> lines;  // key, value written in its place
  const char* refused_key;                                 // the line the reason must name
  const char* reason_part;
};

// Writes a default drive.ini with the case's values in place of the written ones, and expects
// the load to fail with "line N: " + `key_text` where N is the refused key's line, and the case's
// reason.
void ExpectRefusedOnItsLine(const ImpossibleValue& c, const std::string& key_text) {
  TempFolder folder;
  ASSERT_TRUE(sim::CreateDrive(folder.path(), DriveConfig{}, nullptr));
  std::string text = testing::ReadFile(folder.File("drive.ini"));
  for (const auto& [key, value] : c.lines) {
    // The line break before the key and the " = " after it make the match a whole key at the start
    // of a line, not the tail of a longer one. The + 1 steps over that break. The key must already
    // be in the file and not on its first line, since a failed find would give npos + 1 = 0.
    const size_t start = text.find("\n" + key + " = ") + 1;
    // The replaced stretch stops before the line break, so the number of lines stays the same.
    text.replace(start, text.find('\n', start) - start, key + " = " + value);
  }
  const size_t key_at = text.find("\n" + std::string(c.refused_key) + " = ") + 1;
  const auto line = std::count(text.begin(), text.begin() + key_at, '\n') + 1;
  testing::WriteFile(folder.File("drive.ini"), text);
  DriveConfig config;
  std::string reason;
  EXPECT_FALSE(LoadDriveConfig(folder.path(), &config, &reason)) << c.reason_part;
  EXPECT_NE(reason.find("line " + std::to_string(line) + ": " + key_text), std::string::npos)
      << reason;
  EXPECT_NE(reason.find(c.reason_part), std::string::npos) << reason;
}

TEST(SimDriveConfigTest, ImpossibleGeometryIsRefusedWithLineAndReason) {
  // Block numbers count the gaps between dies, whose starts lie a power of two apart: 5000 blocks
  // round up to a step of 8192, so three dies need 2 x 8192 + 5000 = 21384 numbers. A zero must be
  // reported as a zero dimension, not as a value out of range. The spare area may take 16384 / 4 =
  // 4096 bytes, which makes 4097 the first size refused.
  const ImpossibleValue cases[] = {
      {{{"channels", "1000000"}}, "channels", "1 to 4 channels"},
      {{{"channels", "5"}}, "channels", "1 to 4 channels"},
      {{{"chip_enables", "16"}}, "chip_enables", "1 to 4 chip enables a channel"},
      {{{"channels", "4"}, {"chip_enables", "4"}}, "chip_enables", "16 chip enables in all"},
      {{{"dies", "9"}}, "dies", "1 to 8 dies"},
      {{{"dies", "0"}}, "dies", "a flash dimension is 0"},
      {{{"planes", "3"}}, "planes", "1, 2 or 4 planes"},
      {{{"planes", "65536"}}, "planes", "1, 2 or 4 planes"},
      {{{"blocks", "16385"}}, "blocks", "16385 block numbers a chip enable"},
      {{{"dies", "8"}, {"blocks", "4096"}}, "blocks", "32768 block numbers a chip enable"},
      // Three dies of 5000 blocks: the third starts at block number 16384.
      {{{"dies", "3"}, {"blocks", "5000"}}, "blocks", "21384 block numbers a chip enable"},
      {{{"pages_per_block", "100000"}}, "pages_per_block", "1 to 4096 pages a block"},
      {{{"page_size", "1"}}, "page_size", "whole 512-byte sectors"},
      {{{"page_size", "4294967295"}}, "page_size", "512 to 32768 bytes"},
      {{{"page_size", "16000"}}, "page_size", "whole 512-byte sectors"},
      {{{"page_size", "65536"}}, "page_size", "512 to 32768 bytes"},
      {{{"spare_size", "4097"}}, "spare_size", "more than a quarter of the 16384-byte page"},
  };
  for (const ImpossibleValue& c : cases) {
    ExpectRefusedOnItsLine(c, "[flash] " + std::string(c.refused_key));
  }
}

// The booted drive's disk keeps eight blocks for the partition manager: it needs one more.
TEST(SimDriveConfigTest, ADiskWithoutRoomBesideTheReservedBlocksIsRefused) {
  // With 8 sectors the reserved blocks take the whole disk; 9, checked below, is the smallest disk
  // that leaves one.
  for (const char* sectors : {"0", "8"}) {
    ExpectRefusedOnItsLine({{{"lba_sectors", sectors}}, "lba_sectors", "leaves no block besides"},
                           "lba_sectors");
  }
  DriveConfig config;
  config.lba_sectors = 9;
  std::string reason;
  EXPECT_TRUE(ValidateDriveConfig(config, &reason)) << reason;
}

// The default flash's raw page is 16384 + 1952 = 18336 bytes.
TEST(SimDriveConfigTest, ImpossibleCodeWordsAndEccAreRefusedWithLineAndReason) {
  // The two largest code words fail at different stages: 4294967296 does not fit 32 bits and is a
  // bad value while parsing, whereas 4294967295 is read correctly and then fails against the raw
  // page.
  const ImpossibleValue cases[] = {
      {{{"ecc_bits", "100000"}}, "ecc_bits", "[nand] ecc_bits = 100000: no controller corrects"},
      {{{"ecc_bits", "129"}}, "ecc_bits", "more than 128 bits a code word"},
      {{{"codeword_size", "4294967296"}}, "codeword_size", "bad value \"4294967296\""},
      {{{"codeword_size", "4294967295"}}, "codeword_size", "larger than the 18336-byte raw page"},
      {{{"codeword_size", "18337"}}, "codeword_size", "larger than the 18336-byte raw page"},
      {{{"codeword_size", "0"}}, "codeword_size", "[nand] codeword_size = 0: the code word"},
      // 16 bytes are 128 bits: 16 bits corrected need 16 x 8 parity bits, the whole code word.
      {{{"codeword_size", "16"}, {"ecc_bits", "16"}},
       "ecc_bits",
       "[nand] ecc_bits = 16: its parity (128 bits) leaves no data in a 16-byte code word"},
  };
  // The key text is empty because the expected reasons carry the section and key themselves where
  // they matter; the helper then checks the line number alone.
  for (const ImpossibleValue& c : cases) ExpectRefusedOnItsLine(c, "");
}

TEST(SimDriveConfigTest, TheStrongestEccAndTheWholeRawPageAsCodeWordAreTaken) {
  // These are the accepted neighbours of the refused values above: 128 bits against 129, and 18336
  // bytes against 18337. An ecc_bits of 0 is valid too.
  for (const auto& [codeword_size, ecc_bits] :
       {std::pair{1024u, 128u}, std::pair{18336u, 128u}, std::pair{512u, 0u}}) {
    DriveConfig config;
    config.nand.codeword_size = codeword_size;
    config.nand.ecc_bits = ecc_bits;
    std::string reason;
    EXPECT_TRUE(ValidateDriveConfig(config, &reason)) << codeword_size << ": " << reason;
  }
  DriveConfig too_strong;
  too_strong.nand.ecc_bits = 129;
  std::string reason;
  EXPECT_FALSE(ValidateDriveConfig(too_strong, &reason));
  // No file is involved here, so the reason has no line number and must still name the section,
  // key and value.
  EXPECT_NE(reason.find("[nand] ecc_bits = 129"), std::string::npos) << reason;
}

// The damaged byte of the read-retry image is a value of its first copy: bytes 2 to 65.
TEST(SimDriveConfigTest, TheDamagedRetryImageByteLiesInTheFirstCopy) {
  const struct {
    uint32_t byte;
    bool taken;
  } cases[] = {{0, true}, {1, false}, {2, true}, {65, true}, {66, false}, {1025, false}};
  // The accepted values are not one range: 0 is taken although it lies outside the first copy, 1
  // is refused, and 2 to 65 are taken.
  for (const auto& c : cases) {
    DriveConfig config;
    config.nand.otp_damaged_byte = c.byte;
    std::string reason;
    EXPECT_EQ(ValidateDriveConfig(config, &reason), c.taken) << c.byte << ": " << reason;
    if (!c.taken) {
      EXPECT_NE(reason.find("[nand] otp_damaged_byte = " + std::to_string(c.byte)),
                std::string::npos)
          << reason;
    }
  }
}

// The marks of a factory bad block lie on its first pages, its last pages, or both.
TEST(SimDriveConfigTest, BadBlockMarkPagesAreFirstLastOrBoth) {
  for (uint32_t value : {0u, 1u, 2u, 3u, 4u, 5u}) {
    DriveConfig config;
    config.nand.bad_block_mark_pages = value;
    std::string reason;
    const bool taken = value >= 1 && value <= 3;
    EXPECT_EQ(ValidateDriveConfig(config, &reason), taken) << value << ": " << reason;
    if (!taken) {
      EXPECT_NE(reason.find("[nand] bad_block_mark_pages = " + std::to_string(value)),
                std::string::npos)
          << reason;
    }
  }
}

// A chip enable's grown-defect list lies inside the flash, fits one page, and the lists of all
// chip enables two pages each of a block.
TEST(SimDriveConfigTest, GrownDefectListsFitTheirBlock) {
  DriveConfig base;
  // Four pages a block are just enough for two chip enables at two pages each. A third would need
  // 6 pages, so that case fails with a single listed block.
  base.flash = FlashGeometry{1, 2, 1, 1, 4096, 4, 2048, 64};
  const struct {
    const char* name;
    uint32_t chip_enables;
    uint32_t count;  // blocks in chip enable 1's list
    uint32_t block;  // the first of them
    const char* why;
  } cases[] = {
      {"whole page", 2, 1008, 0, nullptr},
      {"a number past the page", 2, 1009, 0, "does not fit one page"},
      {"three chip enables, four pages", 3, 1, 0, "more pages than a block has"},
      {"past the chip", 2, 1, 4096, "outside the flash"},
  };
  for (const auto& c : cases) {
    DriveConfig config = base;
    config.flash.chip_enables = c.chip_enables;
    // The numbers run upwards from the first block without repeats. From 0, even 1009 of them stay
    // below 4096, so that case can fail only for the length of the list.
    for (uint32_t n = 0; n < c.count; ++n) {
      config.nand.grown_bad_blocks.push_back({0, 1, c.block + n});
    }
    std::string reason;
    EXPECT_EQ(ValidateDriveConfig(config, &reason), c.why == nullptr) << c.name << ": " << reason;
    if (c.why != nullptr) {
      EXPECT_NE(reason.find(c.why), std::string::npos) << c.name << ": " << reason;
    }
  }
}

TEST(SimDriveConfigTest, BadColumnsLieInsideTheChipsPlanesAndRawPage) {
  // The default flash: one channel, one chip enable, two planes, raw pages of 16,384 + 1,952.
  const struct {
    NandBadColumn column;
    bool taken;
  } cases[] = {{{0, 0, 1, 18335}, true},
               {{0, 0, 1, 18336}, false},
               {{0, 0, 2, 0}, false},
               {{1, 0, 0, 0}, false},
               {{0, 1, 0, 0}, false}};
  // Each refused column breaks a single bound, in the order column, plane, channel, chip enable.
  for (const auto& c : cases) {
    DriveConfig config;
    config.nand.bad_columns = {c.column};
    std::string reason;
    const std::string text = FormatNandBadColumn(c.column);
    EXPECT_EQ(ValidateDriveConfig(config, &reason), c.taken) << text << ": " << reason;
    if (!c.taken) {
      EXPECT_NE(reason.find("bad column " + text), std::string::npos) << reason;
    }
    // The text form must survive the round trip for refused columns too, since parsing knows
    // nothing of the flash geometry.
    EXPECT_EQ(ParseNandBadColumn(text), c.column) << text;
  }
  // The form needs exactly three numbers before the "@" and one number after it.
  for (const char* malformed : {"0/0@3", "0/0/0/0@3", "0/0/0", "0/0/0@x"}) {
    EXPECT_FALSE(ParseNandBadColumn(malformed).has_value()) << malformed;
  }
  DriveConfig config;
  config.nand.three_page_word_lines = 2;
  EXPECT_FALSE(ValidateDriveConfig(config, nullptr));
}

TEST(SimDriveConfigTest, LargestGeometryOfTheFamilyIsTaken) {
  DriveConfig config;
  // Several limits are met exactly: 4 dies of 4096 blocks give 16384 block numbers, one below the
  // refused 16385, and 8192 spare bytes are a quarter of the 32768-byte page.
  config.flash = FlashGeometry{2, 4, 4, 4, 4096, 4096, 32768, 8192};
  std::string reason;
  EXPECT_TRUE(ValidateDriveConfig(config, &reason)) << reason;
  config.flash = FlashGeometry{1, 1, 1, 1, 1, 1, 512, 0};
  config.nand.codeword_size = 512;  // a code word never spans more than the raw page
  EXPECT_TRUE(ValidateDriveConfig(config, &reason)) << reason;
}

struct BadFile {
  const char* text;
  const char* reason_part;
};

// These texts lack most of the sections a complete file has, yet the reason must name the faulty
// entry, so that error has to win over the one for missing parts.
TEST(SimDriveConfigTest, MalformedFilesAreRefusedWithWhereAndWhy) {
  const BadFile cases[] = {
      {"[controller]\nmodle = ZE260\n", "line 2: unknown key \"modle\""},
      {"[controller]\nid = 1,2,3\n", "line 2: bad value \"1,2,3\" for id"},
      {"[controller]\nid = 1,2,3,256\n", "bad value"},
      {"[controller]\nstate = running\n", "bad value \"running\" for state"},
      {"[flash]\nblocks = many\n", "bad value \"many\" for blocks"},
      {"[controller]\nmodel = A\nmodel = B\n", "line 3: key \"model\" given twice"},
      {"model = ZE260\n", "line 1: entry \"model\" before any section"},
      {"[controller\n", "line 1: section header without ']'"},
      {"[controller]\njust words\n", "line 2: expected \"key = value\""},
      {"[fault.2]\ntag = INQU\n", "unexpected section [fault.2]"},
      {"[fault.1]\ntag = INQU\neffect = boom\n", "bad value \"boom\" for effect"},
      {"[fault.1]\ntag = INQ\n", "module tag \"INQ\""},
      {"[controller]\nextra_modules = SORT,LED\n", "module tag \"LED\""},
      {"[controller]\nvendor = Kestrova1\n", "vendor"},
      {"[flash]\npage_size = 0\n", "flash dimension is 0"},
  };
  for (const BadFile& c : cases) {
    TempFolder folder;
    // CreateDrive is not called here, so the folder has to exist before the file can be written.
    std::filesystem::create_directories(folder.path());
    testing::WriteFile(folder.File("drive.ini"), c.text);
    DriveConfig config;
    std::string reason;
    EXPECT_FALSE(LoadDriveConfig(folder.path(), &config, &reason)) << c.text;
    EXPECT_NE(reason.find(c.reason_part), std::string::npos) << c.text << "\ngave: " << reason;
    EXPECT_NE(reason.find("drive.ini"), std::string::npos) << reason;
  }
}

TEST(SimDriveConfigTest, TextsThatOverflowTheInquiryReplyAreRefused) {
  DriveConfig config;
  config.model = std::string(255, 'M');
  // 6 + 20 + 8 + 1 + 255 + 1 + 222 = 513 in the booted state (five tags)
  config.trailing = std::string(222, 'T');
  std::string reason;
  EXPECT_FALSE(ValidateDriveConfig(config, &reason));
  EXPECT_NE(reason.find("runs past the 512-byte reply"), std::string::npos) << reason;
  // One character less makes the sum exactly 512, which still fits.
  config.trailing.pop_back();
  EXPECT_TRUE(ValidateDriveConfig(config, &reason)) << reason;
  // A fifth of the way is not needed to overflow: one more module adds a four-byte tag, giving 516
  // bytes. The sum counts the booted state's five tags although this drive does not start there;
  // the three tags of the boot code would need 8 bytes less and hide the overflow.
  config.extra_modules = {"LEDC"};
  EXPECT_FALSE(ValidateDriveConfig(config, &reason));
}

}  // namespace
}  // namespace sim
