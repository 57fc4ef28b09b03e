/*
 * Checks the byte-order swaps, the test for an existing file and the lookup of the program's own
 * folder, including how that lookup behaves when the caller's buffer is too small.
 */
#include "brisa/file_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "brisa/byte_swap.h"
#include "platform/testing/temp_folder.h"

namespace brisa {
namespace {

TEST(ByteSwap, ReversesTheBytes) {
  EXPECT_EQ(Swap16bitEndian(0x1234), 0x3412);
  EXPECT_EQ(Swap16bitEndian(0x00FF), 0xFF00);
  EXPECT_EQ(Swap32bitEndian(0x12345678u), 0x78563412u);
  EXPECT_EQ(Swap32bitEndian(0xFF0000A0u), 0xA00000FFu);
}

TEST(FileExist, TrueOnlyForAnExistingFile) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  std::string file = folder.File("a.txt");
  std::ofstream(file) << "x";
  EXPECT_TRUE(FileExist(file.c_str()));
  // The folder does exist, but only a file counts.
  EXPECT_FALSE(FileExist(folder.path().c_str()));
  EXPECT_FALSE(FileExist(folder.File("missing").c_str()));
  EXPECT_FALSE(FileExist(""));
  EXPECT_FALSE(FileExist(nullptr));
}

TEST(GetExecutablePath, GivesTheProgramsFolderWithATrailingSeparator) {
  char buffer[512];
  ASSERT_TRUE(GetExecutablePath(buffer, sizeof buffer));
  std::string folder = buffer;
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(std::filesystem::path(folder + "x").parent_path(),
            std::filesystem::read_symlink("/proc/self/exe").parent_path());

  // Needs a program folder of more than three characters, since the zero takes the fourth byte.
  // The old "abc" shows that a failure empties the buffer.
  char small[4] = "abc";
  EXPECT_FALSE(GetExecutablePath(small, sizeof small));
  EXPECT_STREQ(small, "");
  // Exactly the text and its zero fits.
  std::string exact(folder.size() + 1, '#');
  EXPECT_TRUE(GetExecutablePath(exact.data(), static_cast<uint32_t>(exact.size())));
  // One byte less leaves no room for the closing zero, so the call must fail and not cut the text.
  EXPECT_FALSE(GetExecutablePath(exact.data(), static_cast<uint32_t>(folder.size())));
}

}  // namespace
}  // namespace brisa
