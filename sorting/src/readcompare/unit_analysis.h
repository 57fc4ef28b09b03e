#pragma once

#include <cstdint>
#include <vector>

#include "readcompare/log_unit_setup.h"
#include "readcompare/read_compare.h"
#include "vor_api.h"

namespace sorting {

// One unit's way through the sorting log library: its log objects (one, or two on a TLC flash of
// several planes, the second analysing by plane), the blocks handed to them, the analysis under
// the machine-wide lock and the keeping of the result. Destroys its log objects when it ends.
class UnitAnalysis final : public ReadCompareSession {
 public:
  UnitAnalysis(CSortingEngine& engine, const ReadCompareRequest& request);
  ~UnitAnalysis() override;
  UnitAnalysis(const UnitAnalysis&) = delete;
  UnitAnalysis& operator=(const UnitAnalysis&) = delete;

  uint32_t ReadCompare(UnitTable* unit, const CompareBlocksPass& pass);
  uint32_t HandDefects(const std::vector<uint16_t>& defects, UnitTable* unit);

  CSortingEngine& engine() override { return engine_; }
  const ReadCompareRequest& request() const override { return request_; }
  uint32_t support_length() const override { return support_length_; }
  bool split_page() const override { return split_page_; }
  uint32_t CompareBlocks(uint32_t first, uint32_t count) override;
  uint32_t EraseBlocks(uint32_t first, uint32_t count) override;

 private:
  uint32_t OpenLogs(bool one_pg_rule);
  uint32_t OpenLog(uint32_t mask, bool by_plane);
  uint32_t SendCompare(uint32_t first, uint32_t count, bool option, uint8_t* out, size_t bytes);
  uint32_t HandOn(const uint8_t* data, uint32_t first, uint32_t count);
  uint32_t CloseAndAnalyse(bool erase_fail_map);
  uint32_t AnalyseLocked();
  void LogHeader(const uint8_t* page);
  void Keep(UnitTable* unit);
  void LogGroups(const char* label, const uint8_t* header);
  size_t unit_index(const UnitTable* unit) const;

  CSortingEngine& engine_;
  ReadCompareRequest request_;
  SortingSettings settings_;  // this unit's copy, the one-plane rule applied
  LogUnitSetup setup_;
  std::vector<SORTINGLOG_HANDLE> logs_;
  std::vector<std::vector<uint8_t>> records_;  // one result record per log object
  uint32_t support_length_ = 0;
  bool split_page_ = false;
  int tag_channel_ = 0;
  int tag_bank_ = 0;
};

}  // namespace sorting
