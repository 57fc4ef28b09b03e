/*
 * Runs the password-entry and set-password models on plain strings and checks what OnOk hands
 * back: whether the dialog closes, the level reached and the note to show. The fixture points the
 * program folder and the key store at one temporary folder, so a password put in through
 * PasswordStoreFor is the one the models compare with. Its tests run for both PSType values; the
 * free-standing tests after them redirect the folders themselves.
 */
#include "station/ui/dialogs/password_dlg_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/key_store.h"
#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "station/settings/password_store.h"

namespace station::ui {
namespace {

// The program folder and key store of one test; PSType 0 (key store) and 1 (file) alike.
class PasswordDlgTest : public ::testing::TestWithParam<int32_t> {
 protected:
  // The members below are built before this body runs, so both redirections already hold the path;
  // the directory exists before a test stores anything.
  PasswordDlgTest() { std::filesystem::create_directories(folder_.path()); }
  // A failed ASSERT_TRUE returns from this helper alone; the calling test carries on.
  void StorePassword(const std::string& password) {
    ASSERT_TRUE(PasswordStoreFor(GetParam()).Store(password));
  }
  // Reads the store afresh instead of asking a model, and copies the view into a string of its own
  // so the result doesn't hang on the lifetime of what Get returns.
  std::string Stored() const { return std::string(PasswordStoreFor(GetParam()).Get().view()); }

  // Must stay the first member: the two redirections take its path when built, and are undone
  // before the folder is destroyed.
  platform::testing::TempFolder folder_;
  platform::ScopedProgramFolder program_{folder_.path()};
  platform::ScopedKeyStoreFolder key_store_{folder_.path()};
};

// "qorth" matches in either case, while the stored "eng" matches exactly: "ENG" and "eng " are
// refused. The empty entry fails here because a password is stored.
TEST_P(PasswordDlgTest, EntriesOpenTheirLevels) {
  StorePassword("eng");
  const struct {
    const char* typed;
    bool close;
    int32_t level;
  } cases[] = {
      {"7264", true, kAccessCode},     {"qorth", true, kAccessFactory},
      {"QoRtH", true, kAccessFactory}, {"eng", true, kAccessEngineer},
      {"ENG", false, kAccessNone},     {"7264 ", false, kAccessNone},
      {"", false, kAccessNone},        {"eng ", false, kAccessNone},
  };
  const CPasswordDlgModel model(GetParam(), UiLanguage::kEnglish);
  for (const auto& c : cases) {
    const PasswordOkResult result = model.OnOk(c.typed);
    EXPECT_EQ(result.close, c.close) << c.typed;
    EXPECT_EQ(result.level, c.level) << c.typed;
    if (!c.close) {
      // Stops the test before the note is dereferenced.
      ASSERT_TRUE(result.note.has_value()) << c.typed;
      EXPECT_EQ(result.note->text, "Password error");
      EXPECT_EQ(result.note->caption, "Warning");
    } else {
      EXPECT_FALSE(result.note.has_value()) << c.typed;
    }
  }
}

// With its trailing blank the entry is no longer the access code, so it reaches the comparison
// with the stored password and yields kAccessEngineer, not kAccessCode.
TEST_P(PasswordDlgTest, BlankedAccessCodeIsComparedWithTheStoredOne) {
  StorePassword("7264 ");
  EXPECT_EQ(CPasswordDlgModel(GetParam(), UiLanguage::kEnglish).OnOk("7264 ").level,
            kAccessEngineer);
}

// Nothing is stored in the fresh folder, so the empty entry equals the absent password.
TEST_P(PasswordDlgTest, EmptyEntryOpensLevelOneWhileNothingIsStored) {
  const PasswordOkResult result = CPasswordDlgModel(GetParam(), UiLanguage::kEnglish).OnOk("");
  EXPECT_TRUE(result.close);
  EXPECT_EQ(result.level, kAccessEngineer);
}

// The rows cover a wrong old password, a confirmation that differs in a letter or just in a
// trailing blank, and a new password of 256 characters, one more than the longest that the next
// test stores.
TEST_P(PasswordDlgTest, SetPasswordRefusalsKeepTheStoredOne) {
  StorePassword("old");
  const struct {
    const char* old_text;
    std::string new_text;
    std::string confirmation;
    const char* message;  // a prefix of the note
  } cases[] = {
      {"wrong", "n", "n", "Password error!"},
      {"old", "abc", "abd", "New Password don't match!"},
      {"old", "abc", "abc ", "New Password don't match!"},
      {"old", std::string(256, 'p'), std::string(256, 'p'), "The new password was not stored"},
  };
  const CSetPasswordDlgModel model(GetParam(), UiLanguage::kEnglish);
  for (const auto& c : cases) {
    const PasswordOkResult result = model.OnOk(c.old_text, c.new_text, c.confirmation);
    EXPECT_FALSE(result.close) << c.message;
    ASSERT_TRUE(result.note.has_value()) << c.message;
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(result.note->text.rfind(c.message, 0), 0u) << result.note->text;
    EXPECT_EQ(result.note->caption, "ZE260KWY");
    EXPECT_EQ(result.note->icon, NoteIcon::kError);
    // Also upholds the next row's precondition: "old" must still be the current password.
    EXPECT_EQ(Stored(), "old") << c.message;
  }
}

TEST_P(PasswordDlgTest, SetPasswordStoresTheNewOneAndItOpensLevelOne) {
  StorePassword("old");
  // An inner blank, the empty password and the longest accepted length, 255.
  const std::string cases[] = {"new pass", "", std::string(255, 'z')};
  std::string current = "old";
  for (const std::string& next : cases) {
    const PasswordOkResult result =
        CSetPasswordDlgModel(GetParam(), UiLanguage::kEnglish).OnOk(current, next, next);
    EXPECT_TRUE(result.close);
    EXPECT_EQ(Stored(), next);
    EXPECT_EQ(CPasswordDlgModel(GetParam(), UiLanguage::kEnglish).OnOk(next).level,
              kAccessEngineer);
    // Chains the rounds: the last one has to give "" as its old password, since the round before
    // stored the empty one.
    current = next;
  }
}

INSTANTIATE_TEST_SUITE_P(KeyStoreAndFile, PasswordDlgTest, ::testing::Values(0, 1));

// A regular file stands where the folder should be, so nothing can be created beneath it, whatever
// rights the test runs with.
TEST(SetPasswordStore, UnwritableStoreShowsAnErrorAndStaysOpen) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  const std::string blocker = folder.File("file");
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // folders are redirected to it.
  std::ofstream(blocker) << "x";
  platform::ScopedProgramFolder program(blocker);
  platform::ScopedKeyStoreFolder key_store(blocker);
  for (const int32_t ps_type : {0, 1}) {
    const PasswordOkResult result =
        CSetPasswordDlgModel(ps_type, UiLanguage::kEnglish).OnOk("", "new", "new");
    EXPECT_FALSE(result.close) << ps_type;
    ASSERT_TRUE(result.note.has_value());
    EXPECT_EQ(result.note->text.rfind("The new password was not stored: the ", 0), 0u)
        << result.note->text;
  }
}

// An index without such a level gives nullopt rather than a level value, so callers must test the
// optional first.
TEST(PasswordLevels, VendorIndexWithoutPassword) {
  EXPECT_EQ(LevelWithoutPassword(21), std::optional<int32_t>(kAccessEngineer));
  EXPECT_EQ(LevelWithoutPassword(7), std::nullopt);
  EXPECT_EQ(LevelWithoutPassword(0), std::nullopt);
}

TEST(PasswordLevels, NotesInTheStationLanguage) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  // PSType 0 uses the key store, so the program folder needs no redirection here.
  platform::ScopedKeyStoreFolder key_store(folder.path());
  const PasswordOkResult result =
      CPasswordDlgModel(0, UiLanguage::kTraditionalChinese).OnOk("wrong");
  ASSERT_TRUE(result.note.has_value());
  EXPECT_EQ(result.note->text, "密碼錯誤");
  EXPECT_EQ(result.note->caption, "警告");
}

}  // namespace
}  // namespace station::ui
