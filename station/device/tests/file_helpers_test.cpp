/*
 * Exercises the file and folder helpers on real files in a temporary folder, then the text
 * conversion and folder lookups that need no files. The fixture lays down the same four files and
 * one subfolder before each of its tests, so a test may delete or alter them freely. Output
 * strings start as "unchanged" where a refused call must leave them alone.
 */
#include "station/device/file_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"

namespace station {
namespace {

namespace fs = std::filesystem;

class FileHelpersTest : public ::testing::Test {
 protected:
  // Each file holds its own name, which makes notes.txt 9 bytes long. b_port.dat is made before
  // a_port.dat, so creation order cannot pass for name order.
  void SetUp() override {
    fs::create_directories(folder_.File("sub"));
    for (const char* name : {"b_port.dat", "a_port.dat", "notes.txt", ".hidden.dat"}) {
      std::ofstream(folder_.File(name)) << name;
    }
  }
  std::string Path(const char* name) const { return folder_.File(name); }
  platform::testing::TempFolder folder_;
};

TEST_F(FileHelpersTest, FindFileFindsPathsAndPatternsAndCreatesOnRequest) {
  EXPECT_FALSE(FindFile("", false));
  EXPECT_FALSE(FindFile("", true));
  EXPECT_TRUE(FindFile(Path("notes.txt"), false));
  EXPECT_TRUE(FindFile(Path("sub"), false)) << "folders are found too";
  EXPECT_TRUE(FindFile(Path("*.dat"), false));
  EXPECT_TRUE(FindFile(Path("n?tes.*"), false));
  EXPECT_FALSE(FindFile(Path("*.ini"), false));
  EXPECT_FALSE(FindFile(Path("*.ini"), true)) << "a pattern names no file to make";
  EXPECT_TRUE(FindFile(Path("NOTES.T?T"), false)) << "patterns match regardless of case";
  // The ? stands for the x, but the last letter t is not X, so ignoring case does not loosen the
  // match.
  EXPECT_FALSE(FindFile(Path("NOTES.T?X"), false));

  EXPECT_FALSE(FindFile(Path("port.dat"), false));
  // The plain lookup must leave no file behind, or the creating call below would prove nothing.
  EXPECT_FALSE(fs::exists(Path("port.dat")));
  EXPECT_TRUE(FindFile(Path("port.dat"), true));
  EXPECT_EQ(fs::file_size(Path("port.dat")), 0u);
  EXPECT_TRUE(FindFile(Path("notes.txt"), true));
  EXPECT_EQ(fs::file_size(Path("notes.txt")), 9u) << "an existing file is left as it is";
  // Creation covers the file alone; a missing parent folder makes it fail.
  EXPECT_FALSE(FindFile(Path("missing/port.dat"), true));
}

TEST_F(FileHelpersTest, FindFileContainingGivesTheFirstMatchInNameOrder) {
  std::string found = "unchanged";
  // .hidden.dat also fits the pattern and sorts earlier, but lacks "port". The result is the bare
  // name, without its folder.
  EXPECT_TRUE(FindFileContaining(Path("*.dat"), "port", &found));
  EXPECT_EQ(found, "a_port.dat");
  EXPECT_TRUE(FindFileContaining(Path("*"), "hidden", &found));
  EXPECT_EQ(found, ".hidden.dat");
  found = "unchanged";
  EXPECT_FALSE(FindFileContaining(Path("*.dat"), "PORT", &found)) << "the name is case-sensitive";
  EXPECT_FALSE(FindFileContaining(Path("*.txt"), "port", &found));
  EXPECT_FALSE(FindFileContaining("", "port", &found));
  EXPECT_EQ(found, "unchanged");
  EXPECT_FALSE(FindFileContaining(Path("*.dat"), "port", nullptr));
}

TEST_F(FileHelpersTest, HiddenMarkAndDeletion) {
  std::string file = Path("notes.txt");
  EXPECT_TRUE(SetFileHidden(file, true));
  EXPECT_TRUE(IsFileHidden(file));
  // Clearing the mark must also give back the owner's write permission, so it is taken away first.
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_TRUE(SetFileHidden(file, false));
  EXPECT_FALSE(IsFileHidden(file));
  EXPECT_TRUE((fs::status(file).permissions() & fs::perms::owner_write) != fs::perms::none);
  EXPECT_FALSE(SetFileHidden(Path("missing"), true));

  EXPECT_TRUE(DeleteFileIfExists(file));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(DeleteFileIfExists(file));
  EXPECT_FALSE(DeleteFileIfExists(Path("sub")));
  EXPECT_TRUE(fs::exists(Path("sub")));
}

TEST(WideToAnsi, EncodesUnicodeAndRefusesWhatIsNoCharacter) {
  std::string out = "unchanged";
  ASSERT_TRUE(WideToAnsi(L"Hub \u00e9\u4e2d\U0001F600", &out));
  // The result is UTF-8: the three characters after the blank take 2, 3 and 4 bytes.
  EXPECT_EQ(out, "Hub \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  ASSERT_TRUE(WideToAnsi(L"", &out));
  EXPECT_EQ(out, "");

  out = "unchanged";
  // The valid letter ahead of the lone surrogate shows that no partial result is handed out.
  const wchar_t surrogate[] = {L'a', static_cast<wchar_t>(0xD800), 0};
  EXPECT_FALSE(WideToAnsi(surrogate, &out));
  const wchar_t too_big[] = {static_cast<wchar_t>(0x110000), 0};
  EXPECT_FALSE(WideToAnsi(too_big, &out));
  EXPECT_EQ(out, "unchanged");
  EXPECT_FALSE(WideToAnsi(nullptr, &out));
  EXPECT_FALSE(WideToAnsi(L"x", nullptr));
}

TEST(ProgramAndProfileFolders, EndInASeparator) {
  std::string exe = GetExeDirectory();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.back(), '/');
  EXPECT_TRUE(fs::equivalent(exe, fs::read_symlink("/proc/self/exe").parent_path()));

  const char* home = std::getenv("HOME");
  // setenv may invalidate the pointer from getenv, so the text is copied before HOME changes.
  std::string saved = home ? home : "";
  setenv("HOME", "/home/operator", 1);
  // EXPECT rather than ASSERT lets a failing test still reach the restore below.
  EXPECT_EQ(GetUserProfileDirectory(), "/home/operator/");
  if (home) {
    setenv("HOME", saved.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace
}  // namespace station
