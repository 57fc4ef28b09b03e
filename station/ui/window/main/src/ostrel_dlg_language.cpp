// The language operations: the application's language, the captions from the string table and
// the ports' fonts sized to their edits.
#include <wx/button.h>
#include <wx/font.h>
#include <wx/radiobut.h>

#include "main_thread.h"
#include "station/settings/string_table.h"
#include "station/ui/window/color_edit.h"
#include "station/ui/window/ostrel_dlg.h"

namespace station::ui::window {

namespace {

// The captions the language sets: control id and string id.
struct Caption {
  int control;
  uint32_t text;
};
constexpr Caption kCaptions[] = {
    {kIdScan, station::IDS_SCAN},
    {kIdSetting, station::IDS_SETTING},
    {kIdCaptionFlashType, station::IDS_FLASH_TYPE},
    {kIdCaptionMode, station::IDS_MODE},
    {kIdCaptionSortingMode, station::IDS_SORTING_MODE},
    {kIdCaptionSortingLevel, station::IDS_SORTING_LEVEL},
    {kIdCaptionEcc, station::IDS_ECC_SETTING},
    {kIdStart, station::IDS_START},
    {kIdExit, station::IDS_EXIT},
    {kIdConfigHub, station::IDS_CONFIG_HUB},
    {kIdStop, station::IDS_STOP},
    {kIdAutodetect, station::IDS_AUTODETECT},
    {kIdCaptionOptimum, station::IDS_OPTIMUM},
};

// The vendor whose status edits get a font of their own.
constexpr int32_t kVendorStatusFont = 21;

// The characters whose mean width is a font's average character width.
constexpr char kAverageSample[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// An "Arial" font of the pixel height and average character width, of the numeric weight; a
// size below one pixel keeps the toolkit's default (an invalid font). The toolkit's fonts have
// no width of their own: one whose characters come out wider than asked is made lower until
// they fit, so that the text keeps to the edit it was sized for.
wxFont PortFont(const wxWindow& measure, int width, int height, int weight) {
  if (width < 1 || height < 1) return wxNullFont;
  auto make = [weight](int pixels) {
    wxFont font(wxSize(0, pixels), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL,
                false, "Arial");
    font.SetNumericWeight(weight);
    return font;
  };
  wxFont font = make(height);
  int sample_width = 0;
  int sample_height = 0;
  measure.GetTextExtent(kAverageSample, &sample_width, &sample_height, nullptr, nullptr, &font);
  const int count = static_cast<int>(sizeof kAverageSample - 1);
  if (sample_width > width * count) {
    const int lower = static_cast<int>(static_cast<int64_t>(height) * width * count / sample_width);
    font = make(lower < 1 ? 1 : lower);
  }
  return font;
}

}  // namespace

void COstrelDlg::OnLanguageEnglish() {
  SetLanguage(0, 0x409);
}
void COstrelDlg::OnLanguageTraditional() {
  SetLanguage(1, 0x404);
}
void COstrelDlg::OnLanguageSimplified() {
  SetLanguage(2, 0x804);
}

void COstrelDlg::SetLanguage(uint32_t index, uint16_t language_id) {
  RequireMainThread("SetLanguage");
  app_.SetLanguageIndex(index);
  thread_language_ = language_id;
  const int radios[] = {kIdEnglish, kIdTraditional, kIdSimplified};
  if (auto* radio = static_cast<wxRadioButton*>(FindWindow(radios[index]))) radio->SetValue(true);
  ApplyLanguage();
  if (model_ != nullptr) {
    model_->UpdateSettingSummary();
    RefreshSummary();
  }
}

void COstrelDlg::OnLanguageRadio(wxCommandEvent& event) {
  RequireMainThread("OnLanguageRadio");
  switch (event.GetId()) {
    case kIdTraditional:
      OnLanguageTraditional();
      break;
    case kIdSimplified:
      OnLanguageSimplified();
      break;
    default:
      OnLanguageEnglish();
      break;
  }
}

void COstrelDlg::SetControlText(int id, uint32_t string_id) {
  wxWindow* control = FindWindow(id);
  if (control == nullptr) return;
  const std::string text =
      station::LoadResourceString(string_id, station::ResourceLanguageId(app_.Language()));
  control->SetLabel(wxString::FromUTF8(text.c_str()));
}

void COstrelDlg::ApplyLanguage() {
  RequireMainThread("ApplyLanguage");
  for (const Caption& caption : kCaptions) SetControlText(caption.control, caption.text);
  // The new captions laid out first: the fonts follow the edits' sizes.
  Layout();
  const bool status_fonts = app_.Values().VendorIndex == kVendorStatusFont;
  for (uint32_t port = 0; port < kPortCount; ++port) {
    const wxSize result = result_edits_[port]->GetClientSize();
    const wxFont result_font = PortFont(*this, result.x / 5, result.y, 800);
    result_font_sizes_[port] = result_font.IsOk() ? wxSize(result.x / 5, result.y) : wxDefaultSize;
    // The toolkit's default where the size is too small: the window's own font.
    result_edits_[port]->SetFont(result_font.IsOk() ? result_font : GetFont());
    port_buttons_[port]->SetFont(result_font.IsOk() ? result_font : GetFont());
    if (!status_fonts) continue;
    const wxSize status = status_edits_[port]->GetClientSize();
    const wxFont status_font = PortFont(*this, status.x / 50, status.y - 30, 500);
    status_font_sizes_[port] =
        status_font.IsOk() ? wxSize(status.x / 50, status.y - 30) : wxDefaultSize;
    status_edits_[port]->SetFont(status_font.IsOk() ? status_font : GetFont());
  }
}

}  // namespace station::ui::window
