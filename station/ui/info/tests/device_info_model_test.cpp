/*
 * Checks the INFORMATION window's model without a drive: setters give it part data and counts,
 * then its text, grid, table and export results are compared with values worked out by hand. Tests
 * that read flash place pages in a CraftedFlash, whose record of reads also shows when the model
 * refused to touch the flash. Initial tables come first in a full read, since they build the
 * per-chip records in which the added lists then mark their blocks. Helpers in the middle build
 * those lists in stored, inverted form. The last test writes real files in a temporary folder.
 */
#include "station/ui/info/device_info_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/idbt_page.h"
#include "info_test_flash.h"
#include "platform/byte_order.h"

namespace station::ui {
namespace {

using testing::CodeWord;
using testing::CraftedFlash;
using testing::TablePage;

// The tests count table positions back from this end: kBlocksPerDie - 1 is block 127 and
// kBlocksPerDie - 119 is block 9.
constexpr uint16_t kBlocksPerDie = 128;

HLN_FLASH_INFO Part(uint8_t dies) {
  HLN_FLASH_INFO info{};
  info.blocks = kBlocksPerDie;
  info.pageSize = 2048;
  info.spareSize = 64;
  info.pagesPerBlock = 64;
  info.dieCount = dies;
  info.planeCount = 2;
  return info;
}

// A die's first block, as the part database gives it for a power-of-two block count.
bool DieStart(int die, int64_t* block) {
  *block = int64_t{kBlocksPerDie} * (die - 1);
  // Dies count from 1 here: die 1 starts at block 0 and die 2 at 128. For die 0 the result is
  // false, though -128 has already been written to the output.
  return die >= 1;
}

// Total blocks cover all dies of one chip, so two dies give 256. ReadInitialTables needs this
// number, and one test sets it back to 0 to see the read refused.
CDeviceInfoDlg Dialog(uint8_t dies, int channels, int ces) {
  CDeviceInfoDlg dialog(std::array<uint8_t, kIdTextBufferSize>{});
  dialog.SetFlashInfo(Part(dies));
  dialog.SetTotalBlocks(uint32_t{kBlocksPerDie} * dies);
  dialog.SetChipCounts(channels, ces);
  return dialog;
}

// The scan runs upwards, so expected lists must be in ascending order. Indexes are block numbers
// within the whole chip, not within a die.
std::vector<uint32_t> BadStates(const ChipTableRecord& r) {
  std::vector<uint32_t> bad;
  for (uint32_t i = 0; i < r.states.size(); ++i) {
    if (r.states[i] == kStateBad) bad.push_back(i);
  }
  return bad;
}

TEST(DeviceInfoModelTest, IdentityTexts) {
  struct Case {
    uint8_t status;
    uint32_t version;
    const char* hw;
    const char* state;
    const char* fw;
  };
  // The status byte's high digit is the hardware version, and the rest separates firmware (0x31)
  // from ROM code (0xD0). The version is read from its lowest byte up: 0x00140702 gives 2, then
  // 07, then 0x14 = 20. The trailing space belongs to the expected text.
  const Case cases[] = {
      {0x31, 0x00140702, "3", "Run Firmware", "V2.07.20 "},
      {0xD0, 0x000A0B0F, "D", "Run ROM code", "V15.11.10 "},
  };
  for (const Case& c : cases) {
    CDeviceInfoDlg dialog(std::array<uint8_t, kIdTextBufferSize>{});
    dialog.SetStatusByte(c.status);
    dialog.SetFirmwareVersion(c.version);
    // This count is above 2147483647, so formatting it as a signed 32-bit number would show a
    // negative value.
    dialog.SetLbaCount(4000000000u);
    EXPECT_EQ(dialog.HwVersionText(), c.hw);
    EXPECT_EQ(dialog.StatusText(), c.state);
    EXPECT_EQ(dialog.FirmwareVersionText(), c.fw);
    EXPECT_EQ(dialog.LbaCountText(), "4000000000");
  }
  // The digits alone decide the name: "270" without "ZE" still gives "ZE270", and a string with
  // neither number gives an empty text.
  EXPECT_EQ(CDeviceInfoDlg::ControllerText("Sim ZE170 Disk"), "ZE170");
  EXPECT_EQ(CDeviceInfoDlg::ControllerText("Sim 270 Disk"), "ZE270");
  EXPECT_EQ(CDeviceInfoDlg::ControllerText("Sim Disk"), "");
}

TEST(DeviceInfoModelTest, FeatureListAndMpVersionFromThePinf) {
  std::vector<uint8_t> page(4096, 0);
  std::copy_n("PINF", 4, page.begin());
  platform::PutBe16(&page[12], 24);
  // All five offsets, at bytes 14 to 22, point to byte 100, where the page is still zero. The
  // first parse therefore meets empty sections and the feature list falls back to SDR.
  for (int slot = 14; slot <= 22; slot += 2) platform::PutBe16(&page[slot], 100);
  std::copy_n("1.0.1.14", 8, page.begin() + 1280 + 32);
  // Twenty characters are stored but only 16 are shown: "2015/01/23" plus "--and-". The leftover
  // "more" proves that the text is cut at a fixed width and not at a terminator.
  std::copy_n("2015/01/23--and-more", 20, page.begin() + 1280 + 48);
  CPinfBlock pinf;
  ASSERT_TRUE(pinf.Parse(page.data(), 4096)) << pinf.message();
  CDeviceInfoDlg dialog = Dialog(1, 1, 2);
  dialog.ShowPinf(&pinf);
  EXPECT_EQ(dialog.feature_lines(),
            (std::vector<std::string>{"1-CH", "SDR", "2-Plane", "interleave2", "Pagesize : 2048",
                                      "Pages : 64"}));
  EXPECT_EQ(dialog.mp_version(), "1.0.1.14_2015/01/23--and-");
  // Section 3 (at 100) now carries an organisation with the DDR flag.
  std::vector<uint8_t> org = {18, 1, 0x02};
  org.resize(18, 0);
  // The organisation starts two bytes into the section, so its flag byte 0x02 lands at page byte
  // 104.
  std::copy(org.begin(), org.end(), page.begin() + 102);
  CDeviceInfoDlg four = Dialog(1, 2, 4);
  // The page bytes changed, so the same CPinfBlock must be parsed again before it is shown. With
  // two channels the "1-CH" line goes away, and four chip enables turn "interleave2" into
  // "interleave4".
  ASSERT_TRUE(pinf.Parse(page.data(), 4096)) << pinf.message();
  four.ShowPinf(&pinf);
  EXPECT_EQ(four.feature_lines(), (std::vector<std::string>{"DDR", "2-Plane", "interleave4",
                                                            "Pagesize : 2048", "Pages : 64"}));
  // A null PINF replaces the earlier lines with a single message and clears the version, so
  // nothing from the last drive stays on show.
  four.ShowPinf(nullptr);
  EXPECT_EQ(four.feature_lines(), std::vector<std::string>{"Not Find PINF"});
  EXPECT_EQ(four.mp_version(), "");
}

TEST(DeviceInfoModelTest, FlashIdGridShowsOnlyCellsInsideGridAndText) {
  struct Case {
    uint8_t channels, ces, length;
    size_t cells;
  };
  // Cells are laid out by the real channel count, even where the grid shows fewer rows. For {16,
  // 4, 32}, column 2 row 1 starts at (16 + 1) * 32 = 544 and fits, while column 3 row 0 starts at
  // 32 * 32 = 1024 and would end at 1056, past the text.
  const Case cases[] = {
      {2, 2, 12, 4},
      {4, 8, 16, 8},   // only the 2 x 4 cells
      {16, 4, 32, 4},  // the cells of CE2 and CE3 would lie past the text bytes
  };
  for (const Case& c : cases) {
    std::array<uint8_t, kIdTextBufferSize> texts{};
    // Running letters make neighbouring cells start differently, so a cell taken from the wrong
    // offset fails the text comparison.
    for (size_t i = 0; i < kIdTextChannels; ++i) texts[i] = static_cast<uint8_t>('A' + i % 26);
    texts[kIdTextChannels] = c.channels;
    texts[kIdTextChipEnables] = c.ces;
    texts[kIdTextLength] = c.length;
    CDeviceInfoDlg dialog(texts);
    const std::vector<GridCell> cells = dialog.FlashIdGrid();
    ASSERT_EQ(cells.size(), c.cells) << int{c.channels};
    for (const GridCell& cell : cells) {
      EXPECT_LT(cell.row, kGridRows);
      // Columns count from 1 and rows from 0, hence the different bounds and the column - 1 in the
      // offset below.
      EXPECT_LE(cell.column, kGridColumns);
      const size_t at = (static_cast<size_t>(cell.column - 1) * c.channels + cell.row) * c.length;
      EXPECT_LE(at + c.length, kIdTextChannels);
      EXPECT_EQ(cell.text, std::string(texts.begin() + at, texts.begin() + at + c.length));
    }
  }
}

TEST(DeviceInfoModelTest, InitialTablesOfWholeChipsInEitherCodeWordForm) {
  // A table may be stored plain or with its bits inverted, and both forms must give the same
  // results.
  for (bool inverted : {false, true}) {
    SCOPED_TRACE(inverted);
    CraftedFlash flash;
    // Channel 0 CE 0: table in the die's last block; CE 1: in block B - 119; channel 1 CE 0: in
    // block 2, where the sorting engine puts it on small parts; channel 1 CE 1: none.
    flash.Put(0, 0, kBlocksPerDie - 1, 0, CodeWord(TablePage(128, {3, 77}, false), inverted));
    flash.Put(0, 1, kBlocksPerDie - 119, 0, CodeWord(TablePage(128, {5}, false), inverted));
    flash.Put(1, 0, 2, 0, CodeWord(TablePage(128, {100}, false), inverted));
    CDeviceInfoDlg dialog = Dialog(1, 2, 2);
    ASSERT_TRUE(dialog.ReadInitialTables(flash, DieStart));
    ASSERT_EQ(dialog.chip_records().size(), 4u);
    // Records run through the chip enables of one channel before the next channel: index 1 is
    // channel 0 CE 1, and index 2 is channel 1 CE 0. The texts call the chip enable "Bank".
    EXPECT_EQ(BadStates(dialog.chip_records()[0]), (std::vector<uint32_t>{3, 77}));
    EXPECT_EQ(BadStates(dialog.chip_records()[1]), (std::vector<uint32_t>{5}));
    EXPECT_EQ(BadStates(dialog.chip_records()[2]), (std::vector<uint32_t>{100}));
    EXPECT_FALSE(dialog.chip_records()[3].found);
    EXPECT_EQ(dialog.bad_block_lines(),
              (std::vector<std::string>{
                  "Bank : 0   Channel : 0  number : 3 ", "Bank : 0   Channel : 0  number : 77 ",
                  "Bank : 1   Channel : 0  number : 5 ", "Bank : 0   Channel : 1  number : 100 "}));
    EXPECT_EQ(dialog.bad_block_count_text(), "4");
    // The chip without a table adds no bad-block line and nothing to the count, but it still gets
    // its own line here.
    EXPECT_EQ(dialog.ChipLines(),
              (std::vector<std::string>{"Bank : 0   Channel : 0 BadBLK Cnt : 2 ",
                                        "Bank : 1   Channel : 0 BadBLK Cnt : 1 ",
                                        "Bank : 0   Channel : 1 BadBLK Cnt : 1 ",
                                        "Bank : 1   Channel : 1  Can't Find Table "}));
    EXPECT_EQ(dialog.PhysicalBadBlocks(), 4u);
    // Raw reads hold the whole code word, though a 2 KiB page and its spare are shorter.
    ASSERT_GT(ze::TablePageCodeLength(), 2560u);
    EXPECT_EQ(flash.lengths.front(), ze::TablePageCodeLength());
    EXPECT_EQ(flash.options.front(), 1);
  }
}

TEST(DeviceInfoModelTest, PerDieTablesMarkTheirOwnDiesBlocks) {
  CraftedFlash flash;
  // Die 1 (blocks 128..255) and die 0, each with its own table counting its own blocks.
  flash.Put(0, 0, 2 * kBlocksPerDie - 1, 0, CodeWord(TablePage(128, {0, 9}, true), true));
  // This table claims 131 blocks for a die of 128. If bit 130 were not dropped, it would mark
  // block 2 of die 1 as bad.
  flash.Put(0, 0, kBlocksPerDie - 2, 0, CodeWord(TablePage(131, {4, 127, 130}, true), true));
  CDeviceInfoDlg dialog = Dialog(2, 1, 1);
  ASSERT_TRUE(dialog.ReadInitialTables(flash, DieStart));
  ASSERT_EQ(dialog.chip_records().size(), 1u);
  const ChipTableRecord& r = dialog.chip_records()[0];
  EXPECT_TRUE(r.found);
  // Bit 130 lies past die 0's blocks: left out and noted.
  EXPECT_EQ(BadStates(r), (std::vector<uint32_t>{4, 127, 128, 137}));
  EXPECT_EQ(r.bad_blocks, 4u);
  // States use chip block numbers while the lines use numbers within the die, so chip block 137 =
  // 128 + 9 is shown as 9.
  EXPECT_EQ(dialog.bad_block_lines().back(), "Bank : 0   Channel : 0  number : 9 ");
  EXPECT_FALSE(dialog.notes().empty());
}

TEST(DeviceInfoModelTest, InitialTableFailures) {
  {
    CraftedFlash flash;
    flash.Put(0, 0, kBlocksPerDie - 1, 0, CodeWord(TablePage(0, {}, false), false));
    CDeviceInfoDlg dialog = Dialog(1, 1, 1);
    EXPECT_FALSE(dialog.ReadInitialTables(flash, DieStart)) << "a table of no blocks";
    // The count text stays empty after a failed read, which keeps it distinct from a "0" that was
    // really counted.
    EXPECT_EQ(dialog.bad_block_count_text(), "");
  }
  {
    // A whole-chip table whose bits run past the chip: the bits past it are left out.
    CraftedFlash flash;
    flash.Put(0, 0, kBlocksPerDie - 1, 0, CodeWord(TablePage(4000, {1, 128, 3999}, false), false));
    CDeviceInfoDlg dialog = Dialog(1, 1, 1);
    ASSERT_TRUE(dialog.ReadInitialTables(flash, DieStart));
    // The table is still accepted. Bit 128 is the first one past a 128-block chip, so only 1
    // remains.
    EXPECT_EQ(BadStates(dialog.chip_records()[0]), (std::vector<uint32_t>{1}));
  }
  {
    // Without the chip's block count no table is read.
    CraftedFlash flash;
    CDeviceInfoDlg dialog = Dialog(1, 1, 1);
    dialog.SetTotalBlocks(0);
    EXPECT_FALSE(dialog.ReadInitialTables(flash, DieStart));
    EXPECT_TRUE(flash.reads.empty());
  }
  {
    // Without "FlashDatabase.ini": no line, no chip record.
    CraftedFlash flash;
    CDeviceInfoDlg dialog = Dialog(1, 1, 1);
    dialog.SetPartId("SIMPART");
    dialog.SetProgramFolder("/nonexistent-folder/");
    EXPECT_FALSE(dialog.ReadInitialBadBlocks(flash));
    EXPECT_TRUE(dialog.bad_block_lines().empty());
    EXPECT_TRUE(dialog.ChipLines().empty());
    EXPECT_TRUE(flash.reads.empty());
  }
}

// The information header and the added lists, stored as the drive gives them (inverted).
std::vector<uint8_t> Inverted(std::vector<uint8_t> bytes) {
  // Applying this twice gives back the original bytes, which the tests use to turn a stored page
  // into plain form, edit it and store it again.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
  return bytes;
}

// Bytes 2-3 give block 50 and bytes 4-5 page 1, high byte first, which is where the tests put the
// header page.
constexpr uint8_t kLocation[kInfoLocationSize] = {9, 10, 0, 50, 0, 1, 0, 0x00, 0, 0};
constexpr uint16_t kListBlock = 60;

std::vector<uint8_t> Header() {
  std::vector<uint8_t> h(2048, 0);
  std::copy_n("_WK_", 4, h.begin());
  // The header names the block that holds the lists, high byte first at byte 21. Without "_WK_" at
  // the front it is not accepted.
  platform::PutBe16(&h[21], kListBlock);
  return h;
}

std::vector<uint8_t> Marked() {
  std::vector<uint8_t> p(512, 0);
  // 0xCF in the first plain byte marks a page as used; on the flash it is stored as 0x30.
  p[0] = 0xCF;
  return Inverted(p);
}

// The count is given apart from the numbers so that a test can claim more entries than it
// supplies; the missing ones read as block 0. At most 1008 numbers fit, as (2048 - 32) / 2.
std::vector<uint8_t> List(uint16_t count, const std::vector<uint16_t>& numbers) {
  std::vector<uint8_t> p(2048, 0);
  platform::PutBe16(&p[12], count);
  for (size_t i = 0; i < numbers.size(); ++i) platform::PutBe16(&p[32 + 2 * i], numbers[i]);
  return Inverted(p);
}

TEST(DeviceInfoModelTest, AddedListsPerChipEnable) {
  CraftedFlash flash;
  flash.Put(0, 0, 50, 1, Inverted(Header()));
  // Two chip enables: CE 0 marks pages 0, 2, 4 (list in 4); CE 1 marks pages 1 and 3 (list in 3).
  for (int p : {0, 2, 4, 1, 3}) flash.Put(0, 0, kListBlock, p, Marked());
  flash.Put(0, 0, kListBlock, 4, List(3, {90, 7, 3}));
  flash.Put(0, 0, kListBlock, 3, List(2, {11, 500}));  // 500 lies past the chip
  flash.Put(0, 0, kBlocksPerDie - 1, 0, CodeWord(TablePage(128, {3}, false), false));
  flash.Put(0, 1, kBlocksPerDie - 1, 0, CodeWord(TablePage(128, {}, false), false));
  CDeviceInfoDlg dialog = Dialog(1, 1, 2);
  ASSERT_TRUE(dialog.ReadInitialTables(flash, DieStart));
  // The page reads of the lists give back the page the marks were stored in; the list pages
  // overwrite the marks of 3 and 4, so mark them again in the list page's first byte.
  std::vector<uint8_t> ce0 = Inverted(List(3, {90, 7, 3}));
  ce0[0] = 0xCF;
  flash.Put(0, 0, kListBlock, 4, Inverted(ce0));
  std::vector<uint8_t> ce1 = Inverted(List(2, {11, 500}));
  ce1[0] = 0xCF;
  flash.Put(0, 0, kListBlock, 3, Inverted(ce1));
  ASSERT_TRUE(dialog.ReadAddedBadBlocks(flash, kLocation));
  // The numbers are stored as 90, 7, 3 but come out sorted, and 500 is dropped. Block 3 is listed
  // and counted here although the initial table already had it.
  EXPECT_EQ(dialog.added_lines(),
            (std::vector<std::string>{
                "Bank : 0   Channel : 0  number : 3 ", "Bank : 0   Channel : 0  number : 7 ",
                "Bank : 0   Channel : 0  number : 90 ", "Bank : 1   Channel : 0  number : 11 "}));
  EXPECT_EQ(dialog.added_count_text(), "4");
  // Block 3 of CE 0 was bad already: counted once.
  EXPECT_EQ(dialog.chip_records()[0].bad_blocks, 3u);
  EXPECT_EQ(BadStates(dialog.chip_records()[0]), (std::vector<uint32_t>{3, 7, 90}));
  EXPECT_EQ(BadStates(dialog.chip_records()[1]), (std::vector<uint32_t>{11}));
  EXPECT_EQ(flash.seed_table.size(), 2048u);
  // Byte 4 is the first one after the long default table's four-byte header, so 0x57 shows that
  // this table was sent as the seed.
  EXPECT_EQ(flash.seed_table[4], 0x57);
  EXPECT_EQ(flash.scramble, std::make_tuple(128, 192, 0xAAAA));
}

TEST(DeviceInfoModelTest, AddedListEdgeCases) {
  struct Case {
    const char* name;
    bool header;
    std::vector<int> marked;
    uint16_t count;
    bool reads;
    size_t lines;
    std::string last_line;
    std::string count_text;
  };
  const std::string k42 = "Bank : 0   Channel : 0  number : 42 ";
  const Case cases[] = {
      {"no _WK_ header", false, {0, 1, 2}, 1, false, 1, "Find Info Fail", ""},
      {"one marked page ends the lists", true, {0}, 1, true, 0, "", "0"},
      {"first page unmarked: no list", true, {}, 1, true, 0, "", "0"},
      {"three marked pages", true, {0, 1, 2}, 1, true, 1, k42, "1"},
      // (2048 - 32) / 2 numbers fit the page; those after 42 are block 0.
      {"count past the page is cut", true, {0, 1}, 2000, true, 1008, k42, "1008"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CraftedFlash flash;
    std::vector<uint8_t> header = Header();
    if (!c.header) header[1] = 'X';
    flash.Put(0, 0, 50, 1, Inverted(header));
    for (int p : c.marked) flash.Put(0, 0, kListBlock, p, Marked());
    // With a single marked page there is no list to store: the model reports zero added blocks for
    // that case, not a failure.
    if (c.marked.size() > 1) {
      std::vector<uint8_t> list = Inverted(List(c.count, {42}));
      // The list replaces the last marked page, so it has to carry the mark itself or the search
      // would stop one page earlier.
      list[0] = 0xCF;
      flash.Put(0, 0, kListBlock, c.marked.back(), Inverted(list));
    }
    CDeviceInfoDlg dialog = Dialog(1, 1, 1);
    EXPECT_EQ(dialog.ReadAddedBadBlocks(flash, kLocation), c.reads);
    // Repeated numbers are not merged: the oversized count yields 1007 lines for block 0, and 42
    // sorts after them as the last of 1008.
    ASSERT_EQ(dialog.added_lines().size(), c.lines);
    if (c.lines > 0) {
      EXPECT_EQ(dialog.added_lines().back(), c.last_line);
    }
    EXPECT_EQ(dialog.added_count_text(), c.count_text);
  }
  // A location outside the drive is refused before any read.
  CraftedFlash flash;
  CDeviceInfoDlg dialog = Dialog(1, 1, 1);
  const uint8_t outside[kInfoLocationSize] = {9, 10, 0xFF, 0xFF, 0, 1, 0, 0x00, 0, 0};
  EXPECT_FALSE(dialog.ReadAddedBadBlocks(flash, outside));
  // Only byte 7 differs from kLocation, 0x30 in place of 0x00, and that alone makes the location
  // refused.
  const uint8_t other_ce[kInfoLocationSize] = {9, 10, 0, 50, 0, 1, 0, 0x30, 0, 0};
  EXPECT_FALSE(dialog.ReadAddedBadBlocks(flash, other_ce));
  EXPECT_TRUE(flash.reads.empty());
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps the "\r\n" line ends as written. A file that cannot be opened also returns
  // an empty string, so an empty result alone does not prove that the file exists.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DeviceInfoModelTest, ExportWritesBothListsOrNamesTheFileItCouldNotWrite) {
  // The process id in the name keeps test runs that happen at the same time out of each other's
  // files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("info_export_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  CDeviceInfoDlg dialog = Dialog(1, 1, 1);
  dialog.SetProgramFolder(folder.string() + "/");
  // The port index counts from 0 and the file names from 1, so index 2 writes the "_3" files.
  dialog.SetPortIndex(2);
  // Exporting before any read succeeds and leaves two empty files.
  EXPECT_EQ(dialog.ExportBadBlocks(), "Export Down!");
  EXPECT_EQ(ReadFile(folder / "BBTAdd_3.Txt"), "");
  EXPECT_EQ(ReadFile(folder / "BBTINI_3.Txt"), "");
  ASSERT_TRUE(std::filesystem::exists(folder / "BBTINI_3.Txt"));

  CraftedFlash flash;
  flash.Put(0, 0, kBlocksPerDie - 1, 0, CodeWord(TablePage(128, {3, 4}, false), false));
  ASSERT_TRUE(dialog.ReadInitialTables(flash, DieStart));
  EXPECT_EQ(dialog.ExportBadBlocks(), "Export Down!");
  EXPECT_EQ(ReadFile(folder / "BBTINI_3.Txt"),
            "Bank : 0   Channel : 0  number : 3 \r\nBank : 0   Channel : 0  number : 4 \r\n");

  // A folder put under the file's name makes opening it for writing fail. It is built under
  // another name first because the exported file still holds that name until it is removed.
  std::filesystem::create_directories(folder / "BBTINI_3.Txt.d");
  std::filesystem::remove(folder / "BBTINI_3.Txt");
  std::filesystem::rename(folder / "BBTINI_3.Txt.d", folder / "BBTINI_3.Txt");
  const std::string message = dialog.ExportBadBlocks();
  EXPECT_NE(message.find("BBTINI_3.Txt"), std::string::npos) << message;
  EXPECT_EQ(message.find("Export Down!"), std::string::npos);
  dialog.SetProgramFolder((folder / "missing").string());
  EXPECT_NE(dialog.ExportBadBlocks().find("BBTAdd_3.Txt"), std::string::npos);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace station::ui
