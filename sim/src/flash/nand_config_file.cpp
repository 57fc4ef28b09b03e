/*
 * Ties each key of the drive file's NAND section to a function that reads its text into a
 * DriveConfig, and writes a NandConfig back out under the same keys. List, Number and Timing build
 * these readers from a member pointer, so one table row joins key, parser and field. A reader
 * returns false on text it cannot take and then leaves its field as it was; limits that depend on
 * the flash geometry are not checked here. A key added to the table also needs a line in
 * PutNandSection, or its value is lost when the section is written.
 */
#include "nand_config_file.h"

#include <optional>
#include <vector>

#include "number_text.h"

namespace sim {

namespace {

// A comma-separated list whose every item the parser takes; an empty text is an empty list.
template <typename Item>
NandValueReader List(std::optional<Item> (*parse)(std::string_view),
                     std::vector<Item> NandConfig::*field) {
  // Both pointers are captured by value because the reader is stored in the key table and runs
  // long after this call has returned.
  return [parse, field](std::string_view value, DriveConfig& config) {
    // Items gather in a local list that is moved into the configuration only once all have parsed.
    // One bad item therefore leaves the earlier list whole, and reading a key a second time
    // replaces the list instead of adding to it.
    std::vector<Item> items;
    for (const std::string& text : SplitList(value)) {
      std::optional<Item> item = parse(text);
      if (!item) return false;
      items.push_back(*item);
    }
    config.nand.*field = std::move(items);
    return true;
  };
}

// The member pointer names a field but no object, so a single reader in the shared table can serve
// whichever DriveConfig it is handed.
NandValueReader Number(uint32_t NandConfig::*field) {
  return [field](std::string_view value, DriveConfig& config) {
    std::optional<uint32_t> parsed = ParseUnsigned(value);
    if (parsed) config.nand.*field = *parsed;
    return parsed.has_value();
  };
}

// Separate from Number because the field lies in the nested timing struct, which a pointer to a
// NandConfig member of type uint32_t cannot reach.
NandValueReader Timing(uint32_t NandTiming::*field) {
  return [field](std::string_view value, DriveConfig& config) {
    std::optional<uint32_t> parsed = ParseUnsigned(value);
    if (parsed) config.nand.timing.*field = *parsed;
    return parsed.has_value();
  };
}

// The format function has to be the counterpart of the parser that NandKeys lists for the same
// key, or the written text will not load again.
template <typename Item>
std::string Join(const std::vector<Item>& items, std::string (*format)(const Item&)) {
  std::vector<std::string> texts;
  for (const Item& item : items) texts.push_back(format(item));
  return JoinList(texts);
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// initialisation of a local static is safe even when several threads make the first call.
const std::map<std::string, NandValueReader>& NandKeys() {
  static const std::map<std::string, NandValueReader> keys = {
      {"bad_blocks", List(&ParseNandBlockAddress, &NandConfig::factory_bad_blocks)},
      {"erase_failures", List(&ParseNandBlockAddress, &NandConfig::erase_failures)},
      {"program_failures", List(&ParseNandPageAddress, &NandConfig::program_failures)},
      {"bit_errors", List(&ParseNandBitErrors, &NandConfig::bit_errors)},
      {"bad_columns", List(&ParseNandBadColumn, &NandConfig::bad_columns)},
      {"erase_wear_out", List(&ParseNandWearOut, &NandConfig::erase_wear_out)},
      {"program_wear_out", List(&ParseNandWearOut, &NandConfig::program_wear_out)},
      {"disturbed_blocks", List(&ParseNandBlockAddress, &NandConfig::disturbed_blocks)},
      {"read_retry", List(&ParseNandReadRetry, &NandConfig::read_retry)},
      {"grown_bad_blocks", List(&ParseNandBlockAddress, &NandConfig::grown_bad_blocks)},
      {"busy_polls", Number(&NandConfig::busy_polls)},
      {"read_time_us", Timing(&NandTiming::read_us)},
      {"program_time_us", Timing(&NandTiming::program_us)},
      {"erase_time_us", Timing(&NandTiming::erase_us)},
      {"bus_bytes_per_second", Timing(&NandTiming::bus_bytes_per_second)},
      {"interface",
       [](std::string_view value, DriveConfig& config) {
         // Needs its own reader because the field is an enum chosen by name, which Number cannot
         // set.
         std::optional<NandInterface> parsed = ParseNandInterface(value);
         if (parsed) config.nand.interface = *parsed;
         return parsed.has_value();
       }},
      {"codeword_size", Number(&NandConfig::codeword_size)},
      {"ecc_bits", Number(&NandConfig::ecc_bits)},
      {"otp_damaged_byte", Number(&NandConfig::otp_damaged_byte)},
      {"bad_block_mark_pages", Number(&NandConfig::bad_block_mark_pages)},
      {"three_page_word_lines", Number(&NandConfig::three_page_word_lines)},
      {"group_page_type", Number(&NandConfig::group_page_type)},
      {"flat_program_blocks", Number(&NandConfig::flat_program_blocks)},
      {"attribute_table",
       [](std::string_view value, DriveConfig& config) {
         // List does not fit because the field is an optional vector. An empty value still assigns
         // an empty vector here, and AttributeTable treats that differently from a field that was
         // never set.
         std::vector<AttributeRecord> records;
         for (const std::string& text : SplitList(value)) {
           std::optional<AttributeRecord> record = ParseAttributeRecord(text);
           if (!record) return false;
           records.push_back(*record);
         }
         config.nand.attribute_records = std::move(records);
         return true;
       }},
  };
  return keys;
}

// Keys without a condition are written even when their list is empty or their number is 0. Only
// the ones guarded by an if may be missing from the section.
void PutNandSection(const NandConfig& nand, IniDocument* document) {
  const std::string section(kNandSection);
  document->Set(section, "bad_blocks", Join(nand.factory_bad_blocks, &FormatNandBlockAddress));
  document->Set(section, "erase_failures", Join(nand.erase_failures, &FormatNandBlockAddress));
  document->Set(section, "program_failures", Join(nand.program_failures, &FormatNandPageAddress));
  document->Set(section, "bit_errors", Join(nand.bit_errors, &FormatNandBitErrors));
  document->Set(section, "bad_columns", Join(nand.bad_columns, &FormatNandBadColumn));
  document->Set(section, "erase_wear_out", Join(nand.erase_wear_out, &FormatNandWearOut));
  document->Set(section, "program_wear_out", Join(nand.program_wear_out, &FormatNandWearOut));
  document->Set(section, "disturbed_blocks", Join(nand.disturbed_blocks, &FormatNandBlockAddress));
  document->Set(section, "read_retry", Join(nand.read_retry, &FormatNandReadRetry));
  // Only when set, so drive folders made before the key still compare equal.
  if (!nand.grown_bad_blocks.empty()) {
    document->Set(section, "grown_bad_blocks",
                  Join(nand.grown_bad_blocks, &FormatNandBlockAddress));
  }
  document->Set(section, "busy_polls", std::to_string(nand.busy_polls));
  document->Set(section, "read_time_us", std::to_string(nand.timing.read_us));
  document->Set(section, "program_time_us", std::to_string(nand.timing.program_us));
  document->Set(section, "erase_time_us", std::to_string(nand.timing.erase_us));
  document->Set(section, "bus_bytes_per_second", std::to_string(nand.timing.bus_bytes_per_second));
  document->Set(section, "interface", std::string(NandInterfaceName(nand.interface)));
  document->Set(section, "codeword_size", std::to_string(nand.codeword_size));
  document->Set(section, "ecc_bits", std::to_string(nand.ecc_bits));
  document->Set(section, "otp_damaged_byte", std::to_string(nand.otp_damaged_byte));
  document->Set(section, "bad_block_mark_pages", std::to_string(nand.bad_block_mark_pages));
  document->Set(section, "three_page_word_lines", std::to_string(nand.three_page_word_lines));
  // The test firmware's timing keys only when set, so drive folders made before them still load.
  if (nand.group_page_type != 0) {
    document->Set(section, "group_page_type", std::to_string(nand.group_page_type));
  }
  if (nand.flat_program_blocks != 0) {
    document->Set(section, "flat_program_blocks", std::to_string(nand.flat_program_blocks));
  }
  // Tests whether a table was given, not whether it has records. An empty table is still written,
  // since leaving the key out would bring the default records back on the next load.
  if (nand.attribute_records) {
    document->Set(section, "attribute_table",
                  Join(*nand.attribute_records, &FormatAttributeRecord));
  }
}

}  // namespace sim
