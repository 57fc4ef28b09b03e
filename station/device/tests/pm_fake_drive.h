#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/byte_order.h"
#include "platform/testing/recording_device.h"

// A partition manager behind a recording drive: it answers the table query from its three
// values, keeps the sectors written into each area and reads them back, and keeps the last
// entries sent. Everything else is answered GOOD without data.
namespace station::testing {

class FakePartitionManager {
 public:
  using Sector = std::array<uint8_t, 512>;

  FakePartitionManager(uint32_t last_sector, uint32_t reserved_sectors)
      : last_sector_(last_sector), reserved_sectors_(reserved_sectors) {}

  // Answers through `state`'s responder; the script still comes first.
  void Serve(platform::testing::RecordingDevice::State& state) {
    state.responder = [this](const platform::testing::RecordedRequest& request) {
      return Answer(request);
    };
  }

  const std::map<uint32_t, Sector>& Area(uint8_t area) { return areas_[area]; }
  const std::vector<uint8_t>& entries() const { return entries_; }
  // Sectors written, request by request: (area, first sector, sector count).
  struct Write {
    uint8_t area;
    uint32_t lba;
    uint32_t sectors;
  };
  const std::vector<Write>& writes() const { return writes_; }

 private:
  platform::testing::ScriptedAnswer Answer(const platform::testing::RecordedRequest& request) {
    if (request.cdb[0] != 0xFC) return {0};
    const uint8_t area = request.cdb[3];
    const uint32_t lba = platform::GetBe32(request.cdb.data() + 4);
    const uint32_t sectors = request.transfer_length / 512;
    switch (request.cdb[2]) {
      case 0:  // write sectors
        for (uint32_t i = 0; i < sectors; ++i) {
          Sector& sector = areas_[area][lba + i];
          std::copy_n(request.data_out.begin() + i * 512, 512, sector.begin());
        }
        writes_.push_back({area, lba, sectors});
        return {0};
      case 1: {  // table query
        std::vector<uint8_t> reply(12, 0);
        platform::PutBe32(reply.data(), last_sector_);
        platform::PutBe32(reply.data() + 4, 512);
        platform::PutBe32(reply.data() + 8, reserved_sectors_);
        return {0, 0, reply};
      }
      case 2:  // entries
        entries_ = request.data_out;
        return {0};
      case 3: {  // read sectors
        std::vector<uint8_t> reply(request.transfer_length, 0);
        for (uint32_t i = 0; i < sectors; ++i) {
          auto found = areas_[area].find(lba + i);
          if (found != areas_[area].end()) {
            std::copy(found->second.begin(), found->second.end(), reply.begin() + i * 512);
          }
        }
        return {0, 0, reply};
      }
      default:
        return {0};
    }
  }

  uint32_t last_sector_;
  uint32_t reserved_sectors_;
  std::map<uint8_t, std::map<uint32_t, Sector>> areas_;
  std::vector<uint8_t> entries_;
  std::vector<Write> writes_;
};

}  // namespace station::testing
