#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/testing/temp_folder.h"
#include "sim/drive.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/inquiry_reply.h"
#include "sim/testing/flow_test.h"

// What the simulator tests share: a private drive folder per test and vendor command blocks.
namespace sim::testing {

using platform::testing::TempFolder;

using Block = std::array<uint8_t, 16>;

// A vendor block: FC, index, function, bytes 3..11 zero but for `params` (offset, value), tag.
inline Block VendorBlock(uint8_t index, uint8_t function, std::string_view tag,
                         std::initializer_list<std::pair<size_t, uint8_t>> params = {}) {
  Block block{};
  block[0] = 0xFC;
  block[1] = index;
  block[2] = function;
  for (auto [offset, value] : params) block[offset] = value;
  for (size_t i = 0; i < 4; ++i) block[12 + i] = static_cast<uint8_t>(tag[i]);
  return block;
}

// How the refusal log names the command of a vendor block: "NAND/10".
inline std::string CommandOf(const Block& block) {
  return std::string(block.begin() + 12, block.end()) + "/" + std::to_string(block[2]);
}

// The inquiry as the device library sends it: length 512 in bytes 8 and 9.
inline Block InquiryBlock() {
  return VendorBlock(0, 0, "INQU", {{8, 0x02}});
}
inline Block TepfSwitchBlock(uint8_t index, uint8_t value) {
  return VendorBlock(index, 0, "TEPF", {{11, value}});
}
inline Block NftlVersionBlock(uint8_t index) {
  return VendorBlock(index, 254, "NFTL", {{9, 4}});
}

inline Answer Run(Drive& drive, const Block& block, platform::DataDirection direction,
                  std::span<uint8_t> data = {}) {
  return drive.Execute(block, direction, data);
}

// The command completed with GOOD status.
inline bool Good(const Answer& answer) {
  return answer.kind == AnswerKind::kDone && answer.scsi_status == 0;
}

// Runs the inquiry and returns the tags it lists; empty when the command failed.
inline std::vector<std::string> ListedModules(Drive& drive) {
  std::vector<uint8_t> reply(kInquiryReplySize);
  Answer answer = Run(drive, InquiryBlock(), platform::DataDirection::kIn, reply);
  InquiryReply decoded;
  if (answer.kind != AnswerKind::kDone || answer.scsi_status != 0 ||
      !DecodeInquiryReply(reply, &decoded, nullptr)) {
    return {};
  }
  return decoded.tags;
}

inline std::vector<uint8_t> Bytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A test on one simulated drive in a folder of its own, held to the refusal rule: each drive it
// makes may refuse only what the test declares with Refusals(drive_path_).
class DriveFolderTest : public FlowTest {
 protected:
  void CloseDrives() override { drive_.reset(); }

  // Creates a drive of `config` in the folder (or its sub-folder `name`) unless one is there,
  // and opens it as drive_.
  std::shared_ptr<Drive> Make(const DriveConfig& config = DriveConfig{},
                              const std::string& name = {}) {
    drive_path_ = name.empty() ? folder_.path() : folder_.File(name);
    std::string reason;
    if (!std::filesystem::exists(std::filesystem::path(drive_path_) / kConfigFileName)) {
      EXPECT_TRUE(sim::CreateDrive(drive_path_, config, &reason)) << reason;
    }
    Refusals(drive_path_, WatchFrom::kFirstCommand);
    drive_ = Drive::Open(drive_path_, &reason);
    EXPECT_NE(drive_, nullptr) << reason;
    return drive_;
  }
  // Closes the drive and opens its folder again.
  void Reopen() {
    drive_.reset();
    std::string reason;
    drive_ = Drive::Open(drive_path_, &reason);
    ASSERT_NE(drive_, nullptr) << reason;
  }
  // What state.ini holds.
  DriveState Persisted() {
    DriveState state;
    std::string reason;
    EXPECT_TRUE(LoadDriveState(drive_path_, &state, &reason)) << reason;
    return state;
  }

  TempFolder folder_;
  std::string drive_path_ = folder_.path();
  std::shared_ptr<Drive> drive_;
};

}  // namespace sim::testing
