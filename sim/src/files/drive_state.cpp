/*
 * Keeps a drive's changing state in state.ini: the controller state, the counters of the fault
 * rules and the execute modules. Reading goes from the file to an IniDocument and then to a
 * DriveState, and writing goes back the same way. SaveDriveState and UpdateDriveState hold the
 * folder lock around their work, while LoadDriveState and WriteDriveState take none and leave that
 * to the caller.
 */
#include "sim/drive_state.h"

#include <filesystem>

#include "drive_state_file.h"
#include "execute_modules_ini.h"
#include "folder_lock.h"
#include "host_files.h"
#include "ini_file.h"
#include "number_text.h"
#include "reason.h"
#include "sim/drive_config.h"

// state.ini: [controller] state, [fault.N] seen / fired for the N-th fault rule, and the execute
// modules (execute_modules_ini.h).
namespace sim {

namespace {

std::string DriveStatePath(const std::string& folder) {
  return (std::filesystem::path(folder) / kStateFileName).string();
}

// On failure `value` keeps what it had, and the reason names the line.
bool ReadCounter(const IniDocument::Entry& entry, uint32_t* value, std::string* reason) {
  std::optional<uint32_t> parsed = ParseUnsigned(entry.value);
  if (!parsed) {
    *reason = "line " + std::to_string(entry.line) + ": bad counter \"" + entry.value + "\"";
    return false;
  }
  *value = *parsed;
  return true;
}

// Fills a local state and moves it out at the end, so a refused file leaves the caller's state as
// it was.
bool StateFromDocument(const IniDocument& document, DriveState* state, std::string* reason) {
  DriveState parsed;
  bool has_state = false;
  for (const IniDocument::Section& section : document.sections()) {
    // The expected name follows from the rules read so far, so fault sections must run from 1
    // without gaps. After [fault.1] only [fault.2] matches; a [fault.3] there does not.
    std::string fault_name = "fault." + std::to_string(parsed.faults.size() + 1);
    if (section.name == "controller") {
      for (const IniDocument::Entry& entry : section.entries) {
        std::optional<ControllerState> value = ParseControllerState(entry.value);
        if (entry.key != "state" || !value) {
          *reason = "line " + std::to_string(entry.line) + ": expected \"state = boot|execute|" +
                    "sorting|booted\"";
          return false;
        }
        parsed.controller_state = *value;
        // Set by an entry, not by the section, so a [controller] section without entries still
        // counts as having no state.
        has_state = true;
      }
    } else if (section.name == fault_name) {
      // The reference stays valid because the vector does not grow until the next section. A key
      // left out keeps the counter's initial value.
      FaultCounter& counter = parsed.faults.emplace_back();
      for (const IniDocument::Entry& entry : section.entries) {
        uint32_t* field = entry.key == "seen"    ? &counter.seen
                          : entry.key == "fired" ? &counter.fired
                                                 : nullptr;
        if (field == nullptr) {
          *reason = "line " + std::to_string(entry.line) + ": unknown key \"" + entry.key + "\"";
          return false;
        }
        if (!ReadCounter(entry, field, reason)) return false;
      }
    } else if (IsExecuteModuleSection(section.name)) {
      if (!ReadExecuteModuleSection(section, &parsed.execute, reason)) return false;
    } else {
      *reason =
          "line " + std::to_string(section.line) + ": unexpected section [" + section.name + "]";
      return false;
    }
  }
  if (!has_state) {
    *reason = "no controller state";
    return false;
  }
  *state = std::move(parsed);
  return true;
}

}  // namespace

bool LoadDriveState(const std::string& folder, DriveState* state, std::string* reason_out) {
  Reason reason(reason_out);
  std::string path = DriveStatePath(folder);
  IniDocument document;
  if (!ReadIniFile(path, &document, reason)) return false;
  // The parser knows only line numbers; the path is added here.
  if (!StateFromDocument(document, state, reason)) {
    *reason = path + ", " + *reason;
    return false;
  }
  return true;
}

// Needs a non-null `reason`, and the folder lock held by the caller when others may write the
// folder.
bool WriteDriveState(const std::string& folder, const DriveState& state, std::string* reason) {
  // A nonzero result is the failure code, and it ends the call before anything is written.
  if (const int failure = CheckHost(DriveStatePath(folder), HostOperation::kWrite)) {
    *reason = HostFailureText(DriveStatePath(folder), HostOperation::kWrite, failure);
    return false;
  }
  IniDocument document;
  document.Set("controller", "state", ControllerStateName(state.controller_state));
  // Numbers the sections from 1 without gaps, the order StateFromDocument demands.
  for (size_t i = 0; i < state.faults.size(); ++i) {
    std::string section = "fault." + std::to_string(i + 1);
    document.Set(section, "seen", std::to_string(state.faults[i].seen));
    document.Set(section, "fired", std::to_string(state.faults[i].fired));
  }
  WriteExecuteModuleSections(state.execute, &document);
  return WriteIniFile(DriveStatePath(folder), document, reason);
}

bool SaveDriveState(const std::string& folder, const DriveState& state, std::string* reason_out) {
  Reason reason(reason_out);
  // Stays in scope until the return, so the lock covers the whole write.
  std::optional<FolderLock> lock = FolderLock::Take(folder, reason);
  return lock && WriteDriveState(folder, state, reason);
}

// One lock spans the load, the change and the write, so another caller that takes the lock cannot
// write in between and lose its update. If `change` returns false, nothing is written and the file
// stays as it was.
bool UpdateDriveState(const std::string& folder,
                      const std::function<bool(DriveState&, std::string*)>& change,
                      std::string* reason_out) {
  Reason reason(reason_out);
  std::optional<FolderLock> lock = FolderLock::Take(folder, reason);
  DriveState state;
  return lock && LoadDriveState(folder, &state, reason) && change(state, reason) &&
         WriteDriveState(folder, state, reason);
}

}  // namespace sim
