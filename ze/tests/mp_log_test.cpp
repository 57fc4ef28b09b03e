// The per-port MP log: its file name, folder, header sections and bounded lines.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "nand_test_fixture.h"
#include "platform/testing/temp_folder.h"
#include "production/mp_log.h"

namespace ze {
namespace {

// Strips each line's log prefix so that tests compare the text alone. A file that can't be opened
// gives an empty vector, not an error, so a caller has to check the size before it indexes.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(testing::KeptLog::StripPrefix(line));
  }
  return lines;
}

// Date and time parts are padded to two digits while the port is not (3 and 15 stand as they are).
// An empty library path has no directory to build on, which leaves the relative folder "log/".
TEST(MpLogTest, FileNameAndFolder) {
  EXPECT_EQ(MpLogFileName(MpLogTime{2024, 5, 6, 7, 8, 9}, 3),
            "mpLog_2024_05_06_07_08_09_Port3.txt");
  EXPECT_EQ(MpLogFileName(MpLogTime{2025, 12, 31, 23, 59, 58}, 15),
            "mpLog_2025_12_31_23_59_58_Port15.txt");
  EXPECT_EQ(MpLogFolder("/opt/station/lib/libze.so"), "/opt/station/lib/log/");
  EXPECT_EQ(MpLogFolder(""), "log/");
}

TEST(MpLogTest, VendorNames) {
  const char* expected[] = {"Samsung", "IM", "Hynix", "Toshiba", "Sandisk", "IM", "Unknown"};
  // Codes 1 and 5 share the name IM. 6 is the first code past the known vendors, and 200 below
  // shows that a code far outside the range gets the same fallback.
  for (uint8_t code = 0; code < 7; ++code) {
    EXPECT_STREQ(FlashVendorName(code), expected[code]) << int(code);
  }
  EXPECT_STREQ(FlashVendorName(200), "Unknown");
}

// The header in its order; texts that fill their field without a zero end at the field, and a
// firmware path of 259 characters is cut at the line's 256 characters instead of running past.
TEST(MpLogTest, HeaderSectionsInOrderWithBoundedTexts) {
  platform::testing::TempFolder folder;
  ZeMpParameters p{};
  // Fills all 16 bytes, so the "Flash ID:" line is right only if the writer stops at the field's
  // size.
  std::memcpy(p.flash_id, "ABCDEFGHIJKLMNOP", 16);  // no terminating zero
  std::memset(p.adv_setting, '7', sizeof(p.adv_setting));
  p.flash_vendor = 2;
  p.channels = 2;
  p.banks = 4;
  p.dies = 1;
  p.planes = 2;
  p.blocks_per_die = 2048;
  p.pages_per_block = 256;
  p.page_size = 16384;
  p.spare_size = 1952;
  p.flash_interface = 1;
  p.group_page_type = 9;
  p.read_retry_mode = 3;
  // A switch of 5 has to appear as "MP:1" below: the log states the switch as a flag, not as its
  // raw number.
  p.mp_switch = 5;
  p.type = 1;
  p.port = 3;
  for (uint8_t i = 0; i < 13; ++i) p.ac_timing[i] = static_cast<uint8_t>(0xA0 + i);
  MpLogHeader header;
  header.os_name = "Linux\t6.1";
  header.library_version = "1.2.3.4";
  header.preformat_version = "0.0.0.0";
  // "FW Path:" takes 8 characters and 247 of the 259 follow it, 255 in all, which leaves one of
  // the line's 256 for the terminating zero.
  header.firmware_path = std::string(259, 'p');
  header.start = MpLogTime{2024, 5, 6, 7, 8, 9};
  {
    // The log is local to this block, so its life ends before the file is read back.
    auto log = CMpLog::Create();
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(log->CreateFile(folder.path(), "header.txt"));
    WriteMpLogHeader(*log, header, p);
  }
  const std::vector<std::string> lines = ReadLines(folder.File("header.txt"));
  const std::string separator =
      "//=========================================================================//";
  // Has to be an ASSERT: the copy of the first 14 lines below would run past the end of a shorter
  // vector.
  ASSERT_GE(lines.size(), 30u);
  std::vector<std::string> head(lines.begin(), lines.begin() + 14);
  EXPECT_EQ(head, (std::vector<std::string>{
                      separator, "ZE DLL MP Start", "OS:Linux\t6.1", "", "ZE.DLL version:1.2.3.4",
                      "Start Time:2024/05/06 - 07:08:09", "Preformat.DLL version:0.0.0.0",
                      "FW Path:" + std::string(247, 'p'), "Port:3", "", "[ Flash organization ]",
                      "Flash Vendor:Hynix 2", "Flash ID:ABCDEFGHIJKLMNOP",
                      "channel:2, bank:4, dies:1, plane:2, blocks:2048, "
                      "pages:256, page size:16384, spare size:1952"}));
  // A text that is not found gives lines.size(), the largest possible result, so the left side of
  // each EXPECT_LT below has to be present for the check to pass.
  const auto at = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) - lines.begin();
  };
  EXPECT_LT(at("Flash Interface:1 (0:Async. 1:ONFI DDR, 2:Toggle DDR)"), at("[ Setting ]"));
  EXPECT_LT(at("PLM:9, retry mode:3"), at("[ Setting ]"));
  EXPECT_LT(at("[ Setting ]"), at("MP:1, sorting:0"));
  EXPECT_LT(at("MP:1, sorting:0"), at("type:ORG"));
  EXPECT_LT(at("type:ORG"), at("AC Timing:a0,a1,a2,a3,a4,a5,a6,a7,a8,a9,aa,ab,ac"));
  EXPECT_EQ(lines.back(), separator);
  // "AdvSetting:" and 256 sevens would be 267 characters: the line stops at 255.
  const std::string adv = "AdvSetting:" + std::string(CMpLog::kLineSize - 1 - 11, '7');
  // 256 - 1 - 11 leaves 244 sevens. An index below the line count means that exactly this cut line
  // was written.
  EXPECT_LT(at(adv), static_cast<long>(lines.size()));
}

}  // namespace
}  // namespace ze
