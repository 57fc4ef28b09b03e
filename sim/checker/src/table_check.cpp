#include <algorithm>
#include <set>
#include <utility>

#include "checker.h"
#include "mbr_layout.h"

// The flash translation tables: found by their spare heads on chip enable 0, decoded, and
// judged against the bad blocks, the blocks the controller keeps, and each other.
namespace sim::check {

namespace {

// The zone number in the spare head of an L2P page.
constexpr uint32_t kZoneNumberByte = 1;
// The page group slot in the spare head of a PMT information page.
constexpr uint32_t kPmtSlotByte = 1;
constexpr uint32_t kPmtSlots = 4;
constexpr size_t kPmtFirstMarkerOffset = 512;
// A PGT page holds four bits a block, the low nibble for the even block; 0xF marks a block bad.
constexpr uint8_t kPgtBadNibble = 0xF;

bool IsZoneOrPool(const char* table) {
  return std::string(table) == "zone" || std::string(table) == "pool";
}

}  // namespace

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

// A zone position names a plane group by its first block: the tables are built for the plane
// count whose groups nearly every entry of the zones and the pool starts. An entry that breaks
// the rule is a finding of its own and does not change the count.
uint32_t Checker::PlaneFactor() const {
  uint64_t entries = 0;
  std::map<uint32_t, uint64_t> aligned;
  for (const Mapped& m : mapped_) {
    if (!IsZoneOrPool(m.table) || !m.counts) continue;
    for (const auto& position : m.entries.positions) {
      for (uint16_t entry : position) {
        if (entry == kNoBlock) continue;
        ++entries;
        for (uint32_t f = 2; f <= shape_.planes; f *= 2) {
          if (entry % f == 0) ++aligned[f];
        }
      }
    }
  }
  uint32_t factor = 1;
  for (uint32_t f = 2; f <= shape_.planes; f *= 2) {
    // Blocks of one plane fall on every plane alike: half of them start a group of two.
    if (entries != 0 && aligned[f] * 8 >= entries * 7) factor = f;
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

void Checker::ReadPmtBlock(uint32_t b) {
  const BlockRef pmt = CeBlock(0, b);
  std::vector<uint8_t> data(shape_.page_size);
  uint32_t infos = 0;
  for (const TablePage& tp : TablePagesOf(b)) {
    if (tp.head.kind == TableKind::kPgt) {
      pgt_pages_.push_back(tp.page);
      continue;
    }
    if (tp.head.kind != TableKind::kPmtInfo) continue;
    // One page a page group slot, written slot by slot.
    if (tp.head.group != infos) {
      Add("PMT information", pmt, tp.page, shape_.page_size + kPmtSlotByte,
          "the PMT information page " + std::to_string(infos) + " of the block is of slot " +
              std::to_string(tp.head.group));
    }
    ++infos;
    if (!Read(pmt, tp.page, 0, data, "PMT information")) {
      if (!fault_) Add("PMT information", pmt, tp.page, 0, "the page cannot be read");
      continue;
    }
    // The device library takes the page maps only behind the first marker.
    if (data[kPmtFirstMarkerOffset] != 0xC3 || data[kPmtFirstMarkerOffset + 1] != 0x3C) {
      Add("PMT information", pmt, tp.page, kPmtFirstMarkerOffset,
          "the PMT information page lacks its marker 0xC3 0x3C at 512");
    }
    CheckPmtInfoPage(data, NoteFor("PMT information", pmt, tp.page));
  }
  if (infos == 0) {
    Add("PMT information", pmt, 0, 0, "no PMT information page");
  } else if (infos != kPmtSlots) {
    Add("PMT information", pmt, 0, shape_.page_size + kPmtSlotByte,
        "the block holds " + std::to_string(infos) +
            " PMT information pages, not one for each of " + std::to_string(kPmtSlots) +
            " page group slots");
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
  pmt_block_ = blocks.pmt_block;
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
          if (CheckLdbtSignature(data, NoteFor("LDBT", block, tp.page))) {
            ldbt_[tp.head.ce] = data;
            ldbt_page_[tp.head.ce] = tp.page;
          }
        }
        break;
      case TableKind::kZone: {
        ++report_.zone_pages;
        const BlockTable zone =
            ReadBlockTable(data, 0, ces, judge ? NoteFor("zone", block, tp.page) : quiet);
        zone_pages_.push_back({tp.page, tp.head.zone, tp.head.group, zone.positions.size()});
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
  factor_ = PlaneFactor();
  std::set<uint8_t> poolless;
  for (const ZonePage& zone : zone_pages_) {
    if (group_a_pages_.count(zone.group) == 0 && judge && poolless.insert(zone.group).second) {
      Add("pool", block, zone.page, shape_.page_size + 6,
          "page group " + std::to_string(zone.group) + " has zone pages but no reserve pool page");
    }
    report_.table_capacity +=
        zone.positions * ces * factor_ * uint64_t{shape_.pages} * (shape_.page_size / kSectorBytes);
  }
  report_.tables_found = true;

  if (!judge) return true;
  if (blocks.pmt_block) {
    ReadPmtBlock(*blocks.pmt_block);
  } else {
    Add("PMT information", CeBlock(0, 0), 0, 0, "no PMT information page on chip enable 0");
  }
  return true;
}

// Every mapped block is good, inside its chip, the first of a plane group, and mapped once.
void Checker::CheckMappedBlocks() {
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
    Add("LDBT", table, ldbt_page_[ce], static_cast<uint32_t>(kLdbtBitmapOffset + number / 8),
        "the bad block " + BlockName(bad.block) + " (" + bad.why + ")" +
            (renumbered ? ", block " + std::to_string(number) + " of chip enable " +
                              std::to_string(ce) + ","
                        : "") +
            " is listed good");
  }
  std::map<std::pair<uint32_t, uint32_t>, std::string> seen;
  // A held block keeps its whole plane group: the controller erases the group as one.
  for (const Held& h : held_) {
    const uint32_t first = h.block / factor_ * factor_;
    for (uint32_t k = 0; k < factor_; ++k) seen.emplace(std::make_pair(h.ce, first + k), h.what);
  }
  for (const Mapped& m : mapped_) {
    for (size_t i = 0; i < m.entries.positions.size(); ++i) {
      for (uint32_t ce = 0; ce < ces; ++ce) {
        const uint16_t entry = m.entries.positions[i][ce];
        if (entry == kNoBlock) continue;
        const uint32_t byte = m.byte + static_cast<uint32_t>((i * ces + ce) * 2);
        const std::string where = std::string(m.table) + " page " + std::to_string(m.page) +
                                  " byte " + std::to_string(byte);
        if (uint32_t{entry} + factor_ > shape_.blocks || entry % factor_ != 0) {
          Add(m.table, table, m.page, byte,
              "block " + std::to_string(entry) + " of chip enable " + std::to_string(ce) +
                  " is no plane group of its " + std::to_string(shape_.blocks) + " blocks (" +
                  std::to_string(factor_) + " planes)");
          continue;
        }
        for (uint32_t k = 0; k < factor_; ++k) {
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
}

// The table builder lists the plane groups of the blocks the controller keeps (the system blocks
// and the two table blocks) bad in chip enable 0's LDBT, so that nothing else takes them.
void Checker::CheckKeptBlocksListed() {
  const BlockRef table = CeBlock(0, table_block_);
  for (const Held& h : held_) {
    const auto ldbt = ldbt_.find(h.ce);
    if (ldbt == ldbt_.end()) continue;
    const uint32_t first = h.block / factor_ * factor_;
    for (uint32_t k = 0; k < factor_; ++k) {
      if (first + k >= shape_.blocks || LdbtListsBad(ldbt->second, first + k)) continue;
      Add("LDBT", table, ldbt_page_[h.ce],
          static_cast<uint32_t>(kLdbtBitmapOffset + (first + k) / 8),
          "block " + BlockName(CeBlock(h.ce, first + k)) + " of " + h.what + " is listed good");
    }
  }
}

// The SLC blocks of a group are listed bad in their chip enable's LDBT: no zone or pool takes
// them.
void Checker::CheckSlcBlocksListed() {
  const BlockRef table = CeBlock(0, table_block_);
  const uint32_t ces = shape_.ces();
  for (const Mapped& m : mapped_) {
    if (std::string(m.table) != "SLC") continue;
    for (size_t i = 0; i < m.entries.positions.size(); ++i) {
      for (uint32_t ce = 0; ce < ces; ++ce) {
        const uint16_t entry = m.entries.positions[i][ce];
        const auto ldbt = ldbt_.find(ce);
        if (entry == kNoBlock || ldbt == ldbt_.end()) continue;
        for (uint32_t k = 0; k < factor_ && entry + k < shape_.blocks; ++k) {
          if (LdbtListsBad(ldbt->second, entry + k)) continue;
          Add("LDBT", table, ldbt_page_[ce],
              static_cast<uint32_t>(kLdbtBitmapOffset + (entry + k) / 8),
              "the SLC block " + BlockName(CeBlock(ce, entry + k)) + " (SLC page " +
                  std::to_string(m.page) + " byte " + std::to_string(m.byte + (i * ces + ce) * 2) +
                  ") is listed good");
        }
      }
    }
  }
}

// The zone pages are written zone by zone, page groups in turn, and each carries its zone's
// number counted over the groups: the n-th zone page of the block holds zone n.
void Checker::CheckZoneNumbers() {
  const BlockRef table = CeBlock(0, table_block_);
  for (size_t n = 0; n < zone_pages_.size(); ++n) {
    if (zone_pages_[n].zone == n) continue;
    Add("zone", table, zone_pages_[n].page, shape_.page_size + kZoneNumberByte,
        "the zone page " + std::to_string(n) + " of the block carries zone number " +
            std::to_string(zone_pages_[n].zone) + ", not " + std::to_string(n));
  }
}

// Chip enable 0's first PGT page marks every system block (with its plane group) bad.
void Checker::CheckPgt() {
  if (!pmt_block_ || pgt_pages_.empty()) return;
  const BlockRef pmt = CeBlock(0, *pmt_block_);
  std::vector<uint8_t> data(shape_.page_size);
  // A header page ("PGTD") may come first; the nibble map follows it.
  uint32_t page = 0;
  for (uint32_t candidate : pgt_pages_) {
    page = candidate;
    if (!Read(pmt, page, 0, data, "PGT")) {
      if (!fault_) Add("PGT", pmt, page, 0, "the page cannot be read");
      return;
    }
    if (!std::equal(data.begin(), data.begin() + 4, "PGTD")) break;
  }
  std::vector<uint32_t> system;
  for (const SystemBlockCopy& copy : copies_) system.push_back(copy.block);
  for (const SystemBlockCopy& copy : copies_) {
    if (!copy.pinf || !copy.pinf->summary) continue;
    for (const SystemBlockEntry& e : copy.pinf->summary->system_blocks) {
      if (e.device == 0 && e.block < shape_.blocks) system.push_back(e.block);
    }
  }
  std::sort(system.begin(), system.end());
  system.erase(std::unique(system.begin(), system.end()), system.end());
  for (uint32_t b : system) {
    const uint32_t first = b / factor_ * factor_;
    for (uint32_t k = 0; k < factor_; ++k) {
      const uint32_t block = first + k;
      if (block / 2 >= data.size()) continue;
      const uint8_t nibble = (data[block / 2] >> (block % 2 * 4)) & 0xF;
      if (nibble == kPgtBadNibble) continue;
      Add("PGT", pmt, page, block / 2,
          "the system block " + BlockName(CeBlock(0, b)) + "'s block " + std::to_string(block) +
              " has the nibble " + std::to_string(nibble) + ", not 15 (bad)");
    }
  }
}

}  // namespace sim::check
