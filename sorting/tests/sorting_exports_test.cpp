/*
 * Calls the exported C functions as an outside program would and fixes what they return at the
 * edges: for a null engine, for an engine that has not run yet, and for a handle already
 * destroyed. The last test fills a settings structure and looks at its raw bytes, because callers
 * built apart from the library depend on each checked field keeping its offset. No sorting run
 * gets going here; the one that is tried is refused for its settings.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sorting_api.h"

namespace {

// Any non-null number will do, as no run here gets past the settings check.
HANDLE const kDevice = reinterpret_cast<HANDLE>(0x1234);

TEST(SortingExportsTest, EveryExportRefusesANullEngine) {
  SortingResult result{};
  SortingSettings settings{};
  SortingIDBTResult idbt{};
  EXPECT_EQ(SortingInitialize(nullptr), nullptr);
  EXPECT_EQ(SortingDestroy(nullptr), 0);
  EXPECT_EQ(SortingRegisterEventFunction(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(SortingRegisterStatusFunction(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(SortingLogFileEnable(nullptr, 1), 0);
  EXPECT_EQ(SortingLogFileEnableEx(nullptr, 1, 63), 0);
  EXPECT_EQ(SortingFactoryMarkEnable(nullptr, 1), 0);
  EXPECT_EQ(SortingFlashPowerControlEnable(nullptr, 1), 0);
  EXPECT_EQ(SortingEraseAfterSortingEnable(nullptr, 1), 0);
  EXPECT_EQ(SortingFlash(nullptr, &settings), 0);
  EXPECT_EQ(SortingGetResult(nullptr, &result), 0);
  EXPECT_EQ(SortingGetIDBTResult(nullptr, 0, 0, &idbt), 0);
  EXPECT_EQ(SortingGetLastError(nullptr), 0);
}

TEST(SortingExportsTest, ResultBeforeAnyRunAndTheKeptEdgeCases) {
  SORTING_HANDLE engine = SortingInitialize(kDevice);
  ASSERT_NE(engine, nullptr);
  SortingResult result;
  // The 0xEE fill makes sure that the zeros checked below were written by the call.
  std::memset(&result, 0xEE, sizeof result);
  ASSERT_EQ(SortingGetResult(engine, &result), 1);
  EXPECT_EQ(result.size, 40);
  EXPECT_EQ(result.version, 17);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&result);
  // Starts at 3 because size and version, checked above, take up the first bytes and are not zero.
  for (size_t i = 3; i < sizeof result; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(SortingGetResult(engine, nullptr), 0);

  // No unit list yet, a null record, a unit out of range: 1, nothing written.
  SortingIDBTResult idbt;
  std::memset(&idbt, 0xEE, sizeof idbt);
  EXPECT_EQ(SortingGetIDBTResult(engine, 0, 0, &idbt), 1);
  EXPECT_EQ(SortingGetIDBTResult(engine, 9, 9, &idbt), 1);
  EXPECT_EQ(SortingGetIDBTResult(engine, 0, 0, nullptr), 1);
  // Still the fill pattern, so a return of 1 alone does not tell a caller that the record was
  // filled in.
  EXPECT_EQ(idbt.size, 0xEEEE);

  SortingSettings settings{};
  settings.size = 365;
  settings.version = 24;
  // A refused run leaves the engine usable: the log switch and the first destroy after it still
  // return 1.
  EXPECT_EQ(SortingFlash(engine, &settings), 0);
  EXPECT_EQ(SortingGetLastError(engine), SORTING_ERROR_DATA_LENGTH);
  EXPECT_EQ(SortingLogFileEnable(engine, 1), 1);
  EXPECT_EQ(SortingDestroy(engine), 1);
  EXPECT_EQ(SortingDestroy(engine), 0);  // the handle is gone
  EXPECT_EQ(SortingGetLastError(engine), 0);
}

TEST(SortingExportsTest, SettingsFieldsLieAtTheirOffsets) {
  SortingSettings settings{};
  settings.pagesPerBlock = 0x0102;
  settings.pageSize = 0x0304;
  settings.sortingLevel = 5;
  settings.modeBits = 0x11;
  settings.channels = 2;
  settings.quickStartBlock = 0x0506;
  settings.dieSortingMethod = 7;
  settings.planes = 0x82;
  settings.obpMlc = 0x56;
  settings.idbtFill = 0x57;
  settings.sectorDebug = 0x0A0B0C0D;
  settings.idbtByDie = 1;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&settings);
  // Multi-byte fields are checked byte by byte, which fixes the offset and the little-endian order
  // together: pagesPerBlock 0x0102 must show 0x02 at offset 4 and 0x01 at offset 5.
  const struct {
    size_t offset;
    uint8_t value;
  } cases[] = {{4, 0x02},  {5, 0x01},  {10, 0x04}, {11, 0x03}, {20, 5},    {23, 0x11},
               {28, 2},    {32, 0x06}, {33, 0x05}, {44, 7},    {52, 0x82}, {56, 0x56},
               {57, 0x57}, {64, 0x0D}, {67, 0x0A}, {72, 1}};
  for (const auto& c : cases) EXPECT_EQ(bytes[c.offset], c.value) << c.offset;
}

}  // namespace
