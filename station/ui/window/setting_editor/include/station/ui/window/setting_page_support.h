#pragma once

#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/string.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

#include "station/settings/string_table.h"
#include "station/ui/setting_editor/page_refusal.h"

// What the setting editor's page views share: texts of the string table, drop lists kept equal to
// a model's list, and the message box of a refused page.
namespace station::ui::window {

// Shows a page's refusal; the pages use a message box unless a test puts its own in.
using RefusalShower = std::function<void(wxWindow* page, const PageRefusal& refusal)>;
RefusalShower MessageBoxShower();
// True when the page accepted; else shows the refusal and gives false.
bool Accepted(wxWindow* page, const RefusalShower& shower, const ApplyResult& result);

wxString PageText(const CStringTable& strings, uint32_t id);
inline wxString Utf8(const std::string& text) {
  return wxString::FromUTF8(text);
}
inline std::string FromWx(const wxString& text) {
  return text.utf8_string();
}

// Puts the texts into the list when it holds others, then selects `selection` (-1: none).
void SyncChoice(wxChoice* choice, const std::vector<std::string>& texts, int selection);

// The radios of one group, plus a hidden member of the group: the toolkit never unchecks the last
// checked radio of a group by itself, and a page must be able to show no choice at all.
class RadioGroup {
 public:
  // Radios of a group share a parent and are added one after another.
  wxRadioButton* Add(wxWindow* parent, int id, const wxString& label);
  // Adds the hidden member; call once after the last Add.
  void Close(wxWindow* parent);
  // Checks the radio at `index`; -1 (or any other number) checks none.
  void Select(int index);

 private:
  std::vector<wxRadioButton*> radios_;
  wxRadioButton* none_ = nullptr;
};

}  // namespace station::ui::window
