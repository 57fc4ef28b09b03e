/*
 * Checks how a flash record leads to a firmware file. The vendor, cell type and three further
 * record bytes give a flavour number; vendor, cell type, part text and planes give a file name
 * pattern; and flavour, model, title and settings give a folder to search. Record builds the
 * inputs, and the larger tests walk a table of rows, with a trace naming the row that failed. The
 * search test takes its flavours from the table instead of computing them, so the two rules can
 * fail separately. Further tests cover the list of vendor names and the packing of four routing
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "chip_enable_probe.h"
#include "platform/testing/temp_folder.h"
#include "station/ui/device_creation.h"

namespace station::ui {
namespace {

using station::port::FlashInfoRecord;

// The three byte arguments land in readRetryType, planes and cellVariant, in that order. The part
// text comes last, so a caller that wants one must pass all three bytes first.
FlashInfoRecord Record(const char* vendor, uint8_t cell, uint8_t byte91 = 0, uint8_t byte92 = 0,
                       uint8_t byte95 = 0, const char* part = "") {
  // Zeroing the record first matters: strncpy copies at most size minus one bytes here, so the
  // last byte of each text stays zero and ends it.
  FlashInfoRecord record{};
  std::strncpy(record.vendor, vendor, sizeof record.vendor - 1);
  std::strncpy(record.partText, part, sizeof record.partText - 1);
  record.cellType = cell;
  record.readRetryType = byte91;
  record.planes = byte92;
  record.cellVariant = byte95;
  return record;
}

TEST(FirmwareFlavourTest, EachRowOfTheTable) {
  struct Row {
    FlashInfoRecord record;
    int flavour;
  };
  // Near pairs fix the order of the tests. Hynix with 0x11 gives 7 for cell type 1 but 1 for cell
  // type 2, so the cell type decides before the retry byte. Names match by exact case, so "hynix"
  // gives 0.
  const Row rows[] = {
      {Record("Hynix", 1, 0x11), 7},
      {Record("Hynix", 2, 3), 5},
      {Record("Hynix", 0, 4), 5},
      {Record("Hynix", 2, 0x11), 1},
      {Record("Hynix", 2, 0x12), 2},
      {Record("Hynix", 2, 5), 0},
      {Record("Toshiba", 1), 7},
      {Record("SanDisk", 1), 7},
      {Record("Toshiba", 2, 0, 0x12, 2), 3},
      {Record("SanDisk", 2, 0, 0x84, 2), 4},
      {Record("Toshiba", 2, 0, 0x02, 1), 0},
      {Record("SanDisk", 0, 0, 0x02, 2), 0},
      {Record("Samsung", 1), 7},
      {Record("Samsung", 2, 0, 0, 1), 6},
      {Record("Samsung", 2, 0, 0, 2), 0},
      {Record("Micron", 1), 7},
      {Record("Micron", 2), 0},
      {Record("Intel", 1), 7},
      {Record("PSC", 1), 7},
      {Record("SpecTek", 1), 0},
      {Record("hynix", 1), 0},
      {Record("", 1), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.record.vendor) + " cell " + std::to_string(row.record.cellType));
    EXPECT_EQ(FirmwareFlavour(row.record), row.flavour);
  }
}

// The letter after the first underscore follows the cell type: 1 gives M, 2 gives T, 0 gives S.
// The digit before the next underscore is the low half of the planes byte, so 0x12 gives 2 and
// 0x81 gives 1. An unknown vendor becomes a star, and a part text as short as "K9" is used whole.
TEST(FirmwarePatternTest, PartFragmentAndPlaneDigit) {
  EXPECT_EQ(FirmwareNamePattern(Record("Micron", 1, 0, 0x12, 0, "MT29F64G")), "*_MIM0MT2_*_*.BIN");
  EXPECT_EQ(FirmwareNamePattern(Record("Hynix", 2, 0, 0x04, 0, "H27UCG8T")), "*_THYH274_*_*.BIN");
  EXPECT_EQ(FirmwareNamePattern(Record("Kestrel", 0, 0, 0x81, 0, "K9")), "*_S*K91_*_*.BIN");
}

TEST(FirmwarePatternTest, FindsNamesWithoutRegardToCaseFirstInCaseBlindOrder) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  // The b file is created before the A file, so returning names in order of creation would fail.
  // The third name ends its fragment in 3 and must not match plane digit 2.
  for (const char* name : {"b_MIM0MT2_x_y.bin", "A_mim0mt2_1_2.BIN", "c_MIM0MT3_x_y.BIN"}) {
    std::ofstream(folder.path() + "/" + name) << "fw";
  }
  std::string name;
  ASSERT_TRUE(BuildFirmwarePattern(Record("Micron", 1, 0, 0x12, 0, "MT29F64G"), folder.path() + "/",
                                   &name));
  EXPECT_EQ(name, "A_mim0mt2_1_2.BIN");
  // Planes 0x14 gives digit 4, which none of the three names carries, so the search reports
  // failure.
  EXPECT_FALSE(BuildFirmwarePattern(Record("Micron", 1, 0, 0x14, 0, "MT29F64G"),
                                    folder.path() + "/", &name));
}

TEST(FirmwareSearchTest, FolderRulesPerModelAndFlavour) {
  struct Row {
    const char* model;
    const char* title;
    int flavour;
    int obp;
    int die_interleave;
    FlashInfoRecord record;
    bool m_and_h;
    const char* folder;
    bool part_first;
    const char* pattern;
  };
  FlashInfoRecord micron_two_dies = Record("Micron", 1);
  // MLC_DI needs both a die count of 2 and DieInterleave set. The rows drop one condition at a
  // time and fall back to MLC, and an OBP type of 2 wins over both.
  micron_two_dies.dieCount = 2;
  const Row rows[] = {
      {"ZE270", "270", 0, 0, 0, Record("Hynix", 1), false, "P/bin/bin2/ZE270/", true,
       "*ZE270fw*.bin"},
      {"ZE270", "270", 3, 0, 0, Record("Toshiba", 2), false, "P/bin/bin2/ZE270/6/", true,
       "*ZE270fw*.bin"},
      {"ZE270", "270", 4, 0, 0, Record("Toshiba", 2), false, "P/bin/bin2/ZE270/7/", true,
       "*ZE270fw*.bin"},
      {"ZE270", "270", 6, 0, 0, Record("Samsung", 2), true, "P/bin/bin1/ZE270/s21/", true,
       "*ZE270fw*.bin"},
      {"ZE270", "270", 7, 0, 0, Record("Hynix", 1), false, "P/bin/bin2/ZE270/MLC/", true,
       "*ZE270fw*.bin"},
      {"ZE270", "270", 7, 2, 0, Record("Hynix", 1), false, "P/bin/bin2/ZE270/OBP_MLC/", true,
       "*ZE270fw*.bin"},
      {"ZE170", "170", 0, 0, 0, Record("Hynix", 1), false, "P/bin/bin2/ZE170/", true,
       "*ZE170fw*.bin"},
      {"ZE170", "170", 7, 0, 0, Record("Hynix", 1), false, "P/bin/bin2/ZE170/MLC/", true,
       "*ZE170fw*.bin"},
      {"ZE170", "170", 3, 0, 0, Record("Toshiba", 2), false, "P/bin/bin2/ZE170/TLC/", true,
       "*ZE170fw*.bin"},
      {"ZE260EN", "260EN", 7, 0, 1, micron_two_dies, false, "P/bin/bin2/ZE260EN/MLC_DI/", false,
       "*ZE260EN*.bin"},
      {"ZE260EN", "260en", 7, 0, 0, micron_two_dies, false, "P/bin/bin2/ZE260EN/MLC/", false,
       "*ZE260EN*.bin"},
      {"ZE260EN", "260EN", 7, 0, 1, Record("Micron", 1), false, "P/bin/bin2/ZE260EN/MLC/", false,
       "*ZE260EN*.bin"},
      {"ZE260EN", "260EN", 7, 2, 1, micron_two_dies, false, "P/bin/bin2/ZE260EN/OBP_MLC/", false,
       "*ZE260EN*.bin"},
      {"ZE260", "270", 1, 0, 0, Record("Hynix", 2), false, "P/bin/bin2/ZE260/H/1/", false,
       "*ZE260*.bin"},
      {"ZE260", "270", 5, 0, 0, Record("Hynix", 2), false, "P/bin/bin2/ZE260/H/3/", false,
       "*ZE260*.bin"},
      // A model whose title differs takes the plain rule.
      {"ZE270", "170", 7, 0, 0, Record("Hynix", 1), false, "P/bin/bin2/ZE270/", false,
       "*ZE270*.bin"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.model) + " " + row.title + " flavour " +
                 std::to_string(row.flavour));
    // A new setting for each row keeps one row's OBP or interleave value out of the next.
    station::CProductionSetting setting;
    setting.OBPMLCType = row.obp;
    setting.DieInterleave = row.die_interleave;
    const FirmwareSearch search = PlanFirmwareSearch("P/", row.m_and_h, row.model, row.title,
                                                     row.flavour, row.record, setting);
    EXPECT_EQ(search.folder, row.folder);
    EXPECT_EQ(search.part_pattern_first, row.part_first);
    EXPECT_EQ(search.pattern, row.pattern);
  }
}

TEST(FlashVendorListTest, ExactNamesOnly) {
  for (const char* vendor :
       {"Samsung", "Intel", "Micron", "Toshiba", "SanDisk", "Hynix", "SpecTek"}) {
    EXPECT_TRUE(IsListedFlashVendor(vendor)) << vendor;
  }
  // PSC is refused here although it earns flavour 7 above: the two rules keep separate vendor
  // lists. A trailing space or another case is enough to fail.
  for (const char* vendor : {"PSC", "hynix", "Hynix ", ""}) {
    EXPECT_FALSE(IsListedFlashVendor(vendor)) << vendor;
  }
  EXPECT_FALSE(IsListedFlashVendor(nullptr));
}

TEST(ChipEnableRoutingTest, TableBytesReadLittleEndian) {
  // The first byte is the lowest: 0x20 + (0x31 << 8) + (0x54 << 16) + (0x76 << 24) is 0x76543120.
  EXPECT_EQ(ChipEnableRouting({0x20, 0x31, 0x54, 0x76}), 0x76543120u);
  EXPECT_EQ(ChipEnableRouting({0x10, 0x32, 0x54, 0x76}), 0x76543210u);
}

}  // namespace
}  // namespace station::ui
