#pragma once

#include <cstdint>
#include <vector>

#include "badcolumn/bad_column_compare.h"
#include "badcolumn/bad_column_units.h"
#include "badcolumn/bct_store.h"
#include "badcolumn/ecc_numbers.h"

namespace sorting {

class CSortingEngine;

// The engine's bad-column sorting and what it found: the bad columns of every plane of every
// chip enable, sent to the controller as tables and kept as BCT pages for the table image.
class CBadColumnTable {
 public:
  // Flag bytes of the bad-column mode command.
  static constexpr uint8_t kEnterMode = 0x80;
  static constexpr uint8_t kLeaveMode = 0x10;
  // sortingOption bit 3: the controller skips whole two-byte column pairs.
  static constexpr uint8_t kOptionColumnPairs = 0x08;

  explicit CBadColumnTable(CSortingEngine* engine) : engine_(engine) {}
  virtual ~CBadColumnTable() = default;
  CBadColumnTable(const CBadColumnTable&) = delete;
  CBadColumnTable& operator=(const CBadColumnTable&) = delete;

  // The whole bad-column sorting of a run; false with the engine's error (and the last error
  // where the command sets one) on the first failing step.
  bool SortBadColumns();

  const std::vector<BadColumnUnit>& units() const { return units_; }
  const BctStore& bct_store() const { return bct_store_; }
  // One byte: the plane the bad-column sorting found best, until the analysis of a unit with a
  // by-plane record puts that record's plane byte in its place. The sorting log library's
  // plane-parity questions are answered from it.
  uint8_t good_plane() const { return good_plane_; }
  void set_good_plane(uint8_t plane) { good_plane_ = plane; }
  uint16_t max_bad_columns() const { return max_bad_columns_; }

 private:
  bool RunUnits(bool first_pass);
  bool RunSteps(bool first_pass);
  bool Prepare(bool first_pass);
  bool SetBadColumnParameter();
  bool GetEccNumbers();
  bool SetBlockTable();
  bool SetPageBitmap(const std::vector<uint16_t>& pages);
  bool SendPattern();
  bool EraseOrWrite(int operation, uint32_t error);
  bool ReadAndCompare(bool first_pass);
  void CreateTables();
  void MergeFactoryTables();
  bool SendBadColumnTables();
  void ChooseGoodPlanes();
  bool BuildBctPages();
  bool LeaveMode();
  bool FailWith(uint32_t engine_error, uint32_t last_error, const char* what);

  bool column_pairs_sent() const;
  bool pair_columns() const;
  uint32_t planes() const;

  CSortingEngine* engine_;
  std::vector<BadColumnUnit> units_;
  BadColumnUnit* unit_ = nullptr;
  BctStore bct_store_;
  BadColumnGeometry geometry_{};
  std::vector<uint8_t> page_buffer_;
  std::vector<uint16_t> lower_pages_;
  std::vector<uint16_t> second_pages_;
  std::vector<uint16_t> page_list_;
  uint16_t bad_column_budget_ = 0;
  uint16_t max_bad_columns_ = 0;
  uint8_t good_plane_ = 0;
  uint8_t unit_selector_ = 0;
  uint8_t channel_ = 0;
  uint8_t bank_ = 0;
  uint8_t plane_ = 0;
};

}  // namespace sorting
