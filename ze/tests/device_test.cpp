// The device classes: their constants and the operations built on the command modules.
#include "device/device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "device/device_factory.h"
#include "device/production_devices.h"
#include "device/ze210_device.h"
#include "inquiry_reply.h"
#include "platform/error_codes.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/recording_device.h"
#include "ze_api.h"

namespace ze {
namespace {

using platform::testing::InstalledFakeClock;
using platform::testing::OpenRecordingDrive;
using platform::testing::RecordedRequest;
using platform::testing::RecordingDevice;
using platform::testing::ScriptedAnswer;
using testing::InquiryReply;
using testing::IsInquiry;

// Runs devices against a recording drive. The responder in state_ scripts what each request gets
// back, and state_->requests logs what was sent. A test usually builds a device with Production,
// installs other answers if it needs them, calls one operation, and then checks the logged
// requests, the result and the last error.
class DeviceTest : public ::testing::Test {
 protected:
  // Opening the drive also fills state_, so neither Answer nor the request log can be used before
  // this.
  void SetUp() override { drive_ = OpenRecordingDrive(state_); }
  // Devices are locals of the test bodies, so they are gone before their drive handle is closed
  // here.
  void TearDown() override { platform::CloseDrive(drive_); }

  // Inquiries get `reply`; other commands go to `other` (success without data when unset).
  void Answer(const InquiryReply& reply,
              std::function<ScriptedAnswer(const RecordedRequest&)> other = nullptr) {
    // The responder outlives this call, so it captures the finished bytes by value and does not
    // depend on the caller's reply object.
    const std::vector<uint8_t> bytes = reply.Bytes();
    state_->responder = [bytes, other](const RecordedRequest& request) {
      // Inquiries are handled first, so `other` never sees one and a test can fail every other
      // command while inquiries keep working.
      if (IsInquiry(request)) return ScriptedAnswer{0, 0, bytes};
      return other ? other(request) : ScriptedAnswer{};
    };
  }

  // A device of `kind` that has run one inquiry of `reply`.
  std::unique_ptr<CZeDevice> Production(ControllerKind kind, const InquiryReply& reply) {
    // The reply must be in place before the inquiry below, since that inquiry is what tells the
    // device which modules it has.
    Answer(reply);
    auto device = MakeProductionDevice(kind, drive_);
    device->InquireOnce();
    // Drops the inquiry from the log, so requests[0] is the first command of the operation under
    // test and size checks count only its requests.
    state_->requests.clear();
    return device;
  }

  InstalledFakeClock clock_;
  std::shared_ptr<RecordingDevice::State> state_;
  HANDLE drive_ = nullptr;
};

TEST_F(DeviceTest, ClassConstants) {
  const struct {
    ControllerKind kind;
    uint8_t code;
    uint32_t firmware_buffer;
    bool register_table;
  } cases[] = {
      {ControllerKind::kZe210, 27, 0x4000, false},   {ControllerKind::kZe210E, 27, 0x4000, false},
      {ControllerKind::kZe260, 60, 0x4000, false},   {ControllerKind::kZe230, 43, 0x6000, false},
      {ControllerKind::kZe260En, 70, 0x6000, false}, {ControllerKind::kZe170, 70, 0x3000, true},
      {ControllerKind::kZe270, 70, 0x6000, false},
  };
  for (const auto& c : cases) {
    auto device = MakeProductionDevice(c.kind, drive_);
    // The factory gives null for some kinds, as the end of this test shows, so the pointer is
    // checked before use.
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->default_parameter_code(), c.code) << int(c.kind);
    EXPECT_EQ(device->firmware_buffer_size(), c.firmware_buffer) << int(c.kind);
    EXPECT_EQ(device->register_table_flag(), c.register_table) << int(c.kind);
    EXPECT_EQ(device->section_mask(), 0x40) << int(c.kind);
    EXPECT_EQ(device->scramble_seed(), 0xAAAA) << int(c.kind);
    EXPECT_TRUE(device->execute_file());
    // In the default routing each hex digit equals its own position, counted from the right: digit
    // 0 is 0, digit 7 is 7.
    EXPECT_EQ(device->chip_enable_routing(1), 0x76543210u);
  }
  CZe210Device normal(drive_);
  // The normal class has no code or seed at all, which differs from having a zero one, so callers
  // must test the optional before they read it.
  EXPECT_FALSE(normal.default_parameter_code().has_value());
  EXPECT_FALSE(normal.scramble_seed().has_value());
  EXPECT_EQ(normal.section_mask(), 0);
  EXPECT_EQ(normal.firmware_buffer_size(), 0x4000u);
  EXPECT_EQ(normal.ExtraStep(), 0);
  EXPECT_EQ(CZe210DowngradeDevice(drive_).ExtraStep(), 1);
  // Both factories answer these kinds with null and not with a fallback device, so a caller has to
  // check.
  for (ControllerKind kind : {ControllerKind::kUnknown, ControllerKind::kZe110,
                              ControllerKind::kZe120, ControllerKind::kUnassigned}) {
    EXPECT_EQ(MakeProductionDevice(kind, drive_), nullptr);
    EXPECT_EQ(MakeNormalDevice(kind, drive_), nullptr);
  }
}

TEST_F(DeviceTest, ParameterBlockWidthAndCodePerClass) {
  InquiryReply reply;
  // The position of a tag is the module index that commands carry. NAND is second here, so its
  // index is 1, the value expected in cdb[1] below.
  reply.tags = {"INQU", "NAND"};
  const struct {
    ControllerKind kind;
    size_t size;
    uint8_t code;
  } cases[] = {{ControllerKind::kZe210D, 30, 27},
               {ControllerKind::kZe260, 32, 60},
               {ControllerKind::kZe230, 32, 43},
               {ControllerKind::kZe170, 32, 70}};
  for (const auto& c : cases) {
    auto device = Production(c.kind, reply);
    ASSERT_EQ(device->SendDefaultParameterBlock(), 1);
    // Stops here unless exactly one request was logged, because the next line takes a reference to
    // it.
    ASSERT_EQ(state_->requests.size(), 1u);
    const RecordedRequest& sent = state_->requests[0];
    EXPECT_EQ(sent.cdb[1], 1);  // NAND's index
    EXPECT_EQ(sent.cdb[2], 2);
    EXPECT_EQ(sent.cdb[3], 5);
    ASSERT_EQ(sent.data_out.size(), c.size);
    EXPECT_EQ(sent.data_out[0], 0);
    // Byte 1 repeats the size of the block itself, 30 or 32, so the width and this byte have to
    // change together.
    EXPECT_EQ(sent.data_out[1], c.size);
    EXPECT_EQ(sent.data_out[2], c.code);
  }
}

TEST_F(DeviceTest, ParameterBlockFailureLeavesItsError) {
  InquiryReply reply;
  reply.tags = {"INQU", "NAND"};
  auto device = Production(ControllerKind::kZe260, reply);
  // Replaces the answers only after the device has made its inquiry, so the failure hits the
  // parameter block and not the module lookup.
  Answer(reply, [](const RecordedRequest&) { return ScriptedAnswer{121, 0, {}}; });
  EXPECT_EQ(device->SendCurrentParameterBlock(), 0);
  EXPECT_EQ(device->last_error(), ZE_ERROR_PARAMETER_BLOCK);
}

TEST_F(DeviceTest, CodeSixtySevenBecomesSixtyForTlcTypesOtherThanTwoAndThree) {
  InquiryReply reply;
  reply.tags = {"INQU", "NAND"};
  // The replacement needs three things at once: code 67, a type other than 0, and a type other
  // than 2 or 3. Type 1 turns 67 into 60, type 0 leaves it at 67, and 66 passes unchanged even
  // with type 1.
  const struct {
    ControllerKind kind;
    uint8_t tlc_type;
    uint8_t asked;
    uint8_t sent;
  } cases[] = {
      {ControllerKind::kZe270, 1, 67, 60},   {ControllerKind::kZe270, 2, 67, 67},
      {ControllerKind::kZe270, 3, 67, 67},   {ControllerKind::kZe270, 0, 67, 67},
      {ControllerKind::kZe170, 4, 67, 60},   {ControllerKind::kZe260En, 1, 67, 60},
      {ControllerKind::kZe260En, 1, 66, 66},
  };
  for (const auto& c : cases) {
    auto device = Production(c.kind, reply);
    ZeMpParameters run{};
    run.tlc_type = c.tlc_type;
    // The type is read from the run parameters, so they must be set before the code is sent.
    device->set_run_parameters(run);
    ASSERT_EQ(device->SetParameterCodeAndSend(c.asked), 1);
    // The device remembers the code it really sent, not the one that was asked for.
    EXPECT_EQ(device->current_parameter_code(), c.sent);
    ASSERT_EQ(state_->requests.size(), 1u);
    EXPECT_EQ(state_->requests[0].data_out.size(), 32u);
    EXPECT_EQ(state_->requests[0].data_out[2], c.sent);
  }
  // Kinds before ZE260EN do not take a new code.
  auto device = Production(ControllerKind::kZe260, reply);
  // The refusal comes before any traffic: the result is 0 and the request log stays empty.
  EXPECT_EQ(device->SetParameterCodeAndSend(67), 0);
  EXPECT_TRUE(state_->requests.empty());
}

TEST_F(DeviceTest, OperationsNotInThisBuildFailWithTheirCode) {
  InquiryReply reply;
  auto device = Production(ControllerKind::kZe260En, reply);
  EXPECT_TRUE(state_->requests.empty());
  // A run without records ends before anything, leaving the last error as it was.
  device->set_last_error(0x1234);
  EXPECT_EQ(device->RunProductionFlow(nullptr, nullptr), 0);
  EXPECT_EQ(device->last_error(), 0x1234u);
  EXPECT_TRUE(state_->requests.empty());
  // The production flow of these kinds runs in the NFTL firmware.
  EXPECT_EQ(std::memcmp(device->current_module().data(), "NFTL", 4), 0);
  EXPECT_TRUE(device->module_switch());
  // The normal class erases nothing and succeeds; reserved slots give 0 without an error.
  CZe210Device normal(drive_);
  EXPECT_EQ(normal.Erase(nullptr, 0), 1);
  EXPECT_EQ(normal.Reserved10(1, 2, 3, 4), 0);
  EXPECT_EQ(normal.last_error(), 0u);
  DescriptorOut out;
  // As with other absent descriptors, the call succeeds and the length of 0 carries the answer.
  EXPECT_TRUE(normal.Descriptor(31, &out));
  EXPECT_EQ(out.length, 0);
}

// Collects what the map callback receives. The call count tells "called without a map" from "not
// called", which the empty byte vector alone could not.
struct MapCapture {
  int calls = 0;
  ZeDeviceMap map{};
  std::vector<uint8_t> bytes;
};

void CaptureMap(const ZeDeviceMap* map, void* user) {
  auto* capture = static_cast<MapCapture*>(user);
  ++capture->calls;
  // Copies the structure but not the bytes behind its map pointer; those are copied separately, so
  // later checks do not depend on how long that pointer stays valid.
  capture->map = *map;
  if (map->map != nullptr) capture->bytes.assign(map->map, map->map + map->size);
}

TEST_F(DeviceTest, DeviceMapQuery) {
  InquiryReply reply;
  reply.tags = {"INQU", "TEPF", "NAND"};
  auto device = Production(ControllerKind::kZe260, reply);
  std::vector<uint8_t> map_reply(1024, 0);
  // The size of the map is the product of the first three bytes: 2 * 2 * 3 = 12 entries.
  map_reply[0] = 2;  // channels
  map_reply[1] = 2;  // banks, and two bytes that follow them
  map_reply[2] = 3;
  // The map starts at byte 5 of the reply. The values run from 0xA0 to 0xAB with zeros on both
  // sides, so a start or length that is off by one shows in the first or last byte.
  for (size_t i = 0; i < 12; ++i) map_reply[5 + i] = static_cast<uint8_t>(0xA0 + i);
  // Captures map_reply by reference, so the later change to byte 2 reaches the next query without
  // a new responder.
  Answer(reply, [&](const RecordedRequest&) { return ScriptedAnswer{0, 0, map_reply}; });
  MapCapture capture;
  ASSERT_TRUE(device->QueryNandMap(CaptureMap, &capture));
  ASSERT_EQ(state_->requests.size(), 1u);
  const RecordedRequest& sent = state_->requests[0];
  // NAND is the third tag in this reply, so its index is 2 here and not 1 as in the parameter
  // block tests.
  EXPECT_EQ(sent.cdb[1], 2);
  EXPECT_EQ(sent.cdb[2], 1);
  EXPECT_EQ(sent.cdb[3], 4);
  // Bytes 8 and 9 carry the transfer size, high byte first: 0x0400 is 1024, the same as the
  // transfer length checked below.
  EXPECT_EQ(sent.cdb[8], 0x04);
  EXPECT_EQ(sent.cdb[9], 0x00);
  EXPECT_EQ(sent.cdb[10], 4);
  EXPECT_EQ(sent.cdb[11], 8);
  EXPECT_EQ(sent.transfer_length, 1024u);
  EXPECT_EQ(capture.calls, 1);
  EXPECT_EQ(uint16_t{capture.map.size}, 12);
  EXPECT_EQ(capture.bytes.front(), 0xA0);
  EXPECT_EQ(capture.bytes.back(), 0xAB);

  // Counts beyond what the library holds still reach the caller, without a map.
  map_reply[2] = 17;
  // Starts from an empty capture, so the count of 1 belongs to this query and no bytes are left
  // over from the previous one.
  capture = MapCapture{};
  ASSERT_TRUE(device->QueryNandMap(CaptureMap, &capture));
  EXPECT_EQ(capture.calls, 1);
  // The count is passed on as the device gave it; only the size and the pointer show that there is
  // no map to read, so a callback must check them first.
  EXPECT_EQ(capture.map.third, 17);
  const uint16_t size = capture.map.size;  // packed fields are read by value
  const uint8_t* bytes = capture.map.map;
  EXPECT_EQ(size, 0);
  EXPECT_EQ(bytes, nullptr);

  // A failed query calls nobody.
  Answer(reply, [](const RecordedRequest&) { return ScriptedAnswer{31, 0, {}}; });
  capture = MapCapture{};
  EXPECT_FALSE(device->QueryNandMap(CaptureMap, &capture));
  EXPECT_EQ(capture.calls, 0);
  EXPECT_EQ(device->last_error(), ZE_ERROR_NAND_COMMAND);

  // Without a callback nothing is sent.
  state_->requests.clear();
  // The missing callback is noticed before the command is built, so the drive sees no request.
  EXPECT_FALSE(device->GetDeviceMap(nullptr, nullptr));
  EXPECT_TRUE(state_->requests.empty());
}

TEST_F(DeviceTest, SettingsOfTheExports) {
  InquiryReply reply;
  auto device = Production(ControllerKind::kZe210, reply);
  EXPECT_FALSE(device->SetFirmwarePath(nullptr));
  EXPECT_EQ(device->last_error(), ZE_ERROR_FIRMWARE_PATH);
  // A path of 260 characters is already too long, without counting its terminator.
  EXPECT_FALSE(device->SetFirmwarePath(std::string(260, 'x').c_str()));
  EXPECT_TRUE(device->SetChipEnableRouting(1, 0x01234567));
  EXPECT_EQ(device->chip_enable_routing(1), 0x01234567u);
  // The two routing words are independent: setting entry 1 leaves entry 0 at its default.
  EXPECT_EQ(device->chip_enable_routing(0), 0x76543210u);
  // Only 0 and 1 are valid entries; the values just outside, 2 and -1, are refused.
  EXPECT_FALSE(device->SetChipEnableRouting(2, 0));
  EXPECT_FALSE(device->SetChipEnableRouting(-1, 0));
}

TEST_F(DeviceTest, MessageHandlerGetsCodeAndContextAndCanBeRemoved) {
  InquiryReply reply;
  auto device = Production(ControllerKind::kZe210, reply);
  struct Seen {
    int code = 0;
    // Starts at -1, so the 0 expected later can only come from the handler having run.
    int size = -1;
  } seen;
  device->SetMessageHandler(
      [](int code, const void*, int size, void* context) {
        auto* s = static_cast<Seen*>(context);
        s->code = code;
        s->size = size;
        return 0;
      },
      &seen);
  // The handler's own return value comes back to the sender. It is 0 here, unlike the 1 that a
  // device without a handler returns, so the two cases can be told apart.
  EXPECT_EQ(device->SendMessage(ZE_MSG_START, nullptr), 0);
  EXPECT_EQ(seen.code, ZE_MSG_START);
  EXPECT_EQ(seen.size, 0);
  // Also takes the address of `seen` out of the device, which matters because `seen` is destroyed
  // before the device at the end of the test.
  device->SetMessageHandler(nullptr, nullptr);
  EXPECT_EQ(device->SendMessage(ZE_MSG_BOOT, nullptr), 1);
}

TEST_F(DeviceTest, BootDependsOnTheDeviceComingBackChangedWhateverTheSwitchAnswered) {
  InquiryReply boot_code;
  // TEPF comes third, so the switch command must carry index 2. The reply after a restart lists
  // NFTL instead, and that change is what counts as booted.
  boot_code.tags = {"INQU", "EXEC", "TEPF"};
  InquiryReply booted;
  booted.tags = {"INQU", "NFTL"};
  constexpr uint8_t kCheckCondition = 0x02;
  struct Case {
    const char* name;
    ScriptedAnswer switch_answer;
    bool restarted;
  };
  // Each answer that appears with both outcomes, lost or accepted, shows that it decides nothing:
  // the expected result follows `restarted` alone.
  const Case cases[] = {
      // The controller restarts as it takes the switch: the answer is lost on the way.
      {"lost answer, restarted", {platform::error::kGenFailure, 0, {}}, true},
      {"lost answer, still boot code", {platform::error::kGenFailure, 0, {}}, false},
      // The request went through, but the boot code refused it and keeps running.
      {"refused", {0, kCheckCondition, {}}, false},
      {"accepted, restarted", {0, 0, {}}, true},
      {"accepted, still boot code", {0, 0, {}}, false},
  };
  for (const Case& c : cases) {
    auto device = Production(ControllerKind::kZe260, boot_code);
    // Cleared so that the success cases prove no error is left behind, even when the answer to the
    // switch was lost.
    device->set_last_error(0);
    state_->requests.clear();
    // The device made its first inquiry with the boot code reply; each inquiry from here on gets
    // this one, which plays the controller after the switch.
    const std::vector<uint8_t> after = (c.restarted ? booted : boot_code).Bytes();
    const ScriptedAnswer switch_answer = c.switch_answer;
    state_->responder = [after, switch_answer](const RecordedRequest& request) {
      if (IsInquiry(request)) return ScriptedAnswer{0, 0, after};
      return switch_answer;
    };
    EXPECT_EQ(device->BootFirmware(), c.restarted) << c.name;
    EXPECT_EQ(device->last_error(), c.restarted ? 0u : ZE_ERROR_FIRMWARE_SWITCH) << c.name;
    // At least the switch and one inquiry after it. The upper end is left open, so the number of
    // repeated inquiries is not fixed by this test.
    ASSERT_GE(state_->requests.size(), 2u) << c.name;
    // The switch must be the first request. Of the tags in the boot code reply only TEPF starts
    // with this letter, which agrees with the index 2 in byte 1.
    EXPECT_EQ(state_->requests[0].cdb[12], 'T') << c.name;
    EXPECT_EQ(state_->requests[0].cdb[1], 2) << c.name;
    EXPECT_EQ(state_->requests[0].cdb[11], 1) << c.name;
  }
}

}  // namespace
}  // namespace ze
