// The station's adapter address from a sysfs tree of our own, and the random bits of the serial
// numbers.
#include "platform/station_address.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/random_bits.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

class StationAddressTest : public ::testing::Test {
 protected:
  void Adapter(const std::string& name, const std::string& type, const std::string& address) {
    const std::filesystem::path dir = std::filesystem::path(folder_.path()) / "class/net" / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "type") << type << "\n";
    std::ofstream(dir / "address") << address << "\n";
  }
  std::string Address() const { return StationAddress(folder_.path()); }

  testing::TempFolder folder_;
};

TEST_F(StationAddressTest, FirstAdapterByNameThatIsNoLoopbackAndHasAnAddress) {
  Adapter("lo", "772", "00:00:00:00:00:00");
  Adapter("wlan0", "1", "aa:bb:cc:dd:ee:01");
  Adapter("eth1", "1", "0a:1b:2c:3d:4e:5f");
  // Before eth1 by name, but without an address of its own.
  Adapter("dummy0", "1", "00:00:00:00:00:00");
  Adapter("ip6tnl0", "769", "00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00");
  Adapter("tun0", "65534", "");
  EXPECT_EQ(Address(), "0A1B2C3D4E5F");
}

TEST_F(StationAddressTest, EmptyWithoutAnAdapter) {
  EXPECT_EQ(Address(), "");
  Adapter("lo", "772", "00:00:00:00:00:00");
  // A loopback adapter is skipped even with an address.
  Adapter("lo2", "772", "02:00:00:00:00:01");
  Adapter("bad0", "1", "0a-1b-2c-3d-4e-5f");
  EXPECT_EQ(Address(), "");
}

TEST(RandomBitsTest, FortyEightBitsAndNotOneValue) {
  std::set<uint64_t> seen;
  bool high_bit = false;
  for (int i = 0; i < 64; ++i) {
    const std::optional<uint64_t> value = Random48Bits();
    ASSERT_TRUE(value.has_value());
    EXPECT_LT(*value, uint64_t{1} << 48);
    high_bit = high_bit || (*value >> 40) != 0;
    seen.insert(*value);
  }
  // 64 draws of 48 bits do not repeat, and the top byte is used.
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_TRUE(high_bit);
}

}  // namespace
}  // namespace platform
