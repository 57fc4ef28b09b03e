#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "formats/idbt_format.h"
#include "formats/idbt_table_reader.h"
#include "formats/soft_ecc_pages.h"
#include "platform/byte_order.h"
#include "station/ui/info/info_flash.h"

// Crafted flash for the information window's reads: pages stored per chip, block and page, as
// the drive gives them (an unwritten page reads erased); every command it took is recorded.
namespace station::ui::testing {

class CraftedFlash : public IInfoFlash {
 public:
  using Key = std::tuple<int, int, int, int>;  // channel, chip enable, block, page

  void Put(int channel, int ce, int block, int page, std::vector<uint8_t> bytes) {
    pages_[{channel, ce, block, page}] = std::move(bytes);
  }
  bool SetChipTarget(uint8_t channel, uint8_t chip_enable) override {
    channel_ = channel;
    ce_ = chip_enable;
    return true;
  }
  bool ReadPage(uint16_t block, uint16_t page, uint8_t* buffer, uint32_t length,
                uint8_t option) override {
    reads.push_back({channel_, ce_, block, page});
    options.push_back(option);
    lengths.push_back(length);
    const auto it = pages_.find({channel_, ce_, block, page});
    std::fill(buffer, buffer + length, uint8_t{0xFF});
    if (it != pages_.end()) {
      std::copy_n(it->second.begin(), std::min<size_t>(length, it->second.size()), buffer);
    }
    return true;
  }
  bool SendSeedTable(const uint8_t* data, uint32_t length) override {
    seed_table.assign(data, data + length);
    return true;
  }
  bool SetScramble(uint8_t mode, uint8_t parameter, uint16_t seed) override {
    scramble = {mode, parameter, seed};
    return true;
  }

  std::vector<Key> reads;
  std::vector<uint8_t> options;
  std::vector<uint32_t> lengths;
  std::vector<uint8_t> seed_table;
  std::tuple<int, int, int> scramble{-1, -1, -1};

 private:
  std::map<Key, std::vector<uint8_t>> pages_;
  int channel_ = -1;
  int ce_ = -1;
};

// A table page as the sorting engine lays it out: `bits` blocks, those given marked bad.
inline std::vector<uint8_t> TablePage(uint16_t bits, const std::vector<uint32_t>& bad,
                                      bool per_die) {
  namespace idbt = sorting::idbt;
  std::vector<uint8_t> page(idbt::kPageBytes, 0);
  std::copy_n("IDBTXXXX", 8, page.begin());
  page[idbt::kLayoutVersion] = idbt::kLayoutVersionValue;
  platform::PutBe16(&page[idbt::kTotalBlocks], bits);
  if (per_die) page[idbt::kSortingFlags] = idbt::kSortingFlagByDie;
  page[256] = 'F';
  for (uint32_t block : bad) idbt::MarkBlockCounted(page.data(), block);
  idbt::SetChecksum(page.data());
  return page;
}

// The raw read of a table page: its soft-ECC code word, plain or with every bit inverted.
inline std::vector<uint8_t> CodeWord(const std::vector<uint8_t>& page, bool inverted) {
  ze::SoftEccPageRequest request;
  request.page_size = 8192;
  request.spare_size = 640;
  request.seed = formats::kIdbtReportSeed;
  request.data = page.data();
  request.data_length = static_cast<uint32_t>(page.size());
  std::vector<uint8_t> raw;
  std::string reason;
  ze::BuildSoftEccPage(request, &raw, &reason);
  if (inverted) {
    for (uint8_t& byte : raw) byte = static_cast<uint8_t>(~byte);
  }
  return raw;
}

}  // namespace station::ui::testing
