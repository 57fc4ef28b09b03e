/*
 * Takes one unit from block bitmaps to a finished table record. Both entry points open the log
 * objects first, hand them blocks, cluster, and then analyse under a named semaphore into
 * records_, which holds one record per log object. ReadCompare gets its bitmaps from the device
 * through a pass that calls CompareBlocks, and ends in Keep, which weighs the result against the
 * SLC pass; HandDefects builds its bitmap from a given list and skips that weighing. Steps return
 * the first error they meet. Some decisions are written to the engine and so carry over to the
 * units that follow.
 */
#include "readcompare/unit_analysis.h"

#include <algorithm>
#include <cstring>

#include "engine/sort_command_codes.h"
#include "engine/sorting_engine.h"
#include "formats/idbt_format.h"
#include "platform/byte_order.h"
#include "readcompare/record_capacity.h"

namespace sorting {

namespace {

// The device's read-compare operation of the sorting command.
constexpr uint32_t kCodeWordAnalysisMode = 4;
constexpr uint32_t kMinClusterQuick = 1;
constexpr uint32_t kMinClusterNormal = 32;
constexpr bool kOptionFirstHalf = false;
constexpr size_t kPlaneParityByte = 49;
// The limit itself still counts as too few: 32 good blocks lead to a replacement or removal in
// Keep, 33 do not.
constexpr uint16_t kMaxGoodBlocksDropped = 32;
constexpr uint32_t kTlcMarginSectors = 204800;  // 100 MB
constexpr size_t kSlcRecordBytes = VOR_RESULT_FIXED_BYTES;

// A sector is 512 bytes, so 2048 of them make one MB: the margin of 204800 sectors prints as 100.
double Megabytes(uint32_t sectors) {
  return sectors / 2048.0;
}

}  // namespace

// Settings given with the request take the place of the engine's. Either way settings_ is a copy,
// so a change made here reaches the engine only where the code writes engine_.settings_ as well.
UnitAnalysis::UnitAnalysis(CSortingEngine& engine, const ReadCompareRequest& request)
    : engine_(engine),
      request_(request),
      settings_(request.settings != nullptr ? *request.settings : engine.settings_) {}

UnitAnalysis::~UnitAnalysis() {
  for (SORTINGLOG_HANDLE log : logs_) SortingLogDestroy(log);
}

// Matches by address, so the pointer must lead into engine_.units_ itself; a copy of an entry is
// not found. A null or foreign pointer gives units.size(), and the caller compares the index with
// the length of the list it wants to read.
size_t UnitAnalysis::unit_index(const UnitTable* unit) const {
  const std::vector<UnitTable>& units = engine_.units_;
  for (size_t i = 0; i < units.size(); ++i) {
    if (&units[i] == unit) return i;
  }
  return units.size();
}

uint32_t UnitAnalysis::OpenLog(uint32_t mask, bool by_plane) {
  SortingLog& log = engine_.log_;
  uint32_t g[9];
  uint32_t u[5];
  GeometryWords(setup_.geometry, g);
  UnitInfoWords(setup_.unit, u);
  const uint32_t log_mask = engine_.log_enable_ != 0 ? static_cast<uint32_t>(engine_.log_mask_) : 0;
  // The shift binds before the OR: the page table kind sits above the low byte and the flash type
  // in it, so kind 2 with type 3 gives 0x203.
  const uint32_t kind_and_type = engine_.result_.pageTableKind << 8 | settings_.flashType;
  const uint32_t min_cluster =
      settings_.sortingLevel == SORTING_LEVEL_QUICK_SORTING ? kMinClusterQuick : kMinClusterNormal;
  SORTINGLOG_HANDLE handle = SortingLogInitialize(
      g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], log_mask, u[0], u[1], u[2], u[3], u[4],
      1, kind_and_type, mask, kCodeWordAnalysisMode, min_cluster);
  if (handle == nullptr) {
    log.Line("sorting log initialize fail: mask 0x%X", mask);
    return SORTING_ERROR_SORTING_LOG;
  }
  // Stored before the remaining steps, so that the destructor also destroys a log object whose
  // registration or log file fails.
  logs_.push_back(handle);
  // OnSortingLogEvent casts the context back to CSortingEngine, so the engine has to be passed
  // here, not this object.
  if (SortingLogRegisterEventFunction(handle, &CSortingEngine::OnSortingLogEvent, &engine_) == 0) {
    log.Line("sorting log register event function fail");
    return SORTING_ERROR_SORTING_LOG;
  }
  const std::string tag = LogTag(settings_, tag_channel_, tag_bank_, request_.die, by_plane);
  // The log object builds its analysis engine here, beside its dated folder: a refusal leaves the
  // unit without a table.
  if (SortingLogCreateLogFile(handle, tag.c_str()) == 0) {
    log.Line("sorting log create log file fail: %s", tag.c_str());
    return SORTING_ERROR_SORTING_LOG;
  }
  return SORTING_ERROR_NONE;
}

// Settles forceOnePg first and derives the setup from it afterwards, then opens one log object or
// two. On failure the handles opened so far stay in logs_ for the destructor.
uint32_t UnitAnalysis::OpenLogs(bool one_pg_rule) {
  // Without the pseudo flag the value is the plane count alone, which the tests for one plane and
  // for several rely on.
  const uint8_t planes = settings_.planes & static_cast<uint8_t>(~SORTING_PLANES_PSEUDO);
  // The engine's copy changes with this unit's: the table writer records the analysis it ran.
  if (one_pg_rule && (engine_.pseudo_plane_ || planes == 1)) {
    settings_.forceOnePg = engine_.settings_.forceOnePg = 1;
  }
  // Comes second so that it wins over the one-page rule above, and applies whatever one_pg_rule
  // says. The flag may stem from the SLC pass or from an earlier TLC unit, since Keep sets it in
  // both.
  if (settings_.tlc != 0 && engine_.slc_pseudo_1p_) {
    settings_.forceOnePg = engine_.settings_.forceOnePg = 0;
    engine_.log_.Line("TLC Mode : Alalyze by plane");
  }
  setup_.record_mode = RecordMode(settings_);
  setup_.pages_compared = PagesCompared(settings_);
  setup_.geometry = LogGeometry(settings_, request_.table_blocks, setup_.pages_compared,
                                engine_.return_buffer_size_, engine_.code_words_per_page_);
  setup_.unit =
      LogUnitInfo(settings_, setup_.record_mode, request_.table_blocks, setup_.pages_compared);
  setup_.analysis_mask = AnalysisMask(settings_, settings_.forceOnePg != 0, engine_.pseudo_plane_);
  uint32_t error = OpenLog(setup_.analysis_mask, (setup_.analysis_mask & kAnalyseByPlane) != 0);
  if (error != SORTING_ERROR_NONE) return error;
  // The second log object sees the same unit with the by-block bit exchanged for the by-plane one.
  // Its place in logs_ matters: records_[1] is later read as the by-plane record.
  if (settings_.tlc != 0 && planes > 1) {
    const uint32_t mask = (setup_.analysis_mask & ~kAnalyseByBlock) | kAnalyseByPlane;
    error = OpenLog(mask, true);
    if (error != SORTING_ERROR_NONE) return error;
  }
  int support = 0;
  for (SORTINGLOG_HANDLE log : logs_) support = SortingLogGetSupportLength(log, &setup_.unit);
  // A zero or negative answer is stored as 0. ReadCompare then either splits the pages or gives
  // up, and HandDefects refuses any unit that has blocks.
  support_length_ = support > 0 ? static_cast<uint32_t>(support) : 0;
  engine_.log_.Line("supportLength:%d", support);
  return SORTING_ERROR_NONE;
}

// Runs one compare on the device, waits for it and fetches its result page into out. The block
// number is relative to the die; block_base is added here, so callers must not add it themselves.
uint32_t UnitAnalysis::SendCompare(uint32_t first, uint32_t count, bool option, uint8_t* out,
                                   size_t bytes) {
  SortingLog& log = engine_.log_;
  const int flags = settings_.modeBits & ~0x03;
  const uint32_t start = uint32_t{request_.block_base} + first;
  if (!engine_.command_->SortingOperation(
          engine_.device_, engine_.unit_mask_, flags, option ? 1 : 0, kReadCompareOperation,
          setup_.record_mode, static_cast<int>(count), static_cast<int>(start), nullptr, 0)) {
    log.Line("sorting read compare fail: block %u, %u blocks", start, count);
    return SORTING_ERROR_READ_COMPARE;
  }
  if (!engine_.WaitStepDone(SORTING_STATUS_READ_COMPARE, 0, start, engine_.total_unit_blocks_, true,
                            SORTING_ERROR_READ_COMPARE)) {
    return engine_.last_error_;
  }
  // Split page mode uses the same buffer for both halves of each block. Clearing it keeps bytes of
  // the previous pass from showing through where a result fills less than the buffer.
  std::memset(out, 0, bytes);
  if (!engine_.command_->GetResult(engine_.device_, kResultPage, out,
                                   static_cast<uint32_t>(bytes))) {
    log.Line("sorting get result fail: block %u", start);
    return SORTING_ERROR_GET_RESULT;
  }
  return SORTING_ERROR_NONE;
}

// The data must be at least return_buffer_size_ bytes long, because that much is copied for a
// second log object however few blocks are handed on. A log object that takes nothing ends the
// whole read compare.
uint32_t UnitAnalysis::HandOn(const uint8_t* data, uint32_t first, uint32_t count) {
  for (size_t i = 0; i < logs_.size(); ++i) {
    int taken = 0;
    if (i == 0) {
      taken = SortingLogAllBlock(logs_[i], data, static_cast<int>(first), static_cast<int>(count));
    } else {
      // The log objects keep no pointer into the buffer, but each gets its own as they always
      // have: a later object may not see what an earlier one did to it.
      const size_t bytes = engine_.return_buffer_size_;
      std::vector<uint8_t> copy(data, data + bytes);
      taken = SortingLogAllBlock(logs_[i], copy.data(), static_cast<int>(first),
                                 static_cast<int>(count));
    }
    if (taken == 0) {
      engine_.log_.Line("sorting log refused blocks %u to %u", first, first + count - 1);
      return SORTING_ERROR_SORTING_LOG;
    }
  }
  return SORTING_ERROR_NONE;
}

// Compares a range of the die's blocks and hands the result to the log objects. An empty range
// succeeds without a device command, and a range past the table is refused before anything is
// sent.
uint32_t UnitAnalysis::CompareBlocks(uint32_t first, uint32_t count) {
  if (count == 0) return SORTING_ERROR_NONE;
  if (first + count > request_.table_blocks) {
    engine_.log_.Line("read compare past the unit: block %u, %u blocks of %u", first, count,
                      request_.table_blocks);
    return SORTING_ERROR_READ_COMPARE;
  }
  // The option is off for the initial defect scan, and also for pseudo-plane flash that is not
  // TLC. This value serves whole-block compares; split page mode chooses its own for each half.
  const bool option = settings_.sortingLevel != SORTING_LEVEL_SCAN_INITIAL_DEFECT &&
                      !(engine_.pseudo_plane_ && settings_.tlc == 0);
  std::vector<uint8_t> buffer(engine_.return_buffer_size_, 0);
  if (!split_page_) {
    const uint32_t error = SendCompare(first, count, option, buffer.data(), buffer.size());
    if (error != SORTING_ERROR_NONE) return error;
    return HandOn(buffer.data(), first, count);
  }
  // Half a block's pages a pass: the first half, then the second (option bit 0 set). With an
  // odd byte count the second half is the larger one, and it too comes in one result page.
  const size_t block_bytes = size_t{engine_.code_words_per_page_} * settings_.pagesPerBlock;
  const size_t half = block_bytes / 2;
  // The larger half decides: 9 bytes a block split into 4 and 5, and the 5 must fit the result
  // buffer. A block of no bytes is refused too.
  if (block_bytes == 0 || block_bytes - half > buffer.size()) {
    engine_.log_.Line("split page mode: %zu bytes a block do not fit two result pages",
                      block_bytes);
    return SORTING_ERROR_READ_COMPARE;
  }
  // Never shorter than the result buffer, since HandOn may copy that many bytes even when a block
  // needs fewer.
  std::vector<uint8_t> block(std::max(block_bytes, buffer.size()), 0);
  for (uint32_t b = first; b < first + count; ++b) {
    uint32_t error = SendCompare(b, 1, kOptionFirstHalf, buffer.data(), buffer.size());
    if (error != SORTING_ERROR_NONE) return error;
    std::copy_n(buffer.begin(), half, block.begin());
    error = SendCompare(b, 1, settings_.sortingLevel != SORTING_LEVEL_SCAN_INITIAL_DEFECT,
                        buffer.data(), buffer.size());
    if (error != SORTING_ERROR_NONE) return error;
    // The second half goes directly behind the first, so the log objects receive one whole block
    // and cannot tell that it took two commands.
    std::copy_n(buffer.begin(), block_bytes - half, block.begin() + static_cast<long>(half));
    error = HandOn(block.data(), b, 1);
    if (error != SORTING_ERROR_NONE) return error;
  }
  return SORTING_ERROR_NONE;
}

// Takes block numbers relative to the die, as CompareBlocks does, and treats an empty range as
// done. The caller has to keep the range inside the unit, because an erase cannot be undone.
uint32_t UnitAnalysis::EraseBlocks(uint32_t first, uint32_t count) {
  if (count == 0) return SORTING_ERROR_NONE;
  // The die's blocks start at its blockBase: without it every die would erase die 0's blocks.
  const uint32_t start = uint32_t{request_.block_base} + first;
  const int flags = settings_.modeBits & ~SORTING_MODE_BIT_ERASE_FAIL_BITMAPS;
  if (!engine_.command_->SortingOperation(engine_.device_, engine_.unit_mask_, flags, 0,
                                          kEraseOperation, 0, static_cast<int>(count),
                                          static_cast<int>(start), nullptr, 0)) {
    engine_.log_.Line("sorting erase fail: block %u, %u blocks", start, count);
    return SORTING_ERROR_ERASE;
  }
  // The sorting erase without its start report: its polls still show the host how far this
  // half's erase got.
  if (!engine_.WaitStepDone(SORTING_STATUS_ERASE, 0, start, count, true, SORTING_ERROR_ERASE)) {
    return engine_.last_error_;
  }
  return SORTING_ERROR_NONE;
}

// Fills records_ while holding the semaphore, so records_ must already have one buffer per log
// object. The semaphore is opened on first use and kept in the engine, where later units find it
// again. Once it is acquired, the path runs through Release before an analysis failure is
// returned.
uint32_t UnitAnalysis::AnalyseLocked() {
  SortingLog& log = engine_.log_;
  AnalysisState& state = engine_.analysis_;
  if (state.lock == nullptr) {
    std::string why;
    state.lock = platform::NamedSemaphore::Open(kAnalysisSemaphoreName, &why, state.lock_folder);
    if (state.lock == nullptr) {
      log.Line("sorting analysis lock fail: %s", why.c_str());
      return SORTING_ERROR_ANALYSIS_LOCK;
    }
  }
  switch (state.lock->Acquire(state.lock_timeout_ms)) {
    case platform::NamedSemaphore::Wait::kAcquired:
      break;
    case platform::NamedSemaphore::Wait::kTimedOut:
      log.Line("sorting analysis lock %s still held by another run after %llu ms",
               state.lock->path().c_str(), static_cast<unsigned long long>(state.lock_timeout_ms));
      return SORTING_ERROR_ANALYSIS_LOCK;
    case platform::NamedSemaphore::Wait::kFailed:
      log.Line("sorting analysis lock %s cannot be taken", state.lock->path().c_str());
      return SORTING_ERROR_ANALYSIS_LOCK;
  }
  log.Line("semaphone lock");
  bool analysed = true;
  // A failure does not end the loop: the remaining log objects are still analysed, and the result
  // is judged after the release.
  for (size_t i = 0; i < logs_.size(); ++i) {
    if (SortingLogAnalyse(logs_[i], records_[i].data()) == 0) analysed = false;
  }
  // The by-plane record names the good plane's parity, which OnSortingLogEvent answers with from
  // then on: with parity 1 it accepts block 7 and refuses block 8. After a failed analysis the old
  // parity stays.
  if (analysed && logs_.size() > 1) {
    engine_.bad_columns_.set_good_plane(records_[1][kPlaneParityByte]);
  }
  log.Line("semaphone unlock");
  state.lock->Release();
  if (!analysed) {
    log.Line("sorting log analyse fail");
    return SORTING_ERROR_SORTING_LOG;
  }
  return SORTING_ERROR_NONE;
}

uint32_t UnitAnalysis::CloseAndAnalyse(bool erase_fail_map) {
  for (SORTINGLOG_HANDLE log : logs_) SortingLogGetSupportLength(log, &setup_.unit);
  SortingStatusRecord zero{};
  if (!engine_.SendStatus(SORTING_STATUS_COMPARE_DONE, &zero)) return engine_.last_error_;
  // Erase fail bitmaps are listed bank by bank within a channel: with 4 banks, channel 2 and bank
  // 1 give entry 9.
  const size_t unit = size_t{static_cast<uint32_t>(request_.bank)} +
                      size_t{settings_.banks} * static_cast<uint32_t>(request_.channel);
  if (erase_fail_map && unit < engine_.erase_fail_list_.size()) {
    // The die's own blocks of the chip enable's bitmap, as long as the log takes it.
    const std::vector<uint8_t>& all = engine_.erase_fail_list_[unit];
    std::vector<uint8_t> map((request_.table_blocks + 7) / 8, 0);
    // Moves the die's bits to the front of its own map. With a block_base of 1024, block 10 is bit
    // 2 of byte 129 in the chip's bitmap and becomes bit 2 of byte 1 here. Blocks beyond the end
    // of the chip's bitmap count as not failed.
    for (uint32_t b = 0; b < request_.table_blocks; ++b) {
      const uint32_t at = request_.block_base + b;
      if (at / 8 < all.size() && (all[at / 8] >> (at % 8) & 1) != 0) {
        map[b / 8] = static_cast<uint8_t>(map[b / 8] | 1u << (b % 8));
      }
    }
    for (SORTINGLOG_HANDLE log : logs_) SortingLogEraseFailBMT(log, map.data());
  }
  for (SORTINGLOG_HANDLE log : logs_) SortingLogCluster(log, 0);
  engine_.log_.Line("Create IDBT");
  // SortingLogAnalyse receives a bare pointer without a length, so the buffer must be large enough
  // beforehand. The larger of the two page counts is used for that reason.
  records_.assign(
      logs_.size(),
      std::vector<uint8_t>(
          VOR_RESULT_RECORD_BYTES(request_.table_blocks, std::max<uint16_t>(settings_.pagesPerBlock,
                                                                            setup_.pages_compared)),
          0));
  const uint32_t error = AnalyseLocked();
  if (error != SORTING_ERROR_NONE) return error;
  LogHeader(records_[0].data());
  return SORTING_ERROR_NONE;
}

// These header words are big-endian, unlike the capacities in the same page, which are read as
// little-endian.
void UnitAnalysis::LogHeader(const uint8_t* page) {
  using platform::GetBe16;
  SortingLog& log = engine_.log_;
  log.Line("numberOfTotalBlocks:%d, numberOfGoodBlocks:%d, numberOfBadBlocks:%d",
           GetBe16(page + idbt::kTotalBlocks), GetBe16(page + idbt::kGoodBlocks),
           GetBe16(page + idbt::kBadBlocks));
  log.Line("IDBT 1P Block:%d, 2P Block:%d, soft ECC Block:%d", GetBe16(page + idbt::kIdbt1pBlock),
           GetBe16(page + idbt::kIdbt2pBlock), GetBe16(page + idbt::kSoftEccBlock));
  log.Line("PINF Block:%d, Block1:%d", GetBe16(page + 230), GetBe16(page + 292));
}

void UnitAnalysis::LogGroups(const char* label, const uint8_t* header) {
  for (int g = 0; g < 2; ++g) {
    const uint32_t sectors = GroupCapacityInUse(header, g);
    if (sectors != 0) engine_.log_.Detail("%s[%d] capacity:%fMB", label, g, Megabytes(sectors));
  }
}

// Chooses the record that stands for the unit and updates the engine's SLC and TLC flags. Here a
// is the first log object's record and b the by-plane one, empty when there is a single log
// object. The chosen record is moved out of records_, so that entry must not be read afterwards.
void UnitAnalysis::Keep(UnitTable* unit) {
  SortingLog& log = engine_.log_;
  const bool speed = (settings_.modeBits & SORTING_MODE_BIT_SPEED) != 0;
  const bool tlc = settings_.tlc != 0;
  std::vector<uint8_t>& a = records_[0];
  std::vector<uint8_t> none;
  std::vector<uint8_t>& b = records_.size() > 1 ? records_[1] : none;
  const uint8_t* a_2p = a.data() + idbt::kTable2pOffset;

  // The reliable mode's SLC pass files its records in the SLC lists; the quick read compare
  // reads one page in three without being that pass.
  const bool slc_pass = (settings_.modeBits & SORTING_MODE_BIT_ONE_THIRD) != 0 && !request_.quick;
  if (slc_pass) {
    if (tlc && speed) {
      const uint32_t two_p = SummedGroups(a_2p);
      log.Detail("2P capacity:%fMB", Megabytes(two_p));
      if (!b.empty()) LogGroups("PG", b.data());
      const uint32_t first = b.empty() ? 0 : GroupCapacityInUse(b.data(), 0);
      // With a by-plane record, the two-plane table has to hold at least as much as its first
      // group: 300000 sectors against 320000 set the flag. Without one, first is 0 and just an
      // empty two-plane table sets it.
      if (two_p == 0 || two_p < first) {
        engine_.slc_pseudo_1p_ = true;
        log.Line(" SLC mode Pseudo 1P ");
      }
    }
    // Both lists grow by one entry even when b is empty, so that one index serves both.
    // ReliableMode sees that the first list has grown and files nothing itself; the caller's unit
    // stays untouched.
    engine_.slc_1p_units_.push_back(UnitTable{std::move(a)});
    engine_.slc_2p_units_.push_back(UnitTable{std::move(b)});
    return;
  }

  // S is the unit's own 1-page SLC record: on a device of several units the first entry of the
  // list would be another unit's.
  const size_t index = unit_index(unit);
  const uint8_t* slc =
      index < engine_.slc_1p_units_.size() ? engine_.slc_1p_units_[index].page() : nullptr;
  bool keep_b = false;
  if (tlc) {
    uint32_t slc_capacity = 0;
    uint32_t tlc_capacity = 0;
    // Once pseudo 1P is chosen, first group is compared with first group, the SLC side coming from
    // the second list. If that list has no entry for the unit, the SLC capacity stays 0.
    if (speed && engine_.slc_pseudo_1p_) {
      tlc_capacity = GroupCapacityInUse(a.data(), 0);
      if (index < engine_.slc_2p_units_.size()) {
        slc_capacity = GroupCapacityInUse(engine_.slc_2p_units_[index].page(), 0);
      }
    } else if (speed) {
      if (slc != nullptr) slc_capacity = SummedGroups(slc + idbt::kTable2pOffset);
      log.Detail("SLC Mode 2P capacity:%fMB", Megabytes(slc_capacity));
      tlc_capacity = SummedGroups(a_2p);
      log.Detail("TLC Mode 2P capacity:%fMB", Megabytes(tlc_capacity));
      // The two-plane table has lost to SLC, so the by-plane record gets a chance. Take SLC at
      // 500000 sectors and TLC 2P at 450000: a by-plane group of 800000 exceeds 704800, so b is
      // kept and later units are analysed by plane. With 700000 a is kept, but the comparison
      // below goes on with 700000.
      if ((tlc_capacity == 0 || tlc_capacity < slc_capacity) && !b.empty()) {
        tlc_capacity = GroupCapacityInUse(b.data(), 0);
        log.Detail("TLC Mode 1P capacity:%fMB", Megabytes(tlc_capacity));
        if (tlc_capacity > slc_capacity + kTlcMarginSectors) {
          log.Line("TLC Mode Pseudo1P = TRUE");
          engine_.slc_pseudo_1p_ = true;
          keep_b = true;
        }
      }
    } else {
      if (slc != nullptr) slc_capacity = UnitCapacity(slc);
      tlc_capacity = SummedGroups(a.data());
      LogGroups("TLC PG", a.data());
    }
    // TLC must beat SLC by the margin, or the engine is told to use the SLC table: 700000 against
    // 500000 falls short of 704800, while exactly 704800 is enough. Keep never clears the flag, so
    // one weak unit decides for those after it. Without an SLC record it is left alone.
    if (slc != nullptr && tlc_capacity < slc_capacity + kTlcMarginSectors) {
      engine_.use_slc_1p_table_ = true;
    }
    log.Detail(" SLC=%fMB + 100 MB", Megabytes(slc_capacity));
    log.Detail(" TLC=%fMB", Megabytes(tlc_capacity));
  }
  // A null unit still had its say in the flags above; just its record is not kept.
  if (unit == nullptr) return;
  unit->record = std::move(keep_b ? b : a);
  const uint8_t* kept = unit->record.data();
  // Read before the fixed part may be overwritten below, so both values come from the unit's own
  // record.
  unit->value_a = platform::GetLe32(kept + kUnitValueAOffset);
  unit->value_b = platform::GetLe16(kept + kUnitValueBOffset);

  if (platform::GetBe16(kept + idbt::kGoodBlocks) > kMaxGoodBlocksDropped) return;
  if (engine_.use_slc_1p_table_ || engine_.slc_pseudo_1p_) {
    // Too few good blocks: the SLC record of the same unit steps in, from the by-plane list when
    // pseudo 1P is set. Only the fixed part is copied, so the record keeps its length and what
    // follows that part. The size checks turn away the empty entries filed for units without a
    // record.
    const std::vector<UnitTable>& list =
        engine_.slc_pseudo_1p_ ? engine_.slc_2p_units_ : engine_.slc_1p_units_;
    if (index < list.size() && list[index].record.size() >= kSlcRecordBytes &&
        unit->record.size() >= kSlcRecordBytes) {
      std::copy_n(list[index].record.begin(), kSlcRecordBytes, unit->record.begin());
      log.Line(" TLC mode is bad block too much");
      return;
    }
  }
  // Eight bits a channel, one a bank, the layout ReliableMode tests: channel 1 and bank 2 give bit
  // 10. Channels repeat after four, so channel 5 shares the bits of channel 1.
  const uint32_t bit = 1u << ((request_.channel % 4) * 8 + request_.bank);
  engine_.result_.unitSet &= ~bit;
  log.Line("ch:%d, bank:%d: good blocks %d or fewer, unit removed", request_.channel, request_.bank,
           kMaxGoodBlocksDropped);
}

// Runs the whole read compare of one unit. Keep comes last and is reached just on success, so a
// failed run leaves the unit's old record and the SLC lists as they were.
uint32_t UnitAnalysis::ReadCompare(UnitTable* unit, const CompareBlocksPass& pass) {
  SortingLog& log = engine_.log_;
  // The low four bits of the unit mask select channels and the bits above them banks: 0x21 passes
  // 1 for the channel and 2 for the bank.
  tag_channel_ = HighestBit(engine_.unit_mask_ & 0x0F);
  tag_bank_ = HighestBit(static_cast<uint8_t>(engine_.unit_mask_ >> 4));
  SortingStatusRecord zero{};
  if (!engine_.SendStatus(SORTING_STATUS_READ_COMPARE, &zero)) return engine_.last_error_;
  log.EmptyLine();
  log.Line(request_.quick ? "Quick sorting Read Compare" : "sorting Read Compare");
  uint32_t error = OpenLogs(true);
  if (error != SORTING_ERROR_NONE) return error;
  // A log object that takes no blocks is acceptable in sector debug mode alone, where blocks are
  // compared in halves and handed on one by one. In other record modes it ends the run.
  split_page_ = support_length_ == 0 && setup_.record_mode == kRecordSectorDebug;
  if (split_page_) log.Line("bSplitPageMode:%d", 1);
  if (support_length_ == 0 && !split_page_) {
    log.Line("sorting log takes no blocks in record mode %d", setup_.record_mode);
    return SORTING_ERROR_SORTING_LOG;
  }
  // An empty pass falls back to CompareUnitInHalves; either one drives CompareBlocks and
  // EraseBlocks through this object.
  error = pass ? pass(*this) : CompareUnitInHalves(*this);
  if (error != SORTING_ERROR_NONE) return error;
  error = CloseAndAnalyse(!engine_.erase_fail_list_.empty());
  if (error != SORTING_ERROR_NONE) return error;
  Keep(unit);
  log.Line(request_.quick ? "Quick sorting Read Compare Done" : "sorting Read Compare Done");
  log.EmptyLine();
  return SORTING_ERROR_NONE;
}

// Builds the unit's table from a list of known bad blocks, without a compare on the device. A null
// unit runs the analysis and drops the record.
uint32_t UnitAnalysis::HandDefects(const std::vector<uint16_t>& defects, UnitTable* unit) {
  tag_channel_ = request_.channel;
  tag_bank_ = request_.bank;
  // Set before OpenLogs, which derives record mode, geometry and masks from these settings. The
  // list knows whole blocks, so anything finer than block mode would not fit the bitmap.
  settings_.sortingMode = SORTING_MODE_BLOCK;
  settings_.sectorDebug = 0;
  uint32_t error = OpenLogs(false);
  if (error != SORTING_ERROR_NONE) return error;
  // The whole unit is handed over in a single call below, so the log object must be able to take
  // all its blocks at once.
  if (support_length_ < request_.table_blocks) {
    engine_.log_.Line("sorting log takes %u blocks at once, the unit has %u", support_length_,
                      request_.table_blocks);
    return SORTING_ERROR_SORTING_LOG;
  }
  std::vector<uint8_t> map(
      std::max<size_t>((request_.table_blocks + 7) / 8, engine_.return_buffer_size_), 0);
  for (uint16_t block : defects) {
    // Entries past the table are ignored, and a block listed twice sets the same bit again. Block
    // 13 becomes bit 5 of byte 1.
    if (block < request_.table_blocks) {
      map[block / 8] = static_cast<uint8_t>(map[block / 8] | 1u << (block % 8));
    }
  }
  const int taken =
      SortingLogAllBlock(logs_[0], map.data(), 0, static_cast<int>(request_.table_blocks));
  if (taken == 0) {
    engine_.log_.Line("sorting log refused the defect list");
    return SORTING_ERROR_SORTING_LOG;
  }
  SortingLogCluster(logs_[0], 0);
  // One record per log object: on TLC flash of more than one plane there is a second.
  records_.assign(logs_.size(),
                  std::vector<uint8_t>(
                      VOR_RESULT_RECORD_BYTES(request_.table_blocks, settings_.pagesPerBlock), 0));
  error = AnalyseLocked();
  if (error != SORTING_ERROR_NONE) return error;
  LogHeader(records_[0].data());
  if (unit != nullptr) {
    unit->record = std::move(records_[0]);
    unit->value_a = platform::GetLe32(unit->record.data() + kUnitValueAOffset);
    unit->value_b = platform::GetLe16(unit->record.data() + kUnitValueBOffset);
  }
  return SORTING_ERROR_NONE;
}

}  // namespace sorting
