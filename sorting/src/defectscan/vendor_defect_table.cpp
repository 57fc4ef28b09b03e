// Level 4: the defect tables a drive maker wrote into its flash, found on page 0 of blocks from
// 100 on and decoded by the maker's own library.
#include <algorithm>
#include <string>
#include <vector>

#include "defectscan/defect_table_decoder.h"
#include "engine/sorting_engine.h"

namespace sorting {

namespace {

constexpr uint16_t kFirstCandidateBlock = 100;
constexpr int kTablesPerUnit = 3;
// A flash of two or more dies needs this many blocks a die before it can hold a table.
constexpr uint16_t kMinBlocksOfMultiDie = 200;

}  // namespace

bool CSortingEngine::ScanVendorDefectTable(int* dies_per_unit) {
  if (!WidenUnitForScan(dies_per_unit)) return false;
  SortingStatusRecord zero{};
  if (!SendStatus(SORTING_STATUS_DEFECT_SCAN, &zero)) return false;
  if (settings_.realDiesPerCE >= 2 && settings_.realPhysicalBlocks < kMinBlocksOfMultiDie) {
    log_.Line("scan Veldra Table: %d dies of %d blocks hold no table", settings_.realDiesPerCE,
              settings_.realPhysicalBlocks);
    return Fail(SORTING_ERROR_INVALID_SETTINGS);
  }
  const std::string folder =
      decoder_folder_.empty() ? DefaultDefectDecoderFolder() : decoder_folder_;
  std::string why;
  const std::unique_ptr<DefectTableDecoder> decoder = DefectTableDecoder::Load(folder, &why);
  if (!decoder) {
    // The library shows no window: the operator reads the cause in the log.
    log_.Line("load VELDRA DLL FAIL: %s", why.c_str());
    return Fail(SORTING_ERROR_DEFECT_DECODER);
  }
  for (int channel = 0; channel < settings_.channels; ++channel) {
    for (int bank = 0; bank < settings_.banks; ++bank) {
      // One entry per die keeps the unit list aligned with the dies the table writer counts;
      // only die 0 is searched.
      const size_t first = units_.size();
      for (int die = 0; die < *dies_per_unit; ++die) units_.emplace_back();
      if (!ScanVendorDefectTableOfUnit(*decoder, channel, bank, &units_[first])) return false;
    }
  }
  return true;
}

bool CSortingEngine::ScanVendorDefectTableOfUnit(const DefectTableDecoder& decoder, int channel,
                                                 int bank, UnitTable* unit) {
  const uint32_t blocks = settings_.realPhysicalBlocks;
  const uint32_t page_size = settings_.pageSize;
  std::vector<uint8_t> read;
  std::vector<uint8_t> page(page_size);
  std::vector<uint8_t> block_map(blocks);
  std::vector<uint8_t> scratch(std::max(page_size, blocks));
  // The Full Read selects its unit by one channel bit and one bank bit.
  const uint8_t selector = static_cast<uint8_t>(1u << channel | 1u << (bank + 4));
  defect_list_.clear();
  int tables = 0;
  for (uint32_t block = kFirstCandidateBlock; block < blocks && tables < kTablesPerUnit; ++block) {
    if (CheckStopRequest()) return false;
    if (!ReadPage(selector, 0, static_cast<uint16_t>(block), 0, page_size, &read)) return false;
    std::transform(read.begin(), read.begin() + page_size, page.begin(),
                   [](uint8_t byte) { return static_cast<uint8_t>(~byte); });
    if (!decoder.Decode(&page, &block_map, &scratch)) continue;
    ++tables;
    log_.Line("CH:%d, BK:%d, VELDRA Table block:%u", channel, bank, block);
    defect_list_.push_back(static_cast<uint16_t>(block));
    if (pseudo_plane_) defect_list_.push_back(static_cast<uint16_t>(block ^ 1u));
    for (uint32_t bad = 0; bad < blocks; ++bad) {
      if (block_map[bad] != 1) continue;
      log_.Detail("VELDRA Table bad block:%u", bad);
      defect_list_.push_back(static_cast<uint16_t>(bad));
    }
  }
  if (tables == 0) {
    log_.Line("CH:%d, BK:%d: no VELDRA Table in blocks %u to %u", channel, bank,
              kFirstCandidateBlock, blocks == 0 ? 0 : blocks - 1);
    return Fail(SORTING_ERROR_NO_DEFECT_TABLE);
  }
  return LogScanResult(channel, bank, 0, unit);
}

}  // namespace sorting
