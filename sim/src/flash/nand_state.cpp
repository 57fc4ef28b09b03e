/*
 * Keeps a few flash array settings in an INI file below a device folder and turns them into a
 * NandState and back. Loading parses the whole document into a scratch state before the caller
 * sees any of it, and saving rewrites the file from the full state. SaveNandState and
 * UpdateNandState hold the folder lock around their work, while LoadNandState takes none itself.
 * WriteNandState relies on its caller to hold that lock.
 */
#include "sim/nand_state.h"

#include <filesystem>
#include <functional>
#include <optional>

#include "folder_lock.h"
#include "host_files.h"
#include "ini_file.h"
#include "number_text.h"
#include "reason.h"
#include "sim/device_choices.h"

// nand/state.ini: [array] refused_programs, [scramble] mode and seed, [routing] units.
namespace sim {

namespace {

std::filesystem::path NandStatePath(const std::string& folder) {
  return std::filesystem::path(folder) / choice::kNandFolderName / "state.ini";
}

// On failure *value stays as it was and the reason carries the entry's line number.
bool ReadValue(const IniDocument::Entry& entry, uint32_t max, uint32_t* value,
               std::string* reason) {
  std::optional<uint32_t> parsed = ParseUnsigned(entry.value, max);
  if (!parsed) {
    *reason = "line " + std::to_string(entry.line) + ": bad value \"" + entry.value + "\"";
    return false;
  }
  *value = *parsed;
  return true;
}

// Keys that are absent keep the NandState defaults, and an unknown key fails the load. *state is
// assigned only after the last entry passes, so a failure leaves it unchanged.
bool StateFromDocument(const IniDocument& document, NandState* state, std::string* reason) {
  NandState parsed;
  for (const IniDocument::Section& section : document.sections()) {
    for (const IniDocument::Entry& entry : section.entries) {
      uint32_t value = 0;
      if (section.name == "array" && entry.key == "refused_programs") {
        if (!ReadValue(entry, UINT32_MAX, &value, reason)) return false;
        parsed.refused_programs = value;
      } else if (section.name == "scramble" && entry.key == "mode") {
        if (!ReadValue(entry, 0xFF, &value, reason)) return false;
        // The limit given to ReadValue makes this narrowing lossless: without it, 256 would be
        // stored as 0.
        parsed.scramble_mode = static_cast<uint8_t>(value);
      } else if (section.name == "scramble" && entry.key == "seed") {
        if (!ReadValue(entry, 0xFFFF, &value, reason)) return false;
        parsed.scramble_seed = static_cast<uint16_t>(value);
      } else if (section.name == "routing" && entry.key == "units") {
        if (!ReadValue(entry, choice::kMaxFlashDies, &value, reason)) return false;
        // The limit above bounds only the top of the range, so zero needs its own check.
        if (value == 0) {
          *reason = "line " + std::to_string(entry.line) + ": no chip enable has 0 units";
          return false;
        }
        parsed.units = value;
      } else {
        *reason = "line " + std::to_string(entry.line) + ": unknown key \"" + entry.key +
                  "\" in [" + section.name + "]";
        return false;
      }
    }
  }
  *state = parsed;
  return true;
}

}  // namespace

bool LoadNandState(const std::string& folder, NandState* state, std::string* reason_out) {
  Reason reason(reason_out);
  const std::filesystem::path path = NandStatePath(folder);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    *state = NandState{};
    return true;
  }
  // An empty or cut file is damage, not a fresh array: only a missing file stands for that.
  IniDocument document;
  if (!ReadFolderIniFile(path.parent_path().string(), path.filename().string(), "flash state",
                         &document, reason)) {
    return false;
  }
  // Reasons from StateFromDocument give just a line number, so the path is supplied here.
  if (!StateFromDocument(document, state, reason)) return reason.FailIn(path.string());
  return true;
}

namespace {

bool WriteNandState(const std::string& folder, const NandState& state, std::string* reason) {
  const std::filesystem::path path = NandStatePath(folder);
  std::error_code error;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) {
    *reason = path.parent_path().string() + ": " + error.message();
    return false;
  }
  if (const int failure = CheckHost(path.string(), HostOperation::kWrite)) {
    *reason = HostFailureText(path.string(), HostOperation::kWrite, failure);
    return false;
  }
  // The document starts empty, so nothing from the old file is carried over. A key added here also
  // needs a branch in StateFromDocument, or the next load refuses the file.
  IniDocument document;
  document.Set("array", "refused_programs", std::to_string(state.refused_programs));
  document.Set("scramble", "mode", FormatHexByte(state.scramble_mode));
  document.Set("scramble", "seed", std::to_string(state.scramble_seed));
  document.Set("routing", "units", std::to_string(state.units));
  return WriteIniFile(path.string(), document, reason);
}

}  // namespace

bool SaveNandState(const std::string& folder, const NandState& state, std::string* reason_out) {
  Reason reason(reason_out);
  // The lock lives until return, so it covers the write.
  std::optional<FolderLock> lock = FolderLock::Take(folder, reason);
  return lock && WriteNandState(folder, state, reason);
}

// Load, change and write share one lock: two callers each adding 1 to a count of 5 end at 7, not
// 6.
bool UpdateNandState(const std::string& folder, const std::function<void(NandState&)>& change,
                     NandState* changed, std::string* reason_out) {
  Reason reason(reason_out);
  std::optional<FolderLock> lock = FolderLock::Take(folder, reason);
  NandState state;
  if (!lock || !LoadNandState(folder, &state, reason)) return false;
  change(state);
  if (!WriteNandState(folder, state, reason)) return false;
  // Filled only once the write succeeds; callers may pass null.
  if (changed != nullptr) *changed = state;
  return true;
}

}  // namespace sim
