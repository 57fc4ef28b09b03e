// The good-block link library: device locations, good units counted by hand for small drives,
// and every size and order the library refuses.
#include "tessaly.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace {

TSY_GEOMETRY Geometry(uint8_t channels, uint8_t banks, uint16_t table, uint8_t planes, uint8_t dies,
                      uint16_t per_unit, uint16_t per_die) {
  TSY_GEOMETRY g{};
  g.channels = channels;
  g.banks = banks;
  g.tableSize = table;
  g.planes = planes;
  g.dies = dies;
  g.blocksPerUnit = per_unit;
  g.blocksPerDie = per_die;
  return g;
}

// One linker, released on every path of a test.
class Linker {
 public:
  Linker() : handle_(TSY_Initialize()) {}
  ~Linker() { TSY_Destroy(handle_); }
  TSY_HANDLE get() const { return handle_; }

 private:
  TSY_HANDLE handle_;
};

// A device's states: all good but the blocks listed.
std::vector<uint8_t> States(size_t length, std::set<size_t> bad) {
  std::vector<uint8_t> states(length, TSY_BLOCK_GOOD);
  for (size_t block : bad) states[block] = TSY_BLOCK_BAD;
  return states;
}

// Sets every device in order and gives the good units (-1 when a call is refused).
int GoodUnits(const TSY_GEOMETRY& g, const std::vector<std::vector<uint8_t>>& devices) {
  Linker linker;
  if (!TSY_SetInfoPlus(linker.get(), &g)) return -1;
  for (size_t d = 0; d < devices.size(); ++d) {
    uint8_t channel = 0xEE;
    uint8_t chip = 0xEE;
    if (!TSY_GetDeviceLocation(linker.get(), &channel, &chip, static_cast<uint8_t>(d))) return -1;
    if (!TSY_SetOneDeviceSet(linker.get(), devices[d].data())) return -1;
  }
  uint16_t units = 0;
  uint16_t table = 0;
  if (!TSY_GetTableInfo(linker.get(), &units, &table)) return -1;
  EXPECT_EQ(table, g.tableSize);
  return units;
}

TEST(TessalyTest, GoodUnitsCountedByHand) {
  struct Case {
    const char* name;
    TSY_GEOMETRY geometry;
    std::vector<std::vector<uint8_t>> devices;
    int units;
  };
  const Case cases[] = {
      // 16 blocks, two bad: 14 units of one block.
      {"one chip, one plane", Geometry(1, 1, 16, 1, 1, 16, 16), {States(16, {3, 7})}, 14},
      // Device 0 loses blocks 0, 2, 4 of plane 0 (5 left), device 1 block 1 of plane 1 (7).
      {"two channels, two planes",
       Geometry(2, 1, 16, 2, 1, 16, 16),
       {States(16, {0, 2, 4}), States(16, {1})},
       5},
      // Two dies of 12 blocks 16 apart: die 0's places 12..15 are no blocks. Device 0, plane 1:
      // die 0 has 6 less blocks 1 and 3, die 1 6 less block 16 + 5: 9 units.
      {"two dies with a gap",
       Geometry(1, 2, 32, 2, 2, 16, 12),
       {States(28, {1, 3, 12, 13, 14, 15, 21}), States(28, {12, 13, 14, 15})},
       9},
      // A chip without a good block in one plane leaves no unit.
      {"a plane without good blocks", Geometry(1, 1, 8, 2, 1, 8, 8), {States(8, {1, 3, 5, 7})}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GoodUnits(c.geometry, c.devices), c.units);
  }
}

TEST(TessalyTest, DevicesAreCountedChannelFirst) {
  Linker linker;
  const TSY_GEOMETRY g = Geometry(2, 3, 8, 1, 1, 8, 8);
  ASSERT_EQ(TSY_SetInfoPlus(linker.get(), &g), 1);
  const std::pair<uint8_t, uint8_t> expected[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}};
  for (uint8_t d = 0; d < 6; ++d) {
    uint8_t channel = 0xEE;
    uint8_t chip = 0xEE;
    ASSERT_EQ(TSY_GetDeviceLocation(linker.get(), &channel, &chip, d), 1);
    EXPECT_EQ(std::make_pair(channel, chip), expected[d]) << int{d};
  }
  uint8_t channel = 0;
  uint8_t chip = 0;
  EXPECT_EQ(TSY_GetDeviceLocation(linker.get(), &channel, &chip, 6), 0);
}

TEST(TessalyTest, GeometriesThatDoNotHoldTogetherAreRefused) {
  const struct {
    const char* name;
    TSY_GEOMETRY geometry;
  } cases[] = {
      {"no channel", Geometry(0, 1, 16, 1, 1, 16, 16)},
      {"no bank", Geometry(1, 0, 16, 1, 1, 16, 16)},
      {"no plane", Geometry(1, 1, 16, 0, 1, 16, 16)},
      {"no die", Geometry(1, 1, 16, 1, 0, 16, 16)},
      {"no block per unit", Geometry(1, 1, 16, 1, 1, 0, 0)},
      {"no block per die", Geometry(1, 1, 16, 1, 1, 16, 0)},
      {"a die larger than its unit", Geometry(1, 1, 32, 1, 1, 16, 17)},
      {"a table smaller than a device", Geometry(1, 1, 27, 1, 2, 16, 12)},
      {"more than 256 devices", Geometry(17, 16, 16, 1, 1, 16, 16)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Linker linker;
    EXPECT_EQ(TSY_SetInfoPlus(linker.get(), &c.geometry), 0);
    // Nothing was set: the linker still waits for a geometry.
    uint8_t channel = 0;
    uint8_t chip = 0;
    EXPECT_EQ(TSY_GetDeviceLocation(linker.get(), &channel, &chip, 0), 0);
  }
  // The largest table that still holds both dies is taken.
  Linker linker;
  const TSY_GEOMETRY g = Geometry(16, 16, 28, 1, 2, 16, 12);
  EXPECT_EQ(TSY_SetInfoPlus(linker.get(), &g), 1);
}

TEST(TessalyTest, CallsOutOfOrderAreRefused) {
  Linker linker;
  const std::vector<uint8_t> states = States(8, {});
  uint8_t channel = 0;
  uint8_t chip = 0;
  uint16_t units = 0;
  uint16_t table = 0;
  // Before the geometry.
  EXPECT_EQ(TSY_GetDeviceLocation(linker.get(), &channel, &chip, 0), 0);
  EXPECT_EQ(TSY_SetOneDeviceSet(linker.get(), states.data()), 0);
  EXPECT_EQ(TSY_GetTableInfo(linker.get(), &units, &table), 0);
  const TSY_GEOMETRY g = Geometry(2, 1, 8, 1, 1, 8, 8);
  ASSERT_EQ(TSY_SetInfoPlus(linker.get(), &g), 1);
  EXPECT_EQ(TSY_SetInfoPlus(linker.get(), &g), 0) << "the geometry is set once";
  // States before a device is located, and twice for one device.
  EXPECT_EQ(TSY_SetOneDeviceSet(linker.get(), states.data()), 0);
  ASSERT_EQ(TSY_GetDeviceLocation(linker.get(), &channel, &chip, 1), 1);
  // A state other than good and bad is refused and keeps nothing: the device can still be set.
  std::vector<uint8_t> odd = states;
  odd[5] = 7;
  EXPECT_EQ(TSY_SetOneDeviceSet(linker.get(), odd.data()), 0);
  EXPECT_EQ(TSY_SetOneDeviceSet(linker.get(), States(8, {2}).data()), 1);
  EXPECT_EQ(TSY_SetOneDeviceSet(linker.get(), states.data()), 0);
  ASSERT_EQ(TSY_GetDeviceLocation(linker.get(), &channel, &chip, 1), 1);
  EXPECT_EQ(TSY_SetOneDeviceSet(linker.get(), states.data()), 0) << "device 1 is set already";
  // Device 0 is still missing.
  EXPECT_EQ(TSY_GetTableInfo(linker.get(), &units, &table), 0);
  ASSERT_EQ(TSY_GetDeviceLocation(linker.get(), &channel, &chip, 0), 1);
  ASSERT_EQ(TSY_SetOneDeviceSet(linker.get(), States(8, {0, 1}).data()), 1);
  // The information reads the same every time.
  for (int read = 0; read < 2; ++read) {
    ASSERT_EQ(TSY_GetTableInfo(linker.get(), &units, &table), 1);
    EXPECT_EQ(units, 6);
    EXPECT_EQ(table, 8);
  }
  EXPECT_EQ(TSY_GetTableInfo(linker.get(), nullptr, &table), 0);
  EXPECT_EQ(TSY_GetDeviceLocation(linker.get(), nullptr, &chip, 0), 0);
  EXPECT_EQ(TSY_SetOneDeviceSet(linker.get(), nullptr), 0);
  EXPECT_EQ(TSY_SetInfoPlus(linker.get(), nullptr), 0);
}

TEST(TessalyTest, OnlyLiveHandlesAreServed) {
  TSY_HANDLE handle = TSY_Initialize();
  ASSERT_NE(handle, nullptr);
  TSY_HANDLE other = TSY_Initialize();
  EXPECT_NE(other, handle);
  const TSY_GEOMETRY g = Geometry(1, 1, 8, 1, 1, 8, 8);
  EXPECT_EQ(TSY_SetInfoPlus(nullptr, &g), 0);
  int made_up = 0;
  EXPECT_EQ(TSY_SetInfoPlus(&made_up, &g), 0);
  EXPECT_EQ(TSY_Destroy(&made_up), 0);
  EXPECT_EQ(TSY_Destroy(handle), 1);
  EXPECT_EQ(TSY_Destroy(handle), 0);
  EXPECT_EQ(TSY_SetInfoPlus(handle, &g), 0);
  EXPECT_EQ(TSY_SetInfoPlus(other, &g), 1);
  EXPECT_EQ(TSY_Destroy(other), 1);
}

}  // namespace
