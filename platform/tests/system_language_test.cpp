/*
 * Checks how the locale variables become a language id and an index, and which folder the
 * program's and a module's files are taken from. Both depend on state of the whole process, so the
 * tests change it through objects that restore the old state when their scope ends. Nested
 * settings must therefore end in reverse order.
 */
#include "platform/system_language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_version.h"
#include "platform/program_folder.h"

namespace platform {
namespace {

TEST(SystemLanguage, LocaleGivesTheLanguageIdAndItsIndex) {
  struct Case {
    const char* locale;
    uint16_t id;
    uint32_t index;
  };
  // Case does not matter, - works like _, and what follows the region, such as .UTF-8@euro, is
  // ignored. The region has to match as a whole: zh_TWX and a bare zh both fall back to 0x409.
  const std::vector<Case> cases = {
      {"zh_TW.UTF-8", 0x404, 1},
      {"zh_HK.UTF-8", 0xC04, 2},
      {"zh_MO", 0x1404, 1},
      {"zh_CN.GB18030", 0x804, 2},
      {"zh_SG.UTF-8@euro", 0x1004, 1},
      {"ZH-tw", 0x404, 1},
      {"en_US.UTF-8", 0x409, 0},
      {"de_DE", 0x409, 0},
      {"zh", 0x409, 0},
      {"zh_TWX", 0x409, 0},
      {"C", 0x409, 0},
      {"", 0x409, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(LanguageIdFromLocale(c.locale), c.id);
    // Several ids share an index: 0x404, 0x1404 and 0x1004 all give 1.
    EXPECT_EQ(LanguageIndexOf(LanguageIdFromLocale(c.locale)), c.index);
  }
}

// Sets the locale variables for one test and puts the old values back.
class LocaleEnvironment {
 public:
  LocaleEnvironment() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // An unset variable is kept apart from an empty one, so it is unset again afterwards and not
      // left empty. The value is copied because later changes to the environment may overwrite the
      // text getenv points to.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~LocaleEnvironment() {
    // Relies on saved_ holding one entry per name in the order of kNames.
    for (size_t i = 0; i < std::size(kNames); ++i) Set(kNames[i], saved_[i]);
  }
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST(SystemLanguage, TheFirstSetLocaleVariableCounts) {
  LocaleEnvironment environment;
  struct Case {
    std::optional<std::string> lc_all, lc_messages, lang;
    uint16_t id;
  };
  // The second row shows that an empty LC_ALL is passed over as if unset, so LC_MESSAGES decides
  // and gives 0x804.
  const std::vector<Case> cases = {
      {"zh_TW.UTF-8", "zh_CN.UTF-8", "zh_HK.UTF-8", 0x404},
      {"", "zh_CN.UTF-8", "zh_HK.UTF-8", 0x804},
      {std::nullopt, std::nullopt, "zh_HK.UTF-8", 0xC04},
      {std::nullopt, std::nullopt, std::nullopt, 0x409},
  };
  for (const Case& c : cases) {
    // All three are set or unset in every round, so nothing of the previous row or the machine's
    // own locale is left.
    LocaleEnvironment::Set("LC_ALL", c.lc_all);
    LocaleEnvironment::Set("LC_MESSAGES", c.lc_messages);
    LocaleEnvironment::Set("LANG", c.lang);
    EXPECT_EQ(SystemLanguageId(), c.id) << UserLocaleName();
  }
}

TEST(ProgramFolder, IsTheModulesFolderUnlessSetAndSettingsNest) {
  const std::string module_folder = ProgramFolder();
  ASSERT_FALSE(module_folder.empty());
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // readlink writes no terminator, which is why one byte of the buffer was held back above.
  self[n] = '\0';
  std::string expected(self);
  // Keeps the final slash, as the program folder is expected to end in one.
  expected.erase(expected.rfind('/') + 1);
  EXPECT_EQ(module_folder, expected);
  {
    ScopedProgramFolder outer("/tmp/station a");
    EXPECT_EQ(ProgramFolder(), "/tmp/station a/");
    EXPECT_EQ(ProgramFile("Lang"), "/tmp/station a/Lang");
    {
      ScopedProgramFolder inner("/srv/b/");
      // A slash already present is not doubled, while the outer folder above gets one added.
      EXPECT_EQ(ProgramFolder(), "/srv/b/");
    }
    EXPECT_EQ(ProgramFolder(), "/tmp/station a/");
  }
  EXPECT_EQ(ProgramFolder(), module_folder);
}

// A library's own files go beside its file, or into the program folder a station run put in
// place: the library is deemed to sit beside that program.
TEST(ProgramFolder, ModuleFilesGoBesideTheModuleUnlessAProgramFolderIsSet) {
  // A function of the platform library: its file is the platform library's, not the test's.
  const void* address = reinterpret_cast<const void*>(&ProgramFile);
  std::string library = ModuleFilePath(address);
  ASSERT_FALSE(library.empty());
  library.erase(library.rfind('/') + 1);
  EXPECT_EQ(ModuleFilesFolder(address), library);
  // If both folders were the same, the check before this one would pass whichever of them was
  // returned.
  EXPECT_NE(library, ProgramFolder()) << "the test cannot tell the two folders apart";
  {
    ScopedProgramFolder station("/srv/station");
    EXPECT_EQ(ModuleFilesFolder(address), "/srv/station/");
  }
  EXPECT_EQ(ModuleFilesFolder(address), library);
}

}  // namespace
}  // namespace platform
