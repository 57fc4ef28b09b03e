#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/checker/flash_check.h"
#include "system_pages.h"
#include "table_pages.h"

// The checker's own state while it reads one flash: the system blocks it found, the tables it
// decoded and the blocks each of them claims. Split by concern over flash_check.cpp (reading and
// naming), system_block_check.cpp, table_check.cpp and capacity_check.cpp.
namespace sim::check {

// A system block the controller may boot from: a LINF page on chip enable 0 and what it leads to.
struct SystemBlockCopy {
  uint32_t block = 0;
  uint32_t linf_page = 0;
  LinfRecord record;
  std::optional<uint32_t> pinf_page;
  std::optional<PinfPage> pinf;
  std::optional<uint32_t> firm_page;
};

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

  CheckReport Run(std::optional<uint32_t> ecc_capacity, std::optional<uint32_t> requested);
  // Only what the boot needs: the zone pages' capacity.
  std::optional<uint64_t> Capacity();

 private:
  // Reading and naming (flash_check.cpp).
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
  void Add(const std::string& table, const BlockRef& block, uint32_t page, uint32_t byte,
           std::string text) {
    report_.findings.push_back({table, PageName(block, page), byte, std::move(text)});
  }
  Note NoteFor(const std::string& table, const BlockRef& block, uint32_t page, uint32_t base = 0) {
    return [this, table, block, page, base](uint32_t byte, const std::string& text) {
      Add(table, block, page, base + byte, text);
    };
  }
  // Reads into `out`; false (with a finding for a fault, none for an uncorrectable page) when it
  // cannot.
  bool Read(const BlockRef& block, uint32_t page, uint32_t offset, std::span<uint8_t> out,
            const char* table);
  // Whether the page's data bytes read all 0xFF; nullopt when it cannot be read.
  std::optional<bool> Erased(const BlockRef& block, uint32_t page);
  const BadBlock* BadOf(const BlockRef& block) const;
  // Records that `block` of chip enable `ce` holds `what` (a system block page or a table page).
  void Hold(uint32_t ce, uint32_t block, std::string what) {
    held_.push_back({ce, block, std::move(what)});
  }

  // The system blocks (system_block_check.cpp).
  void FindSystemBlocks();
  void JudgeSystemBlock(SystemBlockCopy* copy);
  bool ReadPinf(SystemBlockCopy* copy);
  void ReadFirm(SystemBlockCopy* copy);
  void CheckLocations(const SystemBlockCopy& copy);
  void CheckSummary(const SystemBlockCopy& copy);
  void CheckListedBlocks();
  void CompareCopies(const SystemBlockCopy& first, const SystemBlockCopy& other);
  std::vector<bool> MayDiffer(const SystemBlockCopy& first, const SystemBlockCopy& other,
                              uint32_t page) const;

  // The tables (table_check.cpp).
  TableBlocks FindTableBlocks();
  std::vector<TablePage> TablePagesOf(uint32_t block);
  bool ReadTables(bool judge);
  void ReadPmtBlock(uint32_t block);
  void MapBlocks(const char* table, uint32_t page, const BlockTable& entries, bool judge_ldbt,
                 uint8_t group, bool counts = true);
  uint32_t PlaneFactor() const;
  void CheckMappedBlocks();
  void CheckKeptBlocksListed();
  void CheckSlcBlocksListed();
  void CheckZoneNumbers();
  void CheckPgt();
  void CompareSlcCopies();

  // The capacity copies (capacity_check.cpp).
  void CheckCapacities(std::optional<uint32_t> ecc_capacity, std::optional<uint32_t> requested);

  FlashReader& reader_;
  const FlashShape& shape_;
  const std::vector<BadBlock>& bad_;
  CheckReport report_;
  bool fault_ = false;
  std::vector<SystemBlockCopy> copies_;
  // The decoded tables.
  std::map<uint32_t, std::vector<uint8_t>> ldbt_;  // chip enable -> LDBT page data
  std::map<uint32_t, uint32_t> ldbt_page_;         // chip enable -> its LDBT page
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
  std::map<uint8_t, uint16_t> group_a_pages_;  // page group -> pages of a block
  struct ZonePage {
    uint32_t page;
    uint8_t zone;
    uint8_t group;
    uint64_t positions;
  };
  std::vector<ZonePage> zone_pages_;  // in page order
  uint32_t table_block_ = 0;
  std::optional<uint32_t> pmt_block_;
  std::vector<uint32_t> pgt_pages_;  // in page order
  uint32_t factor_ = 1;
};

}  // namespace sim::check
