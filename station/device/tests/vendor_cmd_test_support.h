#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/storage_io.h"
#include "platform/testing/recording_device.h"
#include "sim/inquiry_reply.h"
#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"

// What the vendor command tests share: a device on a recording drive, inquiry replies and expected
// command blocks.
namespace station::testing {

using Cdb = std::array<uint8_t, 16>;
using platform::DataDirection;
using platform::testing::RecordedRequest;
using platform::testing::RecordingDevice;

// An expected block: FC, index, function, bytes 3..11 zero but for `params`, the tag.
inline Cdb VendorCdb(uint8_t index, uint8_t function, std::string_view tag,
                     std::initializer_list<std::pair<size_t, uint8_t>> params = {}) {
  Cdb cdb{};
  cdb[0] = 0xFC;
  cdb[1] = index;
  cdb[2] = function;
  for (auto [offset, value] : params) cdb[offset] = value;
  for (size_t i = 0; i < 4; ++i) cdb[12 + i] = static_cast<uint8_t>(tag[i]);
  return cdb;
}

inline std::string Hex(const Cdb& cdb) {
  std::string text;
  for (uint8_t byte : cdb) {
    char part[4];
    std::snprintf(part, sizeof(part), "%02X ", byte);
    text += part;
  }
  return text;
}

// The inquiry reply of a drive that lists `tags`, made by the simulator's encoder.
inline std::vector<uint8_t> InquiryReplyListing(std::vector<std::string> tags,
                                                std::string vendor = "Kestrova",
                                                uint8_t status = 0) {
  sim::InquiryReply reply;
  reply.id = {status, 0x11, 0x22, 0x33};
  reply.tags = std::move(tags);
  reply.vendor = std::move(vendor);
  reply.model = "ZE260";
  sim::InquiryReplyBytes bytes{};
  std::string reason;
  EXPECT_TRUE(sim::EncodeInquiryReply(reply, &bytes, &reason)) << reason;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Every module of the catalogue, NAND at index 1.
inline const std::vector<std::string>& AllModules() {
  static const std::vector<std::string> tags = {"INQU", "NAND", "EXEC", "TEPF", "LEDC",
                                                "NFTL", "P.M.", "ZEFE", "CPLD", "MPSV"};
  return tags;
}
inline constexpr uint8_t kNandIndex = 1;
inline constexpr uint8_t kExecIndex = 2;
inline constexpr uint8_t kTepfIndex = 3;
inline constexpr uint8_t kLedcIndex = 4;
inline constexpr uint8_t kNftlIndex = 5;
inline constexpr uint8_t kPmIndex = 6;
inline constexpr uint8_t kZefeIndex = 7;
inline constexpr uint8_t kCpldIndex = 8;
inline constexpr uint8_t kMpsvIndex = 9;

// A device on a transport whose drive records every request and answers from a script.
class VendorDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HANDLE drive = platform::testing::OpenRecordingDrive(state_);
    ASSERT_NE(drive, nullptr);
    ASSERT_TRUE(transport_.Adopt(drive, "recording"));
    device_.Init(&transport_);
  }

  // Lets the device learn a module list from one scripted inquiry, then forgets that request.
  void LearnModules(std::vector<uint8_t> reply) {
    state_->script.push_back({0, 0, std::move(reply)});
    ASSERT_TRUE(device_.RefreshModules());
    state_->requests.clear();
  }
  void LearnModules(const std::vector<std::string>& tags) {
    LearnModules(InquiryReplyListing(tags));
  }

  const std::vector<RecordedRequest>& requests() const { return state_->requests; }
  const RecordedRequest& OnlyRequest() const {
    EXPECT_EQ(state_->requests.size(), 1u);
    static const RecordedRequest none;
    return state_->requests.empty() ? none : state_->requests.back();
  }
  void FailNextRequest(uint32_t os_error) { state_->script.push_back({os_error, 0, {}}); }
  void AnswerNextRequest(std::vector<uint8_t> reply) {
    state_->script.push_back({0, 0, std::move(reply)});
  }

  std::shared_ptr<RecordingDevice::State> state_;
  CDriveTransport transport_;
  CVendorCmdDevice device_;
};

}  // namespace station::testing
