// What the firmware-side tests build and decide without a drive: the test firmware's file and
// parameter block, the factory mark rule, the overlap compare, the group page table wrapper and
// the choice of a group page type from a block's program times.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "station/port/group_page_match.h"
#include "station/port/mpsv_test_firmware.h"
#include "station/port/plm_table.h"
#include "test_firmware_drive.h"

namespace station::port {
namespace {

HLN_FLASH_INFO Flash(const char* vendor, const char* id, uint16_t blocks, uint16_t pages,
                     uint16_t page_size, uint16_t spare_size) {
  HLN_FLASH_INFO flash = testing::FlashRecord(vendor, id, blocks, pages, 0);
  flash.pageSize = page_size;
  flash.spareSize = spare_size;
  return flash;
}

TEST(TestFirmwareTest, FileOfTheControllerModel) {
  const std::pair<const char*, const char*> cases[] = {
      {"270", "MPSV270.BIN"},
      {"ZE270", ""},
      {"2700", ""},
      {"260EN", "MPSV260EN.BIN"},
      {"ZE260en-B", "MPSV260EN.BIN"},
      {"260En", ""},
      {"170", "MPSV170.BIN"},
      {"170 ", ""},
      {"260", ""},
      {"", ""},
  };
  for (const auto& [model, file] : cases) EXPECT_EQ(TestFirmwareName(model), file) << model;
}

TEST(TestFirmwareTest, ParameterBlockBytes) {
  const HLN_FLASH_INFO flash = Flash("Micron", "2C84643CA9", 2058, 256, 8192, 744);
  const auto block = BuildTestParameterBlock(flash, 2, 4);
  const std::vector<uint8_t> head = {'2',  4,    2,    0x08, 0x0A, 0x01, 0x00, 0x22, 0xE8,
                                     0x00, 0x21, 0x2B, 0x01, 0x00, 0x00, 0xAA, 0xAA};
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 17), head);
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 17, block.end()), std::vector<uint8_t>(495, 0));
}

TEST(TestFirmwareTest, GeometryTheTestsCannotWorkOn) {
  EXPECT_EQ(UntestableGeometry(Flash("Hynix", "AD", 1024, 128, 2048, 64)), nullptr);
  EXPECT_EQ(UntestableGeometry(Flash("Hynix", "AD", 1024, 128, 512, 16)), nullptr);
  EXPECT_NE(UntestableGeometry(Flash("Hynix", "AD", 1024, 0, 2048, 64)), nullptr);
  EXPECT_NE(UntestableGeometry(Flash("Hynix", "AD", 1024, 128, 256, 8)), nullptr);
  EXPECT_NE(UntestableGeometry(Flash("Hynix", "AD", 1024, 128, 65535, 1024)), nullptr);
  // The parameter block states page plus spare in 16 bits: 65,535 bytes are the most.
  EXPECT_EQ(UntestableGeometry(Flash("Hynix", "AD", 1024, 128, 64512, 1023)), nullptr);
  EXPECT_STREQ(UntestableGeometry(Flash("Hynix", "AD", 1024, 128, 64512, 1024)),
               "Flash page too large for the test firmware");
}

TEST(TestFirmwareTest, TimingRecordGivesItsProgramTime) {
  std::array<uint8_t, kTestTimingRecordSize> record{0, 5, 0x0B, 0xB8, 0x05, 0x14, 0, 0x32};
  EXPECT_EQ(ProgramTimeOf(record), 1300);
}

TEST(TestFirmwareTest, FactoryMarkRuleFollowsTheScanOptions) {
  HLN_FLASH_INFO flash = Flash("Hynix", "AD", 1024, 128, 2048, 64);
  flash.intItems7To11[1] = 0x80 | 0x20;  // page 0 and the last page, the spare byte, any of them
  FactoryMarkRule rule = FactoryMarkRuleOf(flash);
  EXPECT_EQ(rule.pages, (std::vector<uint16_t>{0, 127}));
  EXPECT_FALSE(rule.data_byte);
  EXPECT_FALSE(rule.every_page);
  EXPECT_FALSE(rule.value.has_value());
  EXPECT_TRUE(IsMarkByte(rule, 0x00));
  EXPECT_TRUE(IsMarkByte(rule, 0x7F));
  EXPECT_FALSE(IsMarkByte(rule, 0xFF));

  flash.intItems7To11[1] = 0x40 | 0x10 | 0x08 | 0x02 | 0x01;
  flash.intItems7To11[3] = 0x55;
  rule = FactoryMarkRuleOf(flash);
  EXPECT_EQ(rule.pages, (std::vector<uint16_t>{1, 126}));
  EXPECT_TRUE(rule.data_byte);
  EXPECT_TRUE(rule.every_page);
  EXPECT_EQ(rule.value, uint8_t{0x55});
  EXPECT_TRUE(IsMarkByte(rule, 0x55));
  EXPECT_FALSE(IsMarkByte(rule, 0x00));
  // Value B wins over value A, as in the scan.
  flash.intItems7To11[1] = 0x80 | 0x08 | 0x04;
  flash.intItems7To11[4] = 0x66;
  EXPECT_EQ(FactoryMarkRuleOf(flash).value, uint8_t{0x66});
  // A block of one page has no last-but-one page; no option reads no page.
  flash.pagesPerBlock = 1;
  flash.intItems7To11[1] = 0x80 | 0x10;
  EXPECT_EQ(FactoryMarkRuleOf(flash).pages, (std::vector<uint16_t>{0}));
  flash.intItems7To11[1] = 0;
  EXPECT_TRUE(FactoryMarkRuleOf(flash).pages.empty());
}

TEST(TestFirmwareTest, PagesOverlapFrom257EqualBytesOn) {
  std::vector<uint8_t> a(2048, 0);
  for (size_t equal : {256u, 257u, 512u, 0u}) {
    std::vector<uint8_t> c(2048, 0xFF);
    std::fill(c.begin(), c.begin() + static_cast<long>(equal), 0);
    // Bytes past the first 512 do not count.
    std::fill(c.begin() + 512, c.end(), 0);
    EXPECT_EQ(PagesOverlap(a, c), equal > 256) << equal;
  }
}

TEST(PlmTableTest, WrapsTheLibrarysTables) {
  const CPlmTable none;
  EXPECT_EQ(none.type(), 0u);
  EXPECT_EQ(none.GetPagesPerBlock(), 0);
  std::vector<uint16_t> list(4, 0xEEEE);
  int count = -1;
  ASSERT_TRUE(none.GetGroupATable(list.data(), 4, &count));
  EXPECT_EQ(count, 4);
  EXPECT_EQ(list, (std::vector<uint16_t>{0, 1, 2, 3}));
  EXPECT_FALSE(none.GetGroupATable(nullptr, 4, &count));

  const CPlmTable staggered(5);
  EXPECT_EQ(staggered.GetPagesPerBlock(), 128);
  std::vector<uint16_t> group(128);
  ASSERT_TRUE(staggered.GetGroupATable(group.data(), 128, &count));
  EXPECT_EQ(count, 64);
  EXPECT_EQ(std::vector<uint16_t>(group.begin(), group.begin() + 4),
            (std::vector<uint16_t>{0, 1, 3, 5}));
  // Too little room: the library refuses.
  EXPECT_FALSE(staggered.GetGroupATable(group.data(), 10, &count));

  const CPlmTable unknown(20);
  EXPECT_EQ(unknown.handle(), nullptr);
  EXPECT_FALSE(unknown.GetGroupATable(group.data(), 128, &count));
}

// Program times of one 128-page block whose group A pages by `type` take 450 us, the others 1300.
std::vector<uint16_t> TimesOf(uint32_t type) {
  std::vector<uint16_t> times(128, 1300);
  const CPlmTable table(type);
  std::vector<uint16_t> group(128);
  int count = 0;
  EXPECT_TRUE(table.GetGroupATable(group.data(), 128, &count));
  for (int i = 0; i < count; ++i) times[group[static_cast<size_t>(i)]] = 450;
  return times;
}

TEST(GroupPageMatchTest, TheFirstTypeWhoseGroupAIsFastWins) {
  const std::vector<uint32_t> candidates = GroupPageCandidates(128);
  EXPECT_EQ(candidates, (std::vector<uint32_t>{2, 4, 5, 6}));
  for (uint32_t type : {4u, 5u, 6u}) {
    EXPECT_EQ(MatchGroupPageType(TimesOf(type), candidates), type) << type;
  }
  // Every page alike: no page is slower than the average, and the first candidate matches.
  EXPECT_EQ(MatchGroupPageType(std::vector<uint16_t>(128, 900), candidates), 2u);
  // Fewer than one in a hundred group A pages may be slower: one of 128 passes, two do not.
  std::vector<uint16_t> one_slow = TimesOf(5);
  one_slow[3] = 1300;
  EXPECT_EQ(MatchGroupPageType(one_slow, candidates), 5u);
  std::vector<uint16_t> two_slow = one_slow;
  two_slow[5] = 1300;
  EXPECT_EQ(MatchGroupPageType(two_slow, candidates), 0u);
  EXPECT_EQ(MatchGroupPageType({}, candidates), 0u);
  EXPECT_TRUE(GroupPageCandidates(32).empty());
}

TEST(GroupPageMatchTest, TheTestedTypeReplacesTheDatabasesForListedPartsOrFlagThree) {
  struct Case {
    const char* vendor;
    const char* id;
    uint32_t flag;
    bool takes;
  };
  const Case cases[] = {
      {"Intel", "8984643CA9B1", 1, true},  {"Micron", "002C84643CA9", 1, true},
      {"Micron", "8984643CA50C", 1, true}, {"Intel", "2CA4E53CA9", 1, true},
      {"Micron", "8984643CA90C", 1, true}, {"Micron", "2C84643CA8", 1, false},
      {"Hynix", "2C84643CA9", 1, false},   {"Micron ", "2C84643CA9", 1, false},
      {"Hynix", "ADDE94", 3, true},        {"Micron", "2C84643ca9", 2, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TakesTestedGroupPageType(Flash(c.vendor, c.id, 1024, 128, 2048, 64), c.flag), c.takes)
        << c.vendor << " " << c.id << " " << c.flag;
  }
}

}  // namespace
}  // namespace station::port
