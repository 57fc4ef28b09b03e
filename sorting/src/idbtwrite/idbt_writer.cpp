/*
 * Grades and marks the units' bad-block tables and writes each one to two table blocks with a
 * read-back. Run walks channels, banks and dies with one running index into the unit lists, and
 * for each unit grades the record, builds the image and writes it. The writer works directly on
 * the engine's result, block base, last error and SLC lists, and it changes the records in place.
 * Grading comes before the image is copied, and composing before marking. A failed block write is
 * remembered while the walk goes on; a refused event outside WriteBlock, or a failed mark or
 * erase, ends it.
 */
#include "idbtwrite/idbt_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/data_pattern.h"
#include "engine/sort_command_codes.h"
#include "engine/sorting_engine.h"
#include "formats/idbt_format.h"
#include "idbtwrite/idbt_grade.h"
#include "idbtwrite/idbt_image.h"
#include "idbtwrite/idbt_page_plan.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace sorting {

namespace {

using idbtwrite::PageKind;
using idbtwrite::PagePlan;

constexpr uint8_t kFillBitFF = 0x02;  // idbtFill bit 1
constexpr uint8_t kSoftEccOn = 1;
constexpr uint32_t kMinGoodBlocks = 32;  // a table with this many good blocks or fewer is unusable
constexpr uint32_t kDummyPattern = 1;

// The record a unit list entry holds: its result record, empty for a unit without one.
std::vector<uint8_t>* RecordOf(std::vector<UnitTable>* list, size_t index) {
  // Null stands for no list, an index past its end, or a record too short for two tables; callers
  // treat all three as a unit without a table. Otherwise the pointer leads into the list, so edits
  // through it stay there.
  if (list == nullptr || index >= list->size()) return nullptr;
  std::vector<uint8_t>& record = (*list)[index].record;
  return idbtwrite::HoldsBothTables(record) ? &record : nullptr;
}

}  // namespace

// The table writing of a run, with the engine's unit selection, host events and log.
class IdbtWriter {
 public:
  // Only references and a pointer are kept, so the engine, the settings and the list must outlive
  // the writer.
  IdbtWriter(CSortingEngine& engine, const SortingSettings& settings, std::vector<UnitTable>* units)
      : e_(engine), s_(settings), units_(units) {}

  uint32_t Run();

 private:
  struct Block {
    bool soft_ecc;  // the soft-ECC table block, else the 1P one
    size_t field;   // the header field of the block number
  };

  // Each channel has 8 bits, one per bank, and the channels repeat after four: channel 1, bank 2
  // is bit 10, and channel 5 shares the bits of channel 1.
  bool InUnitSet(int channel, int bank) const {
    return (e_.result_.unitSet >> ((channel % 4) * 8 + bank) & 1) != 0;
  }
  bool tlc() const { return s_.tlc != 0; }
  bool quick() const { return s_.sortingLevel == SORTING_LEVEL_QUICK_SORTING; }
  uint32_t Error(uint32_t error);

  void Grade(std::vector<uint8_t>& record);
  void AddCapacity(const std::vector<uint8_t>& record);
  idbtwrite::MarkInput MarkInputFor(int channel) const;
  void BuildImage(size_t index, int channel, std::vector<uint8_t>* image);
  uint32_t WriteBlock(int channel, int bank, const std::vector<uint8_t>& image, const Block& block,
                      bool with_bad_column_page);
  bool SendPage(int code, int channel, int bank, uint16_t block, uint16_t page, uint8_t option,
                uint8_t* data);

  CSortingEngine& e_;
  const SortingSettings& s_;
  std::vector<UnitTable>* units_;
  uint32_t failure_ = SORTING_ERROR_NONE;
};

// Hands the code back so that a caller can record it in the engine and return it in one statement.
uint32_t IdbtWriter::Error(uint32_t error) {
  e_.last_error_ = error;
  return error;
}

// Puts the same 16 bytes into the record's header and the run's result; the result therefore holds
// the grade of whichever record was graded last. Run calls this before it copies the record, which
// is how the grade reaches the image.
void IdbtWriter::Grade(std::vector<uint8_t>& record) {
  uint8_t* header = record.data();
  idbtwrite::GradeInput input;
  input.capacity_sectors = idbtwrite::RecordCapacity(
      header, {quick(), e_.table_blocks_, e_.block_list_.size(), e_.slc_pseudo_1p_});
  input.has_grade = e_.result_.hasGrade;
  input.pages_per_block = platform::GetBe16(header + idbt::kPagesPerBlock);
  input.group0_pages = platform::GetBe16(header + idbt::kPageGroups + 8);
  input.page_table_kind = e_.result_.pageTableKind;
  input.use_slc_1p_table = e_.use_slc_1p_table_;
  input.slc_pseudo_1p = e_.slc_pseudo_1p_;
  const idbtwrite::GradeText text = idbtwrite::MakeGradeText(input);
  const char* flag_line = nullptr;
  // A second call just for the log text, as MakeGradeText asks for the letter alone.
  idbtwrite::SlcFlagLetter(input.use_slc_1p_table, input.slc_pseudo_1p, &flag_line);
  if (flag_line != nullptr) e_.log_.Detail("%s", flag_line);
  std::memcpy(header + idbt::kGrade, text.data(), text.size());
  std::memcpy(e_.result_.grade, text.data(), text.size());
}

void IdbtWriter::AddCapacity(const std::vector<uint8_t>& record) {
  const uint8_t* header = record.data();
  const uint32_t capacity = idbtwrite::RecordCapacity(
      header, {quick(), e_.table_blocks_, e_.block_list_.size(), e_.slc_pseudo_1p_});
  // RecordCapacity gives 0 in this case; the line tells the reader of the log why the unit adds
  // nothing.
  if (quick() && e_.block_list_.empty()) {
    e_.log_.Line("no block list to scale the unit's capacity by: none counted");
  }
  // 2,048 sectors of 512 bytes make one MB.
  e_.log_.Detail(" Capacity =%fMB", capacity / 2048.0);
  e_.result_.capacity += capacity;
}

idbtwrite::MarkInput IdbtWriter::MarkInputFor(int channel) const {
  idbtwrite::MarkInput input;
  input.settings = &s_;
  input.table_blocks = e_.table_blocks_;
  input.gap = e_.gap_.gap;
  input.real_gap = e_.gap_.real_gap;
  // The cast keeps the channel's own 8 bits: for channel 1, bits 8 to 15 of the set.
  input.unit_set_byte = static_cast<uint8_t>(e_.result_.unitSet >> ((channel % 4) * 8));
  const platform::LocalDateTime now = platform::LocalNow();
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  input.year = static_cast<unsigned>(now.tm.tm_year + 1900);
  input.month = static_cast<unsigned>(now.tm.tm_mon + 1);
  input.day = static_cast<unsigned>(now.tm.tm_mday);
  return input;
}

// Expects a unit whose record holds both tables, since RecordOf's answer is used without a null
// test; Run skips the other units first. `image` must already hold a copy of that record's tables.
void IdbtWriter::BuildImage(size_t index, int channel, std::vector<uint8_t>* image) {
  e_.log_.Line("Build IDBT EX");
  std::vector<uint8_t>& own = *RecordOf(units_, index);
  std::vector<uint8_t>* slc_1p = tlc() ? RecordOf(&e_.slc_1p_units_, index) : nullptr;
  std::vector<uint8_t>* slc_2p = tlc() ? RecordOf(&e_.slc_2p_units_, index) : nullptr;
  const std::vector<uint8_t>* source = &own;
  if (tlc()) {
    const bool speed = (s_.modeBits & SORTING_MODE_BIT_SPEED) != 0;
    // In speed mode the 2P record is chosen only with slc_pseudo_1p_; in the other modes it is
    // chosen unless the SLC 1P table is in use.
    const bool take_2p = speed ? e_.slc_pseudo_1p_ : !e_.use_slc_1p_table_;
    e_.log_.Detail(take_2p ? "SLC 2pg IDBT" : "SLC 1pg IDBT");
    const std::vector<uint8_t>* chosen = take_2p ? slc_2p : slc_1p;
    // When the chosen SLC list has no table for this unit, `source` stays the unit's own record.
    if (chosen != nullptr) {
      e_.log_.Detail(" SLC IDBT Write to 2P IDBT");
      source = chosen;
    }
  }
  // Composing has to come before the marking below. A source that was already marked would carry
  // its reduced bad count into the image, and marking the image would then take the gap blocks out
  // a second time.
  idbtwrite::ComposeImage(image->data(), source->data());

  const idbtwrite::MarkInput input = MarkInputFor(channel);
  std::vector<std::string> lines;
  if (slc_1p != nullptr) {
    e_.log_.Detail("-SLC 1pg IDBT-");
    idbtwrite::MarkRecord(slc_1p->data(), slc_1p->size(), input, nullptr);
  }
  if (slc_2p != nullptr) {
    e_.log_.Detail("-SLC 2pg IDBT-");
    idbtwrite::MarkRecord(slc_2p->data(), slc_2p->size(), input, nullptr);
  }
  e_.log_.Detail(tlc() ? "-TLC IDBT-" : " -IDBT- ");
  // The record and the image are separate copies by now, so each needs its own marking; the
  // record's marks do not reach the flash.
  idbtwrite::MarkRecord(own.data(), own.size(), input, nullptr);
  e_.log_.Line("Mark IDBT Talbe!");
  // The size given covers just the two tables and leaves out the bad-column page behind them. Only
  // this pass collects lines, so the log shows the marks of what is written.
  idbtwrite::MarkRecord(image->data(), idbt::kBadColumnOffset, input, &lines);
  for (const std::string& line : lines) e_.log_.Detail("%s", line.c_str());
  e_.log_.Line("Mark IDBT Talbe Deno!");
  e_.log_.Line("Build IDBT Deno");
}

// Describes a whole page to the host, so `data` must hold at least pageSize bytes for reads as
// well as writes.
bool IdbtWriter::SendPage(int code, int channel, int bank, uint16_t block, uint16_t page,
                          uint8_t option, uint8_t* data) {
  SortingEventRecord record{};
  record.channel = static_cast<uint8_t>(channel);
  record.bank = static_cast<uint8_t>(bank);
  record.block = block;
  record.page = page;
  record.sectors = static_cast<uint8_t>(s_.pageSize / kSectorBytes);
  record.byteCount = s_.pageSize;
  record.writeOption = option;
  record.data = data;
  return e_.SendEvent(code, &record);
}

// Writes one copy of the image and reads it back. The checks of the good count, the block number
// and the page plan all come before the erase, so a failure there leaves the block as it was.
// After the erase, a failure returns at once and the block stays partly written.
uint32_t IdbtWriter::WriteBlock(int channel, int bank, const std::vector<uint8_t>& image,
                                const Block& which, bool with_bad_column_page) {
  // The count comes from the 1P header for both table blocks. It has been corrected by MarkTable,
  // so the table's own blocks no longer count as good; 32 is refused and 33 passes.
  const uint16_t good = platform::GetBe16(image.data() + idbt::kGoodBlocks);
  if (good <= kMinGoodBlocks) {
    e_.log_.Line("IDBT good blocks %u: 32 or fewer, the table is not written", unsigned{good});
    return Error(SORTING_ERROR_BAD_BLOCKS_TOO_MUCH);
  }
  e_.log_.Line("start write IDBT!");
  const uint16_t table_block = platform::GetBe16(image.data() + which.field);
  // The header's number is relative to the unit, so it is compared before the block base is added.
  if (table_block >= e_.table_blocks_) {
    e_.log_.Line("IDBT block %u lies outside the unit's %u blocks: not written",
                 unsigned{table_block}, e_.table_blocks_);
    return Error(SORTING_ERROR_IDBT_PAGE_PLAN);
  }

  idbtwrite::PagePlanInput input;
  input.pages_per_block = s_.pagesPerBlock;
  input.sectors_per_page = static_cast<uint16_t>(s_.pageSize / kSectorBytes);
  input.fill_ff = (s_.idbtFill & kFillBitFF) != 0;
  input.dummy_lower_pages = e_.result_.pageTableKind != idbtwrite::kPageTableKind2;
  input.flash_type = s_.flashType;
  input.tlc = tlc();
  input.with_bad_column_page = with_bad_column_page;
  const PagePlan plan = idbtwrite::MakePagePlan(image.data(), input);
  e_.log_.Line("SectorCount = %u \n", plan.sector_count);
  for (const std::string& line : plan.lines) e_.log_.Detail("%s", line.c_str());
  if (!plan.failure.empty()) {
    e_.log_.Line("IDBT page plan fail: %s", plan.failure.c_str());
    return Error(SORTING_ERROR_IDBT_PAGE_PLAN);
  }

  // From here on the block is an absolute number: base 2,048 and table block 3 give 2,051.
  const uint16_t block = static_cast<uint16_t>(e_.block_base_ + table_block);
  e_.log_.Line("Erase IDBT Block!");
  SortingEventRecord erase{};
  erase.channel = static_cast<uint8_t>(channel);
  erase.bank = static_cast<uint8_t>(bank);
  erase.block = block;
  if (!e_.SendEvent(SORTING_EVENT_ERASE, &erase)) return Error(SORTING_ERROR_EVENT_FUNCTION);
  uint8_t mark[sizeof idbt::kMark];
  std::memcpy(mark, idbt::kMark, sizeof mark);
  SortingEventRecord mark_record{};
  mark_record.channel = static_cast<uint8_t>(channel);
  mark_record.bank = static_cast<uint8_t>(bank);
  mark_record.block = sizeof mark;  // byte 2: the mark's length
  mark_record.data = mark;
  // The mark goes out after the erase and before the first page, once for each block written.
  if (!e_.SendEvent(SORTING_EVENT_WRITE_512, &mark_record)) {
    return Error(SORTING_ERROR_EVENT_FUNCTION);
  }

  // Every buffer is a whole page: a table page fills its head, the rest keeps the random bytes.
  const size_t page_bytes = s_.pageSize;
  // The generator is set up anew with the same argument for each block, so its sequence does not
  // depend on the blocks written earlier.
  CrtRandom random(0);
  std::vector<uint8_t> random_page(page_bytes);
  for (uint8_t& byte : random_page) byte = static_cast<uint8_t>(random.Next());
  std::vector<uint8_t> buffer(page_bytes);
  e_.log_.Line("Write IDBT page!");
  int written_tables = 0;
  // The 16-bit counter can reach the end, because the plan has one entry per page and its page
  // count is 16-bit too.
  for (uint16_t page = 0; page < plan.pages.size(); ++page) {
    const idbtwrite::PlannedPage& planned = plan.pages[page];
    uint8_t option = SORTING_WRITE_DATA;
    switch (planned.kind) {
      case PageKind::kLeave:
        // Continues the page loop, not just the switch, so no write event is sent for this page.
        continue;
      case PageKind::kFillFF:
        e_.log_.Detail("IDBT page:%d Fill FFh!", page);
        std::fill(buffer.begin(), buffer.end(), 0xFF);
        option = SORTING_WRITE_FILL_FF;
        break;
      case PageKind::kDummy:
        e_.log_.Detail("Write IDBT Dummy Page, block:%d page:%d", block, page);
        // Draws on the same generator, after the bytes taken for `random_page`.
        FillPattern(kDummyPattern, buffer.data(), static_cast<uint32_t>(page_bytes), nullptr,
                    random);
        option = SORTING_WRITE_DUMMY;
        break;
      case PageKind::kTable:
        // PBD numbers count table pages in the order they are written, which may differ from the
        // table page numbers in the plan's own lines.
        e_.log_.Detail("Write IDBT PBD%d, block:%d page:%d", written_tables++, block, page);
        // Reloading the whole buffer removes what the previous page left in it. The copy below
        // then covers at most 4,096 bytes, or less on a smaller page.
        buffer = random_page;
        std::memcpy(buffer.data(), planned.data, std::min(page_bytes, idbt::kPageBytes));
        break;
    }
    if (!SendPage(SORTING_EVENT_WRITE, channel, bank, block, page, option, buffer.data())) {
      return Error(SORTING_ERROR_EVENT_FUNCTION);
    }
  }

  // Reading starts only after all pages are written, so damage that a later write does to an
  // earlier table page shows up as well.
  e_.log_.Line("Read Compare IDBT Page!");
  for (uint16_t page = 0; page < plan.pages.size(); ++page) {
    const idbtwrite::PlannedPage& planned = plan.pages[page];
    if (planned.kind != PageKind::kTable) continue;
    e_.log_.Detail("Read IDBT PBD block:%d page:%d", block, page);
    // Cleared so that a read that delivers nothing is not compared with data left over from
    // writing.
    std::fill(buffer.begin(), buffer.end(), 0);
    if (!SendPage(SORTING_EVENT_READ, channel, bank, block, page, SORTING_WRITE_DATA,
                  buffer.data())) {
      return Error(SORTING_ERROR_EVENT_FUNCTION);
    }
    // Only the planned sectors count. With 4 of them, 2,048 bytes are compared, and the rest of
    // the page may differ.
    const size_t length = std::min<size_t>(planned.length, page_bytes);
    if (std::memcmp(buffer.data(), planned.data, length) != 0) {
      e_.log_.Line("IDBT read compare fail: block %d page %d", block, page);
      if (e_.log_.engineer_mode()) {
        e_.log_.Line("---IDBT Read compare fail---");
        e_.log_.Line("Source Buffer");
        e_.log_.Table(planned.data, length, SortingLog::kLevelDetail);
        e_.log_.Line("Verify Buffer");
        e_.log_.Table(buffer.data(), length, SortingLog::kLevelDetail);
      }
      return Error(SORTING_ERROR_VERIFY_IDBT);
    }
  }
  e_.log_.Line("Write IDBT Done!");
  e_.log_.EmptyLine();
  return SORTING_ERROR_NONE;
}

uint32_t IdbtWriter::Run() {
  // The host is told first; if it refuses, the run ends before a record, the result or the flash
  // is changed.
  SortingStatusRecord zero{};
  if (!e_.SendStatus(SORTING_STATUS_IDBT_WRITE, &zero)) return SORTING_ERROR_STATUS_FUNCTION;
  e_.log_.Line("[ Sorting Write IDBT ]");
  // The bad-column sorting sent its tables to the controller and built the BCT pages already;
  // each unit's page is taken from the store below.
  e_.result_.capacity = 0;
  // One table per die when the tables are made by die, otherwise one for the whole bank; a die
  // count of 0 counts as one.
  const int dies = s_.idbtByDie != 0 && s_.diesPerCE != 0 ? s_.diesPerCE : 1;
  const bool write_blocks = (s_.sortingOption & SORTING_OPTION_NO_IDBT_WRITE) == 0;
  std::vector<uint8_t> image(idbt::kImageBytes);
  size_t index = 0;
  for (int channel = 0; channel < s_.channels; ++channel) {
    for (int bank = 0; bank < s_.banks; ++bank) {
      e_.SelectUnit(channel, bank);
      // The index moves on in the loop header, so units skipped by `continue` still take up their
      // place in the lists. With 2 banks and 2 dies, channel 1, bank 0, die 1 is entry 5.
      for (int die = 0; die < dies; ++die, ++index) {
        // The base grows step by step: with a die shift of 11, die 1 starts 2,048 blocks above die
        // 0 and die 2 another 2,048 above that.
        if (die != 0)
          e_.block_base_ = static_cast<uint16_t>(e_.block_base_ + (1u << e_.die_shift_));
        e_.log_.Line("ch:%d, bank:%d, die:%d", channel, bank, die);
        std::vector<uint8_t>* record = RecordOf(units_, index);
        // Marking and erasing exclude each other: with the factory mark on, SortingErase is not
        // called. Both come before the unit-set test, so they also reach units outside the set.
        if (e_.factory_mark_ != 0) {
          // A unit without a table has no bad blocks known to mark; its table is not written
          // either.
          if (record != nullptr &&
              !e_.FactoryMark(channel, bank, e_.block_base_, record->data() + idbt::kBitmap,
                              idbt::kBitmapBytes)) {
            return e_.last_error_;
          }
        } else if (e_.erase_after_sorting_ != 0 && !e_.SortingErase(true)) {
          return e_.last_error_;
        }
        const bool in_set = InUnitSet(channel, bank);
        if (record == nullptr) {
          if (in_set) e_.log_.Line("unit without a table: nothing to write");
          continue;
        }
        // Quick sorting grades and counts each unit that has a table, in the set or not; the other
        // levels take only units in the set.
        if (quick()) {
          Grade(*record);
          AddCapacity(*record);
        } else if (in_set) {
          Grade(*record);
          std::vector<uint8_t>* slc_1p = tlc() ? RecordOf(&e_.slc_1p_units_, index) : nullptr;
          std::vector<uint8_t>* slc_2p = tlc() ? RecordOf(&e_.slc_2p_units_, index) : nullptr;
          if (slc_1p != nullptr) Grade(*slc_1p);
          if (slc_2p != nullptr) Grade(*slc_2p);
          // The record graded last set the grade in the result, while the capacity comes from the
          // SLC 1P record when that table is in use and present, otherwise from the unit's own.
          AddCapacity(e_.use_slc_1p_table_ && slc_1p != nullptr ? *slc_1p : *record);
        }
        if (!in_set) continue;
        std::fill(image.begin(), image.end(), 0);
        // The image buffer is reused from unit to unit, hence the clearing above. At most the two
        // tables are copied, so the bad-column part stays zero until a page is found for it.
        std::memcpy(image.data(), record->data(), std::min(record->size(), idbt::kBadColumnOffset));
        BuildImage(index, channel, &image);
        // Without a stored page, `bct` stays null and WriteBlock leaves the bad-column page out of
        // the plan.
        const BctPage* bct = e_.bad_columns_.bct_store().Page(channel, bank, die);
        if (bct != nullptr)
          std::memcpy(image.data() + idbt::kBadColumnOffset, bct->data(), bct->size());

        // With writing switched off, grading, marking and building the image have still happened;
        // only the flash blocks are left alone.
        if (write_blocks) {
          // The same image goes to both blocks; only the header field that names the target
          // differs.
          for (const Block& block :
               {Block{false, idbt::kIdbt1pBlock}, Block{true, idbt::kSoftEccBlock}}) {
            SortingEventRecord begin{};
            begin.channel = static_cast<uint8_t>(channel);
            begin.bank = static_cast<uint8_t>(bank);
            begin.block = kSoftEccOn;  // byte 2: the switch
            if (!e_.SendEvent(SORTING_EVENT_SOFT_ECC_BEGIN, &begin)) {
              return SORTING_ERROR_EVENT_FUNCTION;
            }
            const unsigned number = platform::GetBe16(image.data() + block.field);
            if (block.soft_ecc) {
              e_.log_.Line("V103 Soft ECC IDBT Block:%u", number);
            } else {
              e_.log_.Line("V103 IDBT 1P Block:%u", number);
            }
            const uint32_t error = WriteBlock(channel, bank, image, block, bct != nullptr);
            // The loop goes on so that the end event below still follows its begin event, and the
            // second copy and the remaining units get their chance. Of several failures, the last
            // one is returned.
            if (error != SORTING_ERROR_NONE) failure_ = error;
            SortingEventRecord end{};
            end.channel = static_cast<uint8_t>(channel);
            end.bank = static_cast<uint8_t>(bank);
            if (!e_.SendEvent(SORTING_EVENT_SOFT_ECC_END, &end)) {
              return SORTING_ERROR_EVENT_FUNCTION;
            }
          }
        }
        // The grade again, from the marked table; its capacity counted once above.
        if (quick()) Grade(*record);
      }
    }
  }
  e_.log_.Detail("total Capacity =%fMB", e_.result_.capacity / 2048.0);
  // Still SORTING_ERROR_NONE unless a WriteBlock call failed along the way.
  return failure_;
}

// The records in `units` come back changed: they carry the grade and, for units whose image was
// built, the marks and new counts.
uint32_t WriteInitialBadBlockTables(CSortingEngine& engine, const SortingSettings& settings,
                                    std::vector<UnitTable>* units) {
  IdbtWriter writer(engine, settings, units);
  return writer.Run();
}

}  // namespace sorting
