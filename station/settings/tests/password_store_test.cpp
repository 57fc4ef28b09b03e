/*
 * Checks that a password saved through a store comes back byte for byte, and that the number given
 * to PasswordStoreFor decides where it is kept: a registry value for 0, a file in the program
 * folder for 5. The parametrised tests run the same checks for 0 and 1, and the plain tests look
 * at the stored form and at failed writes. Each test first points the program folder and the key
 * store at a temporary folder, which must happen before a store is used.
 */
#include "station/settings/password_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/key_store.h"
#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"

namespace station {
namespace {

// A program folder and a key store folder of their own for each test.
class PasswordStoreTest : public ::testing::TestWithParam<int32_t> {
 protected:
  // Runs after the members are set up, so the two redirections are given the path before the
  // folder exists. folder_ is declared first because both take their path from it, and they are
  // undone before it is destroyed.
  PasswordStoreTest() { std::filesystem::create_directories(folder_.path()); }

  platform::testing::TempFolder folder_;
  platform::ScopedProgramFolder program_{folder_.path()};
  platform::ScopedKeyStoreFolder key_store_{folder_.path()};
};

// Copies the full view, so blanks at either end count in a comparison.
std::string Text(const brisa::fifobuffer& buffer) {
  return std::string(buffer.view());
}

TEST_P(PasswordStoreTest, NothingStoredReadsEmpty) {
  EXPECT_EQ(Text(PasswordStoreFor(GetParam()).Get()), "");
}

TEST_P(PasswordStoreTest, EachStoreGivesBackItsExactBytes) {
  // Covers blanks at the ends, an empty password after a longer one, bytes above 0x7F and the
  // longest length allowed.
  const std::string cases[] = {"abc",
                               "7264 ",
                               " lead and trail ",
                               "",
                               "\xE5\xAF\x86\xE7\xA2\xBC",
                               std::string(kMaxPasswordLength, 'x')};
  for (const std::string& password : cases) {
    CPasswordStore store = PasswordStoreFor(GetParam());
    ASSERT_TRUE(store.Store(password)) << store.LastError();
    // Reads through a newly made store, so the text must come from where it was saved and not from
    // the object that saved it.
    EXPECT_EQ(Text(PasswordStoreFor(GetParam()).Get()), password) << "stored: " << password;
  }
}

// One character over the limit is refused with a message that names 255, and the stored password
// stays.
TEST_P(PasswordStoreTest, PasswordOverTheLimitIsRefusedAndTheOldOneKept) {
  CPasswordStore store = PasswordStoreFor(GetParam());
  ASSERT_TRUE(store.Store("old"));
  EXPECT_FALSE(store.Store(std::string(kMaxPasswordLength + 1, 'y')));
  EXPECT_NE(store.LastError().find("255"), std::string::npos) << store.LastError();
  EXPECT_EQ(Text(store.Get()), "old");
}

INSTANTIATE_TEST_SUITE_P(KeyStoreAndFile, PasswordStoreTest, ::testing::Values(0, 1));

TEST(PasswordStoreKinds, KeyStoreHoldsPlainTextWithoutZeroAndFileIsCiphered) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  platform::ScopedProgramFolder program(folder.path());
  platform::ScopedKeyStoreFolder key_store(folder.path());

  ASSERT_TRUE(PasswordStoreFor(0).Store("secret"));
  const auto key =
      platform::RegistryKey::Open(platform::RegistryRoot::kLocalMachine, "SOFTWARE\\ZEWKOstrel");
  ASSERT_TRUE(key.has_value());
  const auto value = key->Query("Password");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, platform::RegistryType::kString);
  // Compares all stored bytes: a closing zero would make seven of them and fail.
  EXPECT_EQ(std::string(value->data.begin(), value->data.end()), "secret");
  EXPECT_FALSE(std::filesystem::exists(folder.File("Password")));

  // 5 stands for the values other than 0 and 1; it must lead to the file as well.
  ASSERT_TRUE(PasswordStoreFor(5).Store("other"));
  ASSERT_TRUE(std::filesystem::exists(folder.File("Password")));
  std::ifstream file(folder.File("Password"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  // The plain text must not appear anywhere in the file.
  EXPECT_EQ(bytes.find("other"), std::string::npos);
  // Each kind reads only its own place.
  EXPECT_EQ(Text(PasswordStoreFor(0).Get()), "secret");
  EXPECT_EQ(Text(PasswordStoreFor(5).Get()), "other");
}

// Both kinds must report a failed write and give an error text.
TEST(PasswordStoreKinds, StoreThatCannotBeWrittenIsReported) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  // A plain file where the folders should be: nothing can be created below it, even as root.
  const std::string blocker = folder.File("not_a_folder");
  std::ofstream(blocker) << "x";
  platform::ScopedProgramFolder program(blocker);
  platform::ScopedKeyStoreFolder key_store(blocker);

  for (const int32_t ps_type : {0, 1}) {
    CPasswordStore store = PasswordStoreFor(ps_type);
    EXPECT_FALSE(store.Store("new")) << "PSType " << ps_type;
    EXPECT_FALSE(store.LastError().empty()) << "PSType " << ps_type;
    // The refused password must not be handed back from the store object either.
    EXPECT_EQ(Text(store.Get()), "") << "PSType " << ps_type;
  }
}

}  // namespace
}  // namespace station
