/*
 * Decides what two password dialogs do when OK is pressed: one turns the typed text into an access
 * level, the other replaces the stored password. Both look up the store for their ps_type_ on each
 * call. The result either has close set or carries a note to show, in which case the dialog stays
 * open.
 */
#include "station/ui/dialogs/password_dlg_model.h"

#include <algorithm>
#include <cctype>

#include "station/settings/password_store.h"

namespace station::ui {
namespace {

std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

std::optional<int32_t> LevelWithoutPassword(int32_t vendor_index) {
  if (vendor_index == kVendorIndexWithoutPassword) return kAccessEngineer;
  return std::nullopt;
}

PasswordOkResult CPasswordDlgModel::OnOk(const std::string& typed) const {
  PasswordOkResult result;
  // The first match decides the level, in this order: an exact comparison, one made after
  // upper-casing the typed text, then the stored password.
  if (typed == kAccessCodeLevel2) {
    result.level = kAccessCode;
  } else if (UpperCase(typed) == kAccessCodeLevel3) {
    result.level = kAccessFactory;
  } else if (PasswordStoreFor(ps_type_).Get().view() == typed) {
    result.level = kAccessEngineer;
  } else {
    result.note = DialogNote{strings_.Load(IDS_PASSWORD_ERROR), strings_.Load(IDS_WARNING),
                             NoteIcon::kExclamation};
    return result;
  }
  result.close = true;
  return result;
}

PasswordOkResult CSetPasswordDlgModel::OnOk(const std::string& old_password,
                                            const std::string& new_password,
                                            const std::string& confirmation) const {
  PasswordOkResult result;
  CPasswordStore store = PasswordStoreFor(ps_type_);
  // The checks run in order, and Store is reached only when the old password and the confirmation
  // both match.
  if (store.Get().view() != old_password) {
    result.note = DialogNote{"Password error!", kSetPasswordCaption, NoteIcon::kError};
  } else if (new_password != confirmation) {
    result.note = DialogNote{"New Password don't match!", kSetPasswordCaption, NoteIcon::kError};
  } else if (!store.Store(new_password)) {
    result.note = DialogNote{"The new password was not stored: " + store.LastError() + ".",
                             kSetPasswordCaption, NoteIcon::kError};
  } else {
    result.close = true;
  }
  return result;
}

}  // namespace station::ui
