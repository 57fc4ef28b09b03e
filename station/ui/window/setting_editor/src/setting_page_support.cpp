/*
 * Pages use these helpers to put record text into wx controls, to report a refused apply and to
 * keep radio buttons in one exclusive group. Accepted calls the shower only when the result holds
 * a refusal, and its return value tells the page whether to go on. RadioGroup needs its Add calls
 * before Close, under the same parent, so that the hidden button joins their group.
 */
#include "station/ui/window/setting_page_support.h"

#include <wx/msgdlg.h>

namespace station::ui::window {

RefusalShower MessageBoxShower() {
  return [](wxWindow* page, const PageRefusal& refusal) {
    wxMessageBox(Utf8(refusal.message), Utf8(refusal.caption), wxOK | wxICON_ERROR, page);
  };
}

bool Accepted(wxWindow* page, const RefusalShower& shower, const ApplyResult& result) {
  if (!result) return true;
  shower(page, *result);
  return false;
}

wxString PageText(const CStringTable& strings, uint32_t id) {
  return Utf8(strings.Load(id));
}

// The list is rebuilt only when a text or the count differs. The selection is set either way, and
// an index outside the texts, such as -1 or 3 of 3, clears it.
void SyncChoice(wxChoice* choice, const std::vector<std::string>& texts, int selection) {
  bool same = choice->GetCount() == texts.size();
  for (unsigned i = 0; same && i < texts.size(); ++i) {
    same = FromWx(choice->GetString(i)) == texts[i];
  }
  if (!same) {
    choice->Clear();
    for (const std::string& text : texts) choice->Append(Utf8(text));
  }
  choice->SetSelection(selection >= 0 && selection < static_cast<int>(texts.size()) ? selection
                                                                                    : wxNOT_FOUND);
}

wxRadioButton* RadioGroup::Add(wxWindow* parent, int id, const wxString& label) {
  // Only the first button carries wxRB_GROUP; later ones join its group, so checking one unchecks
  // the rest.
  auto* radio = new wxRadioButton(parent, id, label, wxDefaultPosition, wxDefaultSize,
                                  radios_.empty() ? wxRB_GROUP : 0);
  radios_.push_back(radio);
  return radio;
}

void RadioGroup::Close(wxWindow* parent) {
  // Checking this hidden member is how Select leaves all the visible buttons unchecked.
  none_ = new wxRadioButton(parent, wxID_ANY, wxEmptyString);
  none_->Hide();
}

void RadioGroup::Select(int index) {
  if (index >= 0 && index < static_cast<int>(radios_.size())) {
    radios_[static_cast<size_t>(index)]->SetValue(true);
  } else if (none_ != nullptr) {
    none_->SetValue(true);
  }
}

}  // namespace station::ui::window
