// The copy test's patterns byte for byte.
#include "station/format/test_pattern.h"

#include <gtest/gtest.h>

#include <vector>

namespace station {
namespace {

std::vector<uint8_t> Filled(uint32_t pattern, uint32_t length, const uint8_t* user = nullptr,
                            uint8_t start = 0x3C) {
  std::vector<uint8_t> bytes(length, start);
  FillTestPattern(pattern, bytes.data(), length, user);
  return bytes;
}

TEST(TestPatternTest, FixedPatterns) {
  EXPECT_EQ(Filled(0, 6), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Filled(0, 258)[257], 1);
  EXPECT_EQ(Filled(3, 4), (std::vector<uint8_t>{0x55, 0xAA, 0x55, 0xAA}));
  EXPECT_EQ(Filled(4, 4), (std::vector<uint8_t>{0xAA, 0x55, 0xAA, 0x55}));
  EXPECT_EQ(Filled(5, 4), (std::vector<uint8_t>{0x5A, 0xA5, 0x5A, 0xA5}));
  EXPECT_EQ(Filled(6, 4), (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0xFF}));
  EXPECT_EQ(Filled(7, 4), (std::vector<uint8_t>{0xFF, 0x00, 0xFF, 0x00}));
  EXPECT_EQ(Filled(10, 3), (std::vector<uint8_t>{0x3C, 0x3C, 0x3C}));
  EXPECT_EQ(Filled(11, 3), (std::vector<uint8_t>{0xC3, 0xC3, 0xC3}));
  EXPECT_EQ(Filled(12, 3), (std::vector<uint8_t>{0x3C, 0x3C, 0x3C}));
}

TEST(TestPatternTest, UserBytesOrNothing) {
  const uint8_t user[2] = {0x12, 0x34};
  EXPECT_EQ(Filled(8, 3, user), (std::vector<uint8_t>{0x12, 0x12, 0x12}));
  EXPECT_EQ(Filled(9, 5, user), (std::vector<uint8_t>{0x12, 0x34, 0x12, 0x34, 0x3C}));
  // Without the caller's bytes the buffer is left as it was.
  EXPECT_EQ(Filled(8, 3), (std::vector<uint8_t>{0x3C, 0x3C, 0x3C}));
  EXPECT_EQ(Filled(9, 4), (std::vector<uint8_t>{0x3C, 0x3C, 0x3C, 0x3C}));
}

TEST(TestPatternTest, GeneratorPatternsStartFromSeedOneEachTime) {
  const std::vector<uint8_t> first = Filled(1, 8);
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 4),
            (std::vector<uint8_t>{0x29, 0x23, 0xBE, 0x84}));
  EXPECT_EQ(Filled(1, 8), first);  // a generator of each call's own

  const std::vector<uint8_t> words = Filled(2, 65536);
  // The first two words by the rule, from the draws 41, 18467, 6334 and 26500 (low byte first):
  // 0x73AA after the marker at 0, then 0xC4FE at 8, each shifted right once per byte.
  EXPECT_EQ(std::vector<uint8_t>(words.begin(), words.begin() + 16),
            (std::vector<uint8_t>{0xAA, 0xD5, 0xEA, 0x75, 0x3A, 0x9D, 0xCE, 0xE7, 0xFE, 0x7F, 0x3F,
                                  0x9F, 0x4F, 0x27, 0x13, 0x89}));
  EXPECT_EQ(words[0], 0xAA);
  EXPECT_EQ(words[512], 0x55);
  EXPECT_EQ(words[1024], 0xAA);
  EXPECT_EQ(words[1536], 0x55);
  // At 8 (not a multiple of 32, bit 4 clear) the low byte carries every bit of 0xCA.
  EXPECT_EQ(words[8] & 0xCA, 0xCA);
  // At 16 (bit 4 set) every bit of 0x35.
  EXPECT_EQ(words[16] & 0x35, 0x35);
  EXPECT_EQ(Filled(2, 65536), words);
}

}  // namespace
}  // namespace station

#include <filesystem>
#include <fstream>

#include "platform/file_version.h"
#include "platform/testing/temp_folder.h"
#include "station/format/file_version_text.h"

namespace station {
namespace {

TEST(FileVersionTextTest, TheFourPartsOfTheFilesVersion) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  const auto record = platform::MakeVersionRecord({0x00030001, 0x000C0457});
  const std::string file = folder.File("library.so");
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string(100, 'x');
    out.write(reinterpret_cast<const char*>(record.data()), record.size());
  }
  EXPECT_EQ(GetFileVersionString(file.c_str()), "3.1.12.1111");
  std::ofstream(folder.File("plain.txt")) << "no version here";
  EXPECT_EQ(GetFileVersionString(folder.File("plain.txt").c_str()), "");
  EXPECT_EQ(GetFileVersionString(folder.File("missing").c_str()), "");
  EXPECT_EQ(GetFileVersionString(nullptr), "");
}

}  // namespace
}  // namespace station
