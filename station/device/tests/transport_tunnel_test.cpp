// The hub descriptor tunnel, request by request, against a recording hub.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <numeric>
#include <vector>

#include "platform/testing/fake_clock.h"
#include "station/device/drive_transport.h"
#include "transport_test_support.h"

namespace station {
namespace {

using testing::Busy;
using testing::Failed;
using testing::HubAnswer;
using testing::SeenRequest;
using Block = std::array<uint8_t, 16>;

constexpr uint32_t kPort = 3;

// FC 00 00 00 ... "INQU": the module-list inquiry.
Block InquBlock() {
  // The remaining bytes of the block are zero, as the initializer gives just the first.
  Block block{0xFC};
  block[8] = 0x01;
  block[12] = 'I';
  block[13] = 'N';
  block[14] = 'Q';
  block[15] = 'U';
  return block;
}

std::vector<uint8_t> Pattern(size_t length) {
  std::vector<uint8_t> data(length);
  // Neighbouring bytes differ and the values repeat only after 256 bytes (1, 8, 15 and so on), so
  // swapped or shifted bytes show up in a comparison.
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  return data;
}

// hub_ is the state shared with the recording hub. It holds the scripted answers and the requests
// seen, and stays readable after the transport is closed.
class TunnelTest : public ::testing::Test {
 protected:
  void SetUp() override { hub_ = testing::AttachRecordingHub(transport_, kPort); }

  const std::vector<SeenRequest>& requests() const { return hub_->requests; }

  // Every request went to the port as a standard device-to-host request of this kind.
  void ExpectAllOfKind(uint8_t request) {
    // An empty list passes this loop, so a test checks the number of requests first. Data-out
    // commands show the device-to-host type as well, since their bytes travel in the index field
    // and not in a data stage.
    for (const SeenRequest& seen : requests()) {
      EXPECT_EQ(seen.port, kPort);
      EXPECT_EQ(seen.request_type, 0x80);
      EXPECT_EQ(seen.request, request);
    }
  }
  // The eight command requests from `first` on: values base..base+7, the block's pairs, length 1.
  void ExpectCommandPhase(const Block& block, uint16_t first_value, size_t first = 0) {
    // A failed assertion here leaves this helper, not the test that called it; it keeps the loop
    // from reading past the list.
    ASSERT_GE(requests().size(), first + 8);
    for (size_t i = 0; i < 8; ++i) {
      const SeenRequest& seen = requests()[first + i];
      EXPECT_EQ(seen.value, first_value + i) << "pair " << i;
      EXPECT_EQ(seen.index, block[2 * i] << 8 | block[2 * i + 1]) << "pair " << i;
      EXPECT_EQ(seen.length, 1) << "pair " << i;
    }
  }

  platform::testing::InstalledFakeClock clock_;
  CDriveTransport transport_;
  std::shared_ptr<testing::RecordingHub::State> hub_;
};

TEST_F(TunnelTest, TheTransportOnAHubPortTakesTheTunnel) {
  EXPECT_EQ(transport_.Route(), TransportRoute::kHubDescriptorTunnel);
  EXPECT_EQ(transport_.GetPortIndex(), kPort);
  Block block = InquBlock();
  std::vector<uint8_t> reply(4);
  EXPECT_TRUE(transport_.SendDataIn(block.data(), reply.data(), 4));
  std::vector<uint8_t> data = Pattern(4);
  EXPECT_TRUE(transport_.SendDataOut(block.data(), data.data(), 4));
  // The data-in takes 8 command pairs and 1 data read; the data-out takes 8 command pairs, 2 data
  // pairs for its 4 bytes and 1 end request. Request 9 is thus the first of the data-out.
  ASSERT_EQ(requests().size(), 9u + 8 + 2 + 1);
  EXPECT_EQ(requests()[0].value, 0xFCC0);
  EXPECT_EQ(requests()[9].value, 0xFC40);
}

TEST_F(TunnelTest, ADataInCommandWithoutDataIsExactlyItsEightPairs) {
  Block block = InquBlock();
  // A real address is needed even for length 0, because a null buffer is refused.
  uint8_t unused = 0;
  ASSERT_TRUE(transport_.TunnelDataIn(block.data(), &unused, 0));
  ASSERT_EQ(requests().size(), 8u);
  ExpectAllOfKind(7);
  // Without data the command values start at 0xFC00; with data to read they start at 0xFCC0.
  ExpectCommandPhase(block, 0xFC00);
  // The even byte of a pair is its high byte: FC 00 is 0xFC00, 'I' 'N' 0x494E, 'Q' 'U' 0x5155.
  EXPECT_EQ(requests()[0].index, 0xFC00);
  EXPECT_EQ(requests()[6].index, 0x494E);
  EXPECT_EQ(requests()[7].index, 0x5155);
}

TEST_F(TunnelTest, ADataInCommandReadsItsDataInOneRequest) {
  Block block = InquBlock();
  std::vector<uint8_t> reply_data = Pattern(512);
  // Eight plain answers serve the command pairs, so the ninth answer, with the 512 bytes, meets
  // the data read.
  for (int i = 0; i < 8; ++i) hub_->script.push_back(HubAnswer{});
  hub_->script.push_back(HubAnswer{true, 0, reply_data});
  std::vector<uint8_t> buffer(512 + 4, 0xEE);
  ASSERT_TRUE(transport_.TunnelDataIn(block.data(), buffer.data(), 512));
  ASSERT_EQ(requests().size(), 9u);
  ExpectAllOfKind(7);
  ExpectCommandPhase(block, 0xFCC0);
  EXPECT_EQ(requests()[8].value, 0xFD00);
  EXPECT_EQ(requests()[8].index, 0);
  EXPECT_EQ(requests()[8].length, 512);
  EXPECT_TRUE(std::equal(reply_data.begin(), reply_data.end(), buffer.begin()));
  // Exactly the length asked for is copied.
  EXPECT_EQ(buffer[512], 0xEE);
}

TEST_F(TunnelTest, AShortDataInReplyLeavesNoBytesOfEarlierReplies) {
  Block block = InquBlock();
  // The replies to the command pairs carry 0x77 and the caller's buffer starts as 0xEE. Neither
  // may be left where the two-byte reply ends: the rest is zero, and the short reply still counts
  // as success.
  for (int i = 0; i < 8; ++i) hub_->script.push_back(HubAnswer{true, 0, {0x77}});
  hub_->script.push_back(HubAnswer{true, 0, {0x11, 0x22}});
  std::vector<uint8_t> buffer(8, 0xEE);
  ASSERT_TRUE(transport_.TunnelDataIn(block.data(), buffer.data(), 8));
  EXPECT_EQ(buffer, (std::vector<uint8_t>{0x11, 0x22, 0, 0, 0, 0, 0, 0}));
}

TEST_F(TunnelTest, DataOutSendsOnePairPerRequestAndEndsUnlessTheBlockIsFull) {
  struct Case {
    uint32_t length;
    size_t data_requests;
    bool end_request;
  };
  // 510 bytes are 255 pairs with the values 0xFD00 to 0xFDFE, and the end request takes 0xFDFF.
  // 512 bytes are 256 pairs, the last of which uses 0xFDFF itself, so no value is left for an end
  // request.
  for (Case c : {Case{2, 1, true}, Case{6, 3, true}, Case{510, 255, true}, Case{512, 256, false}}) {
    SCOPED_TRACE(c.length);
    hub_->requests.clear();
    Block block = InquBlock();
    std::vector<uint8_t> data = Pattern(c.length);
    ASSERT_TRUE(transport_.TunnelDataOut(block.data(), data.data(), c.length));
    ASSERT_EQ(requests().size(), 8 + c.data_requests + (c.end_request ? 1 : 0));
    ExpectAllOfKind(6);
    ExpectCommandPhase(block, 0xFC40);
    for (size_t k = 0; k < c.data_requests; ++k) {
      const SeenRequest& seen = requests()[8 + k];
      // k is at most 255, so it fills the low byte and leaves the 0xFD above it alone.
      ASSERT_EQ(seen.value, 0xFD00 | k) << k;
      ASSERT_EQ(seen.index, data[2 * k] << 8 | data[2 * k + 1]) << k;
      ASSERT_EQ(seen.length, 1) << k;
    }
    // The last request reads 0xFDFF either way: the end request or pair 255 of a full block.
    EXPECT_EQ(requests().back().value, 0xFDFF);
    // In a full block the last index holds data bytes, so a zero is expected just of the end
    // request.
    if (c.end_request) {
      EXPECT_EQ(requests().back().index, 0);
    }
  }
}

TEST_F(TunnelTest, AnOddLengthEndsWithItsLastByteAndAZeroAndReadsNothingPastTheData) {
  struct Case {
    uint32_t length;
    size_t requests;
  };
  // Three bytes go as two pairs and an end request. 511 bytes already need 256 pairs, which makes
  // the block full and leaves out the end request.
  for (Case c : {Case{3, 8 + 2 + 1}, Case{511, 8 + 256}}) {
    SCOPED_TRACE(c.length);
    hub_->requests.clear();
    Block block = InquBlock();
    // Exactly the data on the heap: a read past it is caught by the address sanitizer.
    auto data = std::make_unique<uint8_t[]>(c.length);
    for (uint32_t i = 0; i < c.length; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_TRUE(transport_.TunnelDataOut(block.data(), data.get(), c.length));
    ASSERT_EQ(requests().size(), c.requests);
    // The pair that holds the last byte: (3 - 1) / 2 = 1, and (511 - 1) / 2 = 255. For three bytes
    // its index is 0xA200, the last byte high and a zero low.
    size_t last_pair = (c.length - 1) / 2;
    EXPECT_EQ(requests()[8 + last_pair].index, data[c.length - 1] << 8);
  }
}

TEST_F(TunnelTest, TheVariantFlagMovesTheCommandValuesUpByEight) {
  // The flag stays on the transport for the commands that follow, until it is set back to 0 below.
  // It moves each of the three bases: 0xFC40 to 0xFC48, 0xFCC0 to 0xFCC8 and 0xFC00 to 0xFC08.
  transport_.SetTunnelVariant(1);
  Block block = InquBlock();
  std::vector<uint8_t> data = Pattern(512);
  ASSERT_TRUE(transport_.TunnelDataOut(block.data(), data.data(), 512));
  ExpectCommandPhase(block, 0xFC48);
  hub_->requests.clear();
  ASSERT_TRUE(transport_.TunnelDataIn(block.data(), data.data(), 512));
  ExpectCommandPhase(block, 0xFCC8);
  hub_->requests.clear();
  ASSERT_TRUE(transport_.TunnelDataIn(block.data(), data.data(), 0));
  ExpectCommandPhase(block, 0xFC08);
  transport_.SetTunnelVariant(0);
  hub_->requests.clear();
  ASSERT_TRUE(transport_.TunnelDataIn(block.data(), data.data(), 0));
  ExpectCommandPhase(block, 0xFC00);
}

TEST_F(TunnelTest, ABusyDeviceIsWaitedOutAHundredMillisecondsAtATime) {
  Block block = InquBlock();
  uint8_t unused = 0;
  // Pair 0 busy twice (once on a failed call), then accepted.
  hub_->script = {Busy(), Busy(false)};
  ASSERT_TRUE(transport_.TunnelDataIn(block.data(), &unused, 0));
  // Two busy replies and the eight accepted pairs make ten requests. A busy pair is repeated by
  // itself; the command does not start over.
  EXPECT_EQ(requests().size(), 10u);
  EXPECT_EQ(requests()[0].value, 0xFC00);
  EXPECT_EQ(requests()[1].value, 0xFC00);
  EXPECT_EQ(requests()[2].value, 0xFC00);
  EXPECT_EQ(clock_->sleeps(), (std::vector<uint32_t>{100, 100}));
}

TEST_F(TunnelTest, FiftyBusyRepliesFailTheCommandAfterFiveSeconds) {
  Block block = InquBlock();
  std::vector<uint8_t> data = Pattern(16);
  // The fallback never runs out, so the transport's own limit has to end the command.
  hub_->fallback = Busy();
  EXPECT_FALSE(transport_.TunnelDataOut(block.data(), data.data(), 16));
  EXPECT_EQ(requests().size(), 50u);
  // The fiftieth busy reply is slept on too before the command gives up, hence 50 sleeps of 100
  // ms.
  EXPECT_EQ(clock_->sleeps().size(), 50u);
  EXPECT_EQ(clock_->total_slept(), 5000u);
  // The command never gets beyond its first pair.
  for (const SeenRequest& seen : requests()) EXPECT_EQ(seen.value, 0xFC40);
}

TEST_F(TunnelTest, TheLastCommandPairAndTheDataReadGoOnceWhateverTheyAnswer) {
  Block block = InquBlock();
  std::vector<uint8_t> buffer(4);
  // Pairs 0 to 6 are accepted. The busy marker then comes on pair 7 and again as the first data
  // byte, where it has to be delivered as ordinary data without a wait or a repeat.
  for (int i = 0; i < 7; ++i) hub_->script.push_back(HubAnswer{});
  hub_->script.push_back(Busy());                               // pair 7
  hub_->script.push_back(HubAnswer{true, 0, {0xFE, 1, 2, 3}});  // the data
  ASSERT_TRUE(transport_.TunnelDataIn(block.data(), buffer.data(), 4));
  EXPECT_EQ(requests().size(), 9u);
  EXPECT_TRUE(clock_->sleeps().empty());
  EXPECT_EQ(buffer, (std::vector<uint8_t>{0xFE, 1, 2, 3}));
}

TEST_F(TunnelTest, AFailedRequestEndsTheCommandThere) {
  struct Case {
    const char* what;
    bool data_in;
    uint32_t length;
    size_t failing;  // index of the request that fails
  };
  // Counting from 0, requests 0 to 7 are the command pairs. A data-in reads its data in request 8;
  // a data-out of 8 bytes sends its four pairs in 8 to 11 and the end request in 12.
  const std::vector<Case> cases = {
      {"a command pair", true, 4, 3},    {"the last command pair", true, 4, 7},
      {"the data read", true, 4, 8},     {"a data-out pair", false, 8, 9},
      {"the end request", false, 8, 12},
  };
  for (const Case& c : cases) {
    hub_->requests.clear();
    hub_->script.clear();
    for (size_t i = 0; i < c.failing; ++i) hub_->script.push_back(HubAnswer{});
    // This failure carries 0x00 and not the busy marker, so it is final and the request is not
    // repeated.
    hub_->script.push_back(Failed());
    Block block = InquBlock();
    std::vector<uint8_t> data = Pattern(c.length);
    bool sent = c.data_in ? transport_.TunnelDataIn(block.data(), data.data(), c.length)
                          : transport_.TunnelDataOut(block.data(), data.data(), c.length);
    EXPECT_FALSE(sent) << c.what;
    EXPECT_EQ(requests().size(), c.failing + 1) << c.what;
  }
}

TEST_F(TunnelTest, CommandsTheTunnelCannotCarryFailWithoutARequest) {
  Block block = InquBlock();
  std::vector<uint8_t> data(513);
  // 513 is one byte over the largest block. Length 0 is valid for a data-in but not for a
  // data-out, and a null buffer or command block is refused in either direction.
  EXPECT_FALSE(transport_.TunnelDataIn(block.data(), data.data(), 513));
  EXPECT_FALSE(transport_.TunnelDataOut(block.data(), data.data(), 513));
  EXPECT_FALSE(transport_.TunnelDataOut(block.data(), data.data(), 0));
  EXPECT_FALSE(transport_.TunnelDataIn(block.data(), nullptr, 0));
  EXPECT_FALSE(transport_.TunnelDataOut(block.data(), nullptr, 2));
  EXPECT_FALSE(transport_.TunnelDataIn(nullptr, data.data(), 2));
  EXPECT_TRUE(requests().empty());

  // Closing the transport makes commands fail that were valid before, again without a request to
  // the hub.
  ASSERT_TRUE(transport_.Close());
  EXPECT_FALSE(transport_.TunnelDataIn(block.data(), data.data(), 0));
  EXPECT_FALSE(transport_.TunnelDataOut(block.data(), data.data(), 2));
  EXPECT_TRUE(requests().empty());
}

}  // namespace
}  // namespace station
