#pragma once

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "station/settings/production_setting.h"
#include "station/ui/dialogs/small_dialog_models.h"
#include "station/ui/window/password_dialogs.h"

namespace station::ui::window {

// Control ids of the three small dialogs.
enum SmallDialogId : int {
  kBinEditFirst = 2020,    // 2019 + bin (1..20)
  kBinFixFirst = 2040,     // 2039 + bin
  kBinColourFirst = 2060,  // 2059 + bin
  kBinA0Label = 1442,
  kBinA0Colour = 2080,
  kBinUpgradeCheck = 1115,
  kCopyTestCapacityRadio = 1175,
  kCopyTestPercentageRadio = 1176,
  kCopyTestPercentageEdit = 1177,
  kCopyTestCapacityEdit = 1178,
  kCopyTestPatternList = 1179,
  kCopyTestTypeList = 1182,
  kPortListView = 1117,
};

// How a swatch's colour is chosen: the colour dialog, preset to `*colour`; true with the chosen
// colour in `*colour` on OK. Tests choose without a dialog.
using ColourChooser = std::function<bool(wxWindow* parent, wxColour* colour)>;

// "Capacity Bin Dialog": the 20 bins of a capacity-bin table, edited in place on OK.
class CCapacityBinDlg : public wxDialog {
 public:
  CCapacityBinDlg(wxWindow* parent, CCapacityBinTable* table, int32_t a0_bin, NoteShower notes = {},
                  ColourChooser chooser = {});

  // OK as the button does it: true when the table took the fields and the dialog closed.
  bool Accept();

 private:
  void PaintSwatch(wxBitmapButton* button, int32_t colour);
  void PickColour(int index);  // 0..19, 20 for bin A0

  CCapacityBinTable* table_;
  NoteShower notes_;
  ColourChooser chooser_;
  // The colours chosen so far: the table takes them only on OK.
  CapacityBinFields fields_;
  std::array<wxTextCtrl*, kCapacityBinCount> edits_ = {};
  std::array<wxCheckBox*, kCapacityBinCount> fixed_ = {};
  std::array<wxBitmapButton*, kCapacityBinCount + 1> swatches_ = {};
  wxCheckBox* upgrade_ = nullptr;
};

// "Copy Test Dialog": the copy-test options of a production setting.
class CCopyTestDlg : public wxDialog {
 public:
  CCopyTestDlg(wxWindow* parent, CProductionSetting* setting, NoteShower notes = {});

  bool Accept();

 private:
  CProductionSetting* setting_;
  NoteShower notes_;
  wxRadioButton* by_capacity_ = nullptr;
  wxRadioButton* by_percentage_ = nullptr;
  wxTextCtrl* megabytes_ = nullptr;
  wxTextCtrl* percentage_ = nullptr;
  wxChoice* pattern_ = nullptr;
  wxChoice* test_type_ = nullptr;
};

// The flash IDs of a port per channel and chip enable, read only.
class CPortListDlg : public wxDialog {
 public:
  // id_map: the ID texts with the channel count, chip-enable count and text length in its last
  // three bytes (the main dialog's 1024-byte ID map).
  CPortListDlg(wxWindow* parent, const std::vector<uint8_t>& id_map);

  wxListCtrl* List() const { return list_; }

 private:
  wxListCtrl* list_ = nullptr;
};

// Entry points: true on OK with the record written.
bool RunCapacityBinDialog(wxWindow* parent, CCapacityBinTable* table, int32_t a0_bin);
bool RunCopyTestDialog(wxWindow* parent, CProductionSetting* setting);
void RunPortListDialog(wxWindow* parent, const std::vector<uint8_t>& id_map);

}  // namespace station::ui::window
