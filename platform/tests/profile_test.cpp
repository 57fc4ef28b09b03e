/*
 * Pins down, byte for byte, how the profile functions read, list and edit an INI file on disk. The
 * fixture writes the same sample text before every test body, so edits made by one test do not
 * reach the next. Lists are compared as raw bytes with a length, because they hold zeros inside.
 * Tests that write build the expected text by making the same edits on the sample and compare it
 * with the whole file. Three tests run on both CRLF and LF files, since both must read alike and a
 * write must keep the line ends it finds.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/testing/file_contents.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

using namespace std::string_literals;

// Sections, keys and values in the shapes the rules distinguish.
constexpr const char* kContent =
    "; leading comment\r\n"
    "stray=before any section\r\n"
    "[Settings]\r\n"
    "  Name = Value  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Bare\r\n"
    "Empty=\r\n"
    "Num=42\r\n"
    "dup=first\r\n"
    "DUP=second\r\n"
    ";commented=1\r\n"
    "\r\n"
    "[ other ]\r\n"
    "k=v\r\n"
    "[settings]\r\n"
    "Late=in the second section of that name\r\n"
    "[Empty]\r\n";

using testing::ReadFile;

// Binary mode brings the line ends under test to the disk unchanged. The stream is a temporary, so
// it is flushed and closed at the end of the statement, before the tested code opens the file.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The content with its "\r\n" line ends replaced.
std::string WithLineEnd(std::string content, const std::string& line_end) {
  // The search resumes behind the text just put in. With "\r\n" as the replacement, staying at the
  // same place would find it again and never end.
  for (size_t at = 0; (at = content.find("\r\n", at)) != std::string::npos; at += line_end.size()) {
    content.replace(at, 2, line_end);
  }
  return content;
}

const std::vector<std::string> kLineEnds = {"\r\n", "\n"};

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.path());
    WriteFile(file_, kContent);
  }
  testing::TempFolder folder_;
  // Declared after folder_, because its initializer calls folder_ and members are initialized in
  // the order of declaration.
  std::string file_ = folder_.File("test.ini");
};

struct ReadCase {
  const char* what;
  const char* section;
  const char* key;
  const char* default_value;
  uint32_t size;
  std::string expected;  // the buffer's first bytes, zeros included
  // Characters returned, without the closing zero: "Value\0" is 6 bytes and gives 5. A whole list
  // counts its separators but not the last zero, so 31 bytes give 30; a cut list gives size - 2.
  uint32_t result;
};

// The four section names with their zeros take 9 + 6 + 9 + 6 = 30 bytes, and one more zero closes
// the list. With size 31 all of it fits, yet the result is 29, size - 2, which a caller reads as
// cut; size 32 gives 30. A cut list keeps both closing zeros: size 20 leaves 18 bytes for names
// and separators, ending in "set".
TEST_F(ProfileTest, GetPrivateProfileStringFollowsTheProfileRules) {
  const std::vector<ReadCase> cases = {
      {"exact names", "Settings", "Name", "d", 64, "Value\0"s, 5},
      {"names ignore letter case", "SETTINGS", "name", "d", 64, "Value\0"s, 5},
      {"the caller's names are trimmed", "  Settings ", " Name\t", "d", 64, "Value\0"s, 5},
      {"double quotes are removed, blanks inside kept", "Settings", "Quoted", "d", 64,
       "  spaced  \0"s, 10},
      {"single quotes are removed", "Settings", "Single", "d", 64, "x\0"s, 1},
      {"an unmatched quote stays", "Settings", "Half", "d", 64, "\"open\0"s, 5},
      {"a key without '=' reads as missing", "Settings", "Bare", "dflt", 64, "dflt\0"s, 4},
      {"an empty value is not the default", "Settings", "Empty", "dflt", 64, "\0"s, 0},
      {"missing key gives the default", "Settings", "Nope", "dflt", 64, "dflt\0"s, 4},
      {"the default loses trailing spaces", "Settings", "Nope", "dflt  ", 64, "dflt\0"s, 4},
      {"the default keeps leading spaces", "Settings", "Nope", "  dflt", 64, "  dflt\0"s, 6},
      {"a null default is empty", "Settings", "Nope", nullptr, 64, "\0"s, 0},
      {"an empty key name gives the default", "Settings", "", "dflt", 64, "dflt\0"s, 4},
      {"the first of two equal keys counts", "Settings", "DUP", "d", 64, "first\0"s, 5},
      {"only the first section of a name is searched", "settings", "Late", "dflt", 64, "dflt\0"s,
       4},
      {"a section header is trimmed", "other", "k", "d", 64, "v\0"s, 1},
      {"a comment is no key", "Settings", ";commented", "dflt", 64, "dflt\0"s, 4},
      {"keys before the first section are not read", "", "stray", "dflt", 64, "dflt\0"s, 4},
      {"a long value is cut to size - 1", "Settings", "Name", "d", 4, "Val\0"s, 3},
      {"a value that just fits", "Settings", "Name", "d", 6, "Value\0"s, 5},
      {"size 1 gives an empty text", "Settings", "Name", "d", 1, "\0"s, 0},
      {"a quoted value is cut after the quotes go", "Settings", "Quoted", "d", 5, "  sp\0"s, 4},
      {"a long default is cut too", "Settings", "Nope", "default", 4, "def\0"s, 3},
      {"null section lists the sections", nullptr, "ignored", "d", 64,
       "Settings\0other\0settings\0Empty\0\0"s, 30},
      {"section list one longer than needed", nullptr, nullptr, "d", 32,
       "Settings\0other\0settings\0Empty\0\0"s, 30},
      {"section list of exactly the size needed counts as cut", nullptr, nullptr, "d", 31,
       "Settings\0other\0settings\0Empty\0\0"s, 29},
      {"a cut section list ends in two zeros", nullptr, nullptr, "d", 20,
       "Settings\0other\0set\0\0"s, 18},
      {"null key lists the keys that have '='", "Settings", nullptr, "d", 64,
       "Name\0Quoted\0Single\0Half\0Empty\0Num\0dup\0DUP\0\0"s, 42},
      {"a cut key list ends in two zeros", "Settings", nullptr, "d", 16, "Name\0Quoted\0Si\0\0"s,
       14},
      {"key list of a missing section gives the default", "Nope", nullptr, "dflt", 64, "dflt\0"s,
       4},
      {"key list of an empty section gives the default", "Empty", nullptr, "dflt", 64, "dflt\0"s,
       4},
  };
  for (const std::string& line_end : kLineEnds) {
    WriteFile(file_, WithLineEnd(kContent, line_end));
    for (const ReadCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (line_end == "\n" ? " (LF)" : " (CRLF)"));
      // The buffer is larger than the largest size passed, 64, so the byte at index c.size exists
      // and must still hold its '#' after the call.
      std::vector<char> buffer(80, '#');
      uint32_t result = GetPrivateProfileString(c.section, c.key, c.default_value, buffer.data(),
                                                c.size, file_.c_str());
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(std::string(buffer.data(), c.expected.size()), c.expected);
      EXPECT_EQ(buffer[c.size], '#') << "written past the buffer";
    }
  }
}

TEST_F(ProfileTest, MissingFileGivesTheDefaultEvenForTheSectionList) {
  std::string missing = folder_.File("missing.ini");
  char buffer[16];
  EXPECT_EQ(GetPrivateProfileString("S", "K", "dflt", buffer, sizeof buffer, missing.c_str()), 4u);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(GetLastError(), error::kFileNotFound);
  EXPECT_EQ(
      GetPrivateProfileString(nullptr, nullptr, "dflt", buffer, sizeof buffer, missing.c_str()),
      4u);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(GetPrivateProfileString("S", "K", "dflt", buffer, sizeof buffer, nullptr), 4u);

  buffer[0] = '#';
  EXPECT_EQ(GetPrivateProfileString("Settings", "Name", "d", buffer, 0, file_.c_str()), 0u);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(GetPrivateProfileSectionNames(buffer, sizeof buffer, missing.c_str()), 0u);
}

// A section read returns whole lines rather than values. Blanks around '=' and at the ends of the
// line go, so "  Name = Value  " becomes "Name=Value", while quotes stay. A line without '=', such
// as Bare, is included here although the key list leaves it out.
TEST_F(ProfileTest, GetPrivateProfileSectionListsEveryLineButCommentsAndBlanks) {
  char buffer[128];
  const std::string all =
      "Name=Value\0Quoted=\"  spaced  \"\0Single='x'\0Half=\"open\0Bare\0Empty=\0Num=42\0"
      "dup=first\0DUP=second\0\0"s;
  EXPECT_EQ(GetPrivateProfileSection("settings", buffer, sizeof buffer, file_.c_str()),
            all.size() - 1);
  EXPECT_EQ(std::string(buffer, all.size()), all);

  EXPECT_EQ(GetPrivateProfileSection("Settings", buffer, 14, file_.c_str()), 12u);
  EXPECT_EQ(std::string(buffer, 14), "Name=Value\0Q\0\0"s);

  EXPECT_EQ(GetPrivateProfileSection("Nope", buffer, sizeof buffer, file_.c_str()), 0u);
  EXPECT_EQ(std::string(buffer, 2), "\0\0"s);
  EXPECT_EQ(GetPrivateProfileSection(nullptr, buffer, sizeof buffer, file_.c_str()), 0u);
  EXPECT_EQ(GetLastError(), error::kInvalidParameter);

  const std::string names = "Settings\0other\0settings\0Empty\0\0"s;
  EXPECT_EQ(GetPrivateProfileSectionNames(buffer, sizeof buffer, file_.c_str()), 30u);
  EXPECT_EQ(std::string(buffer, names.size()), names);
}

// Each text is written through the profile functions and then read back, so trimming, quotes and
// number parsing are tested together. Digits count up to the first other character ("42A9" gives
// 42), and a text that starts with no digit, such as "B1", gives 0 and not the default. The value
// wraps: 4294967297 is 2^32 + 1 and gives 1. The default 77 is for a missing or blank value.
TEST_F(ProfileTest, GetPrivateProfileIntReadsSignedDecimalWrappingAt32Bits) {
  struct IntCase {
    const char* text;  // null: key not written
    uint32_t expected;
  };
  const std::vector<IntCase> cases = {
      {"42", 42u},
      {"-1", 0xFFFFFFFFu},
      {"+7", 7u},
      {"4294967297", 1u},
      {"42A9", 42u},
      {"B1", 0u},
      {"0x10", 0u},
      {"\"15\"", 15u},
      {"", 77u},
      {"   ", 77u},
      {nullptr, 77u},
      // Read through a 30-character buffer: the first 29 digits count.
      {"123456789012345678901234567890123", 0x6E398115u},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text ? cases[i].text : "(missing)");
    std::string key = "K" + std::to_string(i);
    // A null value passed to the write would mean deletion, so this case only leaves its key
    // absent and expects the default.
    if (cases[i].text) {
      ASSERT_TRUE(WritePrivateProfileString("Ints", key.c_str(), cases[i].text, file_.c_str()));
    }
    EXPECT_EQ(GetPrivateProfileInt("Ints", key.c_str(), 77, file_.c_str()), cases[i].expected);
  }
  EXPECT_EQ(GetPrivateProfileInt("Settings", "Bare", -5, file_.c_str()), static_cast<uint32_t>(-5));
  EXPECT_EQ(GetPrivateProfileInt("Settings", nullptr, 9, file_.c_str()), 9u);
}

// The writes of WritingKeepsEveryOtherKeyAndComment and the file they must leave.
const std::vector<ProfileValue> kEdits = {
    {"SETTINGS", "num", "  43"},
    {"Settings", "Bare", "now"},
    {"Settings", "Added", "new"},
    {"Brand New", "Key", "v"},
};

// The steps mirror the entries of kEdits in order. The key keeps its spelling in the file (Num,
// though the edit says num), and the new value loses its leading blanks. Bare gets its '=' where
// it stood. Added goes after the last line with text in the first Settings section, ahead of the
// blank line that parts it from the next. An unknown section goes to the end of the file.
std::string EditedContent() {
  std::string expected = kContent;
  expected.replace(expected.find("Num=42"), 6, "Num=43");
  expected.replace(expected.find("Bare\r\n"), 6, "Bare=now\r\n");
  expected.replace(expected.find(";commented=1\r\n") + 14, 0, "Added=new\r\n");
  expected += "[Brand New]\r\nKey=v\r\n";
  return expected;
}

TEST_F(ProfileTest, WritingKeepsEveryOtherKeyAndComment) {
  for (const std::string& line_end : kLineEnds) {
    SCOPED_TRACE(line_end == "\n" ? "LF" : "CRLF");
    WriteFile(file_, WithLineEnd(kContent, line_end));
    for (const ProfileValue& edit : kEdits) {
      ASSERT_TRUE(WritePrivateProfileString(edit.section.c_str(), edit.key.c_str(),
                                            edit.value.c_str(), file_.c_str()));
    }
    EXPECT_EQ(ReadFile(file_), WithLineEnd(EditedContent(), line_end));

    char buffer[16];
    GetPrivateProfileString("brand new", "KEY", "", buffer, sizeof buffer, file_.c_str());
    EXPECT_STREQ(buffer, "v");
  }
}

TEST_F(ProfileTest, ABatchWritesWhatSingleWritesWouldInOneReplacement) {
  for (const std::string& line_end : kLineEnds) {
    SCOPED_TRACE(line_end == "\n" ? "LF" : "CRLF");
    WriteFile(file_, WithLineEnd(kContent, line_end));
    ASSERT_TRUE(WritePrivateProfileStrings(kEdits, file_.c_str()));
    EXPECT_EQ(ReadFile(file_), WithLineEnd(EditedContent(), line_end));
  }

  // A refused value stops the whole batch before the file is touched.
  WriteFile(file_, kContent);
  // The refused entry comes last, behind four good ones: a batch applied entry by entry would
  // already have changed the file when it got here.
  std::vector<ProfileValue> refused = kEdits;
  refused.push_back({"S", "K", "a\r\n[Injected]"});
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileStrings(refused, file_.c_str()));
  EXPECT_EQ(GetLastError(), error::kInvalidParameter);
  EXPECT_EQ(ReadFile(file_), kContent);

  // Later values of a batch see the earlier ones: the last write of a key wins, as in sequence.
  ASSERT_TRUE(WritePrivateProfileStrings({{"New", "K", "1"}, {"new", "k", "2"}}, file_.c_str()));
  EXPECT_EQ(GetPrivateProfileInt("New", "K", 0, file_.c_str()), 2u);

  // Nothing to write: no file is made.
  const std::string fresh = folder_.File("fresh.ini");
  EXPECT_TRUE(WritePrivateProfileStrings({}, fresh.c_str()));
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_FALSE(WritePrivateProfileStrings(kEdits, nullptr));
}

TEST_F(ProfileTest, AFailedWriteLeavesTheOldFileWhole) {
  // The file stands where a folder of the path should be: the write cannot be made.
  const std::string under_file = file_ + "/child.ini";
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", under_file.c_str()));
  EXPECT_EQ(GetLastError(), error::kPathNotFound);
  EXPECT_FALSE(WritePrivateProfileStrings(kEdits, under_file.c_str()));
  EXPECT_EQ(GetLastError(), error::kPathNotFound);
  EXPECT_EQ(ReadFile(file_), kContent);
  // Nor is anything left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(ProfileTest, AWriteReplacesTheFileWholeAndKeepsItsPermissionsAndLinks) {
  // Set by hand so that the check at the end has something particular to find: a replacement file
  // starts with permissions of its own and has to be given the old ones.
  std::filesystem::permissions(file_, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_write |
                                          std::filesystem::perms::group_read);
  const std::string link = folder_.File("link.ini");
  std::filesystem::create_symlink(file_, link);
  // A reader that opened the file before the write keeps reading the old content, whole.
  std::ifstream reader(file_, std::ios::binary);

  // The write goes through the link. Replacing the link itself would turn it into a plain file and
  // leave test.ini unchanged, which the checks of link and target below would show.
  ASSERT_TRUE(WritePrivateProfileString("Settings", "Num", "43", link.c_str()));

  std::ostringstream old_content;
  // Read only now, after the write. The open stream still refers to the old file, so it gives the
  // old text as long as the write puts a new file in place instead of overwriting the bytes.
  old_content << reader.rdbuf();
  EXPECT_EQ(old_content.str(), kContent);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  std::string expected = kContent;
  expected.replace(expected.find("Num=42"), 6, "Num=43");
  EXPECT_EQ(ReadFile(file_), expected);
  EXPECT_EQ(std::filesystem::status(file_).permissions(), std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write |
                                                              std::filesystem::perms::group_read);
  // No temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.ini", "test.ini"}));
}

TEST_F(ProfileTest, WritingTheSameValueLeavesTheFileAlone) {
  const std::string content = "[S]\nKey = Value\n";  // a rewrite would give "Key=Value"
  WriteFile(file_, content);
  // The key matches without regard to letter case and the value is equal, so the call succeeds
  // without touching the text; the blanks around '=' are the sign that the line was not rewritten.
  ASSERT_TRUE(WritePrivateProfileString("S", "KEY", "Value", file_.c_str()));
  EXPECT_EQ(ReadFile(file_), content);
  ASSERT_TRUE(WritePrivateProfileString("S", "Other", "x", file_.c_str()));
  EXPECT_EQ(ReadFile(file_), "[S]\nKey = Value\nOther=x\n") << "a file with \\n keeps \\n";
}

TEST_F(ProfileTest, CarriageReturnsAtALineEndDoNotMultiplyOverRewrites) {
  // A file of "\n" lines, one of which ends in stray carriage returns: they are blanks, and once
  // rewritten they must not turn into line ends the next rewrite reads as lines of their own.
  WriteFile(file_, "[S]\nX= \r\r\nA=1\n");
  // Changing A also cleans the line of X: both stray carriage returns go and the blank stays. The
  // second write starts from that result.
  ASSERT_TRUE(WritePrivateProfileString("S", "A", "2", file_.c_str()));
  EXPECT_EQ(ReadFile(file_), "[S]\nX= \nA=2\n");
  ASSERT_TRUE(WritePrivateProfileString("S", "B", "3", file_.c_str()));
  EXPECT_EQ(ReadFile(file_), "[S]\nX= \nA=2\nB=3\n");
}

TEST_F(ProfileTest, NullValueDeletesTheKeyAndNullKeyTheSection) {
  ASSERT_TRUE(WritePrivateProfileString("Settings", "Num", nullptr, file_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("Other", nullptr, nullptr, file_.c_str()));
  std::string expected = kContent;
  expected.erase(expected.find("Num=42\r\n"), 8);
  // The section goes with its header and its keys: "[ other ]" is 11 characters with its line end
  // and "k=v" is 5, together 16. Other matches it despite the letter case and the blanks inside
  // the brackets.
  expected.erase(expected.find("[ other ]\r\n"), 16);
  EXPECT_EQ(ReadFile(file_), expected);

  // Nothing to delete: still a success, and no file is made.
  EXPECT_TRUE(WritePrivateProfileString("Settings", "Num", nullptr, file_.c_str()));
  std::string missing = folder_.File("missing.ini");
  EXPECT_TRUE(WritePrivateProfileString("S", "K", nullptr, missing.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("S", nullptr, nullptr, missing.c_str()));
  EXPECT_FALSE(std::ifstream(missing).good());
}

TEST_F(ProfileTest, WritingCreatesTheFileWithWindowsLineEnds) {
  std::string fresh = folder_.File("fresh.ini");
  ASSERT_TRUE(WritePrivateProfileString(" Hub ", " HUB_0 ", "  \\\\.\\x", fresh.c_str()));
  EXPECT_EQ(ReadFile(fresh), "[Hub]\r\nHUB_0=\\\\.\\x\r\n");
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", folder_.File("no/such/a.ini").c_str()));
  EXPECT_EQ(GetLastError(), error::kPathNotFound);
}

// A value is stored on one line, so text after a line break in it would stand in the file as a
// section header. A key of blanks is trimmed to nothing and refused as well. A null section name
// with a key and a value has an error code of its own.
TEST_F(ProfileTest, RefusedWritesLeaveTheFileAlone) {
  struct Refused {
    const char* what;
    const char* section;
    const char* key;
    const char* value;
    uint32_t error;
  };
  const std::vector<Refused> cases = {
      {"a line break in the value", "S", "K", "a\r\n[Injected]", error::kInvalidParameter},
      {"a line break in the key", "S", "K\nX", "v", error::kInvalidParameter},
      {"an empty key name", "S", "  ", "v", error::kInvalidParameter},
      {"no section", nullptr, "K", "v", error::kFileNotFound},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, file_.c_str()));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(ReadFile(file_), kContent);
  }
  // The cache flush of the original: nothing to do, and false as there.
  EXPECT_FALSE(WritePrivateProfileString(nullptr, nullptr, nullptr, file_.c_str()));
}

// A write changes one key but replaces the whole file. If two such rounds overlapped, the later
// replacement would bring back text without the other writer's key, so calls on one file have to
// take turns. Both threads use the same key names in their own sections, which would also show a
// mix-up between sections.
TEST_F(ProfileTest, ConcurrentWritersLoseNoKey) {
  constexpr int kKeys = 40;
  auto writer = [this](const char* section) {
    for (int i = 0; i < kKeys; ++i) {
      WritePrivateProfileString(section, ("K" + std::to_string(i)).c_str(), "1", file_.c_str());
    }
  };
  std::thread a(writer, "A");
  std::thread b(writer, "B");
  a.join();
  b.join();
  for (const char* section : {"A", "B"}) {
    for (int i = 0; i < kKeys; ++i) {
      // The default is 0 and the stored value 1, so a lost key cannot pass.
      EXPECT_EQ(GetPrivateProfileInt(section, ("K" + std::to_string(i)).c_str(), 0, file_.c_str()),
                1u)
          << section << i;
    }
  }
}

}  // namespace
}  // namespace platform
