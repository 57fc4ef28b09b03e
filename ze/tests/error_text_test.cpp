// The names and texts that tools and logs give the error codes: every code a header defines has
// one, found by reading the headers themselves, so a code added without a text fails here.
#include "ze_errors/error_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "platform/error_codes.h"
#include "ze_api.h"

namespace ze {
namespace {

namespace fs = std::filesystem;

const fs::path kSources = STATION_SOURCE_DIR;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Name -> value of every match of `pattern` (name in group 1, number in group 2) in `path`.
std::map<std::string, uint32_t> Constants(const fs::path& path, const std::string& pattern) {
  std::map<std::string, uint32_t> found;
  const std::string text = ReadFile(path);
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    found[(*it)[1]] = static_cast<uint32_t>(std::stoul((*it)[2], nullptr, 0));
  }
  return found;
}

const char* const kDefine = R"(#define (ZE_ERROR_\w+) +(0x[0-9A-Fa-f]+)u?)";
const char* const kConstexpr = R"(inline constexpr uint32_t (k\w+) = (0x[0-9A-Fa-f]+|[0-9]+)u?;)";

// The device library's codes: the exported ones and those of every header under ze/src.
std::map<std::string, uint32_t> LibraryCodes() {
  std::map<std::string, uint32_t> codes;
  for (const char* header : {"include/ze_api.h", "include/ze_mp_records.h"}) {
    codes.merge(Constants(kSources / header, kDefine));
  }
  for (const auto& entry : fs::recursive_directory_iterator(kSources / "ze/src")) {
    if (entry.path().extension() != ".h") continue;
    for (const auto& [name, value] : Constants(entry.path(), kConstexpr)) {
      if ((value & 0xFF000000u) == 0x20000000u) {
        codes[entry.path().filename().string() + ":" + name] = value;
      }
    }
  }
  return codes;
}

TEST(ErrorTextTest, EveryCodeTheLibraryHeadersDefineHasANameAndText) {
  const std::map<std::string, uint32_t> codes = LibraryCodes();
  // The walk itself must find the codes: a pattern that matched nothing would pass every code.
  ASSERT_TRUE(codes.contains("ZE_ERROR_FIRMWARE_SWITCH"));
  ASSERT_TRUE(codes.contains("mp_errors.h:kFlashParameterBlock"));
  ASSERT_TRUE(codes.contains("normal_errors.h:kFirmwareNotInImage"));
  ASSERT_TRUE(codes.contains("ZE_ERROR_PAGE_OVERFLOW"));
  for (const auto& [name, code] : codes) {
    const ErrorDescription d = DescribeLibraryError(code);
    EXPECT_STRNE(d.name, "unknown") << name;
    EXPECT_GT(std::string(d.text).size(), 10u) << name;
    // An exported constant is named as it is spelled.
    if (name.starts_with("ZE_ERROR_")) {
      EXPECT_EQ(std::string(d.name), name);
    }
  }
}

TEST(ErrorTextTest, EverySortingAndTableBuilderCodeIsNamedInItsFoldedForm) {
  const auto sorting =
      Constants(kSources / "include/sorting_api.h", R"((SORTING_ERROR_\w+) = ([0-9]+))");
  const auto preformat = Constants(kSources / "include/preformat_api.h",
                                   R"((PF_ERROR_\w+) = (0x[0-9A-Fa-f]+|[0-9]+))");
  ASSERT_TRUE(sorting.contains("SORTING_ERROR_NO_DEFECT_TABLE"));
  ASSERT_TRUE(preformat.contains("PF_ERROR_STEP_NOT_AVAILABLE"));
  for (const auto& [name, code] : sorting) {
    if (code == 0) continue;
    EXPECT_EQ(std::string(DescribeLibraryError(0x20004000u | code).name), name);
  }
  for (const auto& [name, code] : preformat) {
    if (code == 0) continue;
    EXPECT_EQ(std::string(DescribeLibraryError((code + 1024u) | 0x20001000u).name), name);
  }
  // The values the issue's runs ended with, each named in the run's last line.
  EXPECT_EQ(LibraryErrorLine(0x20004008u),
            "0x20004008 SORTING_ERROR_WRITE: sorting: a write pass failed");
  EXPECT_EQ(LibraryErrorLine(0x20001414u).substr(0, 36), "0x20001414 PF_ERROR_RETURN_CAPACITY:");
  // A combination the builder ORs together is still the table build's, not unknown.
  EXPECT_STREQ(DescribeLibraryError((0x16u + 1024u) | 0x20001000u).name, "PF_ERROR");
  EXPECT_STREQ(DescribeLibraryError(0x20004000u | 0x99u).name, "SORTING_ERROR");
  EXPECT_STREQ(DescribeLibraryError(0x20009999u).name, "unknown");
  EXPECT_STREQ(DescribeLibraryError(0x20004000u).name, "unknown");
}

TEST(ErrorTextTest, EveryPlatformCodeHasANameAndText) {
  const auto codes = Constants(kSources / "platform/include/platform/error_codes.h", kConstexpr);
  ASSERT_TRUE(codes.contains("kSemTimeout"));
  for (const auto& [name, code] : codes) {
    EXPECT_STRNE(DescribeSystemError(code).name, "unknown") << name;
  }
  EXPECT_EQ(SystemErrorLine(121), "error 121 ERROR_SEM_TIMEOUT: the device did not answer in time");
}

TEST(ErrorTextTest, AFailureWithoutACodeIsNeverReportedAsNoError) {
  EXPECT_EQ(FailureLine(0, "the host refused a message"), "the host refused a message");
  EXPECT_EQ(FailureLine(ZE_ERROR_FIRMWARE_SWITCH, "unused"),
            "0x20001060 ZE_ERROR_FIRMWARE_SWITCH: the firmware switch failed: the drive did not "
            "come back running another firmware");
}

}  // namespace
}  // namespace ze
