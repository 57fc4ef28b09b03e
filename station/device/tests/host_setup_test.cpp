/*
 * Runs the host setup calls against a key store kept in a temporary folder and a fake clock, so
 * registry edits, services and waits can be checked afterwards. The AutoPlay tests take a snapshot
 * of the values the switch writes, switch off, restore and compare. The USB filter tests add a
 * program folder with a driver file and follow an install through the service, the copied file and
 * the LowerFilters list. Each test gets its own store, so nothing carries over from one to the
 * next.
 */
#include "station/device/host_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/key_store.h"
#include "platform/service_control.h"
#include "platform/system_folders.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"

namespace station {
namespace {

namespace fs = std::filesystem;
using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryType;
using platform::RegistryValue;

constexpr RegistryRoot kLm = RegistryRoot::kLocalMachine;
constexpr RegistryRoot kCu = RegistryRoot::kCurrentUser;
constexpr const char* kExplorer =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr const char* kExplorer2 = "SOFTWARE\\Policies\\Microsoft\\Windows\\Explorer";
constexpr const char* kShellHw = "SYSTEM\\CurrentControlSet\\services\\ShellHWDetection";
constexpr const char* kUsbClass =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";

// One registry value and the number it must hold while AutoPlay is off. Both the snapshot and the
// switched-off check walk this table, so a value added to the switch needs a row here to be
// covered.
struct Target {
  RegistryRoot root;
  const char* key;
  const char* name;
  uint32_t disabled;
};

// Every value the AutoPlay switch writes, with its value when switched off.
const std::vector<Target> kTargets = {
    {kLm, kExplorer, "NoDriveTypeAutoRun", 0xFF},
    {kCu, kExplorer, "NoDriveTypeAutoRun", 0xFF},
    {kLm, kExplorer, "NoDriveAutoRun", 0x3FFFFFF},
    {kCu, kExplorer, "NoDriveAutoRun", 0x3FFFFFF},
    {kLm, kExplorer, "NoAutoRun", 0},
    {kCu, kExplorer, "NoAutoRun", 0},
    {kLm, kExplorer, "DontSetAutoplayCheckbox", 0},
    {kCu, kExplorer, "DontSetAutoplayCheckbox", 0},
    {kLm, kExplorer2, "NoAutoplayfornonVolume", 0},
    {kCu, kExplorer2, "NoAutoplayfornonVolume", 0},
    {kLm, kShellHw, "Start", 4},
};

// A missing key and a missing value both give nullopt, so a snapshot can tell "absent" from any
// stored value, zero included.
std::optional<RegistryValue> Value(RegistryRoot root, const char* key, const char* name) {
  std::optional<RegistryKey> k = RegistryKey::Open(root, key);
  return k ? k->Query(name) : std::nullopt;
}

// Entries follow the order of kTargets, which lets two snapshots be compared as whole vectors,
// with type and bytes of each value.
std::vector<std::optional<RegistryValue>> Snapshot() {
  std::vector<std::optional<RegistryValue>> values;
  for (const Target& t : kTargets) values.push_back(Value(t.root, t.key, t.name));
  return values;
}

class HostSetupTest : public ::testing::Test {
 protected:
  // A machine with some of the values set its own way and others absent.
  void SetUpEarlierValues() {
    ASSERT_TRUE(RegistryKey::Create(kLm, kExplorer)->SetDword("NoDriveTypeAutoRun", 0x95));
    // A string sits where the switch writes a DWORD, so the restore has to bring back the type as
    // well as the bytes.
    ASSERT_TRUE(RegistryKey::Create(kLm, kExplorer)->SetString("NoAutoRun", "odd but kept"));
    ASSERT_TRUE(RegistryKey::Create(kCu, kExplorer)->SetDword("NoDriveAutoRun", 0x10));
    ASSERT_TRUE(RegistryKey::Create(kLm, kShellHw)->SetDword("Start", 3));
  }
  void ExpectSwitchedOff() {
    for (const Target& t : kTargets) {
      SCOPED_TRACE(t.name);
      std::optional<RegistryKey> key = RegistryKey::Open(t.root, t.key);
      ASSERT_TRUE(key);
      EXPECT_EQ(key->QueryDword(t.name), t.disabled);
    }
  }

  // Declaration order matters: the folder must exist before store_ takes its path, and members are
  // destroyed in reverse, so the store lets go of the folder before it is removed.
  platform::testing::TempFolder store_folder_;
  platform::ScopedKeyStoreFolder store_{store_folder_.path()};
  platform::testing::InstalledFakeClock clock_;
};

TEST_F(HostSetupTest, AutoPlayOffThenRestoreBringsBackTheEarlierValuesExactly) {
  SetUpEarlierValues();
  const auto earlier = Snapshot();
  ASSERT_TRUE(SetAutoPlayPolicy(1));
  ExpectSwitchedOff();
  ASSERT_TRUE(SetAutoPlayPolicy(0));
  EXPECT_EQ(Snapshot(), earlier);
  EXPECT_FALSE(Value(kLm, kExplorer, "NoDriveTypeAutoRun") ==
               (RegistryValue{RegistryType::kDword, {0x91, 0, 0, 0}}))
      << "not the fixed value of the original restore";
  // This value was absent at the start. Restoring has to delete it again, not leave it at zero.
  EXPECT_FALSE(Value(kLm, kExplorer2, "NoAutoplayfornonVolume"));
  // The saved record must go once it is used. Left behind, it would count as the first record at
  // the next switch-off and bring back outdated values at the restore after that.
  EXPECT_FALSE(RegistryKey::Open(kLm, "SOFTWARE\\ZEWKOstrel\\AutoPlaySaved"));
}

// At the second switch-off the current values are already the disabled ones. Recording them again
// would make the restore return 0xFF for NoDriveTypeAutoRun instead of the earlier 0x95.
TEST_F(HostSetupTest, ARunThatNeverRestoredLeavesTheFirstRecordInForce) {
  SetUpEarlierValues();
  const auto earlier = Snapshot();
  ASSERT_TRUE(SetAutoPlayPolicy(1));
  // The program ended without restoring; the next run switches off again and then restores.
  ASSERT_TRUE(SetAutoPlayPolicy(1));
  ExpectSwitchedOff();
  ASSERT_TRUE(SetAutoPlayPolicy(0));
  EXPECT_EQ(Snapshot(), earlier);
}

TEST_F(HostSetupTest, RestoreWithoutSwitchingOffChangesNothing) {
  SetUpEarlierValues();
  const auto earlier = Snapshot();
  // Having no record to restore from counts as success, not as an error.
  EXPECT_TRUE(SetAutoPlayPolicy(0));
  EXPECT_EQ(Snapshot(), earlier);
}

TEST_F(HostSetupTest, AutoPlayWithoutAKeyStoreChangesNothing) {
  // An empty folder name leaves no usable key store until the test ends. Switching off then fails,
  // while restoring finds no record and succeeds as above.
  platform::ScopedKeyStoreFolder none("");
  EXPECT_FALSE(SetAutoPlayPolicy(1));
  EXPECT_TRUE(SetAutoPlayPolicy(0));
}

class UsbFilterTest : public HostSetupTest {
 protected:
  // The driver has to lie in this subfolder of the program folder for the install to find it. Its
  // content is short text that the copy can be compared with.
  void SetUp() override {
    fs::create_directories(program_.File("ZEMPUSBFilter/x86"));
    std::ofstream(program_.File("ZEMPUSBFilter/x86/ZEMPUSBFilter.sys"), std::ios::binary)
        << "driver image";
  }
  // The install is given a folder ending in a separator, the form in which GetExeDirectory returns
  // the program folder.
  std::string ProgramFolder() const { return program_.path() + "/"; }
  std::optional<std::vector<std::string>> LowerFilters() {
    std::optional<RegistryKey> key = RegistryKey::Open(kLm, kUsbClass);
    return key ? key->QueryMultiString("LowerFilters") : std::nullopt;
  }
  platform::testing::TempFolder program_;
};

TEST_F(UsbFilterTest, InstallMakesTheServiceCopiesTheDriverAndListsTheFilter) {
  ASSERT_TRUE(InstallUsbFilterDriver(ProgramFolder()));

  std::optional<platform::ServiceConfig> service = platform::QueryServiceConfig("ZEMPUSBFilter");
  ASSERT_TRUE(service);
  EXPECT_EQ(service->display_name, "Ostrel Filters Driver");
  EXPECT_EQ(service->type, 1u);
  EXPECT_EQ(service->start, 2u);
  EXPECT_EQ(service->error_control, 1u);
  EXPECT_EQ(service->binary_path, "system32\\DRIVERS\\ZEMPUSBFilter.sys");
  EXPECT_EQ(service->load_order_group, "PnP Filter");

  std::ifstream copied(platform::SystemFolder() + "/DRIVERS/ZEMPUSBFilter.sys", std::ios::binary);
  std::stringstream content;
  content << copied.rdbuf();
  EXPECT_EQ(content.str(), "driver image");

  EXPECT_EQ(LowerFilters(), std::vector<std::string>{"ZEMPUSBFilter"});
  std::string expected = "ZEMPUSBFilter";
  std::vector<uint8_t> bytes(expected.begin(), expected.end());
  // A multi-string value ends each string with a zero and the list with one more, so a single
  // 13-letter name takes 15 bytes.
  bytes.insert(bytes.end(), {0, 0});
  EXPECT_EQ(Value(kLm, kUsbClass, "LowerFilters"),
            (RegistryValue{RegistryType::kMultiString, bytes}));
  // The waits go to the fake clock, so the test does not sleep. Their order and number are
  // compared too, so an added or moved wait fails here.
  EXPECT_EQ(clock_->sleeps(), (std::vector<uint32_t>{200, 100, 300}));
}

TEST_F(UsbFilterTest, InstallReplacesAnEarlierServiceAndKeepsOtherFilters) {
  platform::ServiceConfig old;
  old.display_name = "old";
  // The earlier service is registered in lower case. An install that left it in place would still
  // show "old" as the display name.
  ASSERT_TRUE(platform::CreateService("zempusbfilter", old));
  ASSERT_TRUE(RegistryKey::Create(kLm, kUsbClass)->SetMultiString("LowerFilters", {"Other"}));

  ASSERT_TRUE(InstallUsbFilterDriver(ProgramFolder()));
  EXPECT_EQ(platform::QueryServiceConfig("ZEMPUSBFilter")->display_name, "Ostrel Filters Driver");
  // The new filter goes to the end of the list, after the entries already there.
  EXPECT_EQ(LowerFilters(), (std::vector<std::string>{"Other", "ZEMPUSBFilter"}));
}

TEST_F(UsbFilterTest, AFilterListedInAnyLetterCaseIsLeftAlone) {
  ASSERT_TRUE(
      RegistryKey::Create(kLm, kUsbClass)->SetMultiString("LowerFilters", {"a", "zempUSBfilter"}));
  // The raw value is compared, so even rewriting the entry in its usual letter case would fail.
  const auto before = Value(kLm, kUsbClass, "LowerFilters");
  ASSERT_TRUE(InstallUsbFilterDriver(ProgramFolder()));
  EXPECT_EQ(Value(kLm, kUsbClass, "LowerFilters"), before);
}

TEST_F(UsbFilterTest, InstallNeedsTheDriverFile) {
  EXPECT_FALSE(InstallUsbFilterDriver(""));
  // This folder exists but holds no driver file. The checks below show that the install gives up
  // before it touches the service, the filter list or the clock.
  EXPECT_FALSE(InstallUsbFilterDriver(store_folder_.path() + "/"));
  EXPECT_FALSE(platform::ServiceExists("ZEMPUSBFilter"));
  EXPECT_FALSE(LowerFilters());
  EXPECT_TRUE(clock_->sleeps().empty());
}

TEST_F(UsbFilterTest, RemoveTakesOutOnlyTheFilterEntries) {
  EXPECT_TRUE(RemoveUsbFilterDriver()) << "no class key";
  // Both spellings are entries for the same filter, and one removal must take out the two of them.
  ASSERT_TRUE(RegistryKey::Create(kLm, kUsbClass)
                  ->SetMultiString("LowerFilters", {"Other", "ZEMPUSBFilter", "zempusbfilter"}));
  EXPECT_TRUE(RemoveUsbFilterDriver());
  EXPECT_EQ(LowerFilters(), std::vector<std::string>{"Other"});

  ASSERT_TRUE(InstallUsbFilterDriver(ProgramFolder()));
  // The install left "Other" in the list, so the list is overwritten to reach the case where the
  // filter is the last entry.
  ASSERT_TRUE(RegistryKey::Open(kLm, kUsbClass)->SetMultiString("LowerFilters", {"ZEMPUSBFilter"}));
  EXPECT_TRUE(RemoveUsbFilterDriver());
  EXPECT_FALSE(Value(kLm, kUsbClass, "LowerFilters")) << "nothing else listed: the value goes";
  EXPECT_TRUE(platform::ServiceExists("ZEMPUSBFilter")) << "the service stays installed";
  // With the value gone, removing again is still a success, so callers may repeat it.
  EXPECT_TRUE(RemoveUsbFilterDriver());
}

TEST_F(HostSetupTest, IgnoreHwSerialNumberWritesOneByteNamedAfterVidAndPid) {
  // The colon is dropped to form the value name: 0951:1666 gives the suffix 09511666. An id passed
  // without the colon is refused below.
  ASSERT_TRUE(SetIgnoreHwSerialNumber("0951:1666"));
  EXPECT_EQ(Value(kLm, "SYSTEM\\CurrentControlSet\\Control\\UsbFlags", "IgnoreHWSerNum09511666"),
            (RegistryValue{RegistryType::kBinary, {0x01}}));
  EXPECT_FALSE(SetIgnoreHwSerialNumber("09511666"));
  EXPECT_FALSE(SetIgnoreHwSerialNumber(nullptr));
  platform::ScopedKeyStoreFolder none("");
  EXPECT_FALSE(SetIgnoreHwSerialNumber("0951:1666"));
}

}  // namespace
}  // namespace station
