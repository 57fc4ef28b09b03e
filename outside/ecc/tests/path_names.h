// Remainder paths by name in test output and test names.
#ifndef ZEECC_TESTS_PATH_NAMES_H
#define ZEECC_TESTS_PATH_NAMES_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "parity_remainder.h"

namespace zeecc {

inline void PrintTo(RemainderPath path, std::ostream* os) {
  *os << RemainderPathName(path);
}

}  // namespace zeecc

namespace zeecc_test {

inline std::string PathName(const ::testing::TestParamInfo<zeecc::RemainderPath>& info) {
  return zeecc::RemainderPathName(info.param);
}

}  // namespace zeecc_test

#endif
