/*
 * Switches the Windows AutoPlay settings off and later puts back what was there before. Turning
 * them off first saves the present values in a record key of its own, then writes the table of
 * steps; turning them on again walks the same table, puts each value back and drops the record.
 * The record's completeness mark ties the two directions together: nothing is overwritten without
 * it, and nothing is restored without it.
 */
#include <array>
#include <optional>
#include <string>

#include "platform/key_store.h"
#include "station/device/host_setup.h"

namespace station {

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryValue;

constexpr const char* kExplorerPolicies =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr const char* kExplorerPolicies2 = "SOFTWARE\\Policies\\Microsoft\\Windows\\Explorer";
constexpr const char* kShellHwDetection = "SYSTEM\\CurrentControlSet\\services\\ShellHWDetection";
constexpr const char* kSavedKey = "SOFTWARE\\ZEWKOstrel\\AutoPlaySaved";
// Set in the record once every earlier value is in it; the other names hold backslashes.
constexpr const char* kComplete = "Complete";

// One registry value and the data that switches it off; current_user_too adds the same value under
// the current user's root to the one under the local machine.
struct Step {
  const char* key;
  const char* name;
  uint32_t disabled;
  bool current_user_too;
};

constexpr std::array<Step, 6> kSteps = {{
    {kExplorerPolicies, "NoDriveTypeAutoRun", 0xFF, true},
    {kExplorerPolicies, "NoDriveAutoRun", 0x3FFFFFF, true},
    {kExplorerPolicies, "NoAutoRun", 0, true},
    {kExplorerPolicies, "DontSetAutoplayCheckbox", 0, true},
    {kExplorerPolicies2, "NoAutoplayfornonVolume", 0, true},
    {kShellHwDetection, "Start", 4, false},
}};

struct Target {
  RegistryRoot root;
  const Step* step;
};

// Joins root, key path and value name into one flat value name, so the same setting under both
// roots gets two separate entries. The last step becomes
// HKLM\SYSTEM\CurrentControlSet\services\ShellHWDetection\Start.
std::string RecordName(const Target& t) {
  return std::string(t.root == RegistryRoot::kLocalMachine ? "HKLM\\" : "HKCU\\") + t.step->key +
         "\\" + t.step->name;
}

// Saving and restoring both go through this walk, so they cover the same targets: five steps with
// two roots and one with a single root make 11 visits.
template <typename Visit>
void ForEachTarget(Visit visit) {
  for (const Step& step : kSteps) {
    visit(Target{RegistryRoot::kLocalMachine, &step});
    if (step.current_user_too) visit(Target{RegistryRoot::kCurrentUser, &step});
  }
}

bool HasCompleteRecord() {
  std::optional<RegistryKey> record = RegistryKey::Open(RegistryRoot::kLocalMachine, kSavedKey);
  return record && record->QueryDword(kComplete).has_value();
}

// Records the values as they are now: present ones as they stand, absent ones by leaving them out.
bool RecordEarlierValues() {
  // Leftovers must go first: a value saved by an interrupted attempt but absent now would
  // otherwise be taken for an earlier value and put back.
  platform::DeleteRegistryKey(RegistryRoot::kLocalMachine, kSavedKey);  // an incomplete record
  std::optional<RegistryKey> record = RegistryKey::Create(RegistryRoot::kLocalMachine, kSavedKey);
  if (!record) return false;
  bool ok = true;
  ForEachTarget([&](const Target& t) {
    std::optional<RegistryKey> key = RegistryKey::Open(t.root, t.step->key);
    std::optional<RegistryValue> value = key ? key->Query(t.step->name) : std::nullopt;
    // Set stands before "&& ok" so that one failure doesn't keep the remaining values from being
    // saved.
    if (value) ok = record->Set(RecordName(t), *value) && ok;
  });
  return ok && record->SetDword(kComplete, 1);
}

bool WriteDword(RegistryRoot root, const char* path, const char* name, uint32_t value) {
  std::optional<RegistryKey> key = RegistryKey::Create(root, path);
  return key && key->SetDword(name, value);
}

bool Disable() {
  // A complete record is kept as it is. Recording again on a second call would save the already
  // disabled values as the earlier ones and lose the real ones.
  if (!HasCompleteRecord() && !RecordEarlierValues()) return false;
  bool ok = true;
  for (const Step& step : kSteps) {
    bool written = WriteDword(RegistryRoot::kLocalMachine, step.key, step.name, step.disabled);
    // The user's value is written only after the machine's succeeded. A failed step makes the
    // result false, but the later steps still run, and the record stays for a restore.
    if (written && step.current_user_too) {
      written = WriteDword(RegistryRoot::kCurrentUser, step.key, step.name, step.disabled);
    }
    ok = ok && written;
  }
  return ok;
}

// Brings one target back to its recorded state: a recorded value is written again, its key created
// if it has gone meanwhile; an unrecorded one was absent and is deleted.
bool PutBack(const Target& t, const std::optional<RegistryValue>& earlier) {
  if (earlier) {
    std::optional<RegistryKey> key = RegistryKey::Create(t.root, t.step->key);
    return key && key->Set(t.step->name, *earlier);
  }
  std::optional<RegistryKey> key = RegistryKey::Open(t.root, t.step->key);
  if (!key || !key->Query(t.step->name)) return true;  // absent then, absent now
  return key->DeleteValue(t.step->name);
}

bool Restore() {
  // Without a complete record no setting was overwritten, so there is nothing to undo and this
  // counts as success.
  if (!HasCompleteRecord()) return true;
  std::optional<RegistryKey> record = RegistryKey::Open(RegistryRoot::kLocalMachine, kSavedKey);
  if (!record) return false;
  bool ok = true;
  ForEachTarget([&](const Target& t) { ok = PutBack(t, record->Query(RecordName(t))) && ok; });
  // The record goes only after every target was put back; after a partial failure it stays, so the
  // restore can be repeated.
  return ok && platform::DeleteRegistryKey(RegistryRoot::kLocalMachine, kSavedKey);
}

}  // namespace

bool SetAutoPlayPolicy(int disable) {
  bool ok = disable != 0 ? Disable() : Restore();
  // The original asks the shell to reread its settings here; this host has no such listener.
  return ok;
}

}  // namespace station
