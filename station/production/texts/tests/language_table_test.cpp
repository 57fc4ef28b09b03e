/*
 * Tests the language table against small ini files written to a temporary folder, then against the
 * station's own language files. The small-file tests write files, call Load and read texts back,
 * covering the choice of file per id, the fallback to 0409, line breaks and the length limit. The
 * last test joins the table with the error code functions: the display number of a listed error is
 * the key its text must have in each language file.
 */
#include "station/texts/language_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <vector>

#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "station/texts/mp_error_code.h"

namespace station::texts {
namespace {

class LanguageTableTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder_.path()); }

  void WriteFile(const std::string& name, const std::string& content) {
    // The temporary stream closes at the end of the statement, so the content is on disk before a
    // test calls Load. Binary mode keeps the "\r\n" endings as written.
    std::ofstream(folder_.File(name), std::ios::binary) << content;
  }
  void WriteLanguage(const std::string& name, const std::string& id, const std::string& values) {
    WriteFile(name, "[LANG]\r\nID=" + id + "\r\n[VALUE]\r\n" + values);
  }
  std::string Text(const CLanguageTable& table, int id) {
    // Starting from a non-empty text shows that GetText clears its receiver even when it finds
    // nothing.
    std::string text = "stale";
    table.GetText(&text, id);
    return text;
  }

  platform::testing::TempFolder folder_;
};

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, since the pointer from getenv may no longer hold
    // it afterwards.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      // A variable that was not set before is removed, not left behind as an empty one.
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(LanguageTableTest, StartsWithTheFallbackLanguageAndNoRequest) {
  CLanguageTable table;
  EXPECT_EQ(table.default_language(), 0x409);
  EXPECT_EQ(table.requested_language(), 0u);
  EXPECT_TRUE(table.files().empty());
}

TEST_F(LanguageTableTest, MissingOrEmptyFolderFindsNothing) {
  CLanguageTable table;
  EXPECT_FALSE(table.Load(folder_.File("absent")));
  EXPECT_TRUE(table.files().empty());
  EXPECT_FALSE(table.Load(folder_.path()));
  EXPECT_TRUE(table.files().empty());
  EXPECT_EQ(Text(table, 1), "");
}

TEST_F(LanguageTableTest, MapsEachIdToItsFileAndNeedsTheFallbackForSuccess) {
  WriteLanguage("zh_tw.ini", "0404", "1=tw\r\n");
  CLanguageTable table;
  // The 0404 file is mapped although Load returns false: the result only tells whether the default
  // language has a file.
  EXPECT_FALSE(table.Load(folder_.path()));
  ASSERT_EQ(table.files().size(), 1u);
  EXPECT_EQ(table.files().at(0x404), folder_.path() + "/zh_tw.ini");

  WriteLanguage("en.txt", "0409", "1=en\r\n");
  EXPECT_TRUE(table.Load(folder_.path() + "/"));  // a trailing '/' adds no second one
  EXPECT_EQ(table.files().at(0x409), folder_.path() + "/en.txt");
  EXPECT_EQ(table.files().size(), 2u);
}

// The file names carry no meaning; of two files with one id the first in name order serves,
// whatever order the files were made in.
TEST_F(LanguageTableTest, FirstFileInNameOrderWinsAnId) {
  // "0409", "409" and "0x0409" all parse to 0x409, so the three files compete for one entry. The
  // file written first is not the first by name.
  WriteLanguage("b.ini", "0409", "1=from b\r\n");
  WriteLanguage("a.ini", "409", "1=from a\r\n");
  WriteLanguage("c.ini", "0x0409", "1=from c\r\n");
  CLanguageTable table;
  ASSERT_TRUE(table.Load(folder_.path()));
  EXPECT_EQ(Text(table, 1), "from a");
}

TEST_F(LanguageTableTest, FilesWithoutAUsableIdAreLeftOut) {
  WriteLanguage("1_empty.ini", "", "1=x\r\n");
  WriteLanguage("2_text.ini", "English", "1=x\r\n");  // "E" is a hex digit, "n" ends it: 0xE
  // 0x10409 needs more than 16 bits and is refused; cut to 16 bits it would pass for 0409.
  WriteLanguage("3_wide.ini", "10409", "1=x\r\n");
  // The sign is refused before the number is parsed, because strtoul would accept it and return a
  // wrapped value.
  WriteLanguage("4_negative.ini", "-409", "1=x\r\n");
  WriteFile("5_no_lang.ini", "[VALUE]\r\n1=x\r\n");
  // The explicit length of 8 is needed because the content starts with a NUL, at which a plain
  // literal would end.
  WriteFile("6_binary.bin", std::string("\0\xff[LANG\x01", 8));
  // Load lists folders along with files, so this entry also gets as far as the id lookup and must
  // drop out there.
  std::filesystem::create_directories(folder_.File("7_folder"));
  CLanguageTable table;
  EXPECT_FALSE(table.Load(folder_.path()));
  ASSERT_EQ(table.files().size(), 1u);
  EXPECT_EQ(table.files().count(0xE), 1u);
}

TEST_F(LanguageTableTest, RequestedLanguageFallsBackTo0409ThenToNothing) {
  WriteLanguage("en.ini", "0409", "7=seven\r\n");
  WriteLanguage("tw.ini", "0404", "7=qi\r\n");
  CLanguageTable table;
  ASSERT_TRUE(table.Load(folder_.path()));
  table.SetRequestedLanguage(0x404);
  EXPECT_EQ(Text(table, 7), "qi");
  table.SetRequestedLanguage(0x804);
  EXPECT_EQ(Text(table, 7), "seven");
  // The fallback chooses a file, not a single text: a key the chosen file lacks gives an empty
  // text.
  EXPECT_EQ(Text(table, 8), "");

  std::filesystem::remove(folder_.File("en.ini"));
  // A new table is loaded because the first one still maps 0409 to the removed file.
  CLanguageTable without_english;
  EXPECT_FALSE(without_english.Load(folder_.path()));
  without_english.SetRequestedLanguage(0x804);
  EXPECT_EQ(Text(without_english, 7), "");
  // A failed Load keeps the files it found, so a requested language with its own file still works.
  without_english.SetRequestedLanguage(0x404);
  EXPECT_EQ(Text(without_english, 7), "qi");
}

TEST_F(LanguageTableTest, NoRequestUsesTheUsersLanguage) {
  WriteLanguage("en.ini", "0409", "7=seven\r\n");
  WriteLanguage("cn.ini", "0804", "7=qi\r\n");
  CLanguageTable table;
  ASSERT_TRUE(table.Load(folder_.path()));
  {
    // The system language is asked for on each GetText call, so one loaded table follows the
    // change without another Load.
    ScopedEnv all("LC_ALL", "zh_CN.UTF-8");
    EXPECT_EQ(Text(table, 7), "qi");
  }
  {
    // No file has the German id, so the text comes from 0409.
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(Text(table, 7), "seven");
  }
}

TEST_F(LanguageTableTest, BackslashNIsALineBreak) {
  // The doubled backslashes put a backslash and an "n" into the file. Value 2 also ends in a lone
  // backslash, which has no "n" after it and must stay.
  WriteLanguage("en.ini", "0409", "1=first\\nsecond\r\n2=a\\n\\nb\\\r\n3=\\n\r\n");
  CLanguageTable table;
  ASSERT_TRUE(table.Load(folder_.path()));
  EXPECT_EQ(Text(table, 1), "first\nsecond");
  EXPECT_EQ(Text(table, 2), "a\n\nb\\");
  EXPECT_EQ(Text(table, 3), "\n");
  EXPECT_EQ(Text(table, -1), "");
}

TEST_F(LanguageTableTest, LongTextIsCutToTheBuffer) {
  WriteLanguage("en.ini", "0409", "1=" + std::string(2000, 'x') + "\r\n");
  CLanguageTable table;
  ASSERT_TRUE(table.Load(folder_.path()));
  // The read buffer has 1024 characters and the last one holds the terminator, which leaves 1023
  // of the 2000.
  EXPECT_EQ(Text(table, 1), std::string(1023, 'x'));
}

TEST_F(LanguageTableTest, LoadLanguageTextReadsTheLangFolderBesideTheProgram) {
  std::filesystem::create_directories(folder_.File("Lang"));
  std::ofstream(folder_.File("Lang/x.ini")) << "[LANG]\nID=0404\n[VALUE]\n2000=tw\n";
  std::ofstream(folder_.File("Lang/y.ini")) << "[LANG]\nID=0409\n[VALUE]\n2000=en\n";
  platform::ScopedProgramFolder program(folder_.path());
  // The folder name is appended directly to this path, so the trailing '/' has to be there.
  EXPECT_EQ(CLanguageTable::GetAppDir(), folder_.path() + "/");
  CLanguageTable table;
  EXPECT_TRUE(table.LoadLanguageText(0x404));
  EXPECT_EQ(table.requested_language(), 0x404u);
  std::string text;
  table.GetLanguageString(2000, &text);
  EXPECT_EQ(text, "tw");
}

// The station's own language files: one per language, the same keys in each, every error text
// with a display number of its own under that number, and 0409 holding the English texts as the
// code has them.
std::set<std::string> KeysOf(const std::string& file) {
  std::vector<char> buffer(65536);
  // A null key asks for the names of all keys in the section, each ended by a NUL, instead of one
  // value.
  const uint32_t length = platform::GetPrivateProfileString("VALUE", nullptr, "", buffer.data(),
                                                            buffer.size(), file.c_str());
  std::set<std::string> keys;
  // Each step skips a name and its NUL: for "1" and "25" the names start at 0 and 2, and the loop
  // ends at 5.
  for (uint32_t at = 0; at < length; at += std::strlen(buffer.data() + at) + 1) {
    keys.insert(buffer.data() + at);
  }
  return keys;
}

TEST(StationLanguageFilesTest, HoldEveryErrorTextInEachLanguage) {
  CLanguageTable table;
  ASSERT_TRUE(table.Load(STATION_LANG_FOLDER));
  ASSERT_EQ(table.files().size(), 3u);
  ASSERT_EQ(table.files().count(0x404), 1u);
  ASSERT_EQ(table.files().count(0x804), 1u);

  // The sorting engine's codes from 26 on share their display numbers with preformat texts: the
  // language files keep the preformat texts under them.
  std::set<uint32_t> preformat_numbers;
  // This needs a pass of its own: the list has the sorting codes before the preformat ones, so a
  // single pass would not yet know which numbers are shared.
  for (const ErrorTextEntry& entry : ErrorTextList()) {
    if ((entry.code & kModuleIndexMask) >= kPreformatFirstIndex) {
      preformat_numbers.insert(ErrorDisplayNumber(entry.code));
    }
  }
  std::set<std::string> expected_keys;
  for (const ErrorTextEntry& entry : ErrorTextList()) {
    const uint32_t number = ErrorDisplayNumber(entry.code);
    // The library index errors all show this one number, so it cannot stand for a single text.
    if (number == kDisplayBaseLibraryIndex) continue;
    const bool sorting = ErrorCategoryBase(entry.code) == kDisplayBaseSorting;
    // For example 0x2000401A gives 1000 + 26 and 0x20000402 gives 0 + 1026, both 1026.
    if (sorting && preformat_numbers.count(number) != 0) continue;
    expected_keys.insert(std::to_string(number));
    table.SetRequestedLanguage(0x409);
    std::string english;
    table.GetText(&english, static_cast<int>(number));
    EXPECT_EQ(english, entry.text) << "display number " << number;
    for (uint32_t language : {0x404u, 0x804u}) {
      table.SetRequestedLanguage(language);
      std::string localised;
      table.GetText(&localised, static_cast<int>(number));
      EXPECT_FALSE(localised.empty()) << std::hex << language << std::dec << " " << number;
      // A text equal to the English one counts as untranslated. It cannot come from the fallback,
      // since both languages were found to have a file.
      EXPECT_NE(localised, entry.text) << std::hex << language << std::dec << " " << number;
    }
  }
  for (const auto& [id, file] : table.files()) {
    SCOPED_TRACE(file);
    const std::set<std::string> keys = KeysOf(file);
    // Comparing whole sets also catches keys that no listed error uses, which the lookups above
    // would not notice.
    EXPECT_EQ(keys, expected_keys);
    EXPECT_EQ(keys.count("3000"), 0u);
  }
}

}  // namespace
}  // namespace station::texts
