// The result codes the dialog sends the test handler, port by port, and the start-test answer.
#include <gtest/gtest.h>

#include <vector>

#include "station/ui/handler_results.h"

namespace station::ui {
namespace {

using station::port::PortState;

// Builds a port with a drive in the given state. A plain HandlerPort{} stands for a port without
// one, and the capacity bin and grades keep their defaults unless a test sets them.
HandlerPort Device(PortState state, uint32_t error = 0, bool selected = true) {
  HandlerPort port;
  port.has_device = true;
  port.state = state;
  port.error_number = error;
  port.selected = selected;
  return port;
}

// Passed, failed (display 2009), no device, deselected idle, state 4.
std::vector<HandlerPort> MixedPorts() {
  // The order fixes the expected texts: the n-th port gives the n-th code. The error number 2009
  // reads 07D9 for senders that print it in hexadecimal (7*256 + 13*16 + 9) and 2009 for those
  // that print its decimal digits.
  return {Device(PortState::kPassed), Device(PortState::kFailed, 2009), HandlerPort{},
          Device(PortState::kIdle, 0, false), Device(PortState::kUnsupported)};
}

// Running, passed, failed 2009, no device.
std::vector<HandlerPort> StoppedPorts() {
  // Starts with a running port, whose code tells the two time-outs apart: 02FF for kHT3312TimeOut,
  // 9800 for kHT3309TimeOut.
  return {Device(PortState::kRunning), Device(PortState::kPassed), Device(PortState::kFailed, 2009),
          HandlerPort{}};
}

struct ResultCase {
  HandlerSender sender;
  std::vector<HandlerPort> ports;
  // The expected codes in port order, four characters each, with one space between them.
  const char* text;
};

TEST(HandlerResultText, EachSenderCodesEveryKindOfPort) {
  const ResultCase cases[] = {
      {HandlerSender::kPoll100, MixedPorts(), "9001 07D9 9900 9900 9900"},
      {HandlerSender::kPoll101, MixedPorts(), "9001 2009 9900 9900 9900"},
      {HandlerSender::kPoll102, MixedPorts(), "9001 2009 9900 9900 9900"},
      {HandlerSender::kPoll103, MixedPorts(), "9001 2009 9900 9900 9900"},
      {HandlerSender::kPoll104, MixedPorts(), "9001 2009 9900 9900 9700"},
      {HandlerSender::kHT3312TimeOut, StoppedPorts(), "02FF 0000 07D9 9900"},
      {HandlerSender::kHT3309TimeOut, StoppedPorts(), "9800 0000 07D9 9900"},
      {HandlerSender::kEmaxStop, StoppedPorts(), "9800 9001 2009 0000"},
      {HandlerSender::kEmaxSortingStop, StoppedPorts(), "9800 9001 2009 9900"},
  };
  // Default settings: a passed port gets the plain 9001, with no capacity bin or grade in it.
  const station::CProductionSetting setting;
  for (const ResultCase& c : cases) {
    EXPECT_EQ(HandlerResultText(c.sender, c.ports, static_cast<uint32_t>(c.ports.size()), setting),
              c.text)
        << static_cast<int>(c.sender);
  }
}

TEST(HandlerResultText, AnIdlePortNeverReadsAsPassed) {
  // Selected but never run: the time-outs' pass code would report an untested drive as good.
  const station::CProductionSetting setting;
  // The expected codes depend on the sender. 0000 is the pass code of both time-outs, so an idle
  // port must give them 9900, while kEmaxStop sends 9001 for a pass and can use 0000 here.
  const std::vector<HandlerPort> idle = {Device(PortState::kIdle), Device(PortState::kUnsupported)};
  EXPECT_EQ(HandlerResultText(HandlerSender::kHT3312TimeOut, idle, 2, setting), "9900 9900");
  EXPECT_EQ(HandlerResultText(HandlerSender::kHT3309TimeOut, idle, 2, setting), "9900 9900");
  EXPECT_EQ(HandlerResultText(HandlerSender::kEmaxStop, idle, 2, setting), "0000 0000");
  EXPECT_EQ(HandlerResultText(HandlerSender::kEmaxSortingStop, idle, 2, setting), "9900 9700");
}

TEST(HandlerResultText, CapacityBinsAndGradesOfAPassedPort) {
  HandlerPort port = Device(PortState::kPassed);
  port.capacity_bin = 3;
  station::CProductionSetting setting;
  setting.CapacitySetting = 1;
  for (HandlerSender sender : {HandlerSender::kPoll100, HandlerSender::kPoll101,
                               HandlerSender::kPoll102, HandlerSender::kPoll103}) {
    // With CapacitySetting at 1 the bin takes the last digit: bin 3 turns 9001 into 9003.
    EXPECT_EQ(HandlerResultCode(sender, port, setting), "9003") << static_cast<int>(sender);
  }
  struct GradeCase {
    uint8_t first, second;
    const char* code;
  };
  // The pair of grades picks the first character and the bin fills the rest, so {0, 2} with bin 3
  // gives G003. A pair that matches no letter, such as {7, 7}, gives 0 in its place.
  const GradeCase grades[] = {{0, 2, "G003"}, {1, 1, "P003"}, {0, 1, "A003"}, {7, 7, "0003"}};
  for (const GradeCase& g : grades) {
    port.grade[0] = g.first;
    port.grade[1] = g.second;
    EXPECT_EQ(HandlerResultCode(HandlerSender::kPoll104, port, setting), g.code) << g.code;
    EXPECT_EQ(HandlerResultCode(HandlerSender::kEmaxSortingStop, port, setting), g.code);
  }
  // Each copy changes one field, and the port still has grades {7, 7} from the loop. Either field
  // alone must bring back 9001 instead of 0003.
  station::CProductionSetting level2 = setting;
  level2.FormatLevel = 2;
  station::CProductionSetting sorting_only = setting;
  sorting_only.SortingOnly = 1;
  EXPECT_EQ(HandlerResultCode(HandlerSender::kPoll104, port, level2), "9001");
  EXPECT_EQ(HandlerResultCode(HandlerSender::kPoll104, port, sorting_only), "9001");
  EXPECT_EQ(HandlerResultCode(HandlerSender::kEmaxStop, port, setting), "9001");
  EXPECT_EQ(HandlerResultCode(HandlerSender::kHT3312TimeOut, port, setting), "0000");
}

TEST(HandlerResultText, SixteenCodesAtMostAndPortsBeyondTheListHaveNoDevice) {
  const station::CProductionSetting setting;
  const std::string text =
      HandlerResultText(HandlerSender::kPoll101, {Device(PortState::kPassed)}, 20, setting);
  // Twenty ports are asked for but the text stops at sixteen: 64 characters of codes and 15
  // spaces, 79 in all.
  EXPECT_EQ(text.size(), 16u * 4 + 15);
  EXPECT_EQ(text.substr(0, 10), "9001 9900 ");
  EXPECT_EQ(HandlerResultText(HandlerSender::kPoll101, {}, 0, setting), "");
}

TEST(HandlerResultText, OnlyStopsAndTimeOutsStopASelectedRunningPort) {
  const HandlerPort running = Device(PortState::kRunning);
  // kEmaxStop stops a running port even when it is deselected; kHT3309TimeOut leaves such a port
  // alone.
  const HandlerPort deselected = Device(PortState::kRunning, 0, false);
  EXPECT_TRUE(HandlerSenderStopsPort(HandlerSender::kHT3312TimeOut, running));
  EXPECT_TRUE(HandlerSenderStopsPort(HandlerSender::kEmaxStop, deselected));
  EXPECT_FALSE(HandlerSenderStopsPort(HandlerSender::kHT3309TimeOut, deselected));
  EXPECT_FALSE(HandlerSenderStopsPort(HandlerSender::kPoll101, running));
  EXPECT_FALSE(HandlerSenderStopsPort(HandlerSender::kEmaxStop, Device(PortState::kPassed)));
}

TEST(HandlerStartResponse, RunningSelectedAndOtherPorts) {
  const std::vector<HandlerPort> ports = {Device(PortState::kRunning), Device(PortState::kIdle),
                                          Device(PortState::kIdle), Device(PortState::kIdle)};
  // One digit per port: 0 for port 0, which is selected but already running, 1 for port 2,
  // selected and idle, and 2 for the two not selected.
  EXPECT_EQ(HandlerStartResponse("1010", ports), "0212");
  // Positions 2 and 3 are selected but lie beyond the one-port list, so they answer 2 like the
  // unselected ones.
  EXPECT_EQ(HandlerStartResponse("0011", {Device(PortState::kIdle)}), "2222");
  EXPECT_EQ(HandlerStartResponse(std::string(20, '1'), ports).size(), 16u);
  EXPECT_TRUE(HandlerPortSelected("01", 1));
  // A position past the end of the selection text counts as not selected.
  EXPECT_FALSE(HandlerPortSelected("01", 2));
}

}  // namespace
}  // namespace station::ui
