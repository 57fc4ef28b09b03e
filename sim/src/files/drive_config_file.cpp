#include <filesystem>
#include <string>

#include "config_checks.h"
#include "drive_state_file.h"
#include "folder_lock.h"
#include "ini_record.h"
#include "nand_config_file.h"
#include "number_text.h"
#include "reason.h"
#include "sim/drive_config.h"
#include "sim/drive_state.h"

// drive.ini: [controller], [flash], [nand], one [fault.N] section per fault rule (N from 1), [host]
// when a test fails the host's disk, and [trace]. Every section and key the writer puts there must
// be there when it is read (only a fault's function, the attribute table and the chip IDs of a
// plain drive may be left out): a file cut short is refused, not taken as a drive of defaults.
namespace sim {

namespace {

namespace fs = std::filesystem;

using ValueReader = IniValueReader<DriveConfig>;

ValueReader Flash(uint32_t FlashGeometry::*field) {
  return [field](std::string_view value, DriveConfig& config) {
    std::optional<uint32_t> parsed = ParseUnsigned(value);
    if (parsed) config.flash.*field = *parsed;
    return parsed.has_value();
  };
}

ValueReader FlashId(std::vector<uint8_t> FlashGeometry::*field) {
  return [field](std::string_view value, DriveConfig& config) {
    std::optional<std::vector<uint8_t>> parsed = ParseHexId(value, choice::kNandMaxIdLength);
    if (parsed) config.flash.*field = *parsed;
    return parsed.has_value();
  };
}

const IniKeys<DriveConfig>& ControllerKeys() {
  static const IniKeys<DriveConfig> keys = {
      {"model", IniText(&DriveConfig::model)},
      {"vendor", IniText(&DriveConfig::vendor)},
      {"id", IniFourBytes(&DriveConfig::id)},
      {"reply_byte_2", IniSmallNumber(&DriveConfig::reply_byte_2)},
      {"trailing", IniText(&DriveConfig::trailing)},
      {"state",
       [](std::string_view value, DriveConfig& config) {
         std::optional<ControllerState> parsed = ParseControllerState(value);
         if (parsed) config.initial_state = *parsed;
         return parsed.has_value();
       }},
      {"firmware_on_flash", IniFlag(&DriveConfig::firmware_on_flash)},
      {"extra_modules",
       [](std::string_view value, DriveConfig& config) {
         config.extra_modules = SplitList(value);
         return true;
       }},
      {"nftl_version", IniFourBytes(&DriveConfig::nftl_version)},
      {"tunnel_busy", IniNumber(&DriveConfig::tunnel_busy)},
      {"lba_sectors", IniNumber(&DriveConfig::lba_sectors)},
      {"pm_locked", IniFlag(&DriveConfig::pm_locked)},
      {"pm_capability", IniSmallNumber(&DriveConfig::pm_capability)},
      {"pm_unit", IniNumber(&DriveConfig::pm_unit)},
  };
  return keys;
}

const IniKeys<DriveConfig>& FlashKeys() {
  static const IniKeys<DriveConfig> keys = {
      {"channels", Flash(&FlashGeometry::channels)},
      {"chip_enables", Flash(&FlashGeometry::chip_enables)},
      {"dies", Flash(&FlashGeometry::dies)},
      {"planes", Flash(&FlashGeometry::planes)},
      {"blocks", Flash(&FlashGeometry::blocks)},
      {"pages_per_block", Flash(&FlashGeometry::pages_per_block)},
      {"page_size", Flash(&FlashGeometry::page_size)},
      {"spare_size", Flash(&FlashGeometry::spare_size)},
      {"chip_id", FlashId(&FlashGeometry::chip_id)},
      {"second_chip_id", FlashId(&FlashGeometry::second_chip_id)},
  };
  return keys;
}

const IniKeys<DriveConfig>& TraceKeys() {
  static const IniKeys<DriveConfig> keys = {{"enabled", IniFlag(&DriveConfig::trace)}};
  return keys;
}

// A fault section fills the last rule of the configuration.
const IniKeys<DriveConfig>& FaultKeys() {
  static const IniKeys<DriveConfig> keys = {
      {"tag",
       [](std::string_view value, DriveConfig& config) {
         std::string problem;
         return ParseFaultTarget(value, &config.faults.back(), &problem);
       }},
      {"function",
       [](std::string_view value, DriveConfig& config) {
         std::optional<uint32_t> parsed = ParseUnsigned(value, 0xFF);
         if (parsed) config.faults.back().function = static_cast<uint8_t>(*parsed);
         return parsed.has_value();
       }},
      {"effect",
       [](std::string_view value, DriveConfig& config) {
         std::string problem;
         return ParseFaultEffect(value, &config.faults.back(), &problem);
       }},
      {"skip",
       [](std::string_view value, DriveConfig& config) {
         std::optional<uint32_t> parsed = ParseUnsigned(value);
         if (parsed) config.faults.back().skip = *parsed;
         return parsed.has_value();
       }},
      {"count",
       [](std::string_view value, DriveConfig& config) {
         std::optional<uint32_t> parsed = ParseUnsigned(value);
         if (parsed) config.faults.back().count = *parsed;
         return parsed.has_value();
       }},
  };
  return keys;
}

const IniKeys<DriveConfig>& HostKeys() {
  static const IniKeys<DriveConfig> keys = {
      {"disk", [](std::string_view value, DriveConfig& config) {
         std::string problem;
         return ParseHostDisk(value, &config.host_disk, &problem);
       }}};
  return keys;
}

std::string FaultSectionName(size_t index) {
  return "fault." + std::to_string(index + 1);
}

IniDocument DocumentFromConfig(const DriveConfig& config) {
  IniDocument document;
  document.Set("controller", "model", config.model);
  document.Set("controller", "vendor", config.vendor);
  document.Set("controller", "id", FormatFourBytes(config.id));
  document.Set("controller", "reply_byte_2", FormatHexByte(config.reply_byte_2));
  document.Set("controller", "trailing", config.trailing);
  document.Set("controller", "state", ControllerStateName(config.initial_state));
  document.Set("controller", "firmware_on_flash", config.firmware_on_flash ? "yes" : "no");
  document.Set("controller", "extra_modules", JoinList(config.extra_modules));
  document.Set("controller", "nftl_version", FormatFourBytes(config.nftl_version));
  document.Set("controller", "tunnel_busy", std::to_string(config.tunnel_busy));
  document.Set("controller", "lba_sectors", std::to_string(config.lba_sectors));
  // The partition manager's keys are written only when they differ from a plain drive's, so
  // drive folders made before the keys existed still load.
  const DriveConfig plain;
  if (config.pm_locked) document.Set("controller", "pm_locked", "yes");
  if (config.pm_capability != plain.pm_capability) {
    document.Set("controller", "pm_capability", FormatHexByte(config.pm_capability));
  }
  if (config.pm_unit != plain.pm_unit) {
    document.Set("controller", "pm_unit", std::to_string(config.pm_unit));
  }
  const FlashGeometry& flash = config.flash;
  document.Set("flash", "channels", std::to_string(flash.channels));
  document.Set("flash", "chip_enables", std::to_string(flash.chip_enables));
  document.Set("flash", "dies", std::to_string(flash.dies));
  document.Set("flash", "planes", std::to_string(flash.planes));
  document.Set("flash", "blocks", std::to_string(flash.blocks));
  document.Set("flash", "pages_per_block", std::to_string(flash.pages_per_block));
  document.Set("flash", "page_size", std::to_string(flash.page_size));
  document.Set("flash", "spare_size", std::to_string(flash.spare_size));
  // Written only when they differ from a plain drive's, so drive folders made before the keys
  // existed still load.
  if (flash.chip_id != FlashGeometry().chip_id) {
    document.Set("flash", "chip_id", FormatHexId(flash.chip_id));
  }
  if (!flash.second_chip_id.empty()) {
    document.Set("flash", "second_chip_id", FormatHexId(flash.second_chip_id));
  }
  PutNandSection(config.nand, &document);
  for (size_t i = 0; i < config.faults.size(); ++i) {
    const FaultRule& rule = config.faults[i];
    std::string section = FaultSectionName(i);
    document.Set(section, "tag", FaultTargetText(rule));
    if (rule.function) document.Set(section, "function", std::to_string(*rule.function));
    document.Set(section, "effect", FaultEffectText(rule));
    document.Set(section, "skip", std::to_string(rule.skip));
    document.Set(section, "count", std::to_string(rule.count));
  }
  // Only a drive whose host disk a test fails has the section.
  if (config.host_disk.fault != HostDiskFault::kNone) {
    document.Set("host", "disk", FormatHostDisk(config.host_disk));
  }
  // Last, so that a file that lost its end at a line break lacks at least [trace].
  document.Set("trace", "enabled", config.trace ? "yes" : "no");
  return document;
}

// What the writer puts in a drive.ini of the configuration's fault count: every section and key
// but the optional ones (a fault's function, the attribute table).
IniDocument ShapeOf(const DriveConfig& config) {
  DriveConfig shape;
  shape.faults.resize(config.faults.size());
  shape.host_disk.fault = config.host_disk.fault;
  return DocumentFromConfig(shape);
}

// Puts the line of `key` in `section` before the reason (a value that was read well but that the
// drive cannot have) and returns false; a key the file leaves at its default has no line.
bool FailOnLineOf(const IniDocument& document, std::string_view section, std::string_view key,
                  std::string* reason) {
  if (const IniDocument::Section* found = document.FindSection(section)) {
    for (const IniDocument::Entry& entry : found->entries) {
      if (entry.key == key) *reason = "line " + std::to_string(entry.line) + ": " + *reason;
    }
  }
  return false;
}

bool ConfigFromDocument(const IniDocument& document, DriveConfig* config, std::string* reason) {
  DriveConfig parsed;
  for (const IniDocument::Section& section : document.sections()) {
    const IniKeys<DriveConfig>* keys = nullptr;
    if (section.name == "controller") {
      keys = &ControllerKeys();
    } else if (section.name == "flash") {
      keys = &FlashKeys();
    } else if (section.name == "trace") {
      keys = &TraceKeys();
    } else if (section.name == "host") {
      keys = &HostKeys();
    } else if (section.name == kNandSection) {
      keys = &NandKeys();
    } else if (section.name == FaultSectionName(parsed.faults.size())) {
      parsed.faults.emplace_back();
      keys = &FaultKeys();
    } else {
      *reason = "line " + std::to_string(section.line) + ": unexpected section [" + section.name +
                "] (fault sections run [fault.1], [fault.2], ... in order)";
      return false;
    }
    if (!ReadIniSection(section, *keys, parsed, reason)) return false;
  }
  // The geometry and the code word first, so that a refused value names the line that gave it.
  std::string key;
  if (!CheckFlashGeometry(parsed.flash, &key, reason)) {
    return FailOnLineOf(document, "flash", key, reason);
  }
  if (!CheckNandCodeWord(parsed.flash, parsed.nand, &key, reason)) {
    return FailOnLineOf(document, kNandSection, key, reason);
  }
  if (!CheckLbaSectors(parsed.lba_sectors, parsed.pm_unit, reason)) {
    return FailOnLineOf(document, "controller", parsed.pm_unit == 0 ? "pm_unit" : "lba_sectors",
                        reason);
  }
  if (!ValidateDriveConfig(parsed, reason) ||
      !CheckIniComplete(document, ShapeOf(parsed), reason)) {
    return false;
  }
  *config = std::move(parsed);
  return true;
}

std::string InFolder(const std::string& folder, std::string_view name) {
  return (fs::path(folder) / name).string();
}

}  // namespace

bool LoadDriveConfig(const std::string& folder, DriveConfig* config, std::string* reason) {
  return LoadFolderIniRecord(
      folder, kConfigFileName, "drive",
      [config](const IniDocument& document, std::string* problem) {
        return ConfigFromDocument(document, config, problem);
      },
      reason);
}

bool UpdateDriveConfig(const std::string& folder,
                       const std::function<bool(DriveConfig&, std::string*)>& change,
                       std::string* reason_out) {
  Reason reason(reason_out);
  std::optional<FolderLock> lock = FolderLock::Take(folder, reason);
  if (!lock) return false;
  DriveConfig config;
  if (!LoadDriveConfig(folder, &config, reason) || !change(config, reason) ||
      !ValidateDriveConfig(config, reason)) {
    return false;
  }
  return WriteIniFile(InFolder(folder, kConfigFileName), DocumentFromConfig(config), reason);
}

bool CreateDrive(const std::string& folder, const DriveConfig& config, std::string* reason_out) {
  Reason reason(reason_out);
  if (!ValidateDriveConfig(config, reason)) return false;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    *reason = "cannot create " + folder + ": " + error.message();
    return false;
  }
  std::optional<FolderLock> lock = FolderLock::Take(folder, reason);
  if (!lock) return false;
  std::string path = InFolder(folder, kConfigFileName);
  if (fs::exists(path, error)) return reason.Fail(folder + " already holds a simulated drive");
  // A trace left by an earlier drive in this folder would continue its numbering.
  fs::remove(InFolder(folder, kTraceFileName), error);
  DriveState state;
  state.controller_state = config.initial_state;
  state.faults.resize(config.faults.size());
  return WriteIniFile(path, DocumentFromConfig(config), reason) &&
         WriteDriveState(folder, state, reason);
}

}  // namespace sim
