/*
 * Builds the text reports about a simulated drive and hands them back as strings. DescribeDrive
 * puts its report together top to bottom in one stream: configuration first, then the counters
 * kept in the drive folder, the last run, the faults and the persisted state. The small helpers
 * each format one kind of value, so that empty lists and missing IDs read as words instead of
 * blanks. Unreadable counters or state are printed as DAMAGED, and their reason is added to the
 * caller's damage list. DescribeInquiry is separate and needs just the reply it is given.
 */
#include "drive_report.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include <utility>
#include "sim/booted_disk.h"
#include "sim/drive_counters.h"

namespace simdrive {

namespace {

// The high four bits pick the first digit and the low four the second, so 78 gives "0x4E".
std::string Hex(uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{'0', 'x', kDigits[value >> 4], kDigits[value & 0x0F]};
}

template <size_t N>
std::string Bytes(const std::array<uint8_t, N>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) text += (text.empty() ? "" : " ") + Hex(byte);
  return text;
}

std::string Quoted(const std::string& text) {
  return '"' + text + '"';
}

// `format` is a plain function pointer, so the simulator's own formatters can be passed by
// address. Its parameter type must match the element type of `items` exactly, as both fix Item.
template <typename Item>
std::string Listed(const std::vector<Item>& items, std::string (*format)(const Item&)) {
  if (items.empty()) return "(none)";
  std::string text;
  for (const Item& item : items) text += (text.empty() ? "" : ", ") + format(item);
  return text;
}

// What the drive has done so far: the array's counters, modelled time and refused commands.
void DescribeCounters(const std::string& folder, std::ostringstream& out,
                      std::vector<std::string>* damage) {
  sim::DriveCounters counters;
  std::string reason;
  // Unreadable counters cost this section alone: the caller goes on with the rest of the report
  // after the reason is noted.
  if (!sim::ReadDriveCounters(folder, &counters, &reason)) {
    out << "counters:          DAMAGED: " << reason << '\n';
    damage->push_back(reason);
    return;
  }
  const sim::NandTotals& nand = counters.nand;
  out << "flash operations:  " << nand.erases << " erases, " << nand.programs << " programs, "
      << nand.reads << " reads, " << nand.refusals << " refused\n"
      << "flash failures:    " << nand.erase_failures << " erases, " << nand.program_failures
      << " programs, " << nand.uncorrectable_reads << " uncorrectable reads\n"
      << "modelled time:     " << sim::FormatModelledTime(nand.modelled_ns) << " ("
      << nand.bus_bytes << " bytes over the bus)\n";
  // max_element keeps the first of equal blocks, so a tie names the lowest index. It returns end()
  // for an empty list, which the next test must see before `most` is used.
  const auto most = std::max_element(
      counters.blocks.begin(), counters.blocks.end(),
      [](const sim::BlockCounters& a, const sim::BlockCounters& b) { return a.erases < b.erases; });
  // A drive without a single erase gets no line here. The test on blocks_per_chip also guards the
  // divisions below against zero.
  if (most != counters.blocks.end() && most->erases > 0 && counters.blocks_per_chip > 0) {
    const size_t index = static_cast<size_t>(most - counters.blocks.begin());
    // The list is flat, chip after chip, and the chips of one channel stand together. With 1024
    // blocks a chip and 2 chip enables, index 3077 is block 5 of chip 3, and chip 3 splits into 1
    // and 1, so the address is {1, 1, 5}.
    const size_t chip = index / counters.blocks_per_chip;
    const sim::NandBlockAddress block{static_cast<uint32_t>(chip / counters.chip_enables),
                                      static_cast<uint32_t>(chip % counters.chip_enables),
                                      static_cast<uint32_t>(index % counters.blocks_per_chip)};
    out << "most erased block: " << sim::FormatNandBlockAddress(block) << ", " << most->erases
        << " erases\n";
  }
  out << "refused commands:  " << (counters.refused_commands.empty() ? "(none)" : "");
  bool first = true;
  for (const auto& [command, count] : counters.refused_commands) {
    out << (first ? "" : ", ") << command << " x" << count;
    first = false;
  }
  out << '\n';
}

// Each tag carries its position in the list, counted from 0, so three tags read "0 A, 1 B, 2 C".
// The order of `tags` is therefore part of what is shown.
std::string TagList(const std::vector<std::string>& tags) {
  if (tags.empty()) return "(none)";
  std::string text;
  for (size_t i = 0; i < tags.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(i) + ' ' + tags[i];
  }
  return text;
}

// The digits run together without "0x" or blanks, unlike Bytes, so the bytes 98 D7 read "98D7".
// The text for an empty ID comes from the caller, since its meaning depends on the line.
std::string ChipId(const std::vector<uint8_t>& id, const char* none) {
  if (id.empty()) return none;
  std::string text;
  // Two digits and the closing zero that snprintf writes.
  char pair[3];
  for (uint8_t byte : id) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

// The disk the booted drive presents, where its size comes from, and, when the drive is booted,
// what READ CAPACITY answers now (the blocks below the partition manager's areas).
std::string BootedDiskLines(const std::string& folder, const sim::DriveConfig& config,
                            const sim::DriveState* state) {
  const sim::BootedDisk disk = sim::DescribeBootedDisk(folder, config);
  std::string text = "booted disk:       " + std::to_string(disk.sectors) +
                     " blocks of 512 bytes, from " + disk.source + "\n";
  // READ CAPACITY is worked out for a booted drive alone; a state that could not be read is
  // treated like one that is not booted.
  if (state == nullptr || state->controller_state != sim::ControllerState::kBooted) {
    return text + "READ CAPACITY:     none: the drive is not booted\n";
  }
  uint32_t blocks = 0;
  std::string reason;
  if (!sim::ReadCapacityOf(folder, &blocks, &reason)) {
    return text + "READ CAPACITY:     none: " + reason + "\n";
  }
  // Both numbers are shown because they can differ; the remark in brackets appears just when they
  // do.
  return text + "READ CAPACITY:     " + std::to_string(blocks) + " blocks" +
         (blocks == disk.sectors ? "" : " (below the partition manager's areas)") + "\n";
}

// The newest MP log file of a folder (of the port index, when given); empty when there is none.
std::filesystem::path NewestLog(const std::string& logs, std::optional<uint32_t> port) {
  std::filesystem::path newest;
  std::filesystem::file_time_type newest_time{};
  std::error_code error;
  // Without a port the suffix is empty, and each name ends with an empty text, so the prefix alone
  // decides. With port 1 the suffix "_Port1.txt" does not match a name ending in "_Port11.txt".
  const std::string suffix = port ? "_Port" + std::to_string(*port) + ".txt" : std::string();
  // Given an error code, the iterator of a folder that cannot be opened equals the end, so the
  // loop is skipped and the empty path reports that no log was found.
  for (const auto& entry : std::filesystem::directory_iterator(logs, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("mpLog_") || !name.ends_with(suffix)) continue;
    const auto time = entry.last_write_time(error);
    // The first match is taken whatever its time, as newest_time holds nothing useful yet. Among
    // equal times the one visited first stays, and the directory order is not specified.
    if (newest.empty() || time > newest_time) {
      newest = entry.path();
      newest_time = time;
    }
  }
  return newest;
}

}  // namespace

std::string LastRunVerdict(const std::string& logs, std::optional<uint32_t> port) {
  const std::filesystem::path log = NewestLog(logs, port);
  if (log.empty()) {
    return "none recorded (no MP log" +
           (port ? " of port index " + std::to_string(*port) : std::string()) + " in " + logs + ")";
  }
  // Binary mode can leave a carriage return at the end of each line, which is why the verdict is
  // trimmed at its end before it is returned.
  std::ifstream in(log, std::ios::binary);
  std::string line;
  std::string verdict;
  constexpr std::string_view kVerdict = "Result: ";
  // The whole log is read without stopping at a match, so the last "Result: " line decides. The
  // text may stand anywhere in the line; what follows it is the verdict.
  while (std::getline(in, line)) {
    const size_t at = line.find(kVerdict);
    if (at != std::string::npos) verdict = line.substr(at + kVerdict.size());
  }
  // A log that cannot be opened ends here too, since the first getline fails and leaves the
  // verdict empty.
  if (verdict.empty()) return "no verdict recorded in " + log.string();
  while (!verdict.empty() && (verdict.back() == '\r' || verdict.back() == ' ')) verdict.pop_back();
  return verdict + " (" + log.string() + ")";
}

// `state` may be null, but `damage` must point to a list. Labels are padded to one column of 19
// characters, so a new line should keep that width.
std::string DescribeDrive(const std::string& folder, const sim::DriveConfig& config,
                          const sim::DriveState* state, const std::string& state_problem,
                          const std::string& logs, std::vector<std::string>* damage,
                          const std::string& last_run) {
  std::ostringstream out;
  const sim::FlashGeometry& flash = config.flash;
  out << "drive folder:      " << folder << '\n'
      << "model:             " << Quoted(config.model) << '\n'
      << "vendor:            " << Quoted(config.vendor) << '\n'
      << "identification:    " << Bytes(config.id) << '\n'
      << "reply byte 2:      " << Hex(config.reply_byte_2) << '\n'
      << "trailing text:     " << Quoted(config.trailing) << '\n'
      << "initial state:     " << sim::ControllerStateName(config.initial_state) << '\n'
      << "firmware on flash: " << (config.firmware_on_flash ? "yes" : "no") << '\n'
      << "extra modules:     " << (config.extra_modules.empty() ? std::string("(none)") : "");
  for (size_t i = 0; i < config.extra_modules.size(); ++i) {
    out << (i == 0 ? "" : " ") << config.extra_modules[i];
  }
  out << '\n'
      << "NFTL version:      " << Bytes(config.nftl_version) << '\n'
      << BootedDiskLines(folder, config, state)
      << "partition manager: " << (config.pm_locked ? "locked" : "open") << ", capability "
      << Hex(config.pm_capability) << ", unit " << config.pm_unit << " blocks\n"
      << "flash:             " << flash.channels << " channel(s), " << flash.chip_enables
      << " chip enable(s), " << flash.dies << " die(s), " << flash.planes << " plane(s), "
      << flash.blocks << " blocks of " << flash.pages_per_block << " pages, " << flash.page_size
      << " + " << flash.spare_size << " bytes a page\n"
      << "flash chip ID:     " << ChipId(flash.chip_id, "none (no flash)");
  // Filled when two parts were chosen; with one part the line ends after the first ID.
  if (!flash.second_chip_id.empty()) {
    out << ", last chip enable " << ChipId(flash.second_chip_id, "");
  }
  out << '\n'
      << "flash timing:      read " << config.nand.timing.read_us << " us, program "
      << config.nand.timing.program_us << " us, erase " << config.nand.timing.erase_us
      << " us, bus " << config.nand.timing.bus_bytes_per_second << " bytes/s\n"
      << "busy polls:        " << config.nand.busy_polls << '\n'
      << "group page type:   " << config.nand.group_page_type << " (test firmware timing, "
      << config.nand.flat_program_blocks << " flat first blocks)\n"
      << "erase wear-out:    " << Listed(config.nand.erase_wear_out, &sim::FormatNandWearOut)
      << '\n'
      << "program wear-out:  " << Listed(config.nand.program_wear_out, &sim::FormatNandWearOut)
      << '\n'
      << "read retry:        " << Listed(config.nand.read_retry, &sim::FormatNandReadRetry) << '\n'
      << "trace:             " << (config.trace ? "on (trace.log)" : "off") << '\n';
  DescribeCounters(folder, out, damage);
  // No port is passed, so the newest log of any port counts unless the caller supplies `last_run`.
  out << "last run:          " << (last_run.empty() ? LastRunVerdict(logs) : last_run) << '\n';
  out << "faults:" << (config.faults.empty() ? "            (none)" : "") << '\n';
  for (size_t i = 0; i < config.faults.size(); ++i) {
    out << "  " << i + 1 << ": " << sim::FormatFaultRule(config.faults[i]);
    // Rules and their counts are paired by position. The size test covers a state that holds fewer
    // entries than the configuration has rules; those rules are printed without counts.
    if (state != nullptr && i < state->faults.size()) {
      out << "  (seen " << state->faults[i].seen << ", fired " << state->faults[i].fired << ')';
    }
    out << '\n';
  }
  // Everything below reads `state`, so the report has to end here without one. The configuration
  // and the faults have been printed by now and are still returned.
  if (state == nullptr) {
    out << "state:             DAMAGED: " << state_problem << '\n';
    damage->push_back(state_problem);
    return out.str();
  }
  out << "state:             " << sim::ControllerStateName(state->controller_state) << '\n'
      << "module list:       "
      << TagList(sim::ModuleListOf(config, state->controller_state, state->execute)) << '\n';
  // The pairs hold addresses, so neither module is copied for the loop, and one that is not there
  // is passed over without a line.
  for (const auto& [label, module] : {std::pair{"downloaded module: ", &state->execute.downloaded},
                                      std::pair{"started module:    ", &state->execute.started}}) {
    if (!*module) continue;
    out << label << "version " << (*module)->version << ", " << (*module)->length
        << " bytes, offers";
    for (const std::string& tag : (*module)->tags) out << ' ' << tag;
    out << '\n';
  }
  if (state->execute.led) {
    const auto& led = *state->execute.led;
    out << "LED:               " << Bytes(led) << '\n';
  }
  return out.str();
}

// The count in "modules (N)" lines up with the other fields while it has one digit; from 10 tags
// on that line moves right by one.
std::string DescribeInquiry(const sim::InquiryReply& reply) {
  std::ostringstream out;
  out << "identification: " << Bytes(reply.id) << '\n'
      << "reply byte 2:   " << Hex(reply.byte_2) << '\n'
      << "modules (" << reply.tags.size() << "):    " << TagList(reply.tags) << '\n'
      << "vendor:         " << Quoted(reply.vendor) << '\n'
      << "model:          " << Quoted(reply.model) << '\n'
      << "trailing text:  " << Quoted(reply.trailing) << '\n';
  return out.str();
}

}  // namespace simdrive
