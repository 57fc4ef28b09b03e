#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/device_factory.h"
#include "inquiry_reply.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/recording_device.h"
#include "platform/testing/temp_folder.h"

namespace ze::testing {

using platform::testing::RecordedRequest;
using platform::testing::ScriptedAnswer;

// Bytes 3 to 11 of a block.
using Parameters = std::array<uint8_t, 9>;

inline Parameters ParametersOf(const RecordedRequest& request) {
  Parameters bytes{};
  std::copy(request.cdb.begin() + 3, request.cdb.begin() + 12, bytes.begin());
  return bytes;
}

// A NAND block as the device sends it when NAND answers at index 1.
inline bool IsNand(const RecordedRequest& request, uint8_t function) {
  return request.cdb[0] == 0xFC && request.cdb[1] == 1 && request.cdb[2] == function &&
         std::memcmp(&request.cdb[12], "NAND", 4) == 0;
}

// An MP log in engineer mode, put on a device, whose lines the test reads back without their
// level and elapsed-time prefix.
class KeptLog {
 public:
  explicit KeptLog(CZeDevice& device) {
    auto log = CMpLog::Create();
    log->CreateFile(folder_.path(), "kept.txt");
    log->SetEngineerMode(true);
    device.set_mp_log(std::move(log));
  }
  std::vector<std::string> lines() const {
    std::ifstream in(folder_.File("kept.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(StripPrefix(line));
    return lines;
  }
  static std::string StripPrefix(const std::string& line) {
    size_t at = line.find(' ');
    if (at == std::string::npos) return line;
    std::string rest = line.substr(at + 1);
    if (rest.starts_with("[")) {
      const size_t close = rest.find("] ");
      if (close != std::string::npos) rest = rest.substr(close + 2);
    }
    return rest;
  }

 private:
  platform::testing::TempFolder folder_;
};

// A device of a production class on a recording drive whose module list puts NAND at 1. Other
// commands get what `answer` gives (success without data when unset).
class NandCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { drive_ = platform::testing::OpenRecordingDrive(state_); }
  void TearDown() override { platform::CloseDrive(drive_); }

  std::unique_ptr<CZeDevice> Device(ControllerKind kind = ControllerKind::kZe170) {
    InquiryReply reply;
    reply.tags = {"INQU", "NAND"};
    const std::vector<uint8_t> bytes = reply.Bytes();
    state_->responder = [bytes, this](const RecordedRequest& request) {
      if (IsInquiry(request)) return ScriptedAnswer{0, 0, bytes};
      return answer_ ? answer_(request) : ScriptedAnswer{};
    };
    auto device = MakeProductionDevice(kind, drive_);
    device->InquireOnce();
    state_->requests.clear();
    return device;
  }

  const std::vector<RecordedRequest>& requests() const { return state_->requests; }

  platform::testing::InstalledFakeClock clock_;
  std::shared_ptr<platform::testing::RecordingDevice::State> state_;
  HANDLE drive_ = nullptr;
  std::function<ScriptedAnswer(const RecordedRequest&)> answer_;
};

inline ScriptedAnswer Failed(const RecordedRequest&) {
  return ScriptedAnswer{31, 0, {}};
}

}  // namespace ze::testing
