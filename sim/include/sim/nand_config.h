#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/api.h"
#include "sim/device_choices.h"

// What drive.ini's [nand] section sets of the flash array besides its geometry: factory bad
// blocks, injected erase and program failures, bit errors, and the controller's ECC and
// attribute table.
namespace sim {

struct FlashGeometry;

// A block of one chip: channel, chip enable, and the block number counted through the dies of the
// chip enable. Written "C/E/B" ("0/1/17").
struct NandBlockAddress {
  uint32_t channel = 0;
  uint32_t chip_enable = 0;
  uint32_t block = 0;
  bool operator==(const NandBlockAddress&) const = default;
};

// A page of a block, written "C/E/B/P".
struct NandPageAddress {
  NandBlockAddress block;
  uint32_t page = 0;
  bool operator==(const NandPageAddress&) const = default;
};

// `bits` bit errors in code word `codeword` of a page (code word w holds the raw page bytes from
// w x codeword size on), seen by every read of the page. Written "C/E/B/P@W:N".
struct NandBitErrors {
  NandPageAddress page;
  uint32_t codeword = 0;
  uint32_t bits = 0;
  bool operator==(const NandBitErrors&) const = default;
};

// A block that wears out: its `count`-th erase (or page program) fails, and every one after it.
// Written "C/E/B@N".
struct NandWearOut {
  NandBlockAddress block;
  uint32_t count = 0;
  bool operator==(const NandWearOut&) const = default;
};

// A bad column: byte `column` of the raw page (data then spare) of every page of every block in
// plane `plane` of one chip. A raw read shows its low bit inverted; the controller's ECC read and
// its other commands keep clear of it. Written "C/E/P@COL".
struct NandBadColumn {
  uint32_t channel = 0;
  uint32_t chip_enable = 0;
  uint32_t plane = 0;
  uint32_t column = 0;
  bool operator==(const NandBadColumn&) const = default;
};

// A page (or, without a page, every page of a block) that fails at the default read level and
// reads good from read-retry level `level` on (device_choices.h, read retry). Written "C/E/B/P@L"
// or "C/E/B@L".
struct NandReadRetry {
  NandBlockAddress block;
  std::optional<uint32_t> page;
  uint32_t level = 1;
  bool operator==(const NandReadRetry&) const = default;
};

// The modelled duration of each array operation and the speed of the bus between controller and
// flash. Modelled time is accounted, never waited for.
struct NandTiming {
  uint32_t read_us = choice::kDefaultNandReadMicroseconds;
  uint32_t program_us = choice::kDefaultNandProgramMicroseconds;
  uint32_t erase_us = choice::kDefaultNandEraseMicroseconds;
  uint32_t bus_bytes_per_second = choice::kDefaultNandBusBytesPerSecond;
  bool operator==(const NandTiming&) const = default;
};

// Which interface the chips answer the parameter page read of.
enum class NandInterface : uint8_t { kOnfi, kOnfiDdr, kToggle, kToggleDdr };

// {type, key, value, unit}, written "T/K/V/U".
using AttributeRecord = std::array<uint8_t, 4>;

struct NandConfig {
  std::vector<NandBlockAddress> factory_bad_blocks;
  std::vector<NandBlockAddress> erase_failures;   // every erase of the block fails
  std::vector<NandPageAddress> program_failures;  // every program of the page fails
  std::vector<NandBitErrors> bit_errors;
  std::vector<NandBadColumn> bad_columns;
  std::vector<NandWearOut> erase_wear_out;    // the N-th erase of the block fails, and later ones
  std::vector<NandWearOut> program_wear_out;  // the N-th page program of the block fails, ...
  // Blocks whose pages disturb their neighbours: a sorting write of page p + 1 spoils page p
  // when p is written already (device_choices.h, module SORT).
  std::vector<NandBlockAddress> disturbed_blocks;
  std::vector<NandReadRetry> read_retry;  // pages that read good only with read retry
  // The controller's grown-defect lists: the blocks of each chip enable that went bad in use,
  // "C/E/B" (kept per chip enable; device_choices.h, the grown-defect block).
  std::vector<NandBlockAddress> grown_bad_blocks;
  // Status polls answered busy after a long operation (erase of the whole array, reset).
  uint32_t busy_polls = 0;
  NandTiming timing;
  NandInterface interface = NandInterface::kOnfi;
  uint32_t codeword_size = choice::kDefaultNandCodewordSize;
  uint32_t ecc_bits = choice::kDefaultNandEccBits;
  // 1: the flash keeps three pages a word line, and the sorting firmware's bad-column write
  // starts each page's pattern by the three-page rule (device_choices.h, bad-column mode).
  uint32_t three_page_word_lines = 0;
  // The byte of the one-time-programmable read-retry image whose value is damaged (0: none).
  uint32_t otp_damaged_byte = 0;
  // Which pages of a factory bad block carry its mark (choice::kNandMarkFirstPages, ...).
  uint32_t bad_block_mark_pages = choice::kNandMarkFirstPages;
  // The chips' true group page type, by which the MPSV test firmware times its page programs
  // (device_choices.h, module MPSV); 0: every page programs in the same time.
  uint32_t group_page_type = 0;
  // Blocks below this number program every page in the same time.
  uint32_t flat_program_blocks = 0;
  // The configuration read's records; none: the simulator's default table.
  std::optional<std::vector<AttributeRecord>> attribute_records;
  bool operator==(const NandConfig&) const = default;
};

SIM_API std::optional<NandBlockAddress> ParseNandBlockAddress(std::string_view text);
SIM_API std::optional<NandPageAddress> ParseNandPageAddress(std::string_view text);
SIM_API std::optional<NandBitErrors> ParseNandBitErrors(std::string_view text);
SIM_API std::optional<AttributeRecord> ParseAttributeRecord(std::string_view text);
SIM_API std::optional<NandWearOut> ParseNandWearOut(std::string_view text);
SIM_API std::optional<NandBadColumn> ParseNandBadColumn(std::string_view text);
SIM_API std::optional<NandInterface> ParseNandInterface(std::string_view text);
SIM_API std::optional<NandReadRetry> ParseNandReadRetry(std::string_view text);
SIM_API std::string FormatNandReadRetry(const NandReadRetry& retry);
// The read-retry level from which `page` of `block` reads good: 0 for a page that reads good at
// the default level.
SIM_API uint32_t NandReadRetryLevel(const NandConfig& nand, const NandBlockAddress& block,
                                    uint32_t page);
SIM_API std::string FormatNandBlockAddress(const NandBlockAddress& address);
SIM_API std::string FormatNandPageAddress(const NandPageAddress& address);
SIM_API std::string FormatNandBitErrors(const NandBitErrors& errors);
SIM_API std::string FormatAttributeRecord(const AttributeRecord& record);
SIM_API std::string FormatNandWearOut(const NandWearOut& wear_out);
SIM_API std::string FormatNandBadColumn(const NandBadColumn& column);
SIM_API std::string_view NandInterfaceName(NandInterface interface);

// False with a reason when an address lies outside the geometry, a code word outside the raw
// page, a bit count above the code word's bits, the code word size is 0, or the attribute table
// holds more records than its 512 bytes, a wear-out count is 0, a read-retry page lies outside
// the flash or its level is 0, the bus speed is 0, or a bad
// column lies outside the chips, their planes or the raw page.
SIM_API bool CheckNandConfig(const FlashGeometry& flash, const NandConfig& nand,
                             std::string* reason);

}  // namespace sim
