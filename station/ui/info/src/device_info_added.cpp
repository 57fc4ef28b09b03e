#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "station/ui/info/default_data_buffer.h"
#include "station/ui/info/device_info_model.h"

namespace station::ui {

namespace {

constexpr uint8_t kHeaderOption = 0x90;
constexpr uint8_t kListProbeOption = 0x42;
constexpr uint8_t kListOption = 0x40;
constexpr size_t kHeaderSize = 161;
constexpr size_t kListBlock = 21;  // big-endian block of the added lists in the header
constexpr uint32_t kListProbeLength = 512;
constexpr uint8_t kMarked = 0xCF;
constexpr size_t kListCount = 12;
constexpr size_t kListNumbers = 32;
constexpr uint32_t kSeedBufferSize = 2048;
constexpr uint8_t kSeedTag = 11;
constexpr uint8_t kSeedType = 1;
constexpr uint8_t kScrambleMode = 128;
constexpr uint8_t kScrambleParameter = 192;
constexpr uint16_t kScrambleSeed = 0xAAAA;
constexpr const char* kFindInfoFail = "Find Info Fail";

void Invert(std::vector<uint8_t>* bytes) {
  for (uint8_t& b : *bytes) b = static_cast<uint8_t>(~b);
}

}  // namespace

bool CDeviceInfoDlg::ReadAddedBadBlocks(IInfoFlash& flash, const uint8_t* location) {
  added_lines_.clear();
  added_count_text_.clear();
  auto fail = [&](std::string cause) {
    Note(std::move(cause));
    added_lines_.assign(1, kFindInfoFail);
    return false;
  };
  if (location == nullptr) return fail("no information page location");
  const uint32_t page_size = flash_.pageSize;
  const uint32_t pages_per_block = flash_.pagesPerBlock;
  if (page_size < kHeaderSize || pages_per_block == 0) return fail("no page geometry");
  const uint8_t channel = location[7] & 0x0F;
  const uint8_t chip_enable = location[7] >> 4;
  const uint16_t block = platform::GetBe16(location + 2);
  const uint16_t page = platform::GetBe16(location + 4);
  if (channel >= channel_count_ || chip_enable >= chip_enable_count_ || block >= total_blocks_ ||
      page >= pages_per_block) {
    return fail("the information page location lies outside the drive");
  }
  flash.SetChipTarget(channel, chip_enable);
  std::vector<uint8_t> buffer(page_size, 0);
  if (!flash.ReadPage(block, page, buffer.data(), page_size, kHeaderOption)) {
    return fail("the information page read failed");
  }
  // The controller hands the page back inverted; the device library reads its own information
  // page back as it wrote it with the same option, so a header stored as it is counts too.
  if (std::memcmp(buffer.data(), "_WK_", 4) != 0) Invert(&buffer);
  if (std::memcmp(buffer.data(), "_WK_", 4) != 0) return fail("no information header");
  // The controller's own block, which it need not keep among the blocks the host addresses:
  // the number goes to the device as it stands, and the device refuses one it does not know.
  const uint16_t lists = platform::GetBe16(&buffer[kListBlock]);

  CDefaultDataBuffer seeds(kSeedTag, kSeedType);
  if (seeds.GetData() == nullptr) return fail("no seed table");
  std::vector<uint8_t> seed_page(kSeedBufferSize, 0);
  std::copy_n(seeds.GetData(), std::min<uint32_t>(seeds.GetSize(), kSeedBufferSize),
              seed_page.begin());
  seeds.Free();
  if (!flash.SendSeedTable(seed_page.data(), kSeedBufferSize)) return fail("seed table refused");
  if (!flash.SetScramble(kScrambleMode, kScrambleParameter, kScrambleSeed)) {
    return fail("scramble set-up refused");
  }

  const uint32_t ces = static_cast<uint32_t>(std::max(chip_enable_count_, 0));
  const size_t most = (page_size - kListNumbers) / 2;
  uint32_t total = 0;
  std::vector<uint8_t> probe(kListProbeLength);
  for (uint32_t e = 0; e < ces; ++e) {
    uint32_t p = e;
    while (p < pages_per_block) {
      std::fill(probe.begin(), probe.end(), uint8_t{0});
      if (!flash.ReadPage(lists, static_cast<uint16_t>(p), probe.data(), kListProbeLength,
                          kListProbeOption)) {
        return fail("an added-list page read failed");
      }
      if (static_cast<uint8_t>(~probe[0]) != kMarked) break;
      p += ces;
    }
    // Page e not marked: this chip enable has no list.
    if (p == e) continue;
    // Only page e marked: the lists end here.
    if (p - ces == e) break;
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    if (!flash.ReadPage(lists, static_cast<uint16_t>(p - ces), buffer.data(), page_size,
                        kListOption)) {
      return fail("an added list read failed");
    }
    Invert(&buffer);
    size_t count = platform::GetBe16(&buffer[kListCount]);
    if (count > most) {
      Note("added list of chip enable " + std::to_string(e) + " counts " + std::to_string(count) +
           ", more than its page holds");
      count = most;
    }
    std::vector<uint32_t> numbers;
    for (size_t n = 0; n < count; ++n) {
      const uint32_t number = platform::GetBe16(&buffer[kListNumbers + 2 * n]);
      if (number >= total_blocks_) {
        Note("added block " + std::to_string(number) + " lies past the chip's blocks");
        continue;
      }
      numbers.push_back(number);
    }
    total += static_cast<uint32_t>(numbers.size());
    for (ChipTableRecord& r : chip_records_) {
      if (r.chip_enable != e || !r.found) continue;
      for (uint32_t number : numbers) {
        // Counted once, and only when it turns a good block bad.
        if (r.states[number] == kStateBad) continue;
        r.states[number] = kStateBad;
        ++r.bad_blocks;
      }
    }
    std::sort(numbers.begin(), numbers.end());
    for (uint32_t number : numbers) {
      char text[96];
      std::snprintf(text, sizeof text, "Bank : %u   Channel : %d  number : %u ", e, 0, number);
      added_lines_.push_back(text);
    }
  }
  added_count_text_ = std::to_string(total);
  return true;
}

}  // namespace station::ui
