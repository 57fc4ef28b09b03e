/*
 * Checks the registry emulation, which keeps its keys in a text file, and the service functions
 * built on top of those keys. The fixture points the store at a temporary folder, so keys written
 * by one test do not reach the next. Tests write through one handle and then read through a fresh
 * one, look at the file's text, or plant a file by hand, which pins both the answers and the
 * stored form. The last error is read straight after the refused call it belongs to, before
 * another call can replace it.
 */
#include "platform/key_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/service_control.h"
#include "platform/system_folders.h"
#include "platform/testing/file_contents.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

constexpr RegistryRoot kLm = RegistryRoot::kLocalMachine;
constexpr RegistryRoot kCu = RegistryRoot::kCurrentUser;

using testing::ReadFile;

// The member order matters: store_ is built from folder_.path(), so folder_ has to come first.
// Destruction runs in reverse, so the store lets go of the folder before the folder object ends.
class KeyStoreTest : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
  ScopedKeyStoreFolder store_{folder_.path()};
};

TEST_F(KeyStoreTest, OpenFindsOnlyKeysThatExistAndCreateMakesTheirParents) {
  EXPECT_FALSE(RegistryKey::Open(kLm, "SOFTWARE\\ZEWKOstrel"));
  EXPECT_EQ(GetLastError(), error::kFileNotFound);
  ASSERT_TRUE(RegistryKey::Create(kLm, "SOFTWARE\\ZEWKOstrel"));

  // Lookup ignores case and drops leading, doubled and trailing backslashes. path() then gives the
  // cleaned form in the spelling of this call, not the one used at creation.
  std::optional<RegistryKey> key = RegistryKey::Open(kLm, "\\software\\\\zewkostrel\\");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->path(), "software\\zewkostrel");
  EXPECT_TRUE(RegistryKey::Open(kLm, "SOFTWARE"));
  EXPECT_TRUE(RegistryKey::Open(kLm, ""));
  EXPECT_FALSE(RegistryKey::Open(kCu, "SOFTWARE\\ZEWKOstrel")) << "each root has its own keys";
}

TEST_F(KeyStoreTest, ValuesOfEveryKindComeBackAsWritten) {
  std::optional<RegistryKey> key = RegistryKey::Create(kLm, "SOFTWARE\\ZEWKOstrel");
  ASSERT_TRUE(key);
  const std::vector<uint8_t> binary = {0x01, 0x00, 0xFF};
  const RegistryValue raw_text{RegistryType::kString, {'a', 'b', 'c'}};  // no terminating zero
  // A type number without special handling must survive the round trip through the file, bytes and
  // number alike.
  const RegistryValue odd{static_cast<RegistryType>(11), {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_TRUE(key->SetDword("language", 0x80000001u));
  ASSERT_TRUE(key->SetString("Title", "say \"hi\" \\ there"));
  ASSERT_TRUE(key->SetMultiString("LowerFilters", {"One", "ZEMPUSBFilter"}));
  ASSERT_TRUE(key->SetBinary("Flag", binary));
  ASSERT_TRUE(key->Set("Password", raw_text));
  ASSERT_TRUE(key->Set("", odd));

  // A fresh handle reads the file again.
  std::optional<RegistryKey> again = RegistryKey::Open(kLm, "software\\ZEWKOSTREL");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->QueryDword("LANGUAGE"), 0x80000001u);
  EXPECT_EQ(again->QueryString("title"), "say \"hi\" \\ there");
  EXPECT_EQ(again->QueryMultiString("LowerFilters"),
            (std::vector<std::string>{"One", "ZEMPUSBFilter"}));
  // The list is stored as raw bytes: "One" and its zero make 4, "ZEMPUSBFilter" and its zero make
  // 14, and one more zero closes the list, 19 in all.
  EXPECT_EQ(again->Query("LowerFilters")->data.size(), 4u + 14u + 1u);
  EXPECT_EQ(again->Query("Flag"), (RegistryValue{RegistryType::kBinary, binary}));
  // Query gives the bytes exactly as set, still without a terminating zero, while QueryString
  // reads the same bytes as ordinary text.
  EXPECT_EQ(again->Query("Password"), raw_text);
  EXPECT_EQ(again->QueryString("Password"), "abc");
  EXPECT_EQ(again->Query(""), odd);
  // Names come back in the order they were first written and in their original case, although
  // lookups ignore case.
  EXPECT_EQ(again->ValueNames(), (std::vector<std::string>{"language", "Title", "LowerFilters",
                                                           "Flag", "Password", ""}));

  const std::string file = ReadFile(KeyStoreFile());
  EXPECT_NE(file.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZEWKOstrel]\r\n"), std::string::npos);
  EXPECT_NE(file.find("\"language\"=dword:80000001\r\n"), std::string::npos);
  // Quotes and backslashes inside a quoted value each get a backslash in front, so the reader can
  // tell them from the closing quote.
  EXPECT_NE(file.find("\"Title\"=\"say \\\"hi\\\" \\\\ there\"\r\n"), std::string::npos);
  EXPECT_NE(file.find("\"Flag\"=hex:01,00,ff\r\n"), std::string::npos);
  // Text without its terminating zero goes out as bytes, not in quotes; the quoted form could not
  // show that the zero is absent.
  EXPECT_NE(file.find("\"Password\"=hex(1):61,62,63\r\n"), std::string::npos);
  // The type number in the brackets is hexadecimal, so 11 appears as b.
  EXPECT_NE(file.find("@=hex(b):01,02,03,04,05,06,07,08\r\n"), std::string::npos);
}

TEST_F(KeyStoreTest, QueriesRefuseMissingValuesAndOtherTypes) {
  std::optional<RegistryKey> key = RegistryKey::Create(kCu, "A");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->SetString("s", "12"));
  ASSERT_TRUE(key->SetBinary("b", std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_FALSE(key->QueryDword("missing"));
  EXPECT_EQ(GetLastError(), error::kFileNotFound);
  // The stored type decides, not the content: the text "12" is not converted to a number.
  EXPECT_FALSE(key->QueryDword("s"));
  EXPECT_FALSE(key->QueryDword("b")) << "four bytes, but not a kDword";
  EXPECT_FALSE(key->QueryMultiString("s"));
  EXPECT_FALSE(key->QueryString("b"));
}

TEST_F(KeyStoreTest, DeletingValuesAndKeys) {
  std::optional<RegistryKey> parent = RegistryKey::Create(kLm, "P");
  // Creating the deepest key also makes P\C on the way, which the subtree check below relies on.
  std::optional<RegistryKey> child = RegistryKey::Create(kLm, "P\\C\\D");
  ASSERT_TRUE(parent && child);
  ASSERT_TRUE(parent->SetDword("v", 1));
  ASSERT_TRUE(RegistryKey::Create(kLm, "PX"));  // shares a prefix, is no child

  // Value names match without regard to case, so "V" removes "v", and a second delete finds
  // nothing.
  EXPECT_TRUE(parent->DeleteValue("V"));
  EXPECT_FALSE(parent->QueryDword("v"));
  EXPECT_FALSE(parent->DeleteValue("v"));
  EXPECT_EQ(GetLastError(), error::kFileNotFound);

  // Deleting a key takes everything below it along. The match has to end at a whole path
  // component, so P\C and P\C\D go while PX stays.
  EXPECT_TRUE(DeleteRegistryKey(kLm, "p"));
  EXPECT_FALSE(RegistryKey::Open(kLm, "P\\C"));
  EXPECT_TRUE(RegistryKey::Open(kLm, "PX"));
  // A handle outlives its key. Writing through it fails with kKeyDeleted instead of bringing the
  // deleted key back.
  EXPECT_FALSE(child->SetDword("x", 1));
  EXPECT_EQ(GetLastError(), error::kKeyDeleted);
  EXPECT_FALSE(child->Flush());
  EXPECT_FALSE(DeleteRegistryKey(kLm, "P"));
  // A lone backslash names the root itself once separators are dropped, and a root cannot be
  // deleted.
  EXPECT_FALSE(DeleteRegistryKey(kLm, "\\"));
  EXPECT_EQ(GetLastError(), error::kAccessDenied);
}

TEST_F(KeyStoreTest, TheStoreLivesInTheChosenFolder) {
  ASSERT_TRUE(RegistryKey::Create(kLm, "K")->SetDword("v", 5));
  testing::TempFolder other;
  {
    // Scopes nest: this one hides the fixture's folder, and its end brings that folder back, so
    // "K" is found again with its value 5.
    ScopedKeyStoreFolder elsewhere(other.path());
    EXPECT_FALSE(RegistryKey::Open(kLm, "K"));
    EXPECT_EQ(SystemFolder(), other.path() + "/system32");
  }
  EXPECT_EQ(RegistryKey::Open(kLm, "K")->QueryDword("v"), 5u);
  {
    ScopedKeyStoreFolder none("");
    EXPECT_FALSE(RegistryKey::Create(kLm, "K"));
    EXPECT_EQ(GetLastError(), error::kPathNotFound);
    EXPECT_EQ(SystemFolder(), "");
  }
}

TEST_F(KeyStoreTest, UnreadableLinesOfTheFileAreSkipped) {
  // An output stream does not create folders, so the folder has to exist before the file is
  // planted in it.
  std::filesystem::create_directories(folder_.path());
  std::ofstream(KeyStoreFile(), std::ios::binary) << "[HKEY_LOCAL_MACHINE\\Good]\n"
                                                     "\"a\"=dword:0000002a\n"
                                                     "\"b\"=dword:123456789\n"  // too many digits
                                                     "\"c\"=hex:1,zz\n"
                                                     "\"d\"=\"unterminated\n"
                                                     "no quotes=dword:1\n"
                                                     "\"e\"=hex(7):41,00,00\n"
                                                     "[HKEY_NOWHERE\\Bad]\n"
                                                     "\"f\"=dword:1\n";
  std::optional<RegistryKey> key = RegistryKey::Open(kLm, "Good");
  ASSERT_TRUE(key);
  // Only "a" and "e" survive: "b" has nine digits where a dword takes eight, "c" holds zz, which
  // is not hexadecimal, and "d" never closes its quote. The unknown root also ends the section
  // before it, or "f" would land in Good.
  EXPECT_EQ(key->ValueNames(), (std::vector<std::string>{"a", "e"}));
  EXPECT_EQ(key->QueryDword("a"), 42u);
  // The bytes 41,00,00 are "A", its own zero and the zero that closes the list, hence one string.
  EXPECT_EQ(key->QueryMultiString("e"), std::vector<std::string>{"A"});
}

TEST_F(KeyStoreTest, ServicesAreKeysBelowTheServicesKey) {
  ServiceConfig config;
  config.display_name = "Ostrel Filters Driver";
  config.type = kServiceKernelDriver;
  config.start = kServiceAutoStart;
  config.binary_path = "system32\\DRIVERS\\ZEMPUSBFilter.sys";
  config.load_order_group = "PnP Filter";

  EXPECT_FALSE(ServiceExists("ZEMPUSBFilter"));
  ASSERT_TRUE(CreateService("ZEMPUSBFilter", config));
  EXPECT_TRUE(ServiceExists("zempusbfilter"));
  // Comparing the whole config shows that each compared field survives being split into registry
  // values and put together again.
  EXPECT_EQ(QueryServiceConfig("ZEMPUSBFilter"), config);
  std::optional<RegistryKey> key =
      RegistryKey::Open(kLm, "SYSTEM\\CurrentControlSet\\Services\\ZEMPUSBFilter");
  ASSERT_TRUE(key);
  // Reads the raw values to pin the names and numbers under which a service is stored, which the
  // round trip alone would not show.
  EXPECT_EQ(key->QueryDword("Start"), 2u);
  EXPECT_EQ(key->QueryString("ImagePath"), config.binary_path);

  EXPECT_FALSE(CreateService("ZEMPUSBFilter", config));
  EXPECT_EQ(GetLastError(), error::kServiceExists);
  EXPECT_TRUE(DeleteService("ZEMPUSBFilter"));
  EXPECT_FALSE(ServiceExists("ZEMPUSBFilter"));
  EXPECT_FALSE(DeleteService("ZEMPUSBFilter"));
  EXPECT_EQ(GetLastError(), error::kServiceDoesNotExist);

  // A key with a start value only (as the AutoPlay switch leaves one) is no service.
  ASSERT_TRUE(RegistryKey::Create(kLm, "SYSTEM\\CurrentControlSet\\services\\ShellHWDetection")
                  ->SetDword("Start", 4));
  EXPECT_FALSE(ServiceExists("ShellHWDetection"));
  // A backslash would turn the service name into a path of two keys, so such a name is refused.
  EXPECT_FALSE(CreateService("A\\B", config));
  EXPECT_EQ(GetLastError(), error::kInvalidParameter);
}

}  // namespace
}  // namespace platform
