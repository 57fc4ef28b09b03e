// The controller's side of the hub descriptor tunnel and the string descriptors, as a hub
// forwards the host's control requests to the drive.
#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/module_image.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::Block;
using testing::TempFolder;
using Tags = std::vector<std::string>;

constexpr uint8_t kIn = 7;
constexpr uint8_t kOut = 6;
constexpr uint8_t kExecIndex = 1;  // boot code: INQU, EXEC, TEPF
constexpr uint8_t kTepfIndex = 2;

struct Reply {
  ControlAnswer answer;
  std::vector<uint8_t> data;
};

class TunnelTest : public testing::DriveFolderTest {
 protected:
  void Make(const DriveConfig& config = DriveConfig{}, const std::string& name = "drive") {
    ASSERT_NE(DriveFolderTest::Make(config, name), nullptr);
  }

  Reply Request(uint8_t request, uint16_t value, uint16_t index, uint16_t length = 1,
                uint8_t type = 0x80) {
    SetupPacket setup{type, request, value, index, length};
    Reply reply;
    reply.data.assign(length, 0xAA);
    reply.answer = drive_->Control(setup, reply.data);
    return reply;
  }

  // Sends the command pairs; every pair must be accepted.
  void SendPairs(const Block& block, uint8_t base, uint8_t request) {
    for (uint8_t pair = 0; pair < 8; ++pair) {
      Reply reply = Request(request, static_cast<uint16_t>(0xFC00 | (base + pair)),
                            platform::GetBe16(&block[2 * pair]));
      ASSERT_FALSE(reply.answer.stalled) << "pair " << int{pair};
      ASSERT_EQ(reply.answer.length, 1u);
      EXPECT_EQ(reply.data[0], choice::kTunnelAccepted);
    }
  }

  Reply DataIn(const Block& block, uint16_t length, uint8_t base = 0xC0) {
    SendPairs(block, base, kIn);
    return Request(kIn, 0xFD00, 0, length);
  }

  // The data pairs of a data-out command, then the end request when one is due. The answer of
  // the request that ran the command.
  Reply DataOut(const Block& block, const std::vector<uint8_t>& data) {
    SendPairs(block, 0x40, kOut);
    Reply last;
    for (size_t pair = 0; pair < data.size() / 2; ++pair) {
      last =
          Request(kOut, static_cast<uint16_t>(0xFD00 | pair), platform::GetBe16(&data[2 * pair]));
      if (last.answer.stalled) return last;
    }
    if (data.size() < 512) last = Request(kOut, 0xFDFF, 0);
    return last;
  }

  std::vector<uint8_t> DirectInquiry() {
    std::vector<uint8_t> reply(512, 0);
    Answer answer = testing::Run(*drive_, testing::InquiryBlock(), DataDirection::kIn, reply);
    EXPECT_EQ(answer.scsi_status, 0);
    return reply;
  }

  Block ExecBlock(uint32_t length) {
    Block block = testing::VendorBlock(kExecIndex, 0, "EXEC");
    platform::PutBe32(&block[6], length);
    return block;
  }
};

TEST_F(TunnelTest, AnInquiryThroughTheTunnelGivesTheSameReplyAsThePassThrough) {
  Make();
  std::vector<uint8_t> direct = DirectInquiry();
  Reply reply = DataIn(testing::InquiryBlock(), 512);
  ASSERT_FALSE(reply.answer.stalled);
  EXPECT_EQ(reply.answer.length, 512u);
  EXPECT_EQ(reply.data, direct);
}

TEST_F(TunnelTest, ACommandWithoutDataRunsAtItsLastPair) {
  DriveConfig config;
  config.firmware_on_flash = true;
  Make(config);
  ASSERT_EQ(testing::ListedModules(*drive_), (Tags{"INQU", "EXEC", "TEPF"}));

  SendPairs(testing::TepfSwitchBlock(kTepfIndex, 1), 0x00, kIn);
  EXPECT_EQ(testing::ListedModules(*drive_), (Tags{"INQU", "NFTL", "P.M.", "TEPF", "NAND"}));
}

TEST_F(TunnelTest, ADataOutCommandRunsAtItsEndRequestOrAtPair255) {
  for (uint32_t length : {64u, 512u}) {
    SCOPED_TRACE(length);
    Make(DriveConfig{}, "drive" + std::to_string(length));
    std::vector<uint8_t> image;
    std::string reason;
    ASSERT_TRUE(MakeModuleImage({"INQU", "SRTX"}, 3, length, &image, &reason)) << reason;

    Reply ran = DataOut(ExecBlock(length), image);
    ASSERT_FALSE(ran.answer.stalled);
    EXPECT_EQ(ran.data[0], choice::kTunnelAccepted);
    // The controller starts what the tunnel downloaded.
    EXPECT_EQ(testing::ListedModules(*drive_), (Tags{"INQU", "SRTX"}));
  }
}

TEST_F(TunnelTest, ARefusedCommandStallsTheRequestThatRunsIt) {
  Make();
  // No controller has module ABCD (twice refused); EXEC refuses an image it does not recognise.
  Refusals(drive_path_).Expect("ABCD/0", 2).Expect("EXEC/0", 1);
  // An unknown module: the data-in read stalls; without data, the last pair does.
  Block unknown = testing::VendorBlock(5, 0, "ABCD");
  EXPECT_TRUE(DataIn(unknown, 16).answer.stalled);
  for (uint8_t pair = 0; pair < 7; ++pair) {
    uint16_t value = static_cast<uint16_t>(0xFC00 | pair);
    ASSERT_FALSE(Request(kIn, value, platform::GetBe16(&unknown[2 * pair])).answer.stalled);
  }
  EXPECT_TRUE(Request(kIn, 0xFC07, platform::GetBe16(&unknown[14])).answer.stalled);
  // A module image the controller does not recognise stalls the end request.
  std::vector<uint8_t> junk(64, 0x11);
  EXPECT_TRUE(DataOut(ExecBlock(64), junk).answer.stalled);
}

TEST_F(TunnelTest, RequestsOutOfOrderStallAndDropTheCommand) {
  Make();
  struct Case {
    const char* what;
    std::vector<std::tuple<uint8_t, uint16_t, uint8_t>> requests;  // request, value, type
  };
  const std::vector<Case> cases = {
      {"a pair without pair 0", {{kIn, 0xFCC1, 0x80}}},
      {"a pair skipped", {{kIn, 0xFCC0, 0x80}, {kIn, 0xFCC2, 0x80}}},
      {"the base changes", {{kIn, 0xFCC0, 0x80}, {kIn, 0xFC01, 0x80}}},
      {"a data-in base with bRequest 6", {{kOut, 0xFCC0, 0x80}}},
      {"a data-out base with bRequest 7", {{kIn, 0xFC40, 0x80}}},
      {"an unknown base", {{kIn, 0xFC80, 0x80}}},
      {"a host-to-device request", {{kIn, 0xFCC0, 0x00}}},
      {"a data request without a command", {{kIn, 0xFD00, 0x80}}},
      {"an end request without a command", {{kOut, 0xFDFF, 0x80}}},
  };
  for (const Case& c : cases) {
    Reply last;
    for (auto [request, value, type] : c.requests) last = Request(request, value, 0, 1, type);
    EXPECT_TRUE(last.answer.stalled) << c.what;
    // Whatever was under way is gone: a data request finds no command.
    EXPECT_TRUE(Request(kIn, 0xFD00, 0, 16).answer.stalled) << c.what;
  }
  // The data pairs of a data-out command must come in order.
  SendPairs(ExecBlock(64), 0x40, kOut);
  EXPECT_FALSE(Request(kOut, 0xFD00, 0x1234).answer.stalled);
  EXPECT_TRUE(Request(kOut, 0xFD02, 0x1234).answer.stalled);
  // After all that a whole command still goes through.
  Reply whole = DataIn(testing::InquiryBlock(), 512);
  ASSERT_FALSE(whole.answer.stalled);
  EXPECT_EQ(whole.data, DirectInquiry());
}

TEST_F(TunnelTest, TheConfiguredBusyRepliesComeBeforeEachRequestTheHostWaitsOut) {
  DriveConfig config;
  config.tunnel_busy = 2;
  Make(config);
  Block block = testing::InquiryBlock();
  for (uint8_t pair = 0; pair < 8; ++pair) {
    uint16_t value = static_cast<uint16_t>(0xFCC0 | pair);
    uint16_t index = platform::GetBe16(&block[2 * pair]);
    // The last pair of a data-in command goes once: it is never answered busy.
    int busy = pair == 7 ? 0 : 2;
    for (int i = 0; i < busy; ++i) {
      Reply reply = Request(kIn, value, index);
      ASSERT_FALSE(reply.answer.stalled);
      ASSERT_EQ(reply.answer.length, 1u);
      EXPECT_EQ(reply.data[0], choice::kTunnelBusy) << "pair " << int{pair};
    }
    Reply reply = Request(kIn, value, index);
    EXPECT_EQ(reply.data[0], choice::kTunnelAccepted) << "pair " << int{pair};
  }
  // Nor is the data-in read.
  Reply read = Request(kIn, 0xFD00, 0, 512);
  ASSERT_FALSE(read.answer.stalled);
  EXPECT_NE(read.data[0], choice::kTunnelBusy);
  EXPECT_EQ(read.answer.length, 512u);
}

TEST_F(TunnelTest, StringDescriptorsNameTheConfiguredVendorAndModel) {
  DriveConfig config;
  config.vendor = "Kestrova";
  config.model = "ZE260";
  Make(config);
  auto text_of = [](const Reply& reply) {
    std::string text;
    for (size_t i = 2; i + 1 < reply.answer.length; i += 2) {
      text.push_back(static_cast<char>(platform::GetLe16(&reply.data[i])));
    }
    return text;
  };
  Reply languages = Request(6, 0x0300, 0, 4);
  ASSERT_FALSE(languages.answer.stalled);
  EXPECT_EQ(languages.data, (std::vector<uint8_t>{4, 3, 0x09, 0x04}));

  Reply vendor = Request(6, 0x0301, 0x0409, 255);
  ASSERT_FALSE(vendor.answer.stalled);
  EXPECT_EQ(vendor.answer.length, 2u + 2 * 8);
  EXPECT_EQ(vendor.data[0], 18);
  EXPECT_EQ(vendor.data[1], 3);
  EXPECT_EQ(text_of(vendor), "Kestrova");
  EXPECT_EQ(text_of(Request(6, 0x0302, 0x0409, 255)), "ZE260");
  // A short data stage gets the start of the descriptor.
  EXPECT_EQ(Request(6, 0x0301, 0x0409, 4).answer.length, 4u);

  EXPECT_TRUE(Request(6, 0x0303, 0x0409, 255).answer.stalled);
  EXPECT_TRUE(Request(6, 0x0301, 0x0407, 255).answer.stalled);
  EXPECT_TRUE(Request(6, 0x0100, 0, 18).answer.stalled);
}

}  // namespace
}  // namespace sim
