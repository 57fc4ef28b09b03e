/*
 * Keeps the tables the host sends and runs erase, write and compare over the chosen channels and
 * chip enables of the NAND array. The setters must come first: write and compare are refused until
 * parameters and a pattern for each chosen channel are there. The steps feed one another, as erase
 * records failed blocks that write then skips, and write records spoiled pages that compare
 * reports as bad. The array work is finished inside Run; the busy time the host sees is a
 * countdown that each Poll moves on. Result bytes are left in result_.
 */
#include "sorting_firmware.h"

#include <algorithm>
#include <bit>

#include "answers.h"
#include "nand_controller.h"
#include "nand_geometry.h"
#include "platform/byte_order.h"

namespace sim {

namespace {

// Bit 10 is bit 2 of byte 1. A bit beyond the map reads as clear, so an empty or short map leaves
// nothing out past its end.
bool BitSet(const std::vector<uint8_t>& map, uint32_t bit) {
  return bit / 8 < map.size() && (map[bit / 8] >> (bit % 8) & 1) != 0;
}

// A bit beyond the map is dropped.
void SetBit(std::span<uint8_t> map, uint64_t bit) {
  if (bit / 8 < map.size()) map[bit / 8] = static_cast<uint8_t>(map[bit / 8] | 1u << (bit % 8));
}

// Notes the array's own fault text with the controller before the command fails with an OS error.
Answer FaultOf(NandController& nand) {
  nand.NoteRefusal("sorting firmware: " + nand.array().fault());
  return OsError(choice::kSimulatorFaultOsError);
}

// The distance between the first table blocks of two dies. With several dies it is rounded up to a
// power of two, 1000 blocks giving 1024; a single die keeps its exact count.
uint32_t DiePeriod(const FlashGeometry& flash) {
  return flash.dies > 1 ? std::bit_ceil(flash.blocks) : flash.blocks;
}

}  // namespace

// Counts the gaps after each die too: two dies of 1000 blocks make 2048 table blocks, of which
// WorkBlockOf resolves at most 2000.
uint32_t SortTableBlocks(const FlashGeometry& flash) {
  return DiePeriod(flash) * flash.dies;
}

// Decodes the big-endian block and checks it against the chip before storing it, so a refused
// block leaves the earlier parameters in force.
Answer SortingFirmware::SetParameter(const FlashGeometry& flash, std::span<const uint8_t> block) {
  if (block.size() < choice::kSortParameterBlockSize) return RefuseParameterList();
  SortParameters p;
  p.full_page = platform::GetBe16(&block[0]);
  p.data_codeword = platform::GetBe16(&block[2]);
  p.page_size = platform::GetBe16(&block[4]);
  p.spare_codeword = platform::GetBe16(&block[6]);
  p.data_threshold = block[10];
  p.spare_threshold = block[11];
  p.data_codewords = block[12];
  // The zero test must stand before the divisions. A page of 16384 bytes in 16 code words gives
  // each 1024 data bytes, so data_codeword must be at least 1024, and the 16 code words with the
  // spare one must fit the raw page.
  if (p.page_size != flash.page_size || p.data_codewords == 0 ||
      p.page_size % p.data_codewords != 0 || p.data_codeword < p.page_size / p.data_codewords ||
      p.full_page > RawPageSize(flash) ||
      uint64_t{p.data_codeword} * p.data_codewords + p.spare_codeword > RawPageSize(flash)) {
    return RefuseParameterList();
  }
  tables().parameters = p;
  return Good();
}

std::array<uint8_t, choice::kSortParameterReplySize> SortingFirmware::ParameterReply(
    const FlashGeometry& flash) const {
  std::array<uint8_t, choice::kSortParameterReplySize> reply{};
  platform::PutBe16(&reply[2], choice::kSortResultBufferSize);
  const uint32_t data_codewords = tables().parameters
                                      ? tables().parameters->data_codewords
                                      : flash.page_size / choice::kSortDefaultCodewordData;
  // One more than the data code words, for the spare code word; Compare counts the same way.
  reply[5] = static_cast<uint8_t>(data_codewords + 1);
  return reply;
}

// The array keeps the pattern itself and hands back a number; the channel stores that number with
// offset 0. The length is kept beside it because BadColumnOffset wraps at it.
Answer SortingFirmware::SetPattern(NandController& nand, uint8_t channel,
                                   std::span<const uint8_t> pattern) {
  uint32_t number = 0;
  if (!nand.array().DefinePattern(pattern, &number)) return FaultOf(nand);
  tables().patterns[channel] = PageRecipe{number, 0};
  tables().pattern_lengths[channel] = static_cast<uint32_t>(pattern.size());
  return Good();
}

Answer SortingFirmware::SetTable(uint8_t kind, std::span<const uint8_t> table) {
  const std::vector<uint8_t> bytes(table.begin(), table.end());
  switch (kind) {
    case choice::kSortTableBlockMap:
      // A map that leaves every block out is the host handing every block back.
      if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; })) {
        tables().block_map.clear();
      } else {
        tables().block_map = bytes;
      }
      // The list would override the map in WorkBlockOf, so a new map has to drop it.
      tables().block_list.reset();
      return Good();
    case choice::kSortTablePageMap:
      tables().page_map = bytes;
      // A new page map ends the restriction to a single page that a one-entry page index set.
      tables().page_index.reset();
      return Good();
    case choice::kSortTableReadRetry:
      read_retry_table_ = bytes;
      return Good();
    case choice::kSortTablePageIndex:
      if (bytes.size() % choice::kSortPageIndexSize != 0 ||
          bytes.size() > choice::kSortPageIndexSize * choice::kSortPageIndexMaxPages) {
        return RefuseField(choice::kFieldSortLength);
      }
      page_index_ = bytes;
      // One entry also limits Write, outside the bad-column mode, to that page. A longer index
      // lifts the limit and serves the defect scan, which reads page_index_.
      if (bytes.size() == choice::kSortPageIndexSize) {
        tables().page_index = platform::GetBe16(bytes.data());
      } else {
        tables().page_index.reset();
      }
      return Good();
    case choice::kSortTableBlockList: {
      // Entries are two bytes each, big-endian. The block map is kept but has no effect while a
      // list is set.
      std::vector<uint16_t> list(table.size() / 2);
      for (size_t i = 0; i < list.size(); ++i) list[i] = platform::GetBe16(&table[2 * i]);
      tables().block_list = std::move(list);
      return Good();
    }
    default:
      break;
  }
  return RefuseField(choice::kFieldSortTableKind);
}

// With a list, position must be below its size; Run checks this before the work starts.
uint32_t SortingFirmware::TableBlockAt(uint32_t position) const {
  return tables().block_list ? (*tables().block_list)[position] : position;
}

// Turns a table block into the array's gapless block number, or none when the map leaves it out or
// it falls in the gap after a die. With two dies of 1000 blocks, table block 1030 is die 1, block
// 6, hence 1006, while 1010 lies in the gap and gives none.
std::optional<uint32_t> SortingFirmware::WorkBlockOf(const FlashGeometry& flash,
                                                     uint32_t table_block) const {
  if (!tables().block_list && BitSet(tables().block_map, table_block)) return std::nullopt;
  const uint32_t period = DiePeriod(flash);
  const uint32_t die = table_block / period;
  const uint32_t within = table_block % period;
  if (die >= flash.dies || within >= flash.blocks) return std::nullopt;
  return die * flash.blocks + within;
}

// One in three keeps pages 0, 3, 6 and so on; the page map can leave out more of them.
bool SortingFirmware::PageSkipped(uint32_t page, bool one_in_three) const {
  return (one_in_three && page % 3 != 0) || BitSet(tables().page_map, page);
}

// Records a written page and spoils the page just below it if that one was written earlier:
// writing 4 and then 5 spoils 4. The records last until Erase drops them for the block.
void SortingFirmware::NoteWritten(NandController& nand, const NandPageAddress& address) {
  const NandBlockAddress& b = address.block;
  // Only the pages of a disturbed block spoil one another: the written pages of the others are
  // never asked for, and a record of every page of a large chip would cost more than the chip's
  // whole sparse state.
  const auto& disturbed = nand.array().config().disturbed_blocks;
  if (std::find(disturbed.begin(), disturbed.end(), b) == disturbed.end()) return;
  written_pages_.insert({b.channel, b.chip_enable, b.block, address.page});
  if (address.page == 0) return;
  const std::array<uint32_t, 4> before{b.channel, b.chip_enable, b.block, address.page - 1};
  if (written_pages_.count(before) != 0) spoiled_pages_.insert(before);
}

// Either the command's option or a nonzero set count in the host's table turns retry on. The size
// test keeps a short table from being read past its end.
bool SortingFirmware::ReadsWithRetry(const SortOperation& op) const {
  if ((op.options & choice::kSortOptionReadRetry) != 0) return true;
  return read_retry_table_.size() > choice::kSortReadRetrySetCountByte &&
         read_retry_table_[choice::kSortReadRetrySetCountByte] != 0;
}

// Starts the countdown with the total kept beside it, as Poll needs both to work out how far the
// work seems to be.
void SortingFirmware::StartBusy(NandController& nand, const SortOperation& op) {
  busy_polls_ = nand.array().config().busy_polls;
  busy_left_ = busy_polls_;
  progress_start_ = op.start;
  progress_count_ = op.count;
}

// Reports busy and the block reached, moving the countdown by one poll. For start 100, count 40
// and 4 busy polls, successive calls give 100, 110, 120, 130 and then 140 with the busy byte
// clear.
std::array<uint8_t, choice::kSortReadyReplySize> SortingFirmware::Poll() {
  std::array<uint8_t, choice::kSortReadyReplySize> reply{};
  uint64_t reached = uint64_t{progress_start_} + progress_count_;
  if (busy_left_ > 0) {
    reply[0] = 1;
    // This value never counts down: the reply stays busy with the progress at the start until a
    // stop or a new operation resets the countdown.
    const bool stuck = busy_polls_ == choice::kSortStuckBusy;
    const uint64_t done_polls = stuck ? 0 : busy_polls_ - busy_left_;
    // busy_left_ starts equal to busy_polls_, so the divisor is not zero inside this branch.
    reached = progress_start_ + uint64_t{progress_count_} * done_polls / busy_polls_;
    if (!stuck) --busy_left_;
  }
  // Held at 65535 to fit the field, which is little-endian, unlike the big-endian tables the host
  // sends.
  platform::PutLe16(&reply[2], static_cast<uint16_t>(std::min<uint64_t>(reached, 0xFFFF)));
  return reply;
}

// Checks the whole request before any block is touched, hands it to the worker for the operation,
// and starts the busy countdown if that went well.
Answer SortingFirmware::Run(NandController& nand, const SortOperation& op) {
  const FlashGeometry& flash = nand.flash();
  // Stop just ends the countdown, since the work was done when the operation was accepted. It
  // needs no units, range or power.
  if (op.operation == choice::kSortOperationStop) {
    busy_left_ = 0;
    return Good();
  }
  if (op.operation != choice::kSortOperationErase && op.operation != choice::kSortOperationWrite &&
      op.operation != choice::kSortOperationReadCompare) {
    return RefuseField(choice::kFieldSortOperation);
  }
  std::vector<Unit> units;
  for (uint32_t channel = 0; channel < 4; ++channel) {
    for (uint32_t chip_enable = 0; chip_enable < 4; ++chip_enable) {
      // The low nibble picks channels and the high one chip enables, and each chosen pair becomes
      // a unit: 0x31 is channel 0 with chip enables 0 and 1.
      if ((op.units >> channel & 1) == 0 || (op.units >> (4 + chip_enable) & 1) == 0) continue;
      if (channel >= flash.channels || chip_enable >= flash.chip_enables) {
        return RefuseField(choice::kFieldSortUnit);
      }
      // The index numbers units over the whole device, not over this command: with 4 chip enables,
      // channel 1 and chip enable 2 give 6. It is the key of erase_fail_ and the unit's place in
      // the erase result.
      units.push_back({channel, chip_enable, size_t{chip_enable} + flash.chip_enables * channel});
    }
  }
  if (units.empty()) return RefuseField(choice::kFieldSortUnit);
  // With a block list, start and count are positions in the list, so its length is the limit.
  const uint64_t limit = tables().block_list ? tables().block_list->size() : SortTableBlocks(flash);
  if (op.count == 0 || uint64_t{op.start} + op.count > limit) {
    return RefuseField(choice::kFieldSortLength);
  }
  if (!flash_powered_) return SenseError(choice::kSenseKeyNotReady, choice::kAscNotReady, 0);
  if (op.operation != choice::kSortOperationErase) {
    if (!tables().parameters) return RefuseField(choice::kFieldSortOperation);
    // Write and Compare look the pattern up with at(), which throws on a missing channel, so each
    // one is checked here.
    for (const Unit& unit : units) {
      if (tables().patterns.count(unit.channel) == 0)
        return RefuseField(choice::kFieldSortOperation);
    }
  }
  Answer answer;
  switch (op.operation) {
    case choice::kSortOperationErase:
      answer = Erase(nand, op, units);
      break;
    case choice::kSortOperationWrite:
      answer = Write(nand, op, units);
      break;
    default:
      answer = Compare(nand, op, units);
      break;
  }
  // A refused or failed operation leaves the countdown and progress as they were.
  if (answer.kind == AnswerKind::kDone && answer.scsi_status == 0) StartBusy(nand, op);
  return answer;
}

// Erases the blocks that resolve, updates each unit's fail bitmap and forgets what was written to
// them. On request it lays the bitmaps out as the result.
Answer SortingFirmware::Erase(NandController& nand, const SortOperation& op,
                              const std::vector<Unit>& units) {
  const FlashGeometry& flash = nand.flash();
  for (const Unit& unit : units) {
    auto& failed = erase_fail_[unit.index];
    for (uint32_t position = op.start; position < op.start + op.count; ++position) {
      const uint32_t table_block = TableBlockAt(position);
      const std::optional<uint32_t> block = WorkBlockOf(flash, table_block);
      if (!block) continue;
      const NandOutcome outcome =
          nand.array().Erase(NandBlockAddress{unit.channel, unit.chip_enable, *block});
      if (outcome == NandOutcome::kStorageFault) return FaultOf(nand);
      for (auto* pages : {&written_pages_, &spoiled_pages_}) {
        // The set is ordered by channel, chip enable, block and page, so the range from page 0 of
        // this block to page 0 of the next covers exactly its pages.
        pages->erase(pages->lower_bound({unit.channel, unit.chip_enable, *block, 0}),
                     pages->lower_bound({unit.channel, unit.chip_enable, *block + 1, 0}));
      }
      // The bitmap is indexed by table block; one past its end gets no fail record.
      if (table_block / 8 >= failed.size()) continue;
      const uint8_t bit = static_cast<uint8_t>(1u << (table_block % 8));
      if (outcome == NandOutcome::kEraseFailed) {
        failed[table_block / 8] |= bit;
      } else {
        // A later erase that works clears the earlier failure, and Write takes the block again.
        failed[table_block / 8] &= static_cast<uint8_t>(~bit);
      }
    }
  }
  if ((op.flags & choice::kSortFlagEraseFailResult) != 0) {
    const size_t all = size_t{flash.channels} * flash.chip_enables;
    // Covers each unit of the device, including those outside this command: they show their last
    // recorded failures, or zeros when they were never erased.
    result_.assign(all * choice::kSortEraseFailBytesPerUnit, 0);
    for (const auto& [index, bitmap] : erase_fail_) {
      if (index < all) {
        std::copy(bitmap.begin(), bitmap.end(),
                  result_.begin() + static_cast<std::ptrdiff_t>(index * bitmap.size()));
      }
    }
  }
  return Good();
}

// Programs the channel's pattern into the pages not left out. A page whose program merely fails
// does not stop the run; a refusal or storage fault does, and the pages before it stay written.
Answer SortingFirmware::Write(NandController& nand, const SortOperation& op,
                              const std::vector<Unit>& units) {
  const FlashGeometry& flash = nand.flash();
  const bool one_in_three = (op.flags & choice::kSortFlagOnePageInThree) != 0;
  const bool bad_column = in_bad_column_mode();
  const bool groups = nand.array().config().three_page_word_lines != 0;
  for (const Unit& unit : units) {
    const PageRecipe recipe = tables().patterns.at(unit.channel);
    // find() is used so that a unit never erased does not gain an empty record.
    const auto failed = erase_fail_.find(unit.index);
    for (uint32_t position = op.start; position < op.start + op.count; ++position) {
      const uint32_t table_block = TableBlockAt(position);
      const std::optional<uint32_t> block = WorkBlockOf(flash, table_block);
      if (!block) continue;
      // A block whose erase failed is not written: it stays bad in the compare.
      if (failed != erase_fail_.end() && table_block / 8 < failed->second.size() &&
          (failed->second[table_block / 8] >> (table_block % 8) & 1) != 0) {
        continue;
      }
      for (uint32_t listed = 0; listed < flash.pages_per_block; ++listed) {
        // The bad-column mode counts pages in its own numbering: with flag bit 3, page p is the
        // first page of word line p; each page starts where the host will expect it.
        uint32_t page = listed;
        // Copied for each page, because the bad-column mode gives each one its own start offset.
        PageRecipe page_recipe = recipe;
        if (bad_column) {
          if (one_in_three) page = listed * 3;
          // The tripled number leaves the block before the loop ends: with 192 pages, listed 63 is
          // page 189 and listed 64 stops here.
          if (page >= flash.pages_per_block) break;
          // The page map is looked up by the listed number in this mode, not by the array page.
          if (BitSet(tables().page_map, listed)) continue;
          page_recipe.offset = BadColumnOffset(tables().pattern_lengths.at(unit.channel), unit,
                                               table_block, listed, one_in_three, groups);
        } else if (PageSkipped(page, one_in_three) ||
                   (tables().page_index && page != *tables().page_index)) {
          continue;
        }
        const NandPageAddress address{{unit.channel, unit.chip_enable, *block}, page};
        const NandOutcome outcome = nand.array().ProgramPattern(address, page_recipe);
        if (outcome == NandOutcome::kStorageFault) return FaultOf(nand);
        // A refused program is reported to the host as a write error on the medium, and its reason
        // goes to the controller's note.
        if (outcome == NandOutcome::kRefused) {
          nand.NoteRefusal("sorting write: " + nand.array().fault());
          return SenseError(choice::kSenseKeyMediumError, choice::kAscWriteError,
                            choice::kAscqProgramRefused);
        }
        NoteWritten(nand, address);
        // A failed program leaves the page to show as bad in the compare.
      }
    }
  }
  return Good();
}

// Counts wrong bits per code word against the pattern, holds them to the thresholds and packs the
// verdicts in the form record_mode asks for. Records run unit by unit, then block by block, then
// page by page.
Answer SortingFirmware::Compare(NandController& nand, const SortOperation& op,
                                const std::vector<Unit>& units) {
  const FlashGeometry& flash = nand.flash();
  const SortParameters& p = *tables().parameters;
  const bool one_in_three = (op.flags & choice::kSortFlagOnePageInThree) != 0;
  std::vector<uint32_t> pages;
  for (uint32_t page = 0; page < flash.pages_per_block; ++page) {
    if (!one_in_three || page % 3 == 0) pages.push_back(page);
  }
  // Code word k of a page ends before ends[k]; the last is the spare code word.
  const uint32_t codewords = p.data_codewords + 1;
  // With 4 data code words of 1100 bytes and a spare one of 200, the ends are 1100, 2200, 3300,
  // 4400 and 4600.
  std::vector<uint64_t> ends(codewords);
  for (uint32_t k = 0; k < p.data_codewords; ++k) ends[k] = uint64_t{k + 1} * p.data_codeword;
  ends[p.data_codewords] = ends[p.data_codewords - 1] + p.spare_codeword;

  uint64_t per_block = 0;  // record bytes a block; mode 16 packs bits across blocks
  switch (op.record_mode) {
    case choice::kSortRecordBlock:
      break;
    case choice::kSortRecordPage:
      per_block = (pages.size() + 7) / 8;
      break;
    case choice::kSortRecordCodewordBits:
      // Each page starts on a fresh byte, so 17 code words take 3 bytes a page.
      per_block = uint64_t{(codewords + 7) / 8} * pages.size();
      break;
    case choice::kSortRecordCodewordCounts:
      per_block = uint64_t{codewords} * pages.size();
      break;
    default:
      return RefuseField(choice::kFieldSortRecordMode);
  }
  // Block mode has one bit a block and rounds up for each unit: 20 blocks take 3 bytes.
  const uint64_t per_unit = per_block == 0 ? (op.count + 7) / 8 : per_block * op.count;
  // Tested before the records are allocated and before any page is read.
  if (per_unit * units.size() > choice::kSortResultBufferSize) {
    return RefuseField(choice::kFieldSortLength);
  }
  std::vector<uint8_t> records(per_unit * units.size(), 0);
  std::vector<uint32_t> bits(codewords);
  const uint32_t retry_levels = ReadsWithRetry(op) ? choice::kSortReadRetryLevels : 0;
  for (size_t u = 0; u < units.size(); ++u) {
    const Unit& unit = units[u];
    const PageRecipe recipe = tables().patterns.at(unit.channel);
    const std::span<uint8_t> unit_records(records.data() + u * per_unit, per_unit);
    for (uint32_t i = 0; i < op.count; ++i) {
      const std::optional<uint32_t> block = WorkBlockOf(flash, TableBlockAt(op.start + i));
      bool block_bad = false;
      const std::span<uint8_t> block_records =
          per_block == 0 ? std::span<uint8_t>() : unit_records.subspan(i * per_block, per_block);
      for (size_t k = 0; k < pages.size(); ++k) {
        const uint32_t page = pages[k];
        // A block that does not resolve, a page the map leaves out and a spoiled page are not
        // read. Their counts are set to the maximum, which reaches any threshold, as thresholds
        // come from single bytes.
        if (!block || BitSet(tables().page_map, page) ||
            spoiled_pages_.count({unit.channel, unit.chip_enable, *block, page}) != 0) {
          std::fill(bits.begin(), bits.end(), 0xFFFFFFFFu);
        } else {
          std::fill(bits.begin(), bits.end(), 0u);
          const NandPageAddress address{{unit.channel, unit.chip_enable, *block}, page};
          const NandOutcome outcome = nand.array().CompareWithPattern(address, recipe, ends, bits);
          if (outcome == NandOutcome::kStorageFault) return FaultOf(nand);
          // A page that needs a retry level the read does not reach reads as noise.
          const uint32_t level = NandReadRetryLevel(nand.array().config(), address.block, page);
          if (level > retry_levels) std::fill(bits.begin(), bits.end(), 0xFFFFFFFFu);
        }
        bool page_bad = false;
        for (uint32_t w = 0; w < codewords; ++w) {
          const uint32_t threshold = w < p.data_codewords ? p.data_threshold : p.spare_threshold;
          // Reaching the threshold is already bad: with 40, a count of 39 passes and 40 fails. A
          // threshold of 0 fails each code word.
          const bool bad = bits[w] >= threshold;
          page_bad = page_bad || bad;
          if (op.record_mode == choice::kSortRecordCodewordBits && bad) {
            // With 17 code words, page entry 2 and code word 3 give bit 2 * 3 * 8 + 3 = 51.
            SetBit(block_records, uint64_t{k} * ((codewords + 7) / 8) * 8 + w);
          } else if (op.record_mode == choice::kSortRecordCodewordCounts) {
            // A count above 255 is held at 255 to fit its byte.
            block_records[k * codewords + w] =
                static_cast<uint8_t>(std::min<uint32_t>(bits[w], 255));
          }
        }
        // k is the place in the list of compared pages: with one page in three, page 6 is bit 2.
        if (op.record_mode == choice::kSortRecordPage && page_bad) SetBit(block_records, k);
        block_bad = block_bad || page_bad;
      }
      // Bit i counts from op.start within this unit's records, unlike the defect scan, whose bits
      // go by table block.
      if (op.record_mode == choice::kSortRecordBlock && block_bad) SetBit(unit_records, i);
    }
  }
  // Replaced at the very end, so a fault midway keeps the earlier result.
  result_ = std::move(records);
  return Good();
}

// Gives the byte of the pattern at which a page starts. With table block 10 and chip enable 1,
// page 7 gives 4 * (10 + 1 + 2) + 4 + 4 = 60 in three-page groups and 4 * (10 + 1 + 7) = 72
// otherwise. The channel's stride is then added and the sum wrapped to the pattern length.
uint32_t SortingFirmware::BadColumnOffset(uint32_t pattern_length, const Unit& unit,
                                          uint32_t table_block, uint32_t page, bool one_in_three,
                                          bool three_page_groups) const {
  // An empty pattern has no length to wrap at, and the remainders below would divide by zero.
  if (pattern_length == 0) return 0;
  uint64_t offset = 0;
  if (three_page_groups && !one_in_three) {
    offset = 4 * (uint64_t{table_block} + unit.chip_enable + page / 3) + 4 * uint64_t{page % 3} + 4;
  } else {
    offset = 4 * (uint64_t{table_block} + unit.chip_enable + page);
  }
  return static_cast<uint32_t>(
      (offset % pattern_length + uint64_t{unit.channel} * choice::kSortBadColumnChannelStride) %
      pattern_length);
}

// An unknown flag is refused and leaves the mode as it was.
Answer SortingFirmware::BadColumnMode(uint8_t flag) {
  switch (flag) {
    case choice::kSortBadColumnEnter:
      bad_column_mode_ = true;
      return Good();
    case choice::kSortBadColumnLeave:
      bad_column_mode_ = false;
      return Good();
    default:
      break;
  }
  return RefuseField(choice::kFieldSortBadColumnFlag);
}

// Reads one page from its first byte into out, as many bytes as out holds, from a single unit.
Answer SortingFirmware::FullRead(NandController& nand, uint8_t units, uint8_t flags,
                                 uint32_t table_block, uint32_t page, std::span<uint8_t> out) {
  const FlashGeometry& flash = nand.flash();
  const uint32_t channel_bits = units & 0x0F;
  const uint32_t bank_bits = units >> 4;
  // The unit byte holds bit masks here, and each half must have exactly one bit: 0x42 is channel
  // 1, chip enable 2.
  if (std::popcount(channel_bits) != 1 || std::popcount(bank_bits) != 1) {
    return RefuseField(choice::kFieldSortUnit);
  }
  const uint32_t channel = static_cast<uint32_t>(std::countr_zero(channel_bits));
  const uint32_t chip_enable = static_cast<uint32_t>(std::countr_zero(bank_bits));
  if (channel >= flash.channels || chip_enable >= flash.chip_enables) {
    return RefuseField(choice::kFieldSortUnit);
  }
  const std::optional<uint32_t> block = WorkBlockOf(flash, table_block);
  if (!block) return RefuseField(choice::kFieldSortFullReadBlock);
  // Widened before tripling, so a large page number is refused below instead of wrapping into
  // range.
  const uint64_t array_page =
      (flags & choice::kSortFlagOnePageInThree) != 0 ? uint64_t{page} * 3 : page;
  if (array_page >= flash.pages_per_block) return RefuseField(choice::kFieldSortFullReadPage);
  if (!flash_powered_) return SenseError(choice::kSenseKeyNotReady, choice::kAscNotReady, 0);
  std::vector<uint32_t> failed;
  const NandPageAddress address{{channel, chip_enable, *block}, static_cast<uint32_t>(array_page)};
  const NandOutcome outcome = nand.array().Read(address, 0, true, out, &failed);
  if (outcome == NandOutcome::kStorageFault) return FaultOf(nand);
  return Good();
}

// Keeps one table per channel, chip enable and plane, replacing the earlier one. Unlike in
// FullRead, the nibbles of unit are plain numbers, not masks.
Answer SortingFirmware::SetBadColumn(const FlashGeometry& flash, uint8_t unit, uint8_t plane,
                                     std::span<const uint8_t> table) {
  const uint32_t channel = unit & 0x0F;
  const uint32_t chip_enable = unit >> 4;
  if (channel >= flash.channels || chip_enable >= flash.chip_enables) {
    return RefuseField(choice::kFieldSortBadColumnUnit);
  }
  if (plane >= flash.planes) return RefuseField(choice::kFieldSortBadColumnPlane);
  if (table.size() != choice::kSortBadColumnTableSize) return RefuseField(choice::kFieldSortLength);
  // The table opens with its column count, which may not exceed what the table can hold.
  if (platform::GetBe16(table.data()) > choice::kSortBadColumnTableColumns) {
    return RefuseParameterList();
  }
  bad_column_tables_[{channel, chip_enable, plane}].assign(table.begin(), table.end());
  return Good();
}

// Gives none for a unit or plane the chip does not have, and a table of zeros for a valid one that
// was never set, so the caller can tell the two apart.
std::optional<std::vector<uint8_t>> SortingFirmware::BadColumnTable(const FlashGeometry& flash,
                                                                    uint8_t unit,
                                                                    uint8_t plane) const {
  const uint32_t channel = unit & 0x0F;
  const uint32_t chip_enable = unit >> 4;
  if (channel >= flash.channels || chip_enable >= flash.chip_enables || plane >= flash.planes) {
    return std::nullopt;
  }
  const auto kept = bad_column_tables_.find({channel, chip_enable, plane});
  if (kept == bad_column_tables_.end()) {
    return std::vector<uint8_t>(choice::kSortBadColumnTableSize, 0);
  }
  return kept->second;
}

}  // namespace sim
