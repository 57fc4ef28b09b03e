// The typed descriptors of the device classes, byte for byte.
#include <gtest/gtest.h>

#include <vector>

#include "device/production_devices.h"
#include "nand_test_fixture.h"
#include "pages/pinf_page.h"
#include "platform/byte_order.h"

namespace ze {
namespace {

// Takes a copy, so a result can be kept and compared after the same DescriptorOut is filled for
// another slot. A length of 0 gives an empty vector.
std::vector<uint8_t> Bytes(const DescriptorOut& out) {
  return std::vector<uint8_t>(out.address, out.address + out.length);
}

class DescriptorTest : public testing::NandCommandTest {};

TEST_F(DescriptorTest, SharedDescriptorsOfEveryClass) {
  auto device = Device(ControllerKind::kZe210);
  ZeMpParameters p{};
  p.cycle_time = 0x23;
  ZeUsbSettings usb{};
  // Entries 0 and 3 become bits 0 and 3 of byte 3 in slot 46: 1 + 8 = 0x09. The 7 adds a single
  // bit and not its value.
  usb.switches[0] = 1;
  usb.switches[3] = 7;
  usb.u2_max_power = 0x32;
  usb.u3_max_power = 0x70;
  usb.u3_control = 0x11;
  usb.u3_phy[0] = 0x21;
  usb.u3_phy[1] = 0x22;
  usb.u3_phy[2] = 0x23;
  usb.phy_parameter_address = 0x40;
  usb.phy_parameter_data = 0x41;
  usb.more[0] = 0x51;
  usb.more[3] = 0x54;
  // The parameters hold only the address of usb, so usb has to stay alive and filled in while
  // descriptors are built from it.
  p.usb_settings = &usb;
  device->set_run_parameters(p);
  device->run_state().info.type2_controller_byte = 0x9C;
  // The two leading bytes change places between slots. Slots 37 to 40 start with type and then
  // length, as in {5, 28}; slots 42, 46 and 47 start with length and then type, as in {18, 6}. In
  // both forms the length counts the whole descriptor, these two bytes included.
  const struct {
    uint8_t slot;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {37,
       {5, 28, 16, 0, 0x23, 0, 0, 0, 0, 0, 8, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {38, {6, 22, 1, 13, 5, 10, 60, 24, 70, 50, 50, 50, 70, 64, 16, 16, 16, 0, 0, 0, 0, 0}},
      {39, {7, 12, 8, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {40, {8, 6, 1, 2, 0, 0}},
      {42, {6, 2, 0x9C, 0, 0, 0}},
      {46,
       {18, 6, 32, 0x09, 0x32, 0x32, 0x70, 0x11, 0x21, 0x22, 0x23, 1, 0x40, 0x41, 0x51, 0, 0,
        0x54}},
      {47, {14, 7, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B'}},
  };
  for (const auto& c : cases) {
    DescriptorOut out;
    ASSERT_TRUE(device->Descriptor(c.slot, &out)) << int(c.slot);
    EXPECT_EQ(Bytes(out), c.bytes) << int(c.slot);
  }
  // Without a table build the location descriptors name no page.
  DescriptorOut out;
  ASSERT_TRUE(device->Descriptor(43, &out));
  // Stops the test on a wrong length, because the next checks read bytes 4 and 5 directly.
  ASSERT_EQ(out.length, 10);
  EXPECT_EQ(out.address[4], 0xFF);
  EXPECT_EQ(out.address[5], 0xFF);
}

// List B of the PINF page holds {type, length} descriptors only: the NFTL summary (32), the
// downgrade table (58) and the LBCT table (59) among them, so that a reader walks it to its end.
TEST_F(DescriptorTest, ListBDescriptorsAreTypeFirstAndThePinfPageWalksToItsEnd) {
  auto device = Device(ControllerKind::kZe270);
  ZeMpParameters p{};
  device->set_run_parameters(p);
  const struct {
    uint8_t slot;
    uint8_t type;
    uint8_t length;
  } list_b[] = {{31, 0, 32}, {32, 1, 40}, {36, 4, 18}, {58, 9, 10}, {59, 12, 10}};
  // Owns the bytes that the page inputs point to later, so it must stay unchanged until the page
  // is built and compared.
  std::vector<std::vector<uint8_t>> kept;
  for (const auto& d : list_b) {
    DescriptorOut out;
    ASSERT_TRUE(device->Descriptor(d.slot, &out)) << int(d.slot);
    kept.push_back(Bytes(out));
    ASSERT_GE(kept.back().size(), 2u);
    EXPECT_EQ(kept.back()[0], d.type) << int(d.slot);
    EXPECT_EQ(kept.back()[1], d.length) << int(d.slot);
    // The length byte must equal the real size. The walk at the end of this test steps by that
    // byte alone, so one wrong value would shift every later descriptor.
    EXPECT_EQ(kept.back().size(), d.length) << int(d.slot);
  }
  ZeDeviceInfo info{};
  PinfInputs in;
  in.info = &info;
  // Only pointer and size are handed over, in slot order; the page must keep that order.
  for (const auto& bytes : kept) in.list_b.push_back({bytes.data(), bytes.size()});
  std::vector<uint8_t> page(512);
  std::string reason;
  ASSERT_TRUE(BuildPinfHeader(in, page.data(), page.size(), &reason)) << reason;
  // The head: total length low byte (4 head bytes included), count, high byte, 0.
  const size_t at = platform::GetBe16(&page[22]);
  // 4 + 32 + 40 + 18 + 10 + 10 = 114, or 0x72, so the head should hold 0x72 as low byte and 0 as
  // high byte.
  const size_t total = 4 + 32 + 40 + 18 + 10 + 10;
  // Keeps the reads below inside the 512-byte page even if the offset taken from the page is
  // wrong.
  ASSERT_LT(at + total, page.size());
  EXPECT_EQ(page[at], total & 0xFF);
  EXPECT_EQ(page[at + 1], 5);
  EXPECT_EQ(page[at + 2], total >> 8);
  EXPECT_EQ(page[at + 3], 0);
  std::vector<uint8_t> expected;
  for (const auto& bytes : kept) expected.insert(expected.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(std::vector<uint8_t>(page.begin() + at + 4, page.begin() + at + total), expected);
  // Walked by {type, length}, the five descriptors end exactly where the head says.
  size_t pos = at + 4;
  std::vector<uint8_t> types;
  // Bounded by the count in the head and not by the total, so the final position is an independent
  // check of the total.
  for (int i = 0; i < page[at + 1]; ++i) {
    types.push_back(page[pos]);
    pos += page[pos + 1];
  }
  EXPECT_EQ(pos, at + total);
  EXPECT_EQ(types, (std::vector<uint8_t>{0, 1, 4, 9, 12}));
}

// The same parameters give a 30-byte block on one family and a 32-byte block on the other. Byte 4
// shows the difference in ecc_base: 0x92 arrives as 0x12, without its 0x80 bit, on the first
// device and whole on the second, which has ecc_block_switch set.
TEST_F(DescriptorTest, EccBlockOfSlot31ByFamily) {
  ZeMpParameters p{};
  p.ecc_base = 0x92;
  p.cycle_time = 4;
  auto ze210 = Device(ControllerKind::kZe210);
  ze210->set_run_parameters(p);
  ze210->run_state().run_ecc_bits = 60;
  DescriptorOut out;
  ASSERT_TRUE(ze210->Descriptor(31, &out));
  EXPECT_EQ(Bytes(out),
            (std::vector<uint8_t>{0,  30, 60, 21, 0x12, 0,  0, 0, 0, 0, 0, 0, 3, 10, 60,
                                  24, 70, 50, 50, 50,   70, 0, 0, 0, 0, 4, 0, 0, 0,  0}));
  auto ze260 = Device(ControllerKind::kZe260);
  ze260->set_run_parameters(p);
  ze260->run_state().info.ecc_block_switch = 1;
  ze260->run_state().run_ecc_bits = 40;
  ASSERT_TRUE(ze260->Descriptor(31, &out));
  // Starting from zeros makes the comparison strict: a byte not set below must be 0 in the
  // descriptor too.
  std::vector<uint8_t> wide(32, 0);
  wide[1] = 32;
  wide[2] = 60;  // the class's parameter code
  wide[3] = 25;
  wide[4] = 0x92;
  wide[24] = 40;
  wide[25] = 0xAA;
  EXPECT_EQ(Bytes(out), wide);
}

TEST_F(DescriptorTest, RoutingDescriptorOfKindsTenAndEleven) {
  for (ControllerKind kind : {ControllerKind::kZe270, ControllerKind::kZe170}) {
    auto device = Device(kind);
    ZeMpParameters p{};
    p.blocks_per_die = 0x0412;
    p.pages_per_block = 258;
    p.force_one_plane = 1;
    device->set_run_parameters(p);
    // Changes entry 1 only. Entry 0 keeps 0x76543210, so the descriptor shows both words, low byte
    // first: 10 32 54 76, then 00 00 54 76. The block counts after them are high byte first,
    // 0x0412 as 04 12.
    device->SetChipEnableRouting(1, 0x76540000);
    device->run_state().table_blocks = 0x0800;
    device->run_state().table_banks = 2;
    device->run_state().interleave_factor = 2;
    DescriptorOut out;
    ASSERT_TRUE(device->Descriptor(36, &out)) << KindName(kind);
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{4, 18, 0x10, 0x32, 0x54, 0x76, 0x00, 0x00, 0x54,
                                                0x76, 0x04, 0x12, 0x08, 0x00, 0x01, 0x02, 0x02, 2}))
        << KindName(kind);
  }
  // Kind 8 has no slot-36 descriptor.
  auto older = Device(ControllerKind::kZe260En);
  DescriptorOut out;
  // An absent descriptor is still a success, so a caller has to look at the length and not just at
  // the result.
  EXPECT_TRUE(older->Descriptor(36, &out));
  EXPECT_EQ(out.length, 0);
}

}  // namespace
}  // namespace ze
