/*
 * Turns raw per-block test records into clusters of blocks with similar usable pages, then into
 * binary table images and text logs. CreateLogFile makes the clustering engine and opens the
 * selected files, SupportLength stores the record format, AllBlock decodes records and feeds the
 * engine, and Analyse draws the results from it. That order matters, because AllBlock, Cluster and
 * Analyse return 0 while there is no engine, and decoding relies on the stored record mode and
 * size. In the maps a clear bit means good or member and a set bit means bad or absent, so two
 * maps are joined with a bitwise OR.
 */
#include "sorting_log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "log_text.h"
#include "platform/byte_order.h"
#include "table_image.h"

namespace vor {

namespace {

// The last code word of a page is held to this limit as well as to the unit's threshold, so the
// lower of the two decides for it.
constexpr uint32_t kSpareCodeWordLimit = 6;
constexpr size_t kUsableGroups = 2;

// The format must consume exactly one unsigned argument. Text beyond 127 characters is cut off,
// not overrun.
std::string Printf(const char* format, unsigned a) {
  char text[128];
  std::snprintf(text, sizeof text, format, a);
  return text;
}

// Describes a page whose code words are all usable. For 8 code words the mask is 0xFFFFFF00, with
// clear bits for the words in use, and the spare position is 7. From 32 words up the mask is 0,
// because shifting a 32-bit value by 32 is undefined.
VorSectorRecord WholePage(uint32_t code_words) {
  VorSectorRecord r{};
  r.good_code_words = static_cast<uint8_t>(code_words);
  r.spare_position = static_cast<uint8_t>(code_words == 0 ? 0 : code_words - 1);
  r.code_word_mask = code_words >= 32 ? 0 : ~((uint32_t{1} << code_words) - 1);
  return r;
}

}  // namespace

// The date and time are those of compiling this source file, so the text changes whenever it is
// rebuilt.
std::string VersionText() {
  return std::string("VOR Ver. : V0.00.00.90 (") + __DATE__ + " " + __TIME__ + ")";
}

// Rejects a geometry the later arithmetic cannot handle, then sizes the maps and histograms from
// it. Blocks and pages are therefore nonzero everywhere below, while the code word count may still
// be zero and is checked where it matters.
CSortingLog::CSortingLog(const LogSettings& settings) : s_(settings) {
  if (s_.geometry.must_be_one != 1)
    throw std::invalid_argument("byte 2 of the geometry's eighth dword must be 1");
  if (Blocks() == 0) throw std::invalid_argument("a unit needs at least one block");
  if (Pages() == 0 || Pages() > VOR_MAX_PAGES_PER_BLOCK)
    throw std::invalid_argument("pages per block must be 1 to 2,040");
  bitmap_bytes_per_page_ = static_cast<uint32_t>(MapBytes(CodeWords()));
  // At least one level is kept, so that the top index, size minus one, cannot wrap around when a
  // count is clamped to it.
  const size_t levels = std::max<size_t>(s_.geometry.error_levels, 1);
  for (auto& h : histograms_) h.assign(levels, 0);
  // No block counts as an erase failure until EraseFailBmt supplies a map.
  erase_fail_.assign(MapBytes(Blocks()), 0);
}

// The pair is copied into an engine's settings when that engine is built. Registering after
// CreateLogFile therefore reaches the table searches and the paired engine of Analyse, but not the
// main engine.
void CSortingLog::RegisterEventFunction(SortingLogEventFunction event, void* context) {
  event_ = event;
  context_ = context;
}

// Shared by the main engine and the paired engine in Analyse, so both cluster under the same
// rules. The event function is taken as it stands at the time of the call.
AnalyzerSettings CSortingLog::BlockEngineSettings() const {
  AnalyzerSettings a;
  a.total_blocks = Blocks();
  a.pages_per_block = Pages();
  a.run_width = s_.geometry.sectors_per_page;
  a.cluster_mode = 32;
  a.mode_byte = 0;
  a.min_cluster_size = s_.min_cluster_size;
  a.min_good_pages = 16;
  a.run_rule = 4;
  a.group_page_kind = s_.group_page_kind;
  a.mode_mask = s_.analysis_mode_mask;
  a.code_words_per_page = CodeWords();
  a.event = event_;
  a.context = context_;
  return a;
}

// Returns false only for a null tag; folder and file failures still give true. A repeated call
// replaces the engine and so drops the blocks inserted before it.
bool CSortingLog::CreateLogFile(const char* tag, const std::string& program_folder,
                                const std::tm& time) {
  if (tag == nullptr) return false;
  engine_ = std::make_unique<CSortAnalyzer>(BlockEngineSettings());
  // The folder comes first, whatever the mask: with no file selected it stays empty. A folder
  // that cannot be made leaves every file closed, and the analysis the sorting needs still runs:
  // a log is never worth a unit's table.
  folder_.clear();
  const std::filesystem::path folder =
      std::filesystem::path(program_folder) / FolderName(time, tag);
  // The error_code form reports failure without throwing. The code is tested, not the return
  // value, since create_directories also returns false when the folder already exists.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return true;
  folder_ = folder.string();
  for (const LogFileEntry& entry : kLogFiles) {
    if ((s_.log_mask & entry.mask_bit) == 0) continue;
    // A file that cannot be created stays closed; the writers skip it.
    files_[entry.index].reset(
        std::fopen((folder / entry.name).string().c_str(), entry.binary ? "w+b" : "w+"));
  }
  return true;
}

// Bytes one block occupies in the input buffer. With 256 pages of 8 code words, mode 128 needs one
// byte per count, 2,048 in all. Mode 16 packs one bit per block, so its 1 is nominal and AllBlock
// does not step by it. An unknown mode keeps the size set before.
uint32_t CSortingLog::RecordBytes(const SortingLogUnitInfo& unit) const {
  switch (unit.record_mode) {
    case 16:
      return 1;
    case 32:
      return static_cast<uint32_t>(MapBytes(Pages()));
    case 64:
      return bitmap_bytes_per_page_ * Pages();
    case 128:
      return CodeWords() * Pages();
    default:
      return bytes_per_record_;
  }
}

// Updates the record size but does not store the unit, so the record mode used for decoding stays
// what it was. SupportLength sets both.
int CSortingLog::BufOffset(const SortingLogUnitInfo& unit) {
  bytes_per_record_ = RecordBytes(unit);
  return static_cast<int>(bytes_per_record_);
}

// Stores the unit for the decoding that follows and works out how many of its blocks fit in one
// buffer. The mode is tested bit by bit, and the first match in this order wins. A return of 0
// leaves the earlier block count in place, although the unit and the record size have already
// changed.
int CSortingLog::SupportLength(const SortingLogUnitInfo& unit) {
  s_.unit = unit;
  bytes_per_record_ = RecordBytes(unit);
  const uint64_t buffer = s_.geometry.buffer_bytes;
  const uint64_t page_bytes = MapBytes(Pages());
  const uint8_t mode = unit.record_mode;
  uint64_t blocks = 0;
  if ((mode & 0x20) != 0) {
    blocks = buffer / page_bytes;
  } else if ((mode & 0x80) != 0) {
    if (CodeWords() == 0) return 0;  // no code words: nothing to divide the buffer by
    // One byte per code word: a buffer of 1,048,576 bytes with 256 pages of 8 code words holds 512
    // blocks.
    blocks = buffer / Pages() / CodeWords();
  } else if ((mode & 0x40) != 0) {
    if (bitmap_bytes_per_page_ == 0) return 0;
    blocks = buffer / (uint64_t{bitmap_bytes_per_page_} * Pages());
  } else if ((mode & 0x10) != 0) {
    blocks = buffer * 4;
  } else if ((mode & 0x01) != 0) {
    blocks = unit.max_blocks;
  } else if ((mode & 0x02) != 0) {
    blocks = buffer / page_bytes;
  } else {
    return 0;
  }
  // The cap is applied in 64 bits, before the value is narrowed.
  blocks = std::min<uint64_t>(blocks, unit.max_blocks);
  blocks_in_buffer_ = static_cast<uint32_t>(blocks);
  return static_cast<int>(blocks);
}

// Works in three stages: mark the bad code words of each page, let a small engine find the code
// words the block should use, then mark as bad the pages that fail in one of those. The caller
// guarantees 1 to 32 code words. In mode 128 it also adds to the histograms, which accumulate over
// calls.
void CSortingLog::AnalyseCodeWords(const uint8_t* record, BitMap& page_map,
                                   VorSectorRecord& sector) {
  const uint32_t cw = CodeWords();
  const uint8_t mode = s_.unit.record_mode;
  const uint8_t threshold = s_.unit.error_threshold;
  const uint32_t top = static_cast<uint32_t>(histograms_[0].size() - 1);
  std::vector<BitMap> pages(Pages(), BitMap(MapBytes(cw), 0));
  uint32_t block_worst = 0;
  for (uint32_t p = 0; p < Pages(); ++p) {
    BitMap& map = pages[p];
    uint32_t page_worst = 0;
    for (uint32_t c = 0; c < cw; ++c) {
      bool bad = false;
      if (mode == 128) {
        const uint8_t count = record[p * cw + c];
        // With a threshold of 10 and 8 code words, a count of 7 passes in words 0 to 6 but fails
        // in word 7, where the limit is 6.
        bad = count >= threshold || (c + 1 == cw && count >= kSpareCodeWordLimit);
        // Counts above the levels tracked land in the top level.
        ++histograms_[0][std::min<uint32_t>(count, top)];
        page_worst = std::max<uint32_t>(page_worst, count);
      } else {
        // Here the record already holds one bad bit per code word, so neither threshold nor
        // histogram applies.
        bad = BitSet(record + p * bitmap_bytes_per_page_, c);
      }
      if (bad) SetBit(map.data(), c);
    }
    if (mode == 128) {
      // The second histogram takes one entry per page, its worst code word; the third takes one
      // per block, its worst page.
      ++histograms_[1][std::min(page_worst, top)];
      block_worst = std::max(block_worst, page_worst);
    }
    uint32_t good = GoodCount(map.data(), cw);
    // A page with only one to three good code words is given up entirely. Zeroing the count also
    // keeps it out of the next step.
    if (good >= 1 && good <= 3) {
      std::fill(map.begin(), map.end(), 0xFF);
      good = 0;
    }
    if (s_.code_word_mode == 1 && good > 0) {
      // Keeps the first good words up to an even count and marks the rest bad. With 8 good,
      // EvenRunLength(7) gives 4, so the first four stay. With 4 good it gives 2. At least 4 are
      // good here, so something is always kept.
      uint32_t keep = EvenRunLength(good - 1);
      for (uint32_t c = 0; c < cw; ++c) {
        if (BitSet(map.data(), c)) continue;
        if (keep > 0) {
          --keep;
        } else {
          SetBit(map.data(), c);
        }
      }
    }
  }
  if (mode == 128) ++histograms_[2][std::min(block_worst, top)];

  AnalyzerSettings a;
  // The engine is reused one level down: pages take the role of blocks and code words the role of
  // pages. The minimum of one good page below thus means one good code word.
  a.total_blocks = Pages();
  a.pages_per_block = cw;
  a.run_width = cw;
  a.cluster_mode = 64;
  a.mode_byte = static_cast<uint8_t>(s_.code_word_mode);
  a.min_cluster_size = 16;
  a.min_good_pages = 1;
  a.run_rule = 4;
  a.code_words_per_page = cw;
  CSortAnalyzer words(a);
  for (uint32_t p = 0; p < Pages(); ++p) words.InsertBlock(p, pages[p].data(), nullptr, 0);
  // Replaces the whole-page record passed in by the caller. The coverage test below reads the
  // mask, so it has to come after this.
  words.AnalyseSmt(&sector);
  page_map.assign(MapBytes(Pages()), 0);
  for (uint32_t p = 0; p < Pages(); ++p) {
    // A page with no good code word is bad whatever the mask says; without this start value, a
    // mask with no word in use would pass it.
    bool covered = GoodCount(pages[p].data(), cw) > 0;
    for (uint32_t c = 0; c < cw && covered; ++c) {
      // With mask 0xFFFFFFF0 words 0 to 3 are in use: a page bad only in word 5 stays good, one
      // bad in word 2 is marked. The test on 32 comes first to keep the shift defined.
      const bool used = c >= 32 || (sector.code_word_mask >> c & 1) == 0;
      if (used && BitSet(pages[p].data(), c)) covered = false;
    }
    if (!covered) SetBit(page_map.data(), p);
  }
}

// Modes 64 and 128 print the raw record, so the log shows the data before pages are given up or
// trimmed. The other modes print the derived page map.
void CSortingLog::DumpBlock(uint32_t block, const uint8_t* record, const BitMap& page_map,
                            const VorSectorRecord& sector) {
  std::FILE* file = File(kChannelLog);
  if (file == nullptr) return;
  const uint8_t mode = s_.unit.record_mode;
  // Modes 16 and 32 may run with no code words; one column is still printed then.
  const uint32_t cw = std::max<uint32_t>(CodeWords(), 1);
  WriteLine(file, Printf("block:%u", block));
  if (mode == 64 || mode == 128) WriteLine(file, CodeWordHeader(Pages(), cw));
  WritePageRows(file, Pages(), [&](uint32_t p) {
    if (mode == 128) {
      std::string cells;
      for (uint32_t c = 0; c < cw; ++c)
        cells += ErrorCountCell(record[p * cw + c], s_.unit.error_threshold);
      return cells;
    }
    if (mode == 64) {
      std::string cells;
      for (uint32_t c = 0; c < cw; ++c)
        cells += BitSet(record + p * bitmap_bytes_per_page_, c) ? '*' : '.';
      return cells;
    }
    return PageCells(BitSet(page_map.data(), p), sector.code_word_mask, cw);
  });
  if (mode == 64 || mode == 128) WriteSectorMapping(file, sector, cw);
}

// Decodes a buffer of count blocks, logs each one and hands it to the engine. Returns 0, with
// nothing written or inserted, when the arguments or the stored mode cannot be used. Blocks past
// the end of the unit are dropped and the result is still 1.
int CSortingLog::AllBlock(const uint8_t* data, int offset, int count) {
  if (data == nullptr || count <= 0 || offset < 0 || !engine_) return 0;
  const uint8_t mode = s_.unit.record_mode;
  if (mode != 16 && mode != 32 && mode != 64 && mode != 128) return 0;
  if (mode != 16 && bytes_per_record_ == 0) return 0;
  // The sector record's code word mask has 32 bits, so more words could not be described.
  if ((mode == 64 || mode == 128) && (CodeWords() == 0 || CodeWords() > 32)) return 0;
  blocks_in_buffer_ = static_cast<uint32_t>(count);
  // The buffer is written as received, including blocks the loop later drops. In mode 16 the bits
  // round up to bytes, so 9 blocks take 2.
  WriteBytes(File(kBlockData), data,
             mode == 16 ? (static_cast<size_t>(count) + 7) / 8
                        : static_cast<size_t>(count) * bytes_per_record_);
  for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
    // With a first block of 100 and an offset of 16, record 3 belongs to block 119. Numbers only
    // rise, so the first one out of range ends the loop.
    const uint32_t block = uint32_t{s_.unit.first_block} + static_cast<uint32_t>(offset) + i;
    if (block >= Blocks()) break;
    BitMap page_map(MapBytes(Pages()), 0);
    VorSectorRecord sector = WholePage(CodeWords());
    // Mode 16 has no record of its own per block; the block is found by bit index i from the start
    // of the buffer.
    const uint8_t* record = data + (mode == 16 ? 0 : size_t{i} * bytes_per_record_);
    if (mode == 16) {
      // One bad bit condemns all pages of the block.
      if (BitSet(data, i)) std::fill(page_map.begin(), page_map.end(), 0xFF);
    } else if (mode == 32) {
      std::memcpy(page_map.data(), record, page_map.size());
    } else {
      AnalyseCodeWords(record, page_map, sector);
    }
    DumpBlock(block, record, page_map, sector);
    engine_->InsertBlock(block, page_map.data(), &sector, 0);
  }
  return 1;
}

// The caller's map must cover all blocks of the unit, with a set bit for a failure. It replaces
// the earlier map and affects only the block lists in the logs, not the clustering.
int CSortingLog::EraseFailBmt(const uint8_t* map) {
  if (map == nullptr) return 0;
  std::memcpy(erase_fail_.data(), map, erase_fail_.size());
  return 1;
}

// Lists the clear bits in ascending order, so the front is the lowest block and the back the
// highest.
std::vector<uint32_t> CSortingLog::BlocksOf(const uint8_t* map, bool skip_erase_fail) const {
  std::vector<uint32_t> blocks;
  for (uint32_t b = 0; b < Blocks(); ++b) {
    if (BitSet(map, b)) continue;
    if (skip_erase_fail && BitSet(erase_fail_.data(), b)) continue;
    blocks.push_back(b);
  }
  return blocks;
}

void CSortingLog::DumpClusters(const CSortAnalyzer& engine, std::FILE* file) {
  if (file == nullptr) return;
  const uint32_t cw = std::max<uint32_t>(CodeWords(), 1);
  const auto& clusters = engine.clusters();
  for (size_t i = 0; i < clusters.size(); ++i) {
    const VorCluster& c = clusters[i];
    WriteLine(file, " ");
    char line[96];
    std::snprintf(line, sizeof line, "ClusterIndex  : %d,       <<%1dPlane>>", static_cast<int>(i),
                  c.plane_mode + 1);
    WriteLine(file, line);
    WritePageRows(file, Pages(), [&](uint32_t p) {
      return PageCells(BitSet(c.page_map.data(), p), c.sector.code_word_mask, cw);
    });
    if (s_.unit.record_mode != 32) WriteSectorMapping(file, c.sector, cw);
    // Erase failures are left out of this list but remain in the cluster, so the list can be
    // shorter than its membership.
    WriteBlockList(file, BlocksOf(c.block_map.data(), true));
    WriteLine(file, "");
    WriteLine(file, "goodpageCount");
    WriteLine(file, Printf("%u ", c.good_pages));
  }
}

// The plane picks only the target file; the clusters come from the main engine either way. A
// closed file still gives 1.
int CSortingLog::Cluster(int plane) {
  if (!engine_ || (plane != 0 && plane != 1)) return 0;
  DumpClusters(*engine_, File(plane == 0 ? kClusterLog0 : kClusterLog1));
  return 1;
}

// Each row is cumulative: the share of code words, pages and blocks whose count is at most k. If
// 90 of 100 values are 0 and 10 are 1, the rows read 90.00 and 100.00. The last row also takes in
// counts clamped to the top level. Only mode 128 has counts, so other modes get the title alone.
void CSortingLog::WriteThresholdTable() {
  std::FILE* file = File(kResultLog0);
  if (file == nullptr) return;
  WriteLine(file, "Threshold_ECC_CoWord_Page_Block");
  if (s_.unit.record_mode != 128) return;
  uint64_t totals[3] = {0, 0, 0};
  for (size_t h = 0; h < 3; ++h)
    for (uint32_t v : histograms_[h]) totals[h] += v;
  uint64_t sums[3] = {0, 0, 0};
  for (size_t k = 0; k < histograms_[0].size(); ++k) {
    double percent[3];
    for (size_t h = 0; h < 3; ++h) {
      sums[h] += histograms_[h][k];
      percent[h] = totals[h] == 0
                       ? 0.0
                       : static_cast<double>(sums[h]) * 100.0 / static_cast<double>(totals[h]);
    }
    char line[96];
    std::snprintf(line, sizeof line, "Threshold %2d  %.2f  %.2f  %.2f ", static_cast<int>(k),
                  percent[0], percent[1], percent[2]);
    WriteLine(file, line);
  }
}

namespace {

// The chosen cluster k of a VORAnalyse output record: its page map, block map and sector record.
struct ChosenCluster {
  // Both maps point into the output record and are valid only as long as it is.
  const uint8_t* page_map;
  const uint8_t* block_map;
  VorSectorRecord sector;
};

// A cluster's maps lie back to back: code words, pages, blocks. The sector records sit in a
// separate array of 8-byte steps. Nothing is checked, so k must be below the number of chosen
// clusters.
ChosenCluster Chosen(const uint8_t* output, size_t k, uint32_t code_words, uint32_t pages) {
  const uint8_t* maps = output + VOR_CLUSTER_MAPS_OFFSET + VOR_CLUSTER_MAPS_STRIDE * k;
  ChosenCluster c{};
  c.page_map = maps + MapBytes(code_words);
  c.block_map = c.page_map + MapBytes(pages);
  // Copied because a byte offset need not be aligned for the record type.
  std::memcpy(&c.sector, output + VOR_SECTOR_RECORDS_OFFSET + 8 * k, sizeof c.sector);
  return c;
}

// Ascending, so entry i is the i-th good page; the table layout relies on this.
std::vector<uint32_t> GoodPages(const uint8_t* page_map, uint32_t pages) {
  std::vector<uint32_t> good;
  for (uint32_t p = 0; p < pages; ++p)
    if (!BitSet(page_map, p)) good.push_back(p);
  return good;
}

}  // namespace

// Fills one image in little-endian form: header, group records, then the PINF and table block
// locations. The first table page is an index into the good pages, 0 for the 1P image and 7 for
// the 2P one. Conversion must wait until this returns, since values written here are read back as
// little-endian.
void CSortingLog::FillImage103(uint8_t* image, const uint8_t* output,
                               const VorAnalyseSummary& summary,
                               const std::vector<uint32_t>& table_pages, size_t first_table_page) {
  using platform::PutLe16;
  using platform::PutLe32;
  const uint32_t sectors = s_.geometry.sectors_per_page;
  std::memcpy(image, "IDBTXXXX", 8);
  image[8] = table::kVersion103;
  image[9] = table::TableFlags(s_.analysis_mode_mask, s_.unit.record_mode, s_.geometry.ecc_value);
  const uint8_t* used = output + VOR_USED_BLOCKS_OFFSET;
  const uint32_t good_blocks = GoodCount(used, Blocks());
  PutLe16(image + 10, static_cast<uint16_t>(Blocks()));
  PutLe16(image + 12, static_cast<uint16_t>(good_blocks));
  PutLe16(image + 14, static_cast<uint16_t>(Blocks() - good_blocks));
  PutLe16(image + 16, static_cast<uint16_t>(Pages()));
  image[18] = static_cast<uint8_t>(sectors);
  // Size of the block map in 512-byte sectors, rounded up: 513 bytes count as 2.
  image[22] = static_cast<uint8_t>((MapBytes(Blocks()) + 511) / 512);
  image[23] = s_.unit.error_threshold;
  image[24] = s_.geometry.error_levels;
  const size_t groups = std::min<size_t>(summary.chosen_clusters, 4);
  image[25] = static_cast<uint8_t>(groups);
  std::memcpy(image + table::kImageHeaderBytes, output + VOR_OUTPUT_COPIED_OFFSET,
              table::kImageAnalysisBytes);
  // A search that finds nothing must leave a recognisable value, and 0xFF bytes read as block
  // 0xFFFF.
  std::memset(image + table::kFirstPinf103, 0xFF, 6);
  std::memset(image + table::kSecondPinf103, 0xFF, 6);
  // Without a group there is no page map to search, so the header and the unset locations are the
  // whole result.
  if (groups == 0) return;

  const ChosenCluster first = Chosen(output, 0, CodeWords(), Pages());
  // The table's own pages: header, four group pages, then table pages 5 and 6, all on good pages
  // of the table block; the 1P table names where the 2P header goes, the 2P table where the
  // bad-column page goes.
  auto page_number = [&](size_t i) {
    // When the good pages run out the number becomes 0xFFFF, which marks a missing page.
    const size_t at = first_table_page + i;
    return static_cast<uint16_t>(at < table_pages.size() ? table_pages[at] : 0xFFFF);
  };
  auto page_address = [&](size_t i) {
    const uint16_t page = page_number(i);
    // The address is in sectors, so page 3 with 16 sectors gives 48. The marker is passed through
    // unmultiplied to stay recognisable.
    return static_cast<uint16_t>(page == 0xFFFF ? 0xFFFF : page * sectors);
  };
  constexpr size_t kTablePages = 7;
  PutLe16(image + 20, page_address(0));
  for (size_t k = 0; k < groups; ++k) {
    const ChosenCluster c = Chosen(output, k, CodeWords(), Pages());
    uint8_t* g = image + 32 + 48 * k;
    const uint32_t blocks = GoodCount(c.block_map, Blocks());
    const uint32_t pages = GoodCount(c.page_map, Pages());
    const uint32_t sector_bytes = static_cast<uint32_t>(MapBytes(CodeWords()));
    g[0] = 0xC0;
    g[1] = 20;
    // Page 0 holds the header, so group k lies on table page k + 1.
    PutLe16(g + 4, page_address(k + 1));
    g[6] = 4;
    PutLe16(g + 8, static_cast<uint16_t>(blocks));
    PutLe16(g + 10, static_cast<uint16_t>(pages));
    PutLe16(g + 12, static_cast<uint16_t>(summary.lost_pages[k]));
    PutLe16(g + 14, c.sector.first_code_word);
    g[18] = 1;
    PutLe16(g + 20, c.sector.good_code_words);
    g[22] = static_cast<uint8_t>(sectors);
    // These are the offsets of the page map and the block map within the group's maps, matching
    // the layout Chosen reads.
    PutLe16(g + 26, static_cast<uint16_t>(sector_bytes));
    PutLe16(g + 28, static_cast<uint16_t>(sector_bytes + MapBytes(Pages())));
    // Capacity in sectors: 1,000 blocks of 250 pages with 16 sectors give 4,000,000.
    PutLe32(g + 30, blocks * pages * sectors);
  }
  // The unit's usable capacity: what the first two groups hold (a drive maps no more).
  uint64_t usable = 0;
  for (size_t k = 0; k < groups && k < kUsableGroups; ++k)
    usable += platform::GetLe32(image + 32 + 48 * k + 30);
  PutLe32(image + table::kUsableCapacity103,
          static_cast<uint32_t>(std::min<uint64_t>(usable, UINT32_MAX)));
  // Pages 5 and 6 and the 2P header are named by page number, the others in sectors.
  PutLe16(image + 224, page_number(5));
  PutLe16(image + 226, page_number(6));
  image[228] = 4;
  // Index 7 is the first good page after this image's own seven. For the 1P image that is where
  // the 2P image starts.
  if (first_table_page == 0) {
    PutLe16(image + 244, page_number(kTablePages));
  } else {
    PutLe16(image + 277, page_address(kTablePages));
  }
  image[279] = 4;
  image[283] = 4;

  const table::PinfRule rule{s_.geometry.pinf_pages, Blocks(), Pages()};
  uint16_t pinf_block = 0xFFFF;
  const bool even = (s_.analysis_mode_mask & 0x10) != 0;
  if (table::FindPinf(image + table::kFirstPinf103, rule, first.page_map, first.block_map, 0,
                      event_, context_, &pinf_block)) {
    // Runs only after the first search succeeded, so the block number is valid. A first location
    // in block 10 makes this start at 11, or at 12 when the mode bit asks for steps of two.
    table::FindPinf(image + table::kSecondPinf103, rule, first.page_map, first.block_map,
                    pinf_block + (even ? 2u : 1u), event_, context_, nullptr);
  }
  // Table blocks come from the good blocks not taken by the PINF locations.
  BitMap free_blocks(used, used + MapBytes(Blocks()));
  for (size_t at : {table::kFirstPinf103, table::kSecondPinf103}) {
    // A location that was never found reads 0xFFFF and fails the range test, so no bit outside the
    // map is set.
    const uint16_t b = platform::GetLe16(image + at + 1);
    if (b < Blocks()) SetBit(free_blocks.data(), b);
  }
  // Takes the lowest free block and marks it, so two calls never return the same one. The order of
  // the calls decides which field gets the lower block; 0xFFFF means none is left.
  auto next_free = [&]() -> uint16_t {
    for (uint32_t b = 0; b < Blocks(); ++b)
      if (!BitSet(free_blocks.data(), b)) {
        SetBit(free_blocks.data(), b);
        return static_cast<uint16_t>(b);
      }
    return 0xFFFF;
  };
  PutLe16(image + 236, next_free());
  PutLe16(image + 286, next_free());
  uint16_t system_block = 0xFFFF;
  if (GoodCount(first.page_map, Pages()) >= 34) {
    // Comes after the two table blocks are marked, so it cannot pick either of them.
    system_block = table::ChooseSystemBlock(free_blocks.data(), Blocks(), even, event_, context_);
    if (system_block < Blocks()) SetBit(free_blocks.data(), system_block);
  } else {
    system_block = next_free();
  }
  PutLe16(image + 242, system_block);
}

// Fills the record for large units, where each block has its own page map in the result. Returns
// false, before writing anything, when the table page list cannot be formed. With no groups or an
// empty first group it returns true with only the leading fields set.
bool CSortingLog::FillLarge(uint8_t* result, const uint8_t* capacity, int groups) {
  using platform::PutLe16;
  using platform::PutLe32;
  uint8_t* r = result + table::kLargeRecordOffset;
  const uint32_t sectors = s_.geometry.sectors_per_page;
  const uint32_t t = groups > 0 ? uint32_t{capacity[VOR_SECTOR_RECORDS_OFFSET]} - 1 : sectors / 2;
  if (t == 0) return false;  // fewer than two sectors per page: no table-page count
  // Both divisions round up. 10,000 blocks make 3 parts of up to 4,096, and with t = 2 those need
  // 2 list entries.
  const uint32_t parts = (Blocks() + 4095) / 4096;
  const uint32_t list = (parts + t - 1) / t;
  if (list > table::kLargeListMax) return false;
  std::memcpy(r, "IDBTXXXX", 8);
  r[8] = table::kVersionLarge;
  r[9] = table::TableFlags(s_.analysis_mode_mask, s_.unit.record_mode, s_.geometry.ecc_value);
  const uint32_t good_blocks = GoodCount(capacity, Blocks());
  PutLe16(r + 10, static_cast<uint16_t>(Blocks()));
  PutLe16(r + 12, static_cast<uint16_t>(good_blocks));
  PutLe16(r + 14, static_cast<uint16_t>(Blocks() - good_blocks));
  PutLe16(r + 16, static_cast<uint16_t>(Pages()));
  r[18] = static_cast<uint8_t>(sectors);
  r[28] = static_cast<uint8_t>((MapBytes(Blocks()) + 511) / 512);
  r[29] = s_.unit.error_threshold;
  r[30] = static_cast<uint8_t>(s_.unit.error_threshold + 2);
  r[31] = 0;
  r[table::kLargeListCount] = static_cast<uint8_t>(list);
  std::memset(r + table::kFirstPinfLarge, 0xFF, 6);
  std::memset(r + table::kSecondPinfLarge, 0xFF, 6);
  if (groups <= 0) return true;

  const size_t page_bytes = MapBytes(Pages());
  const uint8_t* table = result + VOR_RESULT_PAGE_TABLE_OFFSET;
  const uint8_t* first_map = capacity + VOR_CAPACITY_MAP_BYTES;
  const std::vector<uint32_t> first_members = BlocksOf(first_map, false);
  if (first_members.empty()) return true;
  // The lowest member's page map stands for the whole cluster.
  const uint8_t* first_pages = table + size_t{first_members[0]} * page_bytes;
  const std::vector<uint32_t> good = GoodPages(first_pages, Pages());
  for (uint32_t i = 0; i < list; ++i)
    PutLe16(r + table::kLargeListOffset + 2 * i,
            static_cast<uint16_t>(i < good.size() ? good[i] * sectors : 0xFFFF));
  for (int k = 0; k < groups && k < 4; ++k) {
    // Map 0 holds the good blocks of the unit, so group k uses map k + 1.
    const uint8_t* map = capacity + VOR_CAPACITY_MAP_BYTES * static_cast<size_t>(k + 1);
    const std::vector<uint32_t> members = BlocksOf(map, false);
    uint8_t* g = r + 48 + 48 * k;
    const uint32_t pages =
        members.empty() ? 0 : GoodCount(table + size_t{members[0]} * page_bytes, Pages());
    PutLe16(g + 0, static_cast<uint16_t>(members.size()));
    PutLe16(g + 2, static_cast<uint16_t>(pages));
    // An empty group gets 0xFFFF for its lowest and highest block.
    PutLe16(g + 4, static_cast<uint16_t>(members.empty() ? 0xFFFF : members.front()));
    PutLe16(g + 6, static_cast<uint16_t>(members.empty() ? 0xFFFF : members.back()));
    PutLe16(g + 12, static_cast<uint16_t>(Pages()));
    PutLe16(g + 16, static_cast<uint16_t>(sectors));
    for (uint32_t i = 0; i < list; ++i) PutLe16(g + 18 + 2 * i, platform::GetLe16(r + 20 + 2 * i));
    PutLe32(g + 26, static_cast<uint32_t>(members.size()) * pages * sectors);
  }
  const table::PinfRule rule{s_.geometry.pinf_pages, Blocks(), Pages()};
  uint16_t pinf_block = 0xFFFF;
  const bool even = (s_.analysis_mode_mask & 0x10) != 0;
  if (table::FindPinf(r + table::kFirstPinfLarge, rule, first_pages, first_map, 0, event_, context_,
                      &pinf_block))
    table::FindPinf(r + table::kSecondPinfLarge, rule, first_pages, first_map,
                    pinf_block + (even ? 2u : 1u), event_, context_, nullptr);
  return true;
}

// Expects an image that has already been converted, since the location fields are read as
// big-endian. The output and summary must come from the same engine run as the image.
void CSortingLog::WriteSummary(std::FILE* file, const uint8_t* image, const uint8_t* output,
                               const VorAnalyseSummary& summary, unsigned planes) {
  if (file == nullptr) return;
  const uint32_t cw = std::max<uint32_t>(CodeWords(), 1);
  uint64_t capacity_sectors = 0;
  for (size_t k = 0; k < image[25] && k < 4; ++k) {
    const ChosenCluster c = Chosen(output, k, CodeWords(), Pages());
    WritePageRows(file, Pages(), [&](uint32_t p) {
      return PageCells(BitSet(c.page_map, p), c.sector.code_word_mask, cw);
    });
    if (s_.unit.record_mode != 32) WriteSectorMapping(file, c.sector, cw);
    // Unlike the cluster dump, this list keeps erase failures, which get a line of their own
    // further down.
    WriteBlockList(file, BlocksOf(c.block_map, false));
    WriteLine(file, Printf("loseCapacity = %d pages", summary.lost_pages[k]));
    WriteLine(file, std::string(122, '/'));
    capacity_sectors += platform::GetLe32(image + 32 + 48 * k + 30);
  }
  const std::vector<uint32_t> unmapped = summary.unmapped_blocks == nullptr
                                             ? std::vector<uint32_t>{}
                                             : BlocksOf(summary.unmapped_blocks, false);
  WriteLine(file, "not mapping block " + BlockListLine(unmapped));
  std::vector<uint32_t> failed;
  for (uint32_t b = 0; b < Blocks(); ++b)
    if (BitSet(erase_fail_.data(), b)) failed.push_back(b);
  WriteLine(file, "Erase fail block: " + BlockListLine(failed));
  const struct {
    const char* format;
    size_t at;
  } fields[] = {{"PINF 1P BlockNo : 0x%04X", 230},      {"PINF 1P PageNo  : 0x%04X", 232},
                {"PINF 2P BlockNo : 0x%04X", 292},      {"PINF 2P PageNo  : 0x%04X", 294},
                {"IDBT 1P BlockNo : 0x%04X", 236},      {"IDBT 1P PageNo  : 0x%04X", 20},
                {"IDBT SoftEcc BlockNo  : 0x%04X", 286}};
  for (const auto& f : fields) WriteLine(file, Printf(f.format, platform::GetBe16(image + f.at)));
  char line[96];
  // Dividing by 2,048 turns 512-byte sectors into MB: 4,096,000 sectors print as 2000.
  std::snprintf(line, sizeof line, "Capacity: %uP = %u MB", planes,
                static_cast<unsigned>(capacity_sectors / 2048));
  WriteLine(file, line);
}

// The result buffer must hold VOR_RESULT_RECORD_BYTES for this geometry, as that much is cleared
// first. Large units get one record and return early; others get a 1P image, a second clustering
// of block pairs and a 2P image. Returns 0 without an engine or when the large record cannot be
// built.
int CSortingLog::Analyse(uint8_t* result) {
  if (result == nullptr || !engine_) return 0;
  const size_t result_bytes = VOR_RESULT_RECORD_BYTES(Blocks(), Pages());
  std::memset(result, 0, result_bytes);
  // A clear bit lists a block as unmapped, so the map starts with every bit set.
  BitMap unmapped(MapBytes(Blocks()), 0xFF);
  std::vector<uint8_t> capacity(VOR_OUTPUT_RECORD_BYTES, 0);
  // Filled with ones so that a block given no cluster reads as nibble 15, which the pairing below
  // takes as none.
  std::vector<uint8_t> output(VOR_OUTPUT_RECORD_BYTES, 0xFF);
  const int groups = engine_->Analyse104(capacity.data(), result, capacity.data());
  VorAnalyseSummary summary{};
  summary.unmapped_blocks = unmapped.data();
  engine_->Analyse(&summary, output.data());

  if (Blocks() >= VOR_LARGE_UNIT_BLOCKS) {
    WriteBytes(File(kResultBin), capacity.data(), VOR_CAPACITY_RECORD_BYTES);
    WriteThresholdTable();
    if (!FillLarge(result, capacity.data(), groups)) return 0;
    uint8_t* record = result + table::kLargeRecordOffset;
    if (!table::ConvertLarge(record)) return 0;
    WriteBytes(File(kIdbtBin), record, table::kLargePageTable + Blocks() * MapBytes(Pages()));
    return 1;
  }

  // The 2P pass: blocks 2k and 2k + 1 taken together where their union still serves.
  CSortAnalyzer paired(BlockEngineSettings());
  const uint32_t cw = CodeWords();
  const size_t page_bytes = MapBytes(Pages());
  auto cluster_of = [&](uint32_t b, BitMap& map, uint32_t& mask) {
    // Two blocks share a byte, the even one in the low half: block 5 is in byte 2, shifted by 4.
    // Values of 4 and above mean no cluster and yield an all-bad map and mask.
    const uint8_t nibble = (output[VOR_NIBBLE_MAP_OFFSET + b / 2] >> ((b & 1) * 4)) & 0x0F;
    map.assign(page_bytes, 0xFF);
    mask = 0xFFFFFFFF;
    if (nibble >= 4) return;
    const ChosenCluster c = Chosen(output.data(), nibble, cw, Pages());
    std::memcpy(map.data(), c.page_map, page_bytes);
    mask = c.sector.code_word_mask;
  };
  const uint32_t width = std::min<uint32_t>(std::max<uint32_t>(cw, 1), 32);
  // Rebuilds a sector record from a mask. With width 8, mask 0xFFFFFFF1 leaves words 1 to 3: three
  // good, first 1, spare position 3. The width is capped at 32 to keep the shift defined.
  auto sector_from = [&](uint32_t mask) {
    VorSectorRecord r{};
    for (uint32_t c = 0; c < width; ++c)
      if ((mask >> c & 1) == 0) {
        if (r.good_code_words == 0) r.first_code_word = static_cast<uint8_t>(c);
        ++r.good_code_words;
        r.spare_position = static_cast<uint8_t>(c);
      }
    r.code_word_mask = mask;
    return r;
  };
  // In a unit with an odd number of blocks the last one has no partner and is not inserted.
  for (uint32_t b = 0; b + 1 < Blocks(); b += 2) {
    BitMap a_map, b_map;
    uint32_t a_mask = 0, b_mask = 0;
    cluster_of(b, a_map, a_mask);
    cluster_of(b + 1, b_map, b_mask);
    BitMap both(page_bytes);
    // A page serves the pair only when it is good in both blocks.
    for (size_t i = 0; i < page_bytes; ++i) both[i] = a_map[i] | b_map[i];
    const VorSectorRecord joint = sector_from(a_mask | b_mask);
    // The pair must keep at least 15 good pages and more than half its code words: of 8 words, 5
    // are enough and 4 are not.
    if (GoodCount(both.data(), Pages()) > 14 && joint.good_code_words * 2u > cw) {
      // Both blocks get the same map and record, so they look alike to the engine; plane mode 1
      // marks them as a pair. Otherwise each keeps its own data with plane mode 0.
      paired.InsertBlock(b, both.data(), &joint, 1);
      paired.InsertBlock(b + 1, both.data(), &joint, 1);
    } else {
      const VorSectorRecord ra = sector_from(a_mask), rb = sector_from(b_mask);
      paired.InsertBlock(b, a_map.data(), &ra, 0);
      paired.InsertBlock(b + 1, b_map.data(), &rb, 0);
    }
  }
  DumpClusters(paired, File(kClusterLog1));
  std::vector<uint8_t> output2(VOR_OUTPUT_RECORD_BYTES, 0xFF);
  BitMap unmapped2(MapBytes(Blocks()), 0xFF);
  VorAnalyseSummary summary2{};
  summary2.unmapped_blocks = unmapped2.data();
  paired.Analyse(&summary2, output2.data());

  WriteBytes(File(kResult103Bin), output.data() + VOR_OUTPUT_COPIED_OFFSET, table::kResult103Bytes);
  WriteThresholdTable();
  uint8_t* image1 = result;
  uint8_t* image2 = result + table::kImage2pOffset;
  // Both images take their pages from the first 1P cluster. With no cluster the list is empty.
  const std::vector<uint32_t> table_pages =
      summary.chosen_clusters == 0
          ? std::vector<uint32_t>{}
          : GoodPages(Chosen(output.data(), 0, CodeWords(), Pages()).page_map, Pages());
  FillImage103(image1, output.data(), summary, table_pages, 0);
  // The 1P image uses entries 0 to 6, so this one starts at 7.
  FillImage103(image2, output2.data(), summary2, table_pages, 7);
  // Conversion comes after both images are filled and before they are written to file or
  // summarised.
  table::ConvertImage103(image1);
  table::ConvertImage103(image2);
  WriteBytes(File(kIdbt103Bin), image1, table::kImageBytes);
  WriteSummary(File(kResultLog0), image1, output.data(), summary, 1);
  WriteSummary(File(kResultLog1), image2, output2.data(), summary2, 2);
  return 1;
}

}  // namespace vor
