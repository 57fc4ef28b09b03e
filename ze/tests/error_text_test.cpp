// The names and texts that tools and logs give the library's error codes.
#include "support/error_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error_codes.h"
#include "ze_api.h"

namespace ze {
namespace {

#define CODE_AND_NAME(code) \
  { code, #code }

TEST(ErrorTextTest, EveryLibraryCodeIsNamedAfterItsConstant) {
  const struct {
    uint32_t code;
    const char* name;
  } codes[] = {
      CODE_AND_NAME(ZE_ERROR_VENDOR_MISMATCH),      CODE_AND_NAME(ZE_ERROR_FIRMWARE_PATH),
      CODE_AND_NAME(ZE_ERROR_UNKNOWN_MODULE),       CODE_AND_NAME(ZE_ERROR_NAND_COMMAND),
      CODE_AND_NAME(ZE_ERROR_PARAMETER_BLOCK),      CODE_AND_NAME(ZE_ERROR_PAGE_WRITE),
      CODE_AND_NAME(ZE_ERROR_RETRY_TABLE_UPLOAD),   CODE_AND_NAME(ZE_ERROR_FIRMWARE_SWITCH),
      CODE_AND_NAME(ZE_ERROR_REGISTER_READ),        CODE_AND_NAME(ZE_ERROR_REGISTER_WRITE),
      CODE_AND_NAME(ZE_ERROR_REGISTER_WRITE_CLOSE), CODE_AND_NAME(ZE_ERROR_REGISTER_READ_OPEN),
      CODE_AND_NAME(ZE_ERROR_READ_RETRY_TABLE),     CODE_AND_NAME(ZE_ERROR_NOT_AVAILABLE),
  };
  for (const auto& c : codes) {
    const ErrorDescription d = DescribeLibraryError(c.code);
    EXPECT_STREQ(d.name, c.name);
    EXPECT_GT(std::string(d.text).size(), 10u) << c.name;
  }
  EXPECT_EQ(LibraryErrorLine(ZE_ERROR_FIRMWARE_SWITCH),
            "0x20001060 ZE_ERROR_FIRMWARE_SWITCH: the firmware switch failed: the drive did not "
            "come back running another firmware");
  EXPECT_STREQ(DescribeLibraryError(0x20009999).name, "unknown");
}

TEST(ErrorTextTest, SystemCodesTheExecutorsMeetAreNamed) {
  for (uint32_t code : {platform::error::kFileNotFound, platform::error::kGenFailure,
                        platform::error::kSemTimeout, platform::error::kIoDevice,
                        platform::error::kInvalidParameter, platform::error::kDeviceNotConnected}) {
    EXPECT_STRNE(DescribeSystemError(code).name, "unknown") << code;
  }
  EXPECT_EQ(SystemErrorLine(121), "error 121 ERROR_SEM_TIMEOUT: the device did not answer in time");
}

}  // namespace
}  // namespace ze
