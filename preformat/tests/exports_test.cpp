// The seven exports as a host reaches them in the shared library.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_host.h"
#include "preformat_api.h"

namespace {

using preformat::testing::FakeHost;
using preformat::testing::PresetState;
using preformat::testing::ValidInfo;

// Drives the PF_ functions with handles that belong to no context, with live ones and with a
// destroyed one. A refused call answers 0, and the reason for a failed build is then read with
// PF_GetLastError. That function also answers 0 for a bad handle, so 0 alone does not prove that a
// context exists. A context is created first, may be given an event function and a log setting,
// serves several builds and is destroyed last.
TEST(PreformatExportsTest, EveryExportRefusesANullOrUnknownContext) {
  PreFormatInfo info = ValidInfo();
  ReadNftlStateInfo state = PresetState();
  void* const unknown = reinterpret_cast<void*>(0x1234);
  for (PF_CONTEXT context : {static_cast<PF_CONTEXT>(nullptr), unknown}) {
    EXPECT_EQ(PF_RegisterEventFunction(context, &FakeHost::Event, nullptr), 0);
    EXPECT_EQ(PF_SetLogEnable(context, 1), 0);
    EXPECT_EQ(PF_BuildNFTL(context, &info, &state), 0);
    EXPECT_EQ(PF_GetLastError(context), 0u);
    EXPECT_EQ(PF_Destroy(context), 0);
  }
}

TEST(PreformatExportsTest, ANewContextHasNoErrorAndOneContextServesTheHostsCallingOrder) {
  PF_CONTEXT context = PF_Initialize();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(PF_GetLastError(context), 0u);
  FakeHost host;
  EXPECT_EQ(PF_RegisterEventFunction(context, &FakeHost::Event, &host), 1);
  EXPECT_EQ(PF_SetLogEnable(context, 0), 1);

  PreFormatInfo info = ValidInfo();
  info.structureVersion = 17;
  ReadNftlStateInfo state = PresetState();
  EXPECT_EQ(PF_BuildNFTL(context, &info, &state), 0);
  EXPECT_EQ(PF_GetLastError(context), static_cast<uint32_t>(PF_ERROR_STRUCTURE));
  // The version is checked before the host is asked for anything, so a refused record causes no
  // event.
  EXPECT_TRUE(host.requests.empty());
  // The info record still carries version 17, yet the error changes to PF_ERROR_MEMORY: the null
  // state is noticed before the version.
  EXPECT_EQ(PF_BuildNFTL(context, &info, nullptr), 0);
  EXPECT_EQ(PF_GetLastError(context), static_cast<uint32_t>(PF_ERROR_MEMORY));

  EXPECT_EQ(PF_Destroy(context), 1);
  EXPECT_EQ(PF_Destroy(context), 0);  // the handle is gone
  // The error of the last build went with the context.
  EXPECT_EQ(PF_GetLastError(context), 0u);
}

TEST(PreformatExportsTest, ABuildWithoutEventFunctionFailsTheTableSignatureCheck) {
  // With no event function every request is answered as done but no page is read: the first
  // defect table header carries no signature.
  PF_CONTEXT context = PF_Initialize();
  ASSERT_NE(context, nullptr);
  PreFormatInfo info = ValidInfo();
  ReadNftlStateInfo state = PresetState();
  EXPECT_EQ(PF_BuildNFTL(context, &info, &state), 0);
  EXPECT_EQ(PF_GetLastError(context), uint32_t{PF_ERROR_LOAD_IDBT});
  EXPECT_EQ(info.numberOfPlanes, 2);
  EXPECT_EQ(PF_Destroy(context), 1);
}

TEST(PreformatExportsTest, VersionComesFromTheLibraryFile) {
  // Starting at -1 shows whether a refused call wrote to the one pointer it was given.
  int major = -1;
  int minor = -1;
  EXPECT_EQ(PF_GetVersion(&major, nullptr), 0);
  EXPECT_EQ(PF_GetVersion(nullptr, &minor), 0);
  EXPECT_EQ(major, -1);
  ASSERT_EQ(PF_GetVersion(&major, &minor), 1);
  EXPECT_EQ(major, 0x00010000);  // 1.0
  EXPECT_EQ(minor, 0);           // .0.0
}

}  // namespace
