#include "sim/checker/flash_check.h"

#include <algorithm>
#include <map>
#include <utility>

#include "system_pages.h"
#include "table_pages.h"

namespace sim::check {

namespace {

constexpr uint32_t kSectorBytes = 512;

struct TablePage {
  uint32_t page = 0;
  SpareHead head;
};

// The blocks of chip enable 0 that hold the tables: the first keeps the LDBT and L2P pages, the
// second the PMT information and PGT pages.
struct TableBlocks {
  std::optional<uint32_t> ldbt_block;
  std::optional<uint32_t> pmt_block;
};

class Checker {
 public:
  Checker(FlashReader& reader, const FlashShape& shape, const std::vector<BadBlock>& bad)
      : reader_(reader), shape_(shape), bad_(bad) {}

  CheckReport Run(std::optional<uint32_t> ecc_capacity);
  // Only what the boot needs: the zone pages' capacity.
  std::optional<uint64_t> Capacity();

 private:
  // The block of the flash that block `block` of the tables' chip enable `ce` is; none for a
  // number between the dies of its bank or past them.
  std::optional<BlockRef> ArrayBlock(uint32_t ce, uint32_t block) const;
  // As ArrayBlock, for a number known to be a block; a number that is none names a block past
  // the chip, which no read finds.
  BlockRef CeBlock(uint32_t ce, uint32_t block) const {
    const std::optional<BlockRef> at = ArrayBlock(ce, block);
    if (at) return *at;
    return BlockRef{ce % shape_.channels, ce / shape_.channels / Units(), UINT32_MAX};
  }
  // The tables' chip enable and block number of a block of the flash.
  std::pair<uint32_t, uint32_t> TableBlock(const BlockRef& block) const;
  uint32_t Units() const { return std::max<uint32_t>(1, shape_.units); }
  void Add(const char* table, const BlockRef& block, uint32_t page, uint32_t byte,
           std::string text) {
    report_.findings.push_back({table, PageName(block, page), byte, std::move(text)});
  }
  Note NoteFor(const char* table, const BlockRef& block, uint32_t page, uint32_t base = 0) {
    return [this, table, block, page, base](uint32_t byte, const std::string& text) {
      Add(table, block, page, base + byte, text);
    };
  }
  // Reads into `out`; false (with a finding for a fault, none for an uncorrectable page) when it
  // cannot.
  bool Read(const BlockRef& block, uint32_t page, uint32_t offset, std::span<uint8_t> out,
            const char* table);
  const BadBlock* BadOf(const BlockRef& block) const {
    for (const BadBlock& b : bad_) {
      if (b.block == block) return &b;
    }
    return nullptr;
  }

  void CheckSystemBlock();
  bool FollowLinf(const BlockRef& block, uint32_t page, const LinfRecord& record);
  TableBlocks FindTableBlocks();
  std::vector<TablePage> TablePagesOf(uint32_t block);
  bool ReadTables(bool judge);
  void MapBlocks(const char* table, uint32_t page, const BlockTable& entries, bool judge_ldbt,
                 uint8_t group, bool counts = true);
  void CompareSlcCopies();
  uint32_t PlaneFactor() const;
  // Records that `block` of chip enable `ce` holds `what` (a system block page or a table page).
  void Hold(uint32_t ce, uint32_t block, std::string what) {
    held_.push_back({ce, block, std::move(what)});
  }

  FlashReader& reader_;
  const FlashShape& shape_;
  const std::vector<BadBlock>& bad_;
  CheckReport report_;
  bool fault_ = false;
  std::optional<PinfPage> pinf_;
  std::vector<uint8_t> buffer_;
  // The decoded tables.
  std::map<uint32_t, std::vector<uint8_t>> ldbt_;  // chip enable -> LDBT page data
  struct Mapped {
    const char* table;
    uint32_t page;
    uint32_t byte;
    BlockTable entries;
    bool judge_ldbt;
    // False for the pool page's copy of its group's SLC block table.
    bool counts = true;
    uint8_t group = 0;
  };
  std::vector<Mapped> mapped_;
  // The blocks the controller keeps for itself: the system blocks and the table blocks. None may
  // also be mapped by a zone, the pool or an SLC block table.
  struct Held {
    uint32_t ce;
    uint32_t block;
    std::string what;
  };
  std::vector<Held> held_;
  std::map<uint8_t, uint16_t> group_a_pages_;                 // page group -> pages of a block
  std::vector<std::pair<uint8_t, uint64_t>> zone_positions_;  // page group, block positions
  uint32_t table_block_ = 0;
};

// A bank's dies lie one power of two of a die's blocks apart.
uint32_t DieStride(const FlashShape& shape) {
  uint32_t stride = 1;
  while (stride < shape.die_blocks) stride *= 2;
  return stride;
}

std::optional<BlockRef> Checker::ArrayBlock(uint32_t ce, uint32_t block) const {
  const uint32_t bank = ce / shape_.channels;
  BlockRef at{ce % shape_.channels, bank / Units(), block};
  if (block >= shape_.blocks || at.chip_enable >= shape_.chip_enables) return std::nullopt;
  if (shape_.die_blocks == 0) return at;
  const uint32_t stride = DieStride(shape_);
  const uint32_t die = block / stride;
  const uint32_t within = block % stride;
  if (die >= shape_.dies || within >= shape_.die_blocks) return std::nullopt;
  at.block = (bank % Units() * shape_.dies + die) * shape_.die_blocks + within;
  return at;
}

std::pair<uint32_t, uint32_t> Checker::TableBlock(const BlockRef& block) const {
  uint32_t bank = block.chip_enable * Units();
  uint32_t number = block.block;
  if (shape_.die_blocks != 0 && shape_.dies != 0) {
    const uint32_t die = block.block / shape_.die_blocks;
    bank += die / shape_.dies;
    number = die % shape_.dies * DieStride(shape_) + block.block % shape_.die_blocks;
  }
  return {bank * shape_.channels + block.channel, number};
}

bool Checker::Read(const BlockRef& block, uint32_t page, uint32_t offset, std::span<uint8_t> out,
                   const char* table) {
  switch (reader_.Read(block, page, offset, out)) {
    case PageReadResult::kDone:
      return true;
    case PageReadResult::kUncorrectable:
      return false;
    case PageReadResult::kFault:
      if (!fault_) Add(table, block, page, offset, "the flash cannot be read: " + reader_.fault());
      fault_ = true;
      return false;
  }
  return false;
}

bool Checker::FollowLinf(const BlockRef& block, uint32_t page, const LinfRecord& record) {
  const std::optional<BlockPage> at = PinfPlace(record, shape_.pages, shape_.blocks);
  if (!at) {
    Add("LINF", block, page, 5,
        "the LINF record names unit " + std::to_string(record.unit) + " page " +
            std::to_string(record.page_in_unit) + ", outside the flash");
    return false;
  }
  if (!ArrayBlock(0, at->block)) {
    Add("LINF", block, page, 5,
        "the LINF record names block " + std::to_string(at->block) +
            ", which lies between the dies of chip enable 0");
    return false;
  }
  const BlockRef pinf_block = CeBlock(0, at->block);
  buffer_.assign(kPinfBytes, 0xFF);
  if (!Read(pinf_block, at->page, 0, buffer_, "PINF")) {
    if (!fault_) Add("PINF", pinf_block, at->page, 0, "the PINF page cannot be read");
    return false;
  }
  pinf_ = ReadPinfPage(buffer_, NoteFor("PINF", pinf_block, at->page));
  if (!pinf_) return false;
  report_.serial = pinf_->serial;
  // The whole page for the volume level: the run's information lies past the descriptor part.
  std::vector<uint8_t> whole(shape_.page_size);
  if (Read(pinf_block, at->page, 0, whole, "PINF")) report_.pinf_page = std::move(whole);
  Hold(0, at->block, "the PINF page " + PageName(pinf_block, at->page));
  if (const BadBlock* bad = BadOf(pinf_block)) {
    Add("PINF", pinf_block, at->page, 0, "the system block is a bad block (" + bad->why + ")");
  }
  // The FIRM page: the first page of the block that starts "FIRM".
  std::vector<uint8_t> firm(kFirmBytes);
  for (uint32_t p = 0; p < shape_.pages; ++p) {
    if (!Read(pinf_block, p, 0, std::span<uint8_t>(firm).first(4), "FIRM")) {
      if (fault_) return false;
      continue;
    }
    if (!std::equal(firm.begin(), firm.begin() + 4, "FIRM")) continue;
    if (!Read(pinf_block, p, 0, firm, "FIRM")) return false;
    const std::optional<std::vector<uint16_t>> entries =
        ReadFirmPage(firm, shape_.pages, NoteFor("FIRM", pinf_block, p));
    if (!entries) return false;
    std::vector<uint8_t> code(16);
    if (!Read(pinf_block, entries->front(), 0, code, "FIRM") ||
        std::all_of(code.begin(), code.end(), [](uint8_t b) { return b == 0xFF; })) {
      if (!fault_) {
        Add("FIRM", pinf_block, p, 28,
            "the first firmware page " + std::to_string(entries->front()) + " is not programmed");
      }
    }
    return true;
  }
  if (!fault_) Add("FIRM", pinf_block, at->page, 0, "no FIRM page in the PINF page's block");
  return false;
}

void Checker::CheckSystemBlock() {
  std::vector<uint8_t> page(kLinfPageBytes);
  for (uint32_t b = 0; b < shape_.blocks && !fault_; ++b) {
    if (!ArrayBlock(0, b)) continue;
    const BlockRef block = CeBlock(0, b);
    for (uint32_t p = 0; p < shape_.pages; ++p) {
      // Slot 0 first: a LINF page repeats its record in every slot.
      if (!Read(block, p, 0, std::span<uint8_t>(page).first(4), "LINF")) {
        if (fault_) return;
        continue;
      }
      if (!std::equal(page.begin(), page.begin() + 4, "LINF")) {
        if (std::all_of(page.begin(), page.begin() + 4, [](uint8_t x) { return x == 0xFF; })) {
          break;  // pages are programmed in ascending order: the rest of the block is erased
        }
        continue;
      }
      if (!Read(block, p, 0, page, "LINF")) {
        if (!fault_) Add("LINF", block, p, 0, "the LINF page cannot be read");
        return;
      }
      std::optional<LinfRecord> record;
      for (size_t at = 0; at + kLinfRecordBytes <= page.size() && !record; at += kLinfSlotStep) {
        record = ReadLinfRecord(std::span<const uint8_t>(page).subspan(at),
                                static_cast<uint32_t>(at), NoteFor("LINF", block, p));
      }
      if (!record) continue;
      Hold(0, b, "the LINF page " + PageName(block, p));
      FollowLinf(block, p, *record);
      if (pinf_) {
        // Every system block of the summary's list carries its LINF page.
        for (const SystemBlockEntry& entry : pinf_->system_blocks) {
          const BlockRef listed = CeBlock(entry.device, entry.block);
          if (entry.device >= shape_.ces() || !ArrayBlock(entry.device, entry.block) ||
              entry.linf_page >= shape_.pages) {
            Add("PINF", listed, entry.linf_page, 0,
                "the NFTL summary lists a system block outside the flash");
            continue;
          }
          if (const BadBlock* bad = BadOf(listed)) {
            Add("LINF", listed, entry.linf_page, 0,
                "the system block is a bad block (" + bad->why + ")");
          }
          Hold(entry.device, entry.block,
               "the system block of the NFTL summary " + BlockName(listed));
          std::vector<uint8_t> slot(kLinfRecordBytes);
          if (!Read(listed, entry.linf_page, 0, slot, "LINF") ||
              !ReadLinfRecord(slot, 0, NoteFor("LINF", listed, entry.linf_page))) {
            if (!fault_)
              Add("LINF", listed, entry.linf_page, 0, "the listed LINF page holds no LINF record");
          }
        }
      }
      return;
    }
  }
  if (!fault_) Add("LINF", CeBlock(0, 0), 0, 0, "no LINF page on channel 0, chip enable 0");
}

TableBlocks Checker::FindTableBlocks() {
  TableBlocks found;
  std::vector<uint8_t> spare(kSpareHeadBytes);
  std::vector<uint8_t> head(16);
  const Note ignore = [](uint32_t, const std::string&) {};
  for (uint32_t b = 0; b < shape_.blocks && !fault_; ++b) {
    if (found.ldbt_block && found.pmt_block) break;
    if (!ArrayBlock(0, b)) continue;
    const BlockRef block = CeBlock(0, b);
    for (uint32_t p = 0; p < shape_.pages; ++p) {
      if (!Read(block, p, shape_.page_size, spare, "tables")) {
        if (fault_) return found;
        continue;
      }
      const SpareHead kind = ReadSpareHead(spare, ignore);
      if (kind.kind == TableKind::kLdbt && !found.ldbt_block) found.ldbt_block = b;
      if (kind.kind == TableKind::kPmtInfo && !found.pmt_block) found.pmt_block = b;
      if (kind.kind != TableKind::kNone) break;
      // The first programmed page of a block that is no table page: the block holds no tables.
      if (!std::all_of(spare.begin(), spare.end(), [](uint8_t x) { return x == 0xFF; })) break;
      if (!Read(block, p, 0, head, "tables")) {
        if (fault_) return found;
        continue;
      }
      if (!std::all_of(head.begin(), head.end(), [](uint8_t x) { return x == 0xFF; })) break;
    }
  }
  return found;
}

std::vector<TablePage> Checker::TablePagesOf(uint32_t b) {
  std::vector<TablePage> pages;
  std::vector<uint8_t> spare(kSpareHeadBytes);
  const BlockRef block = CeBlock(0, b);
  for (uint32_t p = 0; p < shape_.pages && !fault_; ++p) {
    if (!Read(block, p, shape_.page_size, spare, "tables")) continue;
    const SpareHead head = ReadSpareHead(spare, NoteFor("spare", block, p, shape_.page_size));
    if (head.kind != TableKind::kNone) pages.push_back({p, head});
  }
  return pages;
}

uint32_t Checker::PlaneFactor() const {
  // A zone position names a plane group by its first block: with every entry aligned to the
  // planes, each names as many blocks as the flash has planes.
  uint32_t factor = 1;
  for (uint32_t f = 2; f <= shape_.planes; f *= 2) {
    bool aligned = false;
    bool all = true;
    for (const Mapped& m : mapped_) {
      if (std::string(m.table) != "zone") continue;
      for (const auto& position : m.entries.positions) {
        for (uint16_t entry : position) {
          if (entry == 0xFFFF) continue;
          aligned = true;
          if (entry % f != 0) all = false;
        }
      }
    }
    if (aligned && all) factor = f;
  }
  return factor;
}

void Checker::MapBlocks(const char* table, uint32_t page, const BlockTable& entries,
                        bool judge_ldbt, uint8_t group, bool counts) {
  mapped_.push_back({table, page, entries.first_byte, entries, judge_ldbt, counts, group});
}

// The pool page of a group carries the same SLC block table as the group's SLC block page.
void Checker::CompareSlcCopies() {
  const BlockRef table = CeBlock(0, table_block_);
  for (const Mapped& copy : mapped_) {
    if (copy.counts || copy.entries.positions.empty()) continue;
    const auto slc = std::find_if(mapped_.begin(), mapped_.end(), [&](const Mapped& m) {
      return std::string(m.table) == "SLC" && m.group == copy.group;
    });
    if (slc == mapped_.end()) {
      Add("pool", table, copy.page, copy.byte,
          "the pool page lists SLC blocks, page group " + std::to_string(copy.group) +
              " has no SLC block page");
    } else if (slc->entries.positions != copy.entries.positions) {
      Add("pool", table, copy.page, copy.byte,
          "the pool page's SLC block table differs from the SLC block page " +
              std::to_string(slc->page));
    }
  }
}

bool Checker::ReadTables(bool judge) {
  const TableBlocks blocks = FindTableBlocks();
  if (fault_) return false;
  if (!blocks.ldbt_block) {
    if (judge) Add("LDBT", CeBlock(0, 0), 0, 0, "no LDBT page on channel 0, chip enable 0");
    return false;
  }
  table_block_ = *blocks.ldbt_block;
  const BlockRef block = CeBlock(0, table_block_);
  Hold(0, table_block_, "the LDBT and L2P block " + BlockName(block));
  if (blocks.pmt_block) {
    Hold(0, *blocks.pmt_block,
         "the PMT information block " + BlockName(CeBlock(0, *blocks.pmt_block)));
  }
  const uint32_t ces = shape_.ces();
  std::vector<uint8_t> data(shape_.page_size);
  const Note quiet = [](uint32_t, const std::string&) {};
  for (const TablePage& tp : TablePagesOf(table_block_)) {
    if (!Read(block, tp.page, 0, data, "tables")) {
      if (judge && !fault_) Add("tables", block, tp.page, 0, "the table page cannot be read");
      continue;
    }
    switch (tp.head.kind) {
      case TableKind::kLdbt:
        if (judge) {
          if (tp.head.ce >= ces) {
            Add("LDBT", block, tp.page, shape_.page_size + 7,
                "the LDBT page is of chip enable " + std::to_string(tp.head.ce) + " of " +
                    std::to_string(ces));
            break;
          }
          if (ldbt_.count(tp.head.ce) != 0) {
            Add("LDBT", block, tp.page, shape_.page_size + 7,
                "a second LDBT page of chip enable " + std::to_string(tp.head.ce));
            break;
          }
          if (CheckLdbtSignature(data, NoteFor("LDBT", block, tp.page))) ldbt_[tp.head.ce] = data;
        }
        break;
      case TableKind::kZone: {
        ++report_.zone_pages;
        const BlockTable zone =
            ReadBlockTable(data, 0, ces, judge ? NoteFor("zone", block, tp.page) : quiet);
        zone_positions_.push_back({tp.head.group, zone.positions.size()});
        MapBlocks("zone", tp.page, zone, true, tp.head.group);
        break;
      }
      case TableKind::kPool: {
        const std::optional<PoolPage> pool =
            ReadPoolPage(data, ces, shape_.pages, judge ? NoteFor("pool", block, tp.page) : quiet);
        if (!pool) break;
        group_a_pages_[tp.head.group] = pool->group_a_pages;
        MapBlocks("pool", tp.page, pool->free_blocks, true, tp.head.group);
        MapBlocks("pool", tp.page, pool->slc_blocks, false, tp.head.group, false);
        break;
      }
      case TableKind::kSlc:
        MapBlocks("SLC", tp.page,
                  ReadBlockTable(std::span<const uint8_t>(data).first(kPoolBlockTableBytes), 0, ces,
                                 judge ? NoteFor("SLC", block, tp.page) : quiet),
                  false, tp.head.group);
        break;
      default:
        if (judge) {
          Add("tables", block, tp.page, shape_.page_size,
              "a page of another table in the LDBT's block");
        }
        break;
    }
  }
  if (report_.zone_pages == 0) {
    if (judge) Add("zone", block, 0, 0, "no zone page in the LDBT's block");
    return false;
  }
  // The capacity: each block position of a zone holds one plane group of every chip enable,
  // every page of its blocks. The group A count of the pool page does not bound it: a TLC group
  // that keeps its SLC map there counts the pages of its SLC use.
  const uint32_t factor = PlaneFactor();
  for (const auto& [group, positions] : zone_positions_) {
    if (group_a_pages_.count(group) == 0 && judge) {
      Add("pool", block, 0, 0,
          "page group " + std::to_string(group) + " has zone pages but no reserve pool page");
    }
    report_.table_capacity +=
        positions * ces * factor * uint64_t{shape_.pages} * (shape_.page_size / kSectorBytes);
  }
  report_.tables_found = true;

  if (judge && blocks.pmt_block) {
    const BlockRef pmt = CeBlock(0, *blocks.pmt_block);
    uint32_t infos = 0;
    for (const TablePage& tp : TablePagesOf(*blocks.pmt_block)) {
      if (tp.head.kind != TableKind::kPmtInfo) continue;
      ++infos;
      if (Read(pmt, tp.page, 0, data, "PMT information")) {
        CheckPmtInfoPage(data, NoteFor("PMT information", pmt, tp.page));
      }
    }
    if (infos == 0) Add("PMT information", pmt, 0, 0, "no PMT information page");
  } else if (judge) {
    Add("PMT information", CeBlock(0, 0), 0, 0, "no PMT information page on chip enable 0");
  }
  return true;
}

std::optional<uint64_t> Checker::Capacity() {
  if (!ReadTables(false) || fault_) return std::nullopt;
  return report_.table_capacity;
}

CheckReport Checker::Run(std::optional<uint32_t> ecc_capacity) {
  report_.ecc_capacity = ecc_capacity;
  CheckSystemBlock();
  if (fault_) return report_;
  if (pinf_) report_.pinf_capacity = pinf_->nftl_capacity;
  if (!ReadTables(true) || fault_) return report_;

  const uint32_t ces = shape_.ces();
  const BlockRef table = CeBlock(0, table_block_);
  for (uint32_t ce = 0; ce < ces; ++ce) {
    if (ldbt_.count(ce) == 0)
      Add("LDBT", table, 0, 0, "no LDBT page of chip enable " + std::to_string(ce));
  }
  // Every bad block is listed bad.
  for (const BadBlock& bad : bad_) {
    const auto [ce, number] = TableBlock(bad.block);
    const auto ldbt = ldbt_.find(ce);
    if (ldbt == ldbt_.end() || LdbtListsBad(ldbt->second, number)) continue;
    // Under die interleave or across dies the tables number the block apart from the flash.
    const bool renumbered = number != bad.block.block ||
                            ce != bad.block.channel + bad.block.chip_enable * shape_.channels;
    Add("LDBT", table, 0, static_cast<uint32_t>(kLdbtBitmapOffset + number / 8),
        "the bad block " + BlockName(bad.block) + " (" + bad.why + ")" +
            (renumbered ? ", block " + std::to_string(number) + " of chip enable " +
                              std::to_string(ce) + ","
                        : "") +
            " is listed good");
  }
  // Every mapped block is good, inside its chip, and mapped once.
  const uint32_t factor = PlaneFactor();
  std::map<std::pair<uint32_t, uint32_t>, std::string> seen;
  // A held block keeps its whole plane group: the controller erases the group as one.
  for (const Held& h : held_) {
    const uint32_t first = h.block / factor * factor;
    for (uint32_t k = 0; k < factor; ++k) seen.emplace(std::make_pair(h.ce, first + k), h.what);
  }
  for (const Mapped& m : mapped_) {
    for (size_t i = 0; i < m.entries.positions.size(); ++i) {
      for (uint32_t ce = 0; ce < ces; ++ce) {
        const uint16_t entry = m.entries.positions[i][ce];
        if (entry == 0xFFFF) continue;
        const uint32_t byte = m.byte + static_cast<uint32_t>((i * ces + ce) * 2);
        const std::string where = std::string(m.table) + " page " + std::to_string(m.page) +
                                  " byte " + std::to_string(byte);
        if (uint32_t{entry} + factor > shape_.blocks || entry % factor != 0) {
          Add(m.table, table, m.page, byte,
              "block " + std::to_string(entry) + " of chip enable " + std::to_string(ce) +
                  " is no plane group of its " + std::to_string(shape_.blocks) + " blocks");
          continue;
        }
        for (uint32_t k = 0; k < factor; ++k) {
          if (!ArrayBlock(ce, entry + k)) {
            Add(m.table, table, m.page, byte,
                "block " + std::to_string(entry + k) + " of chip enable " + std::to_string(ce) +
                    " lies between the dies of its bank: no block of the flash");
            continue;
          }
          const BlockRef b = CeBlock(ce, entry + k);
          if (m.counts) ++report_.mapped_blocks;
          if (const BadBlock* bad = BadOf(b)) {
            Add(m.table, table, m.page, byte,
                "maps the bad block " + BlockName(b) + " (" + bad->why + ")");
          }
          const auto ldbt = ldbt_.find(ce);
          if (m.judge_ldbt && ldbt != ldbt_.end() && LdbtListsBad(ldbt->second, entry + k)) {
            Add(m.table, table, m.page, byte,
                "maps block " + BlockName(b) + ", which the LDBT lists bad");
          }
          if (!m.counts) continue;
          const auto [it, fresh] = seen.emplace(std::make_pair(ce, entry + k), where);
          if (!fresh) {
            Add(m.table, table, m.page, byte,
                "maps block " + BlockName(b) + " a second time (first at " + it->second + ")");
          }
        }
      }
    }
  }
  CompareSlcCopies();
  const uint64_t capacity = report_.table_capacity;
  if (ecc_capacity && *ecc_capacity > capacity) {
    report_.findings.push_back({"ECC block", "boot-ecc-block.bin", 8,
                                "the capacity " + std::to_string(*ecc_capacity) + " is above the " +
                                    std::to_string(capacity) + " sectors the zone pages map"});
  }
  if (pinf_ && pinf_->nftl_capacity && *pinf_->nftl_capacity > capacity) {
    report_.findings.push_back({"PINF", "NFTL summary", pinf_->nftl_capacity_byte,
                                "the capacity " + std::to_string(*pinf_->nftl_capacity) +
                                    " is above the " + std::to_string(capacity) +
                                    " sectors the zone pages map"});
  }
  if (pinf_ && pinf_->ecc_capacity && *pinf_->ecc_capacity > capacity) {
    report_.findings.push_back({"PINF", "ECC block", 8,
                                "the capacity " + std::to_string(*pinf_->ecc_capacity) +
                                    " is above the " + std::to_string(capacity) +
                                    " sectors the zone pages map"});
  }
  return report_;
}

}  // namespace

CheckReport CheckFlash(FlashReader& reader, const FlashShape& shape,
                       const std::vector<BadBlock>& bad, std::optional<uint32_t> ecc_capacity) {
  return Checker(reader, shape, bad).Run(ecc_capacity);
}

std::optional<uint64_t> TableCapacity(FlashReader& reader, const FlashShape& shape) {
  const std::vector<BadBlock> none;
  return Checker(reader, shape, none).Capacity();
}

std::string BlockName(const BlockRef& block) {
  return std::to_string(block.channel) + "/" + std::to_string(block.chip_enable) + "/" +
         std::to_string(block.block);
}

std::string PageName(const BlockRef& block, uint32_t page) {
  return BlockName(block) + "/" + std::to_string(page);
}

}  // namespace sim::check
