#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "badcolumn/bad_column_table.h"
#include "engine/block_geometry.h"
#include "engine/later_phases.h"
#include "engine/sort_command.h"
#include "engine/sorting_log.h"
#include "readcompare/analysis_state.h"
#include "sorting/crt_random.h"
#include "sorting_api.h"

namespace sorting {

class DefectTableDecoder;
class ReadCompareSession;

// Sorts the flash of one drive: carries the controller's sorting firmware through the phases of
// a run (SortingFlash) and keeps what the run found for the host to read. One thread at a time.
class CSortingEngine {
 public:
  // A device step (erase, write) that stays busy longer than this fails with
  // SORTING_ERROR_BUSY_TIMEOUT; a full sort of a large drive finishes well within it.
  static constexpr uint64_t kStepTimeoutMs = 60ull * 60 * 1000;
  static constexpr uint32_t kPollIntervalMs = 500;
  static constexpr uint32_t kShortPollIntervalMs = 300;
  static constexpr uint8_t kInitialFunctionSelector = 255;

  CSortingEngine(HANDLE device, std::unique_ptr<CSortCommand> command);
  ~CSortingEngine();
  CSortingEngine(const CSortingEngine&) = delete;
  CSortingEngine& operator=(const CSortingEngine&) = delete;

  void RegisterEventFunction(SortingEventFunction function, void* context);
  void RegisterStatusFunction(SortingStatusFunction function, void* context);
  // Kept as it has always been: the argument is not used and the sorting log stays off.
  void LogFileEnable(int) { log_enable_ = 0; }
  void LogFileEnableEx(int enable, int mask) {
    log_enable_ = enable;
    log_mask_ = mask;
  }
  void SetFactoryMark(int enable) { factory_mark_ = enable; }
  void SetFlashPowerControl(int enable) { flash_power_control_ = enable; }
  void SetEraseAfterSorting(int enable) { erase_after_sorting_ = enable; }
  // Where the read compare and the table writing come from (the library's own by default).
  void SetLaterPhases(std::unique_ptr<LaterPhases> phases) { later_ = std::move(phases); }
  // The folder the vendor defect table decoder is loaded from; empty (the default) is the folder
  // "IDBTLibrary" beside the sorting library.
  void SetDefectDecoderFolder(std::string folder) { decoder_folder_ = std::move(folder); }

  // 1 when the run is done, 0 when it failed (last_error() says why).
  int Run(const SortingSettings* settings);
  const SortingResult& result() const { return result_; }
  // 1 when `out` was filled for the unit; 0 for a null out, no unit list or a unit outside it.
  int GetIDBTResult(int channel, int bank, SortingIDBTResult* out);
  uint32_t last_error() const { return last_error_; }
  int log_enable() const { return log_enable_; }
  int log_mask() const { return log_mask_; }
  uint32_t table_blocks() const { return table_blocks_; }
  uint8_t function_selector() const { return function_selector_; }
  bool pseudo_plane() const { return pseudo_plane_; }
  const SortingSettings& settings_copy() const { return settings_; }
  const std::vector<uint16_t>& block_list() const { return block_list_; }
  const std::vector<std::vector<uint8_t>>& erase_fail_list() const { return erase_fail_list_; }
  CrtRandom& random() { return random_; }
  const CBadColumnTable& bad_columns() const { return bad_columns_; }
  // The page table kind the run set (SortingResult word at 4): 1 group A, 3 groups A and B.
  uint32_t page_table_kind() const { return result_.pageTableKind; }

  // Factory mark of one unit before its table is written (option FactoryMark): selects the unit
  // with `block_base`, erases it and writes the first two and last two pages of every block the
  // unit's IDBT bitmap (bit i of byte i / 8 = block i bad) marks bad: from `block_base` up to
  // `tableBlocks`, at level 5 the run's block list; gap blocks left out. False with last_error()
  // set (a null bitmap: SORTING_ERROR_WRITE, nothing sent).
  bool FactoryMark(int channel, int bank, uint16_t block_base, const uint8_t* idbt_bitmap,
                   size_t bitmap_bytes);
  // The analysis lock's folder (empty = the machine's shared one) and bounded wait.
  void SetAnalysisLock(std::string folder, uint64_t timeout_ms) {
    analysis_.lock.reset();
    analysis_.lock_folder = std::move(folder);
    analysis_.lock_timeout_ms = timeout_ms;
  }
  const AnalysisState& analysis() const { return analysis_; }
  bool use_slc_1p_table() const { return use_slc_1p_table_; }
  const std::vector<UnitTable>& slc_1p_units() const { return slc_1p_units_; }
  const std::vector<UnitTable>& slc_2p_units() const { return slc_2p_units_; }
  // The sorting log library's event function; `context` is the engine. 0 without one.
  static int OnSortingLogEvent(int code, void* record, void* context);
  // What the last retry test decided (the retry flag feeds Set Parameter's data threshold).
  bool retry_flag() const { return retry_flag_; }
  bool too_many_bad_blocks() const { return too_many_bad_blocks_; }

 private:
  friend class CBadColumnTable;
  friend class UnitAnalysis;
  friend class IdbtWriter;

  // Run steps; each returns false with last_error_ set.
  bool Fail(uint32_t error);
  bool NotAvailable(const char* phase);
  bool TakeSettings(const SortingSettings* settings);
  void LogSettings();
  bool FetchFactoryBadColumns();
  void LogFactoryBadColumns();
  bool OpenSortingMode();
  bool SetParameter();
  bool GetParameter();
  bool SetPattern();
  bool CheckBlocksGap();
  void MapLevel();
  void CheckSortingLevel();
  void BuildUnitSet();
  bool Pretest();
  bool PretestUnit();
  bool CreateTable();
  bool QuickSorting();
  bool SetBlockMappingTable();
  // The zero page bitmap to every channel and bank: every page of a block in the sorting.
  bool SetPageMappingTable();
  void SelectAllUnits();
  void SelectUnit(int channel, int bank);
  bool SortingErase(bool report);
  bool FetchEraseFailBitmaps();
  bool SortingWrite();
  bool PowerCycle();
  // The read-retry test ("[ Sorting retry test ]") over every unit, and its test of the selected
  // unit; the unit test does nothing when readRetryMode is 0 (sorting/src/retry/).
  bool RetryTest();
  bool RetryTestUnit();
  // Builds the read-retry table of readRetryMode and sends it (cleared when keep_retry_table_ is
  // off); nothing when the kind has no table. SORTING_ERROR_SET_ALPHA_TABLE on failure.
  bool SetReadRetryMode();
  bool ReadCompareAll();
  // What the read compare of one die of the selected unit works on, from the run's state.
  ReadCompareRequest UnitRequest(int channel, int bank, int die, bool quick) const;
  // Levels 6 and 4 collect the flash maker's bad-block marks instead of comparing (defectscan/);
  // `*dies_per_unit` receives the unit widening of the scan.
  bool ScanInitialDefect(int* dies_per_unit);
  bool ScanVendorDefectTable(int* dies_per_unit);
  bool ScanVendorDefectTableOfUnit(const DefectTableDecoder& decoder, int channel, int bank,
                                   UnitTable* unit);
  bool WidenUnitForScan(int* dies_per_unit);
  bool LogScanResult(int channel, int bank, int die, UnitTable* unit);
  // The tables of every unit written, their results reported, the read compare's end sent.
  bool WriteAndReportTables(int dies_per_unit);
  bool ReportIdbtResults();
  bool Finish();

  // Page tables and the page-disturbance pretest (pretest/). A table goes to the selected unit
  // or, with `every_unit`, to every channel and bank; a refusal is SORTING_ERROR_SET_TABLE.
  bool SendPageTable(const std::vector<uint8_t>& table, bool every_unit);
  bool ForceHalfCapacityTable();
  bool TlcAbCapacityTable();
  bool PartialBlockTable();
  bool Level8Table();
  bool SendUnitPageTables();
  bool SingleBlockTest(uint16_t block, std::vector<uint8_t>* result);
  bool DisturbancePretest();
  // Write modes (writemodes/).
  bool NormalMode();
  bool RandomBlockMode();
  bool NormalPageMode();
  bool NormalPageModeEx();
  bool RandomBlockPageMode();
  bool WriteBlockListChunks(int progress_word, uint32_t progress_total, bool short_poll);
  bool SendPageIndex(uint16_t page);
  std::vector<uint16_t> PageModePages() const;
  // The SLC pass of TLC flash before the TLC pass (reliable/).
  bool ReliableMode();
  // Status 9 of quick sorting mode 12: the unit and the run's block list.
  bool SendQuickList(int channel, int bank);
  friend uint32_t CompareQuickBlocks(ReadCompareSession& session);

  // Host callbacks.
  bool SendEvent(int code, void* record);
  bool SendStatus(int code, SortingStatusRecord* record);
  bool SendStatusWords(int code, uint32_t word0, uint32_t word1);
  // Polls the device until the running step is done, reporting `code` progress when `report`.
  bool WaitStepDone(int code, uint32_t offset, uint32_t start, uint32_t total, bool report,
                    uint32_t failure_error, uint32_t poll_interval_ms = kPollIntervalMs);
  // Reads one raw page of the unit `unit` selects into `out`, sized to the whole 512-byte units
  // the transfer moves; the first `length` bytes are the page. SORTING_ERROR_DEFECT_TABLE_READ
  // on failure.
  bool ReadPage(uint8_t unit, uint8_t flags, uint16_t block, uint16_t page, uint32_t length,
                std::vector<uint8_t>* out);
  // True when the host asked to stop; the stop has then been sent and the error set.
  bool CheckStopRequest();

  bool tlc() const { return settings_.tlc != 0; }
  DieGeometry dies() const;

  HANDLE device_;
  std::unique_ptr<CSortCommand> command_;
  std::unique_ptr<LaterPhases> later_;
  SortingEventFunction event_function_ = nullptr;
  SortingStatusFunction status_function_ = nullptr;
  void* event_context_ = nullptr;
  void* status_context_ = nullptr;
  SortingLog log_;
  CrtRandom random_;
  uint8_t function_selector_ = kInitialFunctionSelector;

  int erase_after_sorting_ = 0;
  int flash_power_control_ = 0;
  int factory_mark_ = 0;
  int log_enable_ = 0;
  int log_mask_ = 63;

  BlocksGap gap_;
  bool run_pretest_ = true;
  bool run_erase_ = true;
  bool run_write_ = true;
  bool run_read_compare_ = true;
  bool pseudo_plane_ = false;
  bool use_slc_1p_table_ = false;
  bool slc_pseudo_1p_ = false;  // the TLC tables come from the pseudo-1P SLC records
  bool retry_flag_ = false;
  bool keep_retry_table_ = true;
  bool too_many_bad_blocks_ = false;  // set by the retry test

  uint32_t total_unit_blocks_ = 0;
  uint32_t table_blocks_ = 0;
  uint32_t last_error_ = 0;
  uint16_t block_base_ = 0;
  uint8_t unit_mask_ = 0;
  uint8_t die_shift_ = 0;
  uint8_t all_units_mask_ = 0;

  SortingSettings settings_{};
  SortingResult result_{};
  uint16_t return_buffer_size_ = 0;
  uint8_t code_words_per_page_ = 0;
  std::array<uint8_t, 16> parameter_block_{};

  std::vector<UnitTable> units_;
  std::vector<UnitTable> slc_1p_units_;
  std::vector<UnitTable> slc_2p_units_;
  std::vector<uint16_t> block_list_;
  std::vector<uint16_t> defect_list_;  // the scanned unit's bad blocks
  std::string decoder_folder_;
  std::vector<std::vector<uint8_t>> erase_fail_list_;
  std::vector<uint8_t> factory_bad_columns_;
  // The summaries sent with status 8 live here while the host may read them.
  std::vector<SortingIDBTResult> idbt_results_;
  CBadColumnTable bad_columns_{this};
  AnalysisState analysis_;
};

}  // namespace sorting
