#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "station/settings/string_table.h"

// The decisions of the engineer password dialogs: which access level a typed entry opens, and
// when a new password is stored.
namespace station::ui {

// The access level the setting-file editor opens with.
enum SettingAccessLevel : int32_t {
  kAccessNone = 0,      // nothing accepted
  kAccessEngineer = 1,  // the stored engineer password
  kAccessCode = 2,      // the first fixed access code
  kAccessFactory = 3,   // the second fixed access code
};

// The fixed access codes: the first compared as typed, the second in any letter case.
constexpr const char* kAccessCodeLevel2 = "7264";
constexpr const char* kAccessCodeLevel3 = "QORTH";
// With this VendorIndex the Setting command opens the editor at level 1 without asking.
constexpr int32_t kVendorIndexWithoutPassword = 21;
// The caption of the Set Password dialog's messages.
constexpr const char* kSetPasswordCaption = "ZE260KWY";

enum class NoteIcon { kExclamation, kError };

// A message box a dialog shows.
struct DialogNote {
  std::string text;
  std::string caption;
  NoteIcon icon = NoteIcon::kExclamation;
};

// What pressing OK does: close (with the level) or stay open with a note.
struct PasswordOkResult {
  bool close = false;
  int32_t level = kAccessNone;
  std::optional<DialogNote> note;
};

// The level the Setting command grants without the dialog, when the station's VendorIndex asks
// for none.
std::optional<int32_t> LevelWithoutPassword(int32_t vendor_index);

// The password dialog ("Password input").
class CPasswordDlgModel {
 public:
  CPasswordDlgModel(int32_t ps_type, UiLanguage language) : ps_type_(ps_type), strings_(language) {}

  PasswordOkResult OnOk(const std::string& typed) const;
  const CStringTable& Strings() const { return strings_; }

 private:
  int32_t ps_type_;
  CStringTable strings_;
};

// The Set Password dialog ("Password set").
class CSetPasswordDlgModel {
 public:
  CSetPasswordDlgModel(int32_t ps_type, UiLanguage language)
      : ps_type_(ps_type), strings_(language) {}

  // Closes only when the old password matches, the two new texts match and the store took it.
  PasswordOkResult OnOk(const std::string& old_password, const std::string& new_password,
                        const std::string& confirmation) const;
  const CStringTable& Strings() const { return strings_; }

 private:
  int32_t ps_type_;
  CStringTable strings_;
};

}  // namespace station::ui
