#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The table checker: reads a produced drive's flash as its controller does after the boot, from
// raw pages, decodes the system block and the flash translation tables with code of its own, and
// judges them against what is true of the flash (its bad blocks). It shares no decoding with the
// writers of those pages, so that a misreading on one side cannot hide itself.
namespace sim::check {

// One problem, named by the table, the page it lies on and the byte within that page.
struct Finding {
  std::string table;  // "LDBT", "zone", "pool", "SLC", "PMT information", "LINF", "PINF", ...
  std::string page;   // "C/E/B/P" of the page, or the file it came from
  uint32_t byte = 0;  // offset in the page (data bytes, then the spare)
  std::string text;
};

struct CheckReport {
  std::vector<Finding> findings;
  // Sectors the zone pages map: every block position of every zone, over all page groups.
  uint64_t table_capacity = 0;
  bool tables_found = false;              // the LDBT and the zone pages were found
  std::optional<uint32_t> ecc_capacity;   // the last ECC block the controller accepted
  std::optional<uint32_t> pinf_capacity;  // the NFTL summary of the first PINF page
  // The capacity the host asked for, when the check was told; else the capacity copies must be
  // what the zone pages map.
  std::optional<uint32_t> requested_capacity;
  // The LINF pages ("C/E/B/P") of the system blocks the controller may boot from.
  std::vector<std::string> system_blocks;
  std::optional<std::string> serial;  // the serial text of the PINF page
  std::vector<uint8_t> pinf_page;     // the PINF page's data bytes; empty when none was read
  uint32_t zone_pages = 0;
  uint32_t mapped_blocks = 0;  // blocks of the zones, the free block tables and the SLC tables
  bool clean() const { return findings.empty(); }
};

// The flash as the checker sees it. Chip enable n of the tables (a bank) lies on channel
// n mod channels, bank n / channels; with die interleave `units` banks share a chip enable of the
// flash, bank b standing for chip enable b / units and its dies (b mod units) x dies on. A bank
// numbers the blocks of its dies one power of two (of the blocks of a die) apart; the numbers
// past a die's blocks are no blocks of the flash.
struct FlashShape {
  uint32_t channels = 1;
  uint32_t chip_enables = 1;  // of a channel, as the flash has them
  uint32_t planes = 1;
  uint32_t blocks = 0;  // block numbers of a bank
  uint32_t pages = 0;   // per block
  uint32_t page_size = 0;
  uint32_t spare_size = 0;
  uint32_t units = 1;       // banks a chip enable
  uint32_t dies = 1;        // dies of a bank
  uint32_t die_blocks = 0;  // blocks of a die; 0: one die of `blocks` blocks
  uint32_t ces() const { return channels * chip_enables * units; }
};

// A block of the flash: its channel, chip enable and the block counted through the dies of the
// chip enable (die x blocks of a die + block of the die).
struct BlockRef {
  uint32_t channel = 0;
  uint32_t chip_enable = 0;
  uint32_t block = 0;
  bool operator==(const BlockRef&) const = default;
};

// A block the flash cannot keep data in, and why ("factory bad", "every erase fails", ...).
struct BadBlock {
  BlockRef block;
  std::string why;
};

enum class PageReadResult : uint8_t { kDone, kUncorrectable, kFault };

// Reads `out.size()` bytes from `offset` of the raw page (data, then spare) through the
// controller's ECC; bytes past the raw page read 0xFF.
class FlashReader {
 public:
  virtual ~FlashReader() = default;
  virtual PageReadResult Read(const BlockRef& block, uint32_t page, uint32_t offset,
                              std::span<uint8_t> out) = 0;
  // Why the last kFault happened.
  virtual std::string fault() const = 0;
};

// Checks the flash; `ecc_capacity` is the capacity of the last ECC block the controller accepted
// (none when it accepted none), `requested_capacity` the capacity the host answered the run's
// capacity message with, when it asked for one below what the tables map. A storage fault of the
// reader ends the check with a finding.
CheckReport CheckFlash(FlashReader& reader, const FlashShape& shape,
                       const std::vector<BadBlock>& bad, std::optional<uint32_t> ecc_capacity,
                       std::optional<uint32_t> requested_capacity = std::nullopt);

// The sectors the zone pages map, for the boot's capacity bound: nullopt when no tables are
// found or the flash cannot be read.
std::optional<uint64_t> TableCapacity(FlashReader& reader, const FlashShape& shape);

// "C/E/B" and "C/E/B/P".
std::string BlockName(const BlockRef& block);
std::string PageName(const BlockRef& block, uint32_t page);

// The report as text, one finding a line, and as a JSON object.
std::string FormatReport(const CheckReport& report);
std::string FormatReportJson(const CheckReport& report);

}  // namespace sim::check
