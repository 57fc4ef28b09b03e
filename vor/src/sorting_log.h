#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bit_map.h"
#include "log_folder.h"
#include "sort_analyzer.h"
#include "vor_api.h"

namespace vor {

// The arguments of SortingLogInitialize.
struct LogSettings {
  SortingLogGeometry geometry{};
  uint32_t log_mask = 0;
  SortingLogUnitInfo unit{};
  uint32_t arg16 = 0;
  uint8_t group_page_kind = 0;
  uint8_t layout = 0;
  uint32_t analysis_mode_mask = 0;
  uint32_t code_word_mode = 0;
  uint32_t min_cluster_size = 0;
};

// The sorting log of one unit: takes the scanned blocks, feeds the analysis engine, keeps the
// error-count statistics and writes the log folder.
class CSortingLog {
 public:
  // Throws std::invalid_argument for a geometry outside the supported range.
  explicit CSortingLog(const LogSettings& settings);

  void RegisterEventFunction(SortingLogEventFunction event, void* context);
  // Creates `program_folder`/<stamp>_<tag'> and the files of the log mask, then the engine.
  bool CreateLogFile(const char* tag, const std::string& program_folder, const std::tm& time);
  int SupportLength(const SortingLogUnitInfo& unit);
  int BufOffset(const SortingLogUnitInfo& unit);
  int AllBlock(const uint8_t* data, int offset, int count);
  int EraseFailBmt(const uint8_t* map);
  int Cluster(int plane);
  int Analyse(uint8_t* result);

  // The dated log folder; empty before CreateLogFile and when the folder could not be made.
  const std::string& folder() const { return folder_; }
  const std::vector<uint32_t>& code_word_histogram() const { return histograms_[0]; }
  const std::vector<uint32_t>& page_histogram() const { return histograms_[1]; }
  const std::vector<uint32_t>& block_histogram() const { return histograms_[2]; }
  CSortAnalyzer* engine() { return engine_.get(); }

 private:
  std::FILE* File(LogFileIndex index) const { return files_[index].get(); }
  uint32_t Blocks() const { return s_.geometry.total_blocks; }
  uint32_t Pages() const { return s_.geometry.pages_per_block; }
  uint32_t CodeWords() const { return s_.geometry.code_words_per_page; }
  uint32_t RecordBytes(const SortingLogUnitInfo& unit) const;
  AnalyzerSettings BlockEngineSettings() const;
  // Code words of one block (record modes 64 and 128): fills `page_map` and `sector`.
  void AnalyseCodeWords(const uint8_t* record, BitMap& page_map, VorSectorRecord& sector);
  void DumpBlock(uint32_t block, const uint8_t* record, const BitMap& page_map,
                 const VorSectorRecord& sector);
  void DumpClusters(const CSortAnalyzer& engine, std::FILE* file);
  void WriteThresholdTable();
  // `table_pages`: the good pages of the unit's first chosen cluster, on which both tables of the
  // unit are placed one after the other (the 1P table from the first, the 2P table from the
  // eighth, then the bad-column page); `first_table_page` 0 for the 1P table, 7 for the 2P one.
  void FillImage103(uint8_t* image, const uint8_t* output, const VorAnalyseSummary& summary,
                    const std::vector<uint32_t>& table_pages, size_t first_table_page);
  bool FillLarge(uint8_t* result, const uint8_t* capacity, int groups);
  void WriteSummary(std::FILE* file, const uint8_t* image, const uint8_t* output,
                    const VorAnalyseSummary& summary, unsigned planes);
  std::vector<uint32_t> BlocksOf(const uint8_t* map, bool skip_erase_fail) const;

  LogSettings s_;
  std::array<LogFile, kLogFileCount> files_;
  std::string folder_;
  std::unique_ptr<CSortAnalyzer> engine_;
  uint32_t blocks_in_buffer_ = 0;
  uint32_t bytes_per_record_ = 0;
  uint32_t bitmap_bytes_per_page_ = 0;
  std::array<std::vector<uint32_t>, 3> histograms_;
  BitMap erase_fail_;
  SortingLogEventFunction event_ = nullptr;
  void* context_ = nullptr;
};

// "VOR Ver. : V0.00.00.90 (<build date> <build time>)".
std::string VersionText();

}  // namespace vor
