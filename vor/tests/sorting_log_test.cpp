/*
 * Checks the sorting log both through the CSortingLog class and through the exported SortingLog
 * functions, together with the text helpers that lay out page rows. Most class tests build their
 * settings with Unit, create the dated folder inside a temporary program folder at a fixed time
 * and then look at what appeared there. Tests that feed blocks follow one order: CreateLogFile,
 * SupportLength, AllBlock, and then either Analyse or closing the log and reading its text. Log
 * mask and record mode are independent inputs: the mask selects files, the mode sets how many
 * bytes a block takes in the buffer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bit_map.h"
#include "log_folder.h"
#include "log_text.h"
#include "platform/program_folder.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "sorting_log.h"
#include "vor_api.h"

namespace {

using platform::testing::TempFolder;

// Gives every test the same moment. std::tm counts years from 1900 and months from 0, so month 8
// is September and the folder stamp reads 20140911222607.
std::tm FixedTime() {
  std::tm t{};
  t.tm_year = 2014 - 1900;
  t.tm_mon = 8;
  t.tm_mday = 11;
  t.tm_hour = 22;
  t.tm_min = 26;
  t.tm_sec = 7;
  return t;
}

[[maybe_unused]] std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// std::getline strips the newline and adds no extra entry for the one that ends the file. A file
// that cannot be opened gives an empty list, so it shows up as a failed comparison in the caller.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Fills the settings the tests have in common. max_blocks starts at 0xFFFF so that the cap stays
// out of the way; tests that feed blocks lower it to their own block count.
vor::LogSettings Unit(uint16_t blocks, uint16_t pages, uint32_t log_mask, uint8_t record_mode) {
  vor::LogSettings s;
  s.geometry.total_blocks = blocks;
  s.geometry.pages_per_block = pages;
  s.geometry.page_bytes = 8192;
  s.geometry.sectors_per_page = 16;
  s.geometry.ecc_value = 0x0A;
  s.geometry.code_words_per_page = 8;
  s.geometry.buffer_bytes = 65536;
  s.geometry.error_levels = 8;
  s.geometry.must_be_one = 1;
  s.geometry.pinf_pages = pages;
  s.log_mask = log_mask;
  s.unit.record_mode = record_mode;
  s.unit.error_threshold = 5;
  s.unit.max_blocks = 0xFFFF;
  s.min_cluster_size = 1;
  return s;
}

TEST(LogFolderTest, StampAndTagNameTheFolderInTheProgramFolder) {
  // The first two characters of the tag fall away and the rest follows the stamp after an
  // underscore.
  EXPECT_EQ(vor::FolderName(FixedTime(), "C:ABC"), "20140911222607_ABC");
  TempFolder program;
  // Mask 0x10 selects logBin.bin alone, which the exact one-element match on the directory listing
  // confirms.
  vor::CSortingLog log(Unit(64, 64, 0x10, 32));
  ASSERT_TRUE(log.CreateLogFile("C:ABC", program.path(), FixedTime()));
  const std::filesystem::path folder = program.File("20140911222607_ABC");
  EXPECT_EQ(log.folder(), folder.string());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, ::testing::ElementsAre("logBin.bin"));
  EXPECT_FALSE(log.CreateLogFile(nullptr, program.path(), FixedTime()));
}

TEST(LogFolderTest, EveryMaskBitOpensItsFiles) {
  TempFolder program;
  // 0x3F sets the six low mask bits, which between them open the ten files listed below.
  vor::CSortingLog log(Unit(64, 64, 0x3F, 32));
  ASSERT_TRUE(log.CreateLogFile("C:X", program.path(), FixedTime()));
  for (const char* name : {"sortinglogCh.txt", "logCluster_Plane0.txt", "logCluster_Plane1.txt",
                           "logResultTxt_Plane0.txt", "logResultTxt_Plane1.txt", "logBin.bin",
                           "Result.bin", "Result103.bin", "IDBT.bin", "IDBT103.bin"})
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(log.folder()) / name)) << name;
}

// Logging off: the dated folder is made and stays empty, and the analysis the sorting needs
// still takes blocks.
TEST(LogFolderTest, MaskWithoutFilesMakesAnEmptyFolderAndKeepsTheAnalysis) {
  TempFolder program;
  std::filesystem::create_directories(program.path());
  for (const uint32_t mask : {0x00u, 0x40u}) {  // 0x40 selects no file either
    vor::LogSettings s = Unit(16, 20, mask, 32);
    s.unit.max_blocks = 16;
    vor::CSortingLog log(s);
    // Both passes share one program folder and one time, so only the tag keeps their folders
    // apart; with the same tag the second pass would look into the folder of the first.
    const std::string tag = mask == 0 ? "C:OFF" : "C:NONE";
    ASSERT_TRUE(log.CreateLogFile(tag.c_str(), program.path(), FixedTime())) << mask;
    const std::filesystem::path folder = program.File(vor::FolderName(FixedTime(), tag));
    EXPECT_EQ(log.folder(), folder.string()) << mask;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << mask;
    ASSERT_EQ(log.SupportLength(s.unit), 16) << mask;
    // Mode 32 gives each page one bit, lowest bit first, so 20 pages need three bytes. AllBlock
    // takes the data, the first block number and the number of blocks.
    const uint8_t record[3] = {0x02, 0x00, 0x08};
    EXPECT_EQ(log.AllBlock(record, 3, 1), 1) << mask;
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << mask;
  }
}

// A program folder where no folder can be made (a plain file stands in its way): the files stay
// closed, yet the log object takes blocks and analyses them, so the sorting loses no table.
TEST(LogFolderTest, FolderThatCannotBeMadeLeavesTheFilesClosedAndKeepsTheAnalysis) {
  TempFolder program;
  std::filesystem::create_directories(program.path());
  const std::string plain = program.File("plain");
  // The temporary stream is destroyed at the end of the statement, so the file exists, closed,
  // before it is passed as the program folder.
  std::ofstream(plain) << "x";
  vor::LogSettings s = Unit(64, 64, 0x3F, 16);
  s.unit.max_blocks = 64;
  vor::CSortingLog log(s);
  // Creation still reports success here; the empty folder name is what tells that no files were
  // opened.
  ASSERT_TRUE(log.CreateLogFile("C:ABC", plain, FixedTime()));
  EXPECT_TRUE(log.folder().empty());
  ASSERT_EQ(log.SupportLength(s.unit), 64);
  // Mode 16 has one bit per block, so 64 blocks fit in eight bytes. With only bit 0 set, 63 good
  // blocks remain for the record.
  std::vector<uint8_t> blocks(8, 0x00);
  blocks[0] = 0x01;  // block 0 bad
  ASSERT_EQ(log.AllBlock(blocks.data(), 0, 64), 1);
  std::vector<uint8_t> record(VOR_RESULT_RECORD_BYTES(64, 64), 0);
  ASSERT_EQ(log.Analyse(record.data()), 1);
  EXPECT_EQ(std::memcmp(record.data(), "IDBT", 4), 0);
  EXPECT_EQ(record[13], 63);  // good blocks, big-endian at 12
}

// Through the exports, as the sorting library calls them: mask 0 still gives the program folder
// its dated folder, and nothing in it.
TEST(SortingLogExportsTest, CreateLogFileWithMaskZeroMakesTheDatedFolderEmpty) {
  TempFolder program;
  std::filesystem::create_directories(program.path());
  // The exported create call takes neither folder nor time, so both are put in place around it.
  // Locals are destroyed in reverse order, so the program folder setting ends before the temporary
  // folder does.
  platform::ScopedProgramFolder in_place(program.path());
  platform::testing::InstalledFakeClock clock;
  // The month counts from 1 here, unlike in FixedTime, and yields the same stamp.
  clock->SetLocalTime(2014, 9, 11, 22, 26, 7);
  SORTINGLOG_HANDLE log =
      SortingLogInitialize(64 | 64u << 16, 8192, 16, 0, 0, 0x080A, 65536, 8u | 1u << 16, 64,
                           /*log_mask=*/0, 32u << 8, 5, 0, 0, 0, 1, 0, 0, 0, 1);
  ASSERT_NE(log, nullptr);
  // A null tag is refused before anything is made on disk, which the empty program folder shows.
  EXPECT_EQ(SortingLogCreateLogFile(log, nullptr), 0);
  EXPECT_TRUE(std::filesystem::is_empty(program.path()));
  ASSERT_EQ(SortingLogCreateLogFile(log, "X_1_C0_B0_D0"), 1);
  // The two characters dropped are "X_" this time, which leaves 1_C0_B0_D0 for the name.
  const std::filesystem::path folder = program.File("20140911222607_1_C0_B0_D0");
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(program.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(SortingLogDestroy(log), 1);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(SupportLengthTest, BlocksPerBufferFollowTheRecordModeAndTheCap) {
  struct Case {
    const char* name;
    uint8_t mode;
    uint8_t code_words;
    uint16_t max_blocks;
    int blocks;
  };
  // With 256 pages and 8 code words, mode 32 needs 256 / 8 = 32 bytes per block, so 65,536 / 32 =
  // 2,048 blocks fit. Mode 64 has a bit per code word, 256 bytes and 256 blocks; mode 128 has a
  // byte per code word, 2,048 bytes and 32 blocks. Zero code words must give 0 blocks, and modes
  // 16 and 1 come out at the cap.
  const Case cases[] = {
      {"mode 32, 256 pages", 32, 8, 4000, 2048},
      {"mode 32 capped", 32, 8, 1000, 1000},
      {"mode 128", 128, 8, 4000, 32},
      {"mode 128 without code words", 128, 0, 4000, 0},
      {"mode 64", 64, 8, 4000, 256},
      {"mode 64 without code words", 64, 0, 4000, 0},
      {"mode 16 capped", 16, 8, 4000, 4000},
      {"mode 1", 1, 8, 77, 77},
      {"no mode bit", 0x0C, 8, 4000, 0},
  };
  for (const Case& c : cases) {
    vor::LogSettings s = Unit(8192, 256, 0, c.mode);
    s.geometry.code_words_per_page = c.code_words;
    vor::CSortingLog log(s);
    SortingLogUnitInfo unit = s.unit;
    // The log itself was built with a cap of 0xFFFF, so a result of 77 or 1,000 proves that the
    // cap of the unit passed in is the one applied.
    unit.max_blocks = c.max_blocks;
    EXPECT_EQ(log.SupportLength(unit), c.blocks) << c.name;
  }
  struct Offset {
    uint8_t mode;
    int bytes;
  };
  vor::CSortingLog log(Unit(8192, 256, 0, 32));
  SortingLogUnitInfo unit{};
  // Mode 7 has none of the bits 16 to 128 and gets the same 2,048 bytes as mode 128.
  for (const Offset& o :
       {Offset{16, 1}, Offset{32, 32}, Offset{64, 256}, Offset{128, 2048}, Offset{7, 2048}}) {
    unit.record_mode = o.mode;
    EXPECT_EQ(log.BufOffset(unit), o.bytes) << int{o.mode};
  }
}

TEST(SortingLogExportsTest, InitializeRefusesUnsupportedGeometryAndNullHandles) {
  // Geometry dword 8 holds byte 2 = 1 in bits 16-23.
  SORTINGLOG_HANDLE log =
      SortingLogInitialize(64 | 64u << 16, 8192, 16, 0, 0, 0x080A, 65536, 8u | 1u << 16, 64, 0,
                           32u << 8, 5, 0, 0, 0, 1, 0, 0, 0, 1);
  ASSERT_NE(log, nullptr);
  SortingLogUnitInfo unit{};
  unit.record_mode = 32;
  unit.max_blocks = 4000;
  EXPECT_EQ(SortingLogGetSupportLength(log, &unit), 4000);  // 65,536 / 8 bytes, capped
  EXPECT_EQ(SortingLogDestroy(log), 1);
  // A handle that was already destroyed is answered with 0, as is a null one in the calls further
  // down.
  EXPECT_EQ(SortingLogDestroy(log), 0);
  EXPECT_EQ(SortingLogInitialize(64 | 64u << 16, 8192, 16, 0, 0, 0x080A, 65536, 8, 64, 0, 0, 0, 0,
                                 0, 0, 1, 0, 0, 0, 1),
            nullptr);
  // Bits 16-23 hold their 1 this time; what is refused is 2,041 in the upper half of the first
  // argument.
  EXPECT_EQ(SortingLogInitialize(64 | 2041u << 16, 8192, 16, 0, 0, 0x080A, 65536, 8u | 1u << 16, 64,
                                 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1),
            nullptr);
  EXPECT_EQ(SortingLogGetSupportLength(nullptr, &unit), 0);
  EXPECT_EQ(SortingLogAnalyse(nullptr, nullptr), 0);
  EXPECT_EQ(SortingLogQuillet(nullptr, "%d", 1), 0);
  char version[128];
  const int length = SortingLogGetVersion(version);
  EXPECT_EQ(length, static_cast<int>(std::strlen(version)));
  // The dots match only the shape of a date and time, so the test does not depend on the day of
  // the build.
  EXPECT_THAT(version,
              ::testing::MatchesRegex("VOR Ver\\. : V0\\.00\\.00\\.90 \\(... .. .... ..:..:..\\)"));
}

TEST(DumpTest, PageRowsHoldNinePagesWhenDivisibleByThreeElseEight) {
  struct Case {
    uint32_t pages;
    size_t lines;
    size_t cells_first_line;
    std::string last;
  };
  // 192 pages make 21 rows of nine and a last one from page 189 (0BDh) with three cells. 256 pages
  // fill 32 rows of eight exactly, which leaves a 33rd line holding a single space. 20 pages end
  // in a row from page 16 (010h) with four cells.
  for (const Case& c : {Case{192, 22, 9, "0BDh    * * * "}, Case{256, 33, 8, " "},
                        Case{20, 3, 8, "010h    * * * * "}}) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path());
    std::FILE* file = std::fopen(folder.File("rows.txt").c_str(), "w");
    vor::WritePageRows(file, c.pages, [](uint32_t) { return std::string("*"); });
    ASSERT_NE(file, nullptr);
    // Closing writes out the buffered rows; without it ReadLines could find an incomplete file.
    std::fclose(file);
    const std::vector<std::string> lines = ReadLines(folder.File("rows.txt"));
    ASSERT_EQ(lines.size(), c.lines) << c.pages;
    EXPECT_EQ(
        lines[0], "000h    " +
                      [&] {
                        std::string s;
                        for (size_t i = 0; i < c.cells_first_line; ++i) s += "* ";
                        return s;
                      }())
        << c.pages;
    EXPECT_EQ(lines.back(), c.last) << c.pages;
  }
  EXPECT_EQ(vor::CodeWordHeader(256, 4), "CWCnt   012S 012S 012S 012S 012S 012S 012S 012S ");
  struct Cell {
    uint8_t count;
    char cell;
  };
  // Counts above 9 continue with letters, A for 10 up to L for 21. The second argument is the
  // largest count shown that way; anything above it becomes a star.
  for (const Cell& c :
       {Cell{0, '.'}, Cell{9, '9'}, Cell{15, 'F'}, Cell{16, 'G'}, Cell{21, 'L'}, Cell{22, '*'}})
    EXPECT_EQ(vor::ErrorCountCell(c.count, 21), c.cell) << int{c.count};
}

// With two code words per page each cell is two characters wide, and a bad page stars both. Page
// 19 is 10h + 3, so it is the fourth cell of the third row.
TEST(DumpTest, ChannelLogShowsEachBlocksPagesAndCodeWords) {
  TempFolder program;
  vor::LogSettings s = Unit(16, 20, 0x01, 32);
  s.geometry.code_words_per_page = 2;
  s.unit.max_blocks = 16;
  vor::CSortingLog log(s);
  ASSERT_TRUE(log.CreateLogFile("C:D", program.path(), FixedTime()));
  ASSERT_EQ(log.SupportLength(s.unit), 16);
  const uint8_t record[3] = {0x02, 0x00, 0x08};  // pages 1 and 19 bad
  ASSERT_EQ(log.AllBlock(record, 3, 1), 1);
  log = vor::CSortingLog(s);  // closes the files
  const std::vector<std::string> lines =
      ReadLines(program.File("20140911222607_D/sortinglogCh.txt"));
  EXPECT_THAT(lines,
              ::testing::ElementsAre("block:3", "000h    .. ** .. .. .. .. .. .. ",
                                     "008h    .. .. .. .. .. .. .. .. ", "010h    .. .. .. ** "));
}

}  // namespace
