/*
 * Turns the text forms of flash faults and settings into structs and back, and checks a finished
 * NAND configuration against the drive's geometry. The parsers look only at syntax and number
 * range and return nullopt when the text does not fit; whether an address exists on the drive is
 * left to CheckNandConfig, which stops at the first entry it refuses and reports why. The
 * formatters write the notation that the parsers take, and the checks use them to name the refused
 * entry in their messages.
 */
#include "sim/nand_config.h"

#include <algorithm>

#include "config_checks.h"
#include "grown_defect_block.h"
#include "nand_geometry.h"
#include "number_text.h"
#include "page_groups.h"
#include "reason.h"
#include "sim/drive_config.h"

namespace sim {

namespace {

// Splits "a/b/c" into exactly `count` unsigned numbers (decimal or 0x hex), each at most `max`.
std::optional<std::vector<uint32_t>> SplitNumbers(std::string_view text, size_t count,
                                                  uint32_t max = UINT32_MAX) {
  std::vector<uint32_t> numbers;
  // Without a slash, substr(0, npos) takes the rest of the text, so the last number goes through
  // the same parse as the ones before it.
  while (true) {
    const size_t slash = text.find('/');
    std::optional<uint32_t> number = ParseUnsigned(text.substr(0, slash), max);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  // Compared only after the whole text is split, so too few and too many parts are both refused:
  // for a count of 3, "0/1" and "0/1/2/3" fail alike.
  if (numbers.size() != count) return std::nullopt;
  return numbers;
}

constexpr uint64_t kMaxRawPageSize = 1024 * 1024;
// With 65536 pages the highest page number is 65535, which still fits in 16 bits.
constexpr uint32_t kMaxPagesPerBlock = 65536;

// Indexes count from 0, so an index equal to its limit is already outside: on a flash with 2
// channels, channel 2 is refused.
bool CheckBlock(const FlashGeometry& flash, const NandBlockAddress& address, const Reason& reason) {
  if (address.channel >= flash.channels || address.chip_enable >= flash.chip_enables ||
      address.block >= BlocksPerChip(flash)) {
    return reason.Fail("block " + FormatNandBlockAddress(address) + " is outside the flash");
  }
  return true;
}

bool CheckPage(const FlashGeometry& flash, const NandPageAddress& address, const Reason& reason) {
  // The block comes first, so an address with a wrong block is reported by its block and the page
  // is compared only within an existing one.
  if (!CheckBlock(flash, address.block, reason)) return false;
  if (address.page >= flash.pages_per_block) {
    return reason.Fail("page " + FormatNandPageAddress(address) + " is outside the flash");
  }
  return true;
}

}  // namespace

std::optional<NandBlockAddress> ParseNandBlockAddress(std::string_view text) {
  auto numbers = SplitNumbers(text, 3);
  if (!numbers) return std::nullopt;
  return NandBlockAddress{(*numbers)[0], (*numbers)[1], (*numbers)[2]};
}

std::optional<NandPageAddress> ParseNandPageAddress(std::string_view text) {
  auto numbers = SplitNumbers(text, 4);
  if (!numbers) return std::nullopt;
  return NandPageAddress{{(*numbers)[0], (*numbers)[1], (*numbers)[2]}, (*numbers)[3]};
}

// The '@' ends the page address and the ':' separates code word from bit count. In "0/1/7/3@2:9"
// they stand at 7 and 9, so one character from position 8 is the code word, 2, and the rest gives
// 9 bits.
std::optional<NandBitErrors> ParseNandBitErrors(std::string_view text) {
  const size_t at = text.find('@');
  const size_t colon = text.find(':');
  // A colon before the '@' would make the unsigned length colon - at - 1 wrap around, so the order
  // is settled before the text is cut.
  if (at == std::string_view::npos || colon == std::string_view::npos || colon < at) {
    return std::nullopt;
  }
  std::optional<NandPageAddress> page = ParseNandPageAddress(text.substr(0, at));
  std::optional<uint32_t> codeword = ParseUnsigned(text.substr(at + 1, colon - at - 1));
  std::optional<uint32_t> bits = ParseUnsigned(text.substr(colon + 1));
  if (!page || !codeword || !bits) return std::nullopt;
  return NandBitErrors{*page, *codeword, *bits};
}

std::optional<AttributeRecord> ParseAttributeRecord(std::string_view text) {
  // The 0xFF limit is what makes the casts below lossless: "1/0/256/0" is refused instead of
  // turning 256 into 0.
  auto numbers = SplitNumbers(text, 4, 0xFF);
  if (!numbers) return std::nullopt;
  return AttributeRecord{static_cast<uint8_t>((*numbers)[0]), static_cast<uint8_t>((*numbers)[1]),
                         static_cast<uint8_t>((*numbers)[2]), static_cast<uint8_t>((*numbers)[3])};
}

// A count of 0 is accepted here, as it is valid syntax; CheckNandConfig refuses it later.
std::optional<NandWearOut> ParseNandWearOut(std::string_view text) {
  const size_t at = text.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::optional<NandBlockAddress> block = ParseNandBlockAddress(text.substr(0, at));
  std::optional<uint32_t> count = ParseUnsigned(text.substr(at + 1));
  if (!block || !count) return std::nullopt;
  return NandWearOut{*block, *count};
}

// The three numbers before the '@' are channel, chip enable and plane, not a block address, which
// is why they are split here directly rather than by ParseNandBlockAddress.
std::optional<NandBadColumn> ParseNandBadColumn(std::string_view text) {
  const size_t at = text.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  auto numbers = SplitNumbers(text.substr(0, at), 3);
  std::optional<uint32_t> column = ParseUnsigned(text.substr(at + 1));
  if (!numbers || !column) return std::nullopt;
  return NandBadColumn{(*numbers)[0], (*numbers)[1], (*numbers)[2], *column};
}

// The number of parts before the '@' sets the scope: four name a single page, three name a block
// and leave the page empty, which stands for all its pages.
std::optional<NandReadRetry> ParseNandReadRetry(std::string_view text) {
  const size_t at = text.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::optional<uint32_t> level = ParseUnsigned(text.substr(at + 1));
  if (!level) return std::nullopt;
  // SplitNumbers wants an exact count, so a text can match only one of the two forms: "0/0/9/2@3"
  // is level 3 for page 2 of block 9, while "0/0/9@3" fails here and is taken as a block below.
  if (std::optional<NandPageAddress> page = ParseNandPageAddress(text.substr(0, at))) {
    return NandReadRetry{page->block, page->page, *level};
  }
  std::optional<NandBlockAddress> block = ParseNandBlockAddress(text.substr(0, at));
  if (!block) return std::nullopt;
  return NandReadRetry{*block, std::nullopt, *level};
}

std::string FormatNandReadRetry(const NandReadRetry& retry) {
  const std::string where = retry.page ? FormatNandPageAddress({retry.block, *retry.page})
                                       : FormatNandBlockAddress(retry.block);
  return where + "@" + std::to_string(retry.level);
}

// Returns the highest level among the entries that cover the page, or 0 when none does, so the
// order of the list does not matter. With 0/0/9@2 and 0/0/9/2@5, page 2 of the block gets 5 and
// its other pages get 2.
uint32_t NandReadRetryLevel(const NandConfig& nand, const NandBlockAddress& block, uint32_t page) {
  uint32_t level = 0;
  for (const NandReadRetry& retry : nand.read_retry) {
    if (retry.block == block && (!retry.page || *retry.page == page)) {
      level = std::max(level, retry.level);
    }
  }
  return level;
}

std::string FormatNandBadColumn(const NandBadColumn& column) {
  return std::to_string(column.channel) + "/" + std::to_string(column.chip_enable) + "/" +
         std::to_string(column.plane) + "@" + std::to_string(column.column);
}

namespace {

// Searched in both directions, by name when parsing and by value when formatting. An interface
// left out of this table could not be configured and would be written as "?".
constexpr std::pair<NandInterface, std::string_view> kInterfaceNames[] = {
    {NandInterface::kOnfi, "onfi"},
    {NandInterface::kOnfiDdr, "onfi_ddr"},
    {NandInterface::kToggle, "toggle"},
    {NandInterface::kToggleDdr, "toggle_ddr"}};

}  // namespace

std::optional<NandInterface> ParseNandInterface(std::string_view text) {
  for (const auto& [interface, name] : kInterfaceNames) {
    if (name == text) return interface;
  }
  return std::nullopt;
}

// The "?" for an unlisted value is for display only: ParseNandInterface does not accept it.
std::string_view NandInterfaceName(NandInterface interface) {
  for (const auto& [known, name] : kInterfaceNames) {
    if (known == interface) return name;
  }
  return "?";
}

std::string FormatNandWearOut(const NandWearOut& wear_out) {
  return FormatNandBlockAddress(wear_out.block) + "@" + std::to_string(wear_out.count);
}

// Numbers come out in decimal whatever the input used, so a block entered as 0x11 is written as
// 17. The page, wear-out and read retry texts build on this form.
std::string FormatNandBlockAddress(const NandBlockAddress& address) {
  return std::to_string(address.channel) + "/" + std::to_string(address.chip_enable) + "/" +
         std::to_string(address.block);
}

std::string FormatNandPageAddress(const NandPageAddress& address) {
  return FormatNandBlockAddress(address.block) + "/" + std::to_string(address.page);
}

std::string FormatNandBitErrors(const NandBitErrors& errors) {
  return FormatNandPageAddress(errors.page) + "@" + std::to_string(errors.codeword) + ":" +
         std::to_string(errors.bits);
}

// std::to_string promotes each byte to an integer, so the values appear as numbers and not as
// characters.
std::string FormatAttributeRecord(const AttributeRecord& record) {
  return std::to_string(record[0]) + "/" + std::to_string(record[1]) + "/" +
         std::to_string(record[2]) + "/" + std::to_string(record[3]);
}

// Checks the code word size before the ECC strength, because the strength is bounded by the size.
// On refusal *key receives the name of the setting at fault, so key must not be null; on success
// it is left untouched.
bool CheckNandCodeWord(const FlashGeometry& flash, const NandConfig& nand, std::string* key,
                       std::string* reason_out) {
  Reason reason(reason_out);
  auto refuse = [&](const char* name, uint32_t value, const std::string& why) {
    *key = name;
    return reason.Fail("[nand] " + std::string(name) + " = " + std::to_string(value) + ": " + why);
  };
  const uint64_t raw_page = RawPageSize(flash);
  if (nand.codeword_size == 0) return refuse("codeword_size", 0, "the code word size is 0");
  if (nand.codeword_size > raw_page) {
    return refuse("codeword_size", nand.codeword_size,
                  "larger than the " + std::to_string(raw_page) +
                      "-byte raw page (data and spare) it is taken from");
  }
  if (nand.ecc_bits > choice::kMaxNandEccBits) {
    return refuse("ecc_bits", nand.ecc_bits,
                  "no controller corrects more than " + std::to_string(choice::kMaxNandEccBits) +
                      " bits a code word");
  }
  // Widened to 64 bits before the multiplication, so a large size cannot overflow. For 1024 bytes
  // there are 8192 bits; 2^13 is exactly 8192 and not greater, so the loop goes on to m = 14.
  const uint64_t codeword_bits = uint64_t{nand.codeword_size} * 8;
  uint64_t parity_bits_per_bit = 1;  // m, with 2^m > the code word's bits
  while ((uint64_t{1} << parity_bits_per_bit) <= codeword_bits) ++parity_bits_per_bit;
  // Parity that exactly fills the code word is refused too, since no data bit would remain. With
  // 1024 bytes and 40 correctable bits the parity is 40 * 14 = 560 of 8192 bits, which passes.
  if (nand.ecc_bits * parity_bits_per_bit >= codeword_bits) {
    return refuse("ecc_bits", nand.ecc_bits,
                  "its parity (" + std::to_string(nand.ecc_bits * parity_bits_per_bit) +
                      " bits) leaves no data in a " + std::to_string(nand.codeword_size) +
                      "-byte code word");
  }
  return true;
}

// The order matters: the code word settings are checked before the bit errors, whose positions are
// computed from the code word size. The first refusal ends the check, so later entries may still
// be wrong when it returns false.
bool CheckNandConfig(const FlashGeometry& flash, const NandConfig& nand, std::string* reason_out) {
  Reason reason(reason_out);
  // Pages and blocks travel as 16-bit numbers; a page must stay a plausible size.
  if (RawPageSize(flash) > kMaxRawPageSize || flash.pages_per_block > kMaxPagesPerBlock) {
    return reason.Fail("the flash pages are larger than the simulated array holds");
  }
  // These lists share one element type and one rule, that the block must exist. A block named
  // twice, or in several lists, passes this loop.
  for (const auto* list : {&nand.factory_bad_blocks, &nand.erase_failures, &nand.disturbed_blocks,
                           &nand.grown_bad_blocks}) {
    for (const NandBlockAddress& address : *list) {
      if (!CheckBlock(flash, address, reason)) return false;
    }
  }
  for (const NandPageAddress& address : nand.program_failures) {
    if (!CheckPage(flash, address, reason)) return false;
  }
  for (const auto* list : {&nand.erase_wear_out, &nand.program_wear_out}) {
    for (const NandWearOut& wear_out : *list) {
      if (!CheckBlock(flash, wear_out.block, reason)) return false;
      if (wear_out.count == 0) {
        return reason.Fail("wear-out " + FormatNandWearOut(wear_out) +
                           ": operations are counted from 1");
      }
    }
  }
  if (std::string why; !GrownDefectListsFit(flash, nand, &why)) return reason.Fail(why);
  if (nand.timing.bus_bytes_per_second == 0) return reason.Fail("the bus speed is 0");
  // The first copy holds one byte per register of each set and begins at byte 2, so its last byte
  // is 1 plus their product: 4 sets of 8 registers would fill bytes 2 to 33. The value 0 is exempt
  // from the range.
  const uint32_t last_first_copy_byte = 1 + choice::kOtpSets * choice::kOtpRegisters;
  if (nand.otp_damaged_byte != 0 &&
      (nand.otp_damaged_byte < 2 || nand.otp_damaged_byte > last_first_copy_byte)) {
    return reason.Fail("[nand] otp_damaged_byte = " + std::to_string(nand.otp_damaged_byte) +
                       ": not a value of the first copy (bytes 2 to " +
                       std::to_string(last_first_copy_byte) + ")");
  }
  // CheckNandCodeWord needs somewhere to put the key, but it is not used here because the reason
  // text already names the setting.
  std::string key;
  if (!CheckNandCodeWord(flash, nand, &key, reason)) return false;
  for (const NandBitErrors& errors : nand.bit_errors) {
    if (!CheckPage(flash, errors.page, reason)) return false;
    // The product is taken in 64 bits so that a huge code word number cannot wrap back into the
    // page.
    const uint64_t start = uint64_t{errors.codeword} * nand.codeword_size;
    if (start >= RawPageSize(flash)) {
      return reason.Fail("bit errors " + FormatNandBitErrors(errors) +
                         ": the code word lies outside the page");
    }
    // The last code word may be cut short by the end of the page. With 1024-byte code words and a
    // raw page of 4320 bytes, code word 4 starts at 4096 and has 224 bytes, so at most 1792 bit
    // errors; code word 5 would start at 5120 and is refused above.
    const uint64_t bytes = std::min<uint64_t>(nand.codeword_size, RawPageSize(flash) - start);
    if (errors.bits > bytes * 8) {
      return reason.Fail("bit errors " + FormatNandBitErrors(errors) +
                         ": more bits than the code word holds");
    }
  }
  // The value is a set of page bits: 0 would select no page, and a bit outside the known mask,
  // such as 4, is refused.
  if (nand.bad_block_mark_pages == 0 ||
      (nand.bad_block_mark_pages & ~choice::kNandMarkAllPages) != 0) {
    return reason.Fail("[nand] bad_block_mark_pages = " +
                       std::to_string(nand.bad_block_mark_pages) + ": 1, 2 or 3");
  }
  if (!CheckPageGroupType(nand.group_page_type, flash.pages_per_block, reason)) return false;
  if (nand.three_page_word_lines > 1) {
    return reason.Fail("[nand] three_page_word_lines = " +
                       std::to_string(nand.three_page_word_lines) + ": 0 or 1");
  }
  // The column is measured against the raw page, so columns in the spare area may be listed as
  // well.
  for (const NandBadColumn& column : nand.bad_columns) {
    if (column.channel >= flash.channels || column.chip_enable >= flash.chip_enables ||
        column.plane >= flash.planes || column.column >= RawPageSize(flash)) {
      return reason.Fail("bad column " + FormatNandBadColumn(column) +
                         " lies outside the chips, their planes or the raw page");
    }
  }
  for (const NandReadRetry& retry : nand.read_retry) {
    if (!CheckBlock(flash, retry.block, reason)) return false;
    // Tested here rather than through CheckPage so that the message shows the whole entry with its
    // level. An entry without a page has nothing more to check than its block.
    if (retry.page && *retry.page >= flash.pages_per_block) {
      return reason.Fail("read retry " + FormatNandReadRetry(retry) +
                         ": the page is outside the flash");
    }
    // NandReadRetryLevel returns 0 for a page without an entry, so an entry of level 0 would have
    // no effect.
    if (retry.level == 0) {
      return reason.Fail("read retry " + FormatNandReadRetry(retry) +
                         ": levels are counted from 1");
    }
  }
  // Each record takes 4 bytes, and the division rounds down so that a partly fitting record does
  // not count. AttributeTable relies on this limit, which also keeps the number of records small
  // enough for its one-byte count.
  if (nand.attribute_records &&
      nand.attribute_records->size() >
          (choice::kAttributeTableSize - choice::kAttributeRecordsOffset) / 4) {
    return reason.Fail("the attribute table holds more records than 512 bytes can");
  }
  return true;
}

}  // namespace sim
