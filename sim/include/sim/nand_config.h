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

// {type, key, value, unit}, written "T/K/V/U".
using AttributeRecord = std::array<uint8_t, 4>;

struct NandConfig {
  std::vector<NandBlockAddress> factory_bad_blocks;
  std::vector<NandBlockAddress> erase_failures;   // every erase of the block fails
  std::vector<NandPageAddress> program_failures;  // every program of the page fails
  std::vector<NandBitErrors> bit_errors;
  uint32_t codeword_size = choice::kDefaultNandCodewordSize;
  uint32_t ecc_bits = choice::kDefaultNandEccBits;
  // The configuration read's records; none: the simulator's default table.
  std::optional<std::vector<AttributeRecord>> attribute_records;
  bool operator==(const NandConfig&) const = default;
};

SIM_API std::optional<NandBlockAddress> ParseNandBlockAddress(std::string_view text);
SIM_API std::optional<NandPageAddress> ParseNandPageAddress(std::string_view text);
SIM_API std::optional<NandBitErrors> ParseNandBitErrors(std::string_view text);
SIM_API std::optional<AttributeRecord> ParseAttributeRecord(std::string_view text);
SIM_API std::string FormatNandBlockAddress(const NandBlockAddress& address);
SIM_API std::string FormatNandPageAddress(const NandPageAddress& address);
SIM_API std::string FormatNandBitErrors(const NandBitErrors& errors);
SIM_API std::string FormatAttributeRecord(const AttributeRecord& record);

// False with a reason when an address lies outside the geometry, a code word outside the raw
// page, a bit count above the code word's bits, the code word size is 0, or the attribute table
// holds more records than its 512 bytes.
SIM_API bool CheckNandConfig(const FlashGeometry& flash, const NandConfig& nand,
                             std::string* reason);

}  // namespace sim
