/*
 * Parses the words of a create command into a folder and a drive configuration. ParseCreateOptions
 * walks them once, left to right, and works on its own configuration, which starts from the
 * production flash. Options in the ValueOptions table write into it as they are met, through small
 * parsers for numbers, bytes and lists. The flash part, the station data folder and the two counts
 * are held back until the end, because the part is looked up in that folder and the counts go on
 * top of it. The caller's folder and configuration are written once everything has succeeded.
 */
#include "create_options.h"

#include "flash_preset.h"
#include "sim/production_flash.h"

#include <charconv>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace simdrive {

namespace {

using sim::DriveConfig;

// The loop bound includes text.size(), so the piece after a final comma still counts: "12," gives
// "12" and "", and an empty text gives one empty item. Callers that need real values must refuse
// empty items themselves, as ParseNumber does.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

// A number up to `max`, decimal or hex after "0x".
std::optional<uint32_t> ParseNumber(std::string_view text, uint32_t max) {
  int base = 10;
  // A bare "0x" stays decimal; parsing then stops at the x and the text is refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint32_t value = 0;
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // For an unsigned value from_chars takes no sign or blank and stops at the first character it
  // cannot use, so `end` must be the end of the text. More than 32 bits sets `problem`; the last
  // test catches a value that fits but exceeds `max`, such as 0x100 for a byte.
  if (text.empty() || problem != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<uint8_t> ParseByte(std::string_view text) {
  std::optional<uint32_t> value = ParseNumber(text, 0xFF);
  if (!value) return std::nullopt;
  return static_cast<uint8_t>(*value);
}

bool ParseId(const std::string& text, std::array<uint8_t, 4>* id) {
  std::vector<std::string> items = SplitList(text);
  if (items.size() != id->size()) return false;
  // Filled first and copied out at the end, so a bad third value leaves *id as it was.
  // "12,34,0x56,78" becomes the bytes 0C 22 56 4E.
  std::array<uint8_t, 4> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::optional<uint8_t> value = ParseByte(items[i]);
    if (!value) return false;
    bytes[i] = *value;
  }
  *id = bytes;
  return true;
}

using ValueOption = std::function<bool(const std::string&, DriveConfig&, std::string*)>;

// The table is built on the first call and shared by later ones. A handler stores its value in the
// configuration and returns true, or returns false to end the whole parse.
const std::map<std::string, ValueOption>& ValueOptions() {
  static const std::map<std::string, ValueOption> options = {
      {"--model",
       [](const std::string& value, DriveConfig& config, std::string* error) {
         if (!CheckModel(value, error)) return false;
         config.model = value;
         return true;
       }},
      {"--vendor",
       [](const std::string& value, DriveConfig& config, std::string*) {
         config.vendor = value;
         return true;
       }},
      {"--trailing",
       [](const std::string& value, DriveConfig& config, std::string*) {
         config.trailing = value;
         return true;
       }},
      {"--id",
       [](const std::string& value, DriveConfig& config, std::string* error) {
         if (ParseId(value, &config.id)) return true;
         *error = "--id needs four byte values, e.g. 12,34,0x56,78";
         return false;
       }},
      {"--state",
       [](const std::string& value, DriveConfig& config, std::string* error) {
         std::optional<sim::ControllerState> state = sim::ParseControllerState(value);
         if (state) config.initial_state = *state;
         if (!state) *error = "--state must be boot, execute, sorting or booted";
         return state.has_value();
       }},
      {"--extra-modules",
       [](const std::string& value, DriveConfig& config, std::string*) {
         config.extra_modules = SplitList(value);
         return true;
       }},
      {"--lba-sectors",
       [](const std::string& value, DriveConfig& config, std::string* error) {
         std::optional<uint32_t> sectors = ParseNumber(value, 0xFFFFFFFF);
         if (!sectors) *error = "--lba-sectors needs a block count, e.g. 0x1000000";
         if (sectors) config.lba_sectors = *sectors;
         return sectors.has_value();
       }},
      {"--host-disk",
       [](const std::string& value, DriveConfig& config, std::string* error) {
         return sim::ParseHostDisk(value, &config.host_disk, error);
       }},
      {"--fault",
       [](const std::string& value, DriveConfig& config, std::string* error) {
         sim::FaultRule rule;
         if (!sim::ParseFaultRule(value, &rule, error)) return false;
         // Rules add up in command line order, while a repeated --model or --state replaces the
         // earlier value.
         config.faults.push_back(rule);
         return true;
       }},
  };
  return options;
}

}  // namespace

// The match is exact, upper and lower case included. The names gathered on the way are used when
// the loop runs out.
bool CheckModel(const std::string& model, std::string* error) {
  std::string names;
  for (const char* known : kKnownModels) {
    if (model == known) return true;
    names += (names.empty() ? "" : ", ") + std::string(known);
  }
  *error = "--model takes a model of the controller family (" + names + "), not \"" + model + "\"";
  return false;
}

bool ParseCreateOptions(std::span<const std::string> args, std::string* folder, DriveConfig* config,
                        std::string* error) {
  DriveConfig parsed;
  parsed.flash = sim::ProductionFlash();
  std::string target;
  std::optional<std::string> flash;
  std::string data = DefaultStationData();
  std::optional<uint32_t> channels;
  std::optional<uint32_t> chip_enables;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // These four need more than the configuration or wait for the end of the loop, so they are not
    // in the table.
    if (arg == "--flash" || arg == "--data" || arg == "--channels" || arg == "--chip-enables") {
      if (i + 1 == args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      // The next word is the value whatever it looks like: "--flash --trace" asks for a part named
      // "--trace".
      const std::string& value = args[++i];
      if (arg == "--flash") {
        flash = value;
      } else if (arg == "--data") {
        data = value;
      } else {
        const bool lanes = arg == "--channels";
        const uint32_t most =
            lanes ? sim::choice::kMaxFlashChannels : sim::choice::kMaxFlashChipEnablesPerChannel;
        std::optional<uint32_t> count = ParseNumber(value, 0xFFFFFFFF);
        if (!count || *count == 0 || *count > most) {
          *error = arg + " takes a number from 1 to " + std::to_string(most) +
                   (lanes ? " (channels of the controller)" : " (chip enables of a channel)") +
                   ", not \"" + value + "\"";
          return false;
        }
        (arg == "--channels" ? channels : chip_enables) = count;
      }
    } else if (arg == "--trace") {
      parsed.trace = true;
    } else if (arg == "--firmware-on-flash") {
      parsed.firmware_on_flash = true;
    } else if (auto option = ValueOptions().find(arg); option != ValueOptions().end()) {
      if (i + 1 == args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      if (!option->second(args[++i], parsed, error)) return false;
    } else if (arg.starts_with("--")) {
      *error = "unknown option " + arg;
      return false;
    } else if (target.empty()) {
      // A word with a single dash also lands here. An empty word leaves `target` empty, so it
      // counts as no folder.
      target = arg;
    } else {
      *error = "more than one folder given (" + target + ", " + arg + ")";
      return false;
    }
  }
  if (target.empty()) {
    *error = "no folder given";
    return false;
  }
  // The database is opened just when --flash was given, after the loop, so --data may stand before
  // or after it.
  if (flash && !ApplyFlashChoice(data + "/FlashDatabase.ini", *flash, &parsed, error)) {
    return false;
  }
  if (channels) parsed.flash.channels = *channels;
  if (chip_enables) parsed.flash.chip_enables = *chip_enables;
  *folder = target;
  *config = std::move(parsed);
  return true;
}

}  // namespace simdrive
