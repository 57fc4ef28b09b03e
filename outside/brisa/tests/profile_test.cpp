/*
 * Writes keys to a settings file in a temporary folder and reads them back through the integer and
 * string getters, so each expectation covers the write and the read together. The fixture supplies
 * the folder and file path; within a test, later reads depend on the keys written or removed
 * before them.
 */
#include "brisa/profile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"

namespace brisa {
namespace {

class WobProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder_.path()); }
  platform::testing::TempFolder folder_;
  // Built from folder_, so it must stay declared after it: members initialise in declaration
  // order.
  std::string file_ = folder_.File("SETTING.SET");
};

TEST_F(WobProfileTest, IntReadsSixtyFourBitsAndKeepsTheDefaultForMissingValues) {
  struct Case {
    const char* text;  // null: key not written
    int64_t expected;
  };
  // The part database reads with the default 0x80000000 and takes its low 32 bits as "absent".
  constexpr int64_t kAbsent = 0x80000000;
  // 18446744073709551617 is 2^64 + 1 and wraps to 1. Parsing stops at the first non-digit, so
  // "0x10" gives 0; text without digits gives 0 too, while an empty value gives the default.
  const std::vector<Case> cases = {
      {"-5", -5},
      {"4294967296", 4294967296},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"18446744073709551617", 1},
      {"\" 12\"", 12},
      {"12ab", 12},
      {"0x10", 0},
      {"abc", 0},
      {"", kAbsent},
      {nullptr, kAbsent},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text ? cases[i].text : "(missing)");
    // A separate key per case keeps the null case from finding an earlier value.
    std::string key = "K" + std::to_string(i);
    if (cases[i].text) {
      ASSERT_TRUE(wobWritePrivateProfileString("Part", key.c_str(), cases[i].text, file_.c_str()));
    }
    EXPECT_EQ(wobGetPrivateProfileInt("Part", key.c_str(), kAbsent, file_.c_str()),
              cases[i].expected);
  }
  EXPECT_EQ(wobGetPrivateProfileInt("Part", nullptr, 3, file_.c_str()), 3);
}

TEST_F(WobProfileTest, StringsGoThroughTheProfileRules) {
  // The identity fields hand an empty text to the write as one blank: it reads back empty.
  ASSERT_TRUE(wobWritePrivateProfileString("Identity", "Manufacturer", " ", file_.c_str()));
  ASSERT_TRUE(
      wobWritePrivateProfileString("Identity", "Product", "\"Kestrova Disk\"", file_.c_str()));
  char buffer[256];
  EXPECT_EQ(wobGetPrivateProfileString("Identity", "Manufacturer", " ", buffer, sizeof buffer,
                                       file_.c_str()),
            0u);
  EXPECT_STREQ(buffer, "");
  // Section and key match regardless of case. Size 9 leaves room for 8 characters and the
  // terminator, cutting the unquoted text after "Kestrova".
  EXPECT_EQ(wobGetPrivateProfileString_fifo("identity", "PRODUCT", "", buffer, 9, file_), 8u);
  EXPECT_STREQ(buffer, "Kestrova");
  EXPECT_EQ(wobGetPrivateProfileString("Identity", "StorageDeviceID", "none", buffer, sizeof buffer,
                                       file_.c_str()),
            4u);
  EXPECT_STREQ(buffer, "none");

  // A null value removes the key, so the listing below finds only Manufacturer.
  ASSERT_TRUE(wobWritePrivateProfileString("Identity", "Product", nullptr, file_.c_str()));
  // A null key lists the section's key names, each null-terminated: 12 letters plus one null make
  // 13, and the closing null is not counted.
  EXPECT_EQ(
      wobGetPrivateProfileString("Identity", nullptr, "", buffer, sizeof buffer, file_.c_str()),
      13u);
  EXPECT_EQ(std::string(buffer, 14), std::string("Manufacturer\0\0", 14));
}

}  // namespace
}  // namespace brisa
