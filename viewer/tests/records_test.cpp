/*
 * Checks the fixed-layout records the viewer builds and the lookups that feed them. A flash ID
 * yields the maker code that goes into the search organisation, a controller code selects the
 * search SSD record and the download size, and a part's geometry fills the dump organisation.
 * Expected bytes are written out as literals, so a change at a single position fails a test.
 */
#include "viewer/viewer_records.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "viewer/controller_code.h"
#include "viewer/mp_record_reader.h"

namespace viewer {
namespace {

// Widens the bytes to int, so that a mismatch prints as numbers rather than characters and the int
// maker code fits a braced list without narrowing.
template <size_t N>
std::vector<int> Bytes(const std::array<uint8_t, N>& a) {
  return std::vector<int>(a.begin(), a.end());
}

TEST(ViewerRecordsTest, SearchOrganisationCarriesTheMakerCode) {
  const struct {
    const char* id;
    int maker;
  } cases[] = {{"2C84", 0x50}, {"98DE", 0x30}, {"45DE", 0x30}, {"ADDE", 0x20},
               {"89D5", 0x10}, {"ECD7", 0x00}, {"", 0x00}};
  for (const auto& c : cases) {
    // Only byte 10, the maker code, differs between the rows. IDs starting with 98 and 45 share
    // 0x30, and an empty ID gives the same 0x00 as ECD7.
    EXPECT_EQ(Bytes(BuildSearchOrganisation(MakerCodeOf(c.id))),
              (std::vector<int>{0x12, 0x01, 0x0C, 0x08, 0x40, 0x40, 0x00, 0x32, 0x01, 0x06, c.maker,
                                0x21, 0x00, 0x00, 0x00, 0x40, 0x00, 0x20}))
        << c.id;
  }
}

TEST(ViewerRecordsTest, SsdAndProjectRecordsByteForByte) {
  EXPECT_EQ(Bytes(BuildSearchSsdRecord(kCodeE260)),
            (std::vector<int>{0,  32, 60, 25, 129, 0,   0,  0,  0,  0,   0,   0,  3, 10, 60, 24,
                              70, 50, 50, 50, 70,  255, 16, 16, 16, 255, 255, 33, 0, 0,  0,  0}));
  // These four codes share one record, which differs from E260's in byte 2 (70, not 60) and in
  // bytes 13 to 24.
  for (int code : {kCodeE230, kCodeE260En, kCodeE270, kCodeE170}) {
    EXPECT_EQ(Bytes(BuildSearchSsdRecord(code)),
              (std::vector<int>{0,  32, 70, 25, 129, 0,  0, 0, 0, 0,   0,   0,  3, 32, 64, 32,
                                32, 32, 32, 32, 32,  64, 0, 0, 0, 255, 255, 33, 0, 0,  0,  0}))
        << code;
  }
  // The argument 72 lands in byte 2. Bytes 3 to 24 match the record just above; the dump form
  // differs again from byte 25 on.
  EXPECT_EQ(Bytes(BuildDumpSsdRecord(72)),
            (std::vector<int>{0,  32, 72, 25, 129, 0,  0, 0, 0, 0,  0,  0,  3, 32, 64, 32,
                              32, 32, 32, 32, 32,  64, 0, 0, 0, 85, 85, 10, 2, 2,  11, 9}));
  const ProjectRecord project = BuildProjectRecord({0x10, 0x32, 0x54, 0x76}, {1, 2, 3, 4});
  // Starts as all zeros, so the comparison also proves that the bytes not set below stay 0.
  std::array<uint8_t, kProjectRecordSize> expected{};
  expected[0] = 4;
  expected[1] = 18;
  const uint8_t groups[] = {0x10, 0x32, 0x54, 0x76, 1, 2, 3, 4};
  std::copy(std::begin(groups), std::end(groups), expected.begin() + 4);
  expected[124] = 1;
  expected[125] = 16;
  expected[130] = 86;
  EXPECT_EQ(Bytes(project), Bytes(expected));
  const ProjectRecord search = BuildProjectRecord({}, {});
  EXPECT_EQ(search[4], 0);
  EXPECT_EQ(search[11], 0);
}

TEST(ViewerRecordsTest, TotalBlocksAndTheDumpOrganisation) {
  EXPECT_EQ(TotalBlocks(1024, 2), 2048u);
  // Not the plain product 4152 * 2 = 8304. The 14336 is 0x3800, which the organisation record
  // below carries in its last two bytes, high byte first.
  EXPECT_EQ(TotalBlocks(4152, 2), 14336u) << "P 16384, L 4096";
  EXPECT_EQ(TotalBlocks(1100, 1), 2048u) << "L below 1024 counts as 0";
  PartGeometry part;
  part.blocks_per_die = 4152;
  part.dies = 2;
  part.page_size = 16384;
  part.spare_size = 1952;
  part.pages_per_block = 768;
  part.planes = 2;
  part.interface_value = 2;
  part.cache = true;
  part.multi_plane = true;
  part.column_cycles = 2;
  part.row_cycles = 3;
  part.maker_code = 0x30;
  part.chip_enables = 2;
  part.channels = 1;
  OrganisationRecord r{};
  ASSERT_TRUE(BuildDumpOrganisation(part, &r));
  // Byte 3 is the exponent of the page size (2^14 = 16384) and bytes 14 and 15 are 0x0300 = 768
  // pages. The spare size 1952 = 0x07A0 is split: low byte in 6, high byte in 12.
  EXPECT_EQ(Bytes(r), (std::vector<int>{18, 1, 0x40 | 0x10 | 0x04, 14, 0x10, 64, 0xA0, 0x32, 2, 10,
                                        0x30, 0x21, 0x07, 0, 0x03, 0x00, 0x38, 0x00}));
  part.pages_per_block = 96;
  EXPECT_FALSE(BuildDumpOrganisation(part, &r)) << "no code for 96 pages";
  // Replaces the refused 96, so that the next refusal is down to the page size.
  part.pages_per_block = 64;
  part.page_size = 6144;
  EXPECT_FALSE(BuildDumpOrganisation(part, &r)) << "no code for 6 KiB pages";
}

TEST(ViewerRecordsTest, DownloadSizes) {
  EXPECT_EQ(ExecDownloadSize(kCodeE260), 0x4000u);
  for (int code : {kCodeE230, kCodeE260En, kCodeE270}) EXPECT_EQ(ExecDownloadSize(code), 0x6000u);
  EXPECT_EQ(ExecDownloadSize(kCodeE170), 0x3000u);
  EXPECT_EQ(ExecDownloadSize(kCodeE210), 0u) << "downloaded as it is";
  EXPECT_EQ(ExecDownloadSize(kCodeE210Downgrade), 0u);
}

// Text around the model name is tolerated, but the suffix counts: D or E after ZE210 gives 101
// instead of 102, and EN after ZE260 gives 105 instead of 103. An unknown model gives 0.
TEST(ViewerRecordsTest, ControllerCodeOfTheInquiryText) {
  const struct {
    const char* text;
    int code;
  } cases[] = {{"KSTZE210D", 101},
               {"KSTZE210E 1.0", 101},
               {"KSTZE210", 102},
               {"ZE210A", 102},
               {"ZE260", 103},
               {"ZE260EN", 105},
               {"ZE230", 104},
               {"ZE270", 111},
               {"ZE170", 113},
               {"ZE130", 0},
               {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(ControllerCodeOf(c.text), c.code) << c.text;
}

}  // namespace
}  // namespace viewer
