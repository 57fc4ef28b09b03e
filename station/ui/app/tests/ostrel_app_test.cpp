/*
 * Runs the application object through start-up, window and shutdown against fake services that log
 * their calls, while SETTING.SET and the key store are real files in temporary folders. The main
 * window is a callback that runs inside InitInstance, so a test can look at or change the
 * application's values at that point and then check what ExitInstance undoes and writes. File and
 * key-store accesses do not pass through the services and are missing from the call log, so they
 * are checked by reading the files back. The last tests use the platform's real lock, with several
 * holders inside one process.
 */
#include "station/ui/ostrel_app.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_store.h"
#include "platform/run_lock.h"
#include "platform/testing/temp_folder.h"

namespace station::ui {
namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using Lock = IAppServices::LockResult;

// The two spaces after "Kestrova" are right: the lock is refused before SETTING.SET is read, so
// the template's "%s" is replaced by an empty title.
constexpr const char* kEmptyTitleMessage =
    "Kestrova  Ostrel V1.0.1.14 (2015/01/23)  already existed.";

// Records every call in order; answers from the fields the test sets.
class FakeServices final : public IAppServices {
 public:
  LockResult TakeInstanceLock(const std::string& name, std::string* held_by) override {
    calls.push_back("TakeInstanceLock " + name);
    // Like the platform's services, the fake names a holder only when the lock is taken elsewhere.
    // With an empty `holder` field the application leaves out the second line of its message.
    if (lock == LockResult::kTakenElsewhere) *held_by = holder;
    return lock;
  }
  void ReleaseInstanceLock() override {
    calls.push_back("ReleaseInstanceLock");
    // Runs in the middle of ExitInstance, which lets a test see what is already in the key store
    // at the moment the lock goes.
    if (on_release) on_release();
  }
  void ShowMessage(const std::string& text) override {
    calls.push_back("ShowMessage");
    messages.push_back(text);
  }
  std::string ProgramFolder() override {
    calls.push_back("ProgramFolder");
    return folder;
  }
  uint16_t UserLanguageId() override {
    calls.push_back("UserLanguageId");
    return language_id;
  }
  bool SetAutoPlayPolicy(int disable) override {
    calls.push_back("SetAutoPlayPolicy " + std::to_string(disable));
    return true;
  }
  bool InstallUsbFilterDriver(const std::string& program_folder) override {
    calls.push_back("InstallUsbFilterDriver " + program_folder);
    return true;
  }
  bool RemoveUsbFilterDriver() override {
    calls.push_back("RemoveUsbFilterDriver");
    return true;
  }
  bool RestartRootHubs30() override {
    calls.push_back("RestartRootHubs30");
    return true;
  }
  std::string StationAddress() override {
    calls.push_back("StationAddress");
    return "0A1B2C3D4E5F";
  }
  void RunMainWindow(COstrelApp& app) override {
    calls.push_back("RunMainWindow");
    // The window counts as closed when the callback returns; InitInstance then returns false.
    if (on_window) on_window(app);
  }

  LockResult lock = Lock::kHeld;
  std::string holder;
  // What ProgramFolder answers; the fixture sets it to the station folder, and an empty text plays
  // an unknown program folder.
  std::string folder;
  uint16_t language_id = 0x409;
  std::vector<std::string> calls;
  std::vector<std::string> messages;
  std::function<void(COstrelApp&)> on_window;
  std::function<void()> on_release;
};

// A file that cannot be opened reads as an empty text, so a comparison of two reads also notices a
// file that has appeared.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives nullopt both for a missing key and for a key without this value. The store is opened anew
// on each call, so the answer does not come from the application object.
std::optional<uint32_t> StoredDword(const char* name) {
  const std::optional<RegistryKey> key =
      RegistryKey::Open(RegistryRoot::kLocalMachine, kStationKeyPath);
  if (!key) return std::nullopt;
  return key->QueryDword(name);
}

// A station folder with its SETTING.SET, the key store in a folder of its own and the fake
// services pointing at the station folder.
class AppTest : public ::testing::Test {
 protected:
  AppTest() { services_.folder = Folder(); }

  // Ends in '/', as the services promise for the program folder, so expected paths are made by
  // appending to it.
  std::string Folder() const { return station_.path() + "/"; }

  void WriteSettingSet(const std::string& config_lines) {
    // Some tests remove the whole station folder between cases, and the stream below would not
    // create it. Opening the stream replaces an earlier SETTING.SET, and the temporary closes the
    // file before the function returns.
    std::filesystem::create_directories(station_.path());
    std::ofstream(station_.File("SETTING.SET")) << "[Config]\n" << config_lines;
  }

  // The station's key with the given values (none: the key without values).
  static void SeedKey(std::optional<uint32_t> language, std::optional<uint32_t> hub_type) {
    std::optional<RegistryKey> key =
        RegistryKey::Create(RegistryRoot::kLocalMachine, kStationKeyPath);
    // A failed ASSERT leaves only this helper, not the test that called it; the test is marked
    // failed but runs on.
    ASSERT_TRUE(key);
    if (language) {
      ASSERT_TRUE(key->SetDword("language", *language));
    }
    if (hub_type) {
      ASSERT_TRUE(key->SetDword("ConfigHubType", *hub_type));
    }
  }

  // The bytes of the whole store file, so that a write to a value the test does not name shows up
  // too.
  static std::string KeyStoreBytes() { return ReadFile(platform::KeyStoreFile()); }

  platform::testing::TempFolder station_;
  platform::testing::TempFolder store_folder_;
  // Must be declared after store_folder_, whose path it takes; members are destroyed in reverse,
  // so the redirection ends before the folder object does.
  platform::ScopedKeyStoreFolder store_{store_folder_.path()};
  FakeServices services_;
};

TEST_F(AppTest, StartUpAndShutdownRunTheirStepsInOrder) {
  WriteSettingSet("ZEDriver=1\nDisableAutoPlay=1\ntitle=270\n");
  std::vector<std::string> seen;
  // The values are copied out while the window "runs", which proves that they are ready before
  // RunMainWindow and not just after InitInstance.
  services_.on_window = [&](COstrelApp& app) {
    seen = {app.ProgramFolder(), app.Values().title, app.StationAddress(), app.VersionTitle(),
            app.SettingFilePath()};
    // Registry values are written at shutdown, not while the window runs.
    EXPECT_FALSE(StoredDword("language"));
  };
  // Everything is undone and written before another instance can take the lock.
  services_.on_release = [] {
    // Language id 0x409 gives index 0. The hub type is 0 because the key did not exist at start-up
    // and the initial value stayed; a key without the value would have given 1.
    EXPECT_EQ(StoredDword("language"), 0u);
    EXPECT_EQ(StoredDword("ConfigHubType"), 0u);
  };

  COstrelApp app(services_);
  EXPECT_FALSE(app.InitInstance());
  // Reading SETTING.SET leaves no entry, but it has to happen between ProgramFolder and the
  // machine steps, since it supplies their switches.
  const std::vector<std::string> start_up = {
      "TakeInstanceLock ZEWKOstrel",
      "ProgramFolder",
      "SetAutoPlayPolicy 1",
      "InstallUsbFilterDriver " + Folder(),
      "UserLanguageId",
      "StationAddress",
      "RunMainWindow",
  };
  EXPECT_EQ(services_.calls, start_up);
  // The configuration has no KestrvaPath, so the setting file falls back to
  // setting_file/setting.dat in the program folder.
  EXPECT_EQ(seen, (std::vector<std::string>{Folder(), "270", "0A1B2C3D4E5F",
                                            "Kestrova 270 Ostrel V1.0.1.14 (2015/01/23)",
                                            Folder() + "setting_file/setting.dat"}));

  services_.calls.clear();
  EXPECT_EQ(app.ExitInstance(), 0);
  // The driver goes before AutoPlay is restored, the reverse of start-up. The registry writes
  // leave no entry here; the on_release callback checks that they came before the release.
  EXPECT_EQ(services_.calls,
            (std::vector<std::string>{"RemoveUsbFilterDriver", "RestartRootHubs30",
                                      "SetAutoPlayPolicy 0", "ReleaseInstanceLock"}));
  EXPECT_TRUE(services_.messages.empty());

  // A second call finds nothing left to undo.
  services_.calls.clear();
  // The first call cleared the started and lock-held flags, so the second must skip the undo
  // steps, the registry writes and the release.
  const std::string store = KeyStoreBytes();
  EXPECT_EQ(app.ExitInstance(), 0);
  EXPECT_TRUE(services_.calls.empty());
  EXPECT_EQ(KeyStoreBytes(), store);
}

TEST_F(AppTest, MachineStepsRunOnlyForTheirSwitches) {
  struct Case {
    const char* config;
    std::vector<std::string> start_machine;
    std::vector<std::string> exit_machine;
  };
  const std::string folder = Folder();
  // ZEDriver=2 shows that each switch is tested for non-zero, not for 1. The case without a file
  // relies on the initial values being 0.
  const Case cases[] = {
      {"ZEDriver=0\nDisableAutoPlay=0\n", {}, {}},
      {"ZEDriver=2\n",
       {"InstallUsbFilterDriver " + folder},
       {"RemoveUsbFilterDriver", "RestartRootHubs30"}},
      {"DisableAutoPlay=1\n", {"SetAutoPlayPolicy 1"}, {"SetAutoPlayPolicy 0"}},
      {nullptr, {}, {}},  // no SETTING.SET at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config ? c.config : "no SETTING.SET");
    // Without this the last case would still find the SETTING.SET of the case before it.
    std::filesystem::remove_all(station_.path());
    std::filesystem::create_directories(station_.path());
    if (c.config) WriteSettingSet(c.config);
    services_.calls.clear();
    COstrelApp app(services_);
    app.InitInstance();
    // The steps around the machine calls are the same in each case; only the inserted start and
    // exit parts depend on the switches.
    std::vector<std::string> expected = {"TakeInstanceLock ZEWKOstrel", "ProgramFolder"};
    expected.insert(expected.end(), c.start_machine.begin(), c.start_machine.end());
    expected.insert(expected.end(), {"UserLanguageId", "StationAddress", "RunMainWindow"});
    expected.insert(expected.end(), c.exit_machine.begin(), c.exit_machine.end());
    expected.push_back("ReleaseInstanceLock");
    app.ExitInstance();
    EXPECT_EQ(services_.calls, expected);
  }
}

// A start that stops at the lock shows at most the second-instance note, with the run that holds
// the station when the lock names one, runs no window, and at its exit neither undoes machine
// changes of the running instance nor writes its values; the program ends with 1.
TEST_F(AppTest, AStartStoppedAtTheLockEndsWithoutWritingAnything) {
  struct Case {
    Lock lock;
    std::string holder;
    std::vector<std::string> messages;
    bool second_instance;
  };
  // A lock that cannot be opened shows no message and is not a second instance, yet it still ends
  // with exit code 1. A taken lock without a named holder gives the first line alone.
  const Case cases[] = {
      {Lock::kFailed, "", {}, false},
      {Lock::kTakenElsewhere, "", {kEmptyTitleMessage}, true},
      {Lock::kTakenElsewhere,
       "mprun, pid 4711",
       {std::string(kEmptyTitleMessage) +
        "\nthe station is in use by another run: mprun, pid 4711"},
       true},
  };
  // The switches are on and the stored values are 2 and 3, while an application that never read
  // them holds 0 and 0. An undo step or a write at exit would therefore show in the log or in the
  // store's bytes.
  WriteSettingSet("ZEDriver=1\nDisableAutoPlay=1\ntitle=270\n");
  SeedKey(2, 3);
  const std::string store = KeyStoreBytes();
  const std::string setting_set = ReadFile(station_.File("SETTING.SET"));
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.lock));
    // A new fake empties the log and the messages of the previous case, but also the folder, which
    // has to be set again.
    services_ = FakeServices();
    services_.folder = Folder();
    services_.lock = c.lock;
    services_.holder = c.holder;
    services_.language_id = 0x409;
    COstrelApp app(services_);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.IsSecondInstance(), c.second_instance);
    EXPECT_EQ(services_.messages, c.messages);
    EXPECT_EQ(app.ExitInstance(), 1);
    // ProgramFolder and ReleaseInstanceLock must both be absent: start-up stops before the folder
    // is taken, and a lock that was not obtained is not released.
    std::vector<std::string> expected = {"TakeInstanceLock ZEWKOstrel"};
    if (!c.messages.empty()) expected.push_back("ShowMessage");
    EXPECT_EQ(services_.calls, expected);
    EXPECT_EQ(KeyStoreBytes(), store);
    EXPECT_EQ(ReadFile(station_.File("SETTING.SET")), setting_set);
  }
}

// LoadConfig alone fills the switches with non-zero values, but only InitInstance marks the
// application as started. ExitInstance must go by that mark, not by the switches, and returns 0
// because no lock was refused.
TEST_F(AppTest, ExitWithoutStartUpWritesNothing) {
  WriteSettingSet("ZEDriver=1\nDisableAutoPlay=1\n");
  COstrelApp app(services_);
  EXPECT_TRUE(app.LoadConfig());
  EXPECT_EQ(app.ExitInstance(), 0);
  // This one call comes from LoadConfig, which takes the program folder itself when start-up has
  // not done so.
  EXPECT_EQ(services_.calls, std::vector<std::string>{"ProgramFolder"});
  EXPECT_FALSE(RegistryKey::Open(RegistryRoot::kLocalMachine, kStationKeyPath));
}

// A stored language, even 0, wins over the user's language. The hub type has three sources: the
// stored value, 1 when the key exists without it, and the initial 0 when there is no key.
TEST_F(AppTest, LanguageAndHubTypeComeFromTheUserAndTheKeyStore) {
  struct Case {
    const char* name;
    uint16_t user_language;
    // Whether the key exists at all; without it the two stored values below are not used.
    bool key;
    std::optional<uint32_t> stored_language;
    std::optional<uint32_t> stored_hub_type;
    uint32_t language;
    station::UiLanguage ui_language;
    uint32_t hub_type;
  };
  using L = station::UiLanguage;
  const Case cases[] = {
      {"no key, Hong Kong", 0xC04, false, {}, {}, 2, L::kSimplifiedChinese, 0},
      {"no key, Singapore", 0x1004, false, {}, {}, 1, L::kTraditionalChinese, 0},
      {"no key, US", 0x409, false, {}, {}, 0, L::kEnglish, 0},
      {"key without values", 0x804, true, {}, {}, 2, L::kSimplifiedChinese, 1},
      {"stored English wins", 0x404, true, 0, 4, 0, L::kEnglish, 4},
      {"stored Chinese wins", 0x409, true, 1, 0, 1, L::kTraditionalChinese, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The shutdown of the previous case created the key and wrote both values, so it has to go
    // before each case.
    platform::DeleteRegistryKey(RegistryRoot::kLocalMachine, kStationKeyPath);
    if (c.key) SeedKey(c.stored_language, c.stored_hub_type);
    services_.language_id = c.user_language;
    // 99 is not expected in any case, so a window callback that did not run makes the comparisons
    // fail.
    uint32_t language = 99;
    uint32_t hub_type = 99;
    station::UiLanguage ui_language = L::kEnglish;
    services_.on_window = [&](COstrelApp& app) {
      language = app.GetLanguageIndex();
      ui_language = app.Language();
      hub_type = app.ConfigHubType();
    };
    COstrelApp app(services_);
    app.InitInstance();
    EXPECT_EQ(language, c.language);
    EXPECT_EQ(ui_language, c.ui_language);
    EXPECT_EQ(hub_type, c.hub_type);
    app.ExitInstance();
    // Both values are written even when nothing was stored before, so a language taken from the
    // user's system is a stored one at the next start.
    EXPECT_EQ(StoredDword("language"), c.language);
    EXPECT_EQ(StoredDword("ConfigHubType"), c.hub_type);
  }
}

TEST_F(AppTest, ValuesChangedWhileTheWindowRunsAreWrittenAtExit) {
  SeedKey(0, 1);
  services_.on_window = [](COstrelApp& app) {
    app.SetLanguageIndex(2);
    // This overload changes only the value in memory. The one without an argument, which shutdown
    // calls, writes it to the registry.
    app.SetConfigHubType(5u);
  };
  COstrelApp app(services_);
  app.InitInstance();
  // The window has closed by now, but the store still holds the seeded 0: the write belongs to
  // ExitInstance.
  EXPECT_EQ(StoredDword("language"), 0u);
  app.ExitInstance();
  EXPECT_EQ(StoredDword("language"), 2u);
  EXPECT_EQ(StoredDword("ConfigHubType"), 5u);
}

TEST_F(AppTest, LoadConfigSettlesTheSettingFileInTheProgramFolder) {
  struct Case {
    const char* name;
    std::string config;
    bool create_a_dat;
    std::string setting_file;  // relative to the program folder
    int32_t auto_detect;
  };
  // Only the file name of a foreign setting_file path is kept and looked for in the program's own
  // folder: a.dat is used when it exists there, else setting.dat. AutoDetect=1 stays 1 with a
  // period of 5 and becomes 0 when AutoDetectSec is 0 or missing.
  const Case cases[] = {
      {"a file in another setting_file folder moves here",
       "KestrvaPath=/elsewhere/setting_file/a.dat\nAutoDetect=1\nAutoDetectSec=5\n", true,
       "setting_file/a.dat", 1},
      {"a moved file that is missing here falls back",
       "KestrvaPath=D:\\old\\setting_file\\a.dat\nAutoDetect=1\nAutoDetectSec=0\n", false,
       "setting_file/setting.dat", 0},
      {"detection without a period is off", "AutoDetect=1\n", false, "setting_file/setting.dat", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the a.dat of the first case, which would otherwise be found by the second one and
    // hide the fallback.
    std::filesystem::remove_all(station_.path());
    WriteSettingSet(c.config);
    if (c.create_a_dat) {
      std::filesystem::create_directories(station_.File("setting_file"));
      std::ofstream(station_.File("setting_file/a.dat")) << "x";
    }
    COstrelApp app(services_);
    EXPECT_TRUE(app.LoadConfig());
    EXPECT_EQ(app.GetAppPath(), Folder());
    EXPECT_EQ(app.SettingFilePath(), Folder() + c.setting_file);
    EXPECT_EQ(app.Values().AutoDetect, c.auto_detect);
    // Written back at once: a fresh read of SETTING.SET holds the new path.
    station::StationConfigValues reread;
    ASSERT_TRUE(station::CStationConfig(station_.File("SETTING.SET")).LoadConfig(reread));
    EXPECT_EQ(reread.KestrvaPath, Folder() + c.setting_file);
  }
}

// Covers both early returns of LoadConfig: an empty program folder stops it before a configuration
// path is formed, and a missing file stops it before the setting path is stored.
TEST_F(AppTest, LoadConfigWithoutAFolderOrAFileKeepsTheInitialValues) {
  struct Case {
    const char* name;
    bool folder_known;
  };
  for (const Case& c : {Case{"no program folder", false}, Case{"no SETTING.SET", true}}) {
    SCOPED_TRACE(c.name);
    services_.folder = c.folder_known ? Folder() : std::string();
    COstrelApp app(services_);
    EXPECT_FALSE(app.LoadConfig());
    // An unknown folder must stay empty. Adding the trailing '/' to it would turn it into the root
    // folder.
    EXPECT_EQ(app.GetAppPath(), services_.folder);
    EXPECT_EQ(app.Values().title, "");
    EXPECT_EQ(app.Values().ZEDriver, 0);
    EXPECT_EQ(app.SettingFilePath(), "");
    EXPECT_EQ(app.Config().GetSaveMPLog(), 0);
  }
  // A load that fails must not leave a new SETTING.SET behind.
  EXPECT_FALSE(std::filesystem::exists(station_.File("SETTING.SET")));
}

TEST_F(AppTest, SettersWriteSettingSetAtOnce) {
  // The title selects the option section: 170 leads to [170_Option] and its ForceBlock of 7.
  // AutoDetectSec is needed for the read at the end, because AutoDetect=1 without a period would
  // come back as 0.
  WriteSettingSet("title=170\nAutoDetectSec=3\n[170_Option]\nForceBlock=7\n");
  COstrelApp app(services_);
  ASSERT_TRUE(app.LoadConfig());
  EXPECT_EQ(app.ForceBlock(), 7);

  // b.dat is never created. The setter takes the path as given, and the read at the end returns it
  // unchanged, because falling back to setting.dat is a separate step that the application's
  // LoadConfig adds.
  const std::string other = Folder() + "setting_file/b.dat";
  app.SetSettingFilePath(other);
  EXPECT_TRUE(app.SetAutoDetect(1));
  EXPECT_TRUE(app.SetAutoMP(4));
  EXPECT_TRUE(app.SetCheckDQS(true));
  EXPECT_TRUE(app.SetResetConfigHub(1));
  EXPECT_EQ(app.SettingFilePath(), other);
  EXPECT_EQ(app.Values().ResetConfigHub, 1);
  EXPECT_EQ(app.Values().AutoDetect, 1);
  EXPECT_EQ(app.Values().AutoMP, 4);
  EXPECT_TRUE(app.Values().CheckDQS);

  station::StationConfigValues reread;
  ASSERT_TRUE(station::CStationConfig(station_.File("SETTING.SET")).LoadConfig(reread));
  EXPECT_EQ(reread.KestrvaPath, other);
  EXPECT_EQ(reread.AutoDetect, 1);
  EXPECT_EQ(reread.AutoMP, 4);
  EXPECT_TRUE(reread.CheckDQS);
  EXPECT_EQ(reread.ResetConfigHub, 1);
}

TEST_F(AppTest, VersionRecordHoldsEncryptionVersionAndDate) {
  struct Case {
    std::string encryption;
    std::string expected_encryption;  // what bytes 0..31 start with
  };
  // The second text has 50 characters and is cut to the field's 32: ten digits and the letters a
  // to v. It fills the field without a closing zero, so a reader must go by the field's size.
  const Case cases[] = {
      {"KEY-123", "KEY-123"},
      {"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", "0123456789abcdefghijklmnopqrstuv"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encryption);
    WriteSettingSet("Encryption=" + c.encryption + "\ntitle=270\n");
    COstrelApp app(services_);
    ASSERT_TRUE(app.LoadConfig());
    // Starts as zeros, so the comparison also proves that the unused ends of the fields, such as
    // bytes 40 to 47 after the version, and everything after the date are zero.
    std::array<uint8_t, 256> expected{};
    std::memcpy(expected.data(), c.expected_encryption.data(), c.expected_encryption.size());
    // The version is the template's text from after its first capital V up to the next space, the
    // date the text between the parentheses. The model title 270 does not enter the record.
    std::memcpy(expected.data() + 32, "1.0.1.14", 8);
    std::memcpy(expected.data() + 48, "2015/01/23", 10);
    const station::port::StationRunInfo record = app.VersionRecord();
    EXPECT_EQ(std::memcmp(record.bytes, expected.data(), expected.size()), 0)
        << std::string(reinterpret_cast<const char*>(record.bytes), 64);
  }
}

// The platform's services with the window's two left out: the lock tests reach neither.
class LockOnlyServices final : public PlatformAppServices {
 public:
  using PlatformAppServices::PlatformAppServices;
  // The base class leaves these two pure virtual, so they must be defined before an object can be
  // made; a call to either fails the test.
  void ShowMessage(const std::string& text) override { ADD_FAILURE() << "message " << text; }
  void RunMainWindow(COstrelApp&) override { ADD_FAILURE() << "window"; }
};

// Two service objects in one process play two instances, so the lock must also exclude a second
// holder with the same process id.
TEST(PlatformAppServicesLockTest, TheLockIsHeldByOneObjectAtATime) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  LockOnlyServices first(folder.path());
  LockOnlyServices second(folder.path());
  // The holder's text is the program's name and its process id. Both objects live in this process,
  // so the id is the test's own.
  const std::string me = "ostrel, pid " + std::to_string(getpid());
  std::string holder;
  EXPECT_EQ(first.TakeInstanceLock(kInstanceLockName, &holder), Lock::kHeld);
  EXPECT_EQ(second.TakeInstanceLock(kInstanceLockName, &holder), Lock::kTakenElsewhere);
  EXPECT_EQ(holder, me);
  first.ReleaseInstanceLock();
  // The roles are swapped after the release: the former holder is now turned away, so its release
  // left no trace of a held lock behind.
  EXPECT_EQ(second.TakeInstanceLock(kInstanceLockName, &holder), Lock::kHeld);
  EXPECT_EQ(first.TakeInstanceLock(kInstanceLockName, &holder), Lock::kTakenElsewhere);
}

// The window's lock is the station's: a command-line run that holds the station keeps the
// window out, and is named.
TEST(PlatformAppServicesLockTest, ARunnerHoldingTheStationKeepsTheWindowOut) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  // Takes the lock directly under the runner's name, as the window's services do under theirs. The
  // same lock name and folder make the two meet.
  platform::RunLock::Attempt runner =
      platform::RunLock::Take(station::kStationLockName, folder.path(), "mprun");
  ASSERT_EQ(runner.outcome, platform::RunLock::Outcome::kHeld) << runner.text;
  LockOnlyServices window(folder.path());
  std::string holder;
  EXPECT_EQ(window.TakeInstanceLock(kInstanceLockName, &holder), Lock::kTakenElsewhere);
  EXPECT_EQ(holder, "mprun, pid " + std::to_string(getpid()));
  // Destroying the lock object releases the lock, although the attempt that carried it is still
  // alive.
  runner.lock.reset();
  EXPECT_EQ(window.TakeInstanceLock(kInstanceLockName, &holder), Lock::kHeld);
}

TEST(PlatformAppServicesLockTest, ALockFolderThatCannotHoldTheLockFailsNamingTheCause) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  std::ofstream(folder.File("plain")) << "x";
  // The parent of this lock folder is a plain file, so the folder can be neither opened nor
  // created.
  LockOnlyServices services(folder.File("plain") + "/locks");
  ::testing::internal::CaptureStderr();
  std::string holder;
  EXPECT_EQ(services.TakeInstanceLock(kInstanceLockName, &holder), Lock::kFailed);
  const std::string said = ::testing::internal::GetCapturedStderr();
  // The message must name the lock as well as the system's reason, since the kFailed result
  // carries neither to the caller.
  EXPECT_NE(said.find("ZEWKOstrel"), std::string::npos) << said;
  EXPECT_NE(said.find("Not a directory"), std::string::npos) << said;
}

}  // namespace
}  // namespace station::ui
