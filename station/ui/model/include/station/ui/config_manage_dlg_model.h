#pragma once

#include <array>
#include <cstdint>

// The hub-configuration dialog (resource 165) apart from its window: it only collects the
// operator's choice; the main dialog carries it out. The caller sets configType and resetOnClose,
// runs the dialog and reads the three members afterwards.
namespace station::ui {

class CConfigManageDlg {
 public:
  enum Action : int32_t { kNone = 0, kImport = 1, kExport = 2, kReset = 3 };

  // Control ids of the dialog.
  static constexpr int kIdConfigType = 1320;
  static constexpr int kIdConfigTypeLabel = 1321;
  static constexpr int kIdImport = 1317;
  static constexpr int kIdExport = 1318;
  static constexpr int kIdReset = 1319;
  static constexpr int kIdResetOnClose = 1322;
  // The port-numbering schemes in list order; the index is the ConfigHubType value.
  static constexpr std::array<const char*, 6> kConfigTypeNames = {
      "HubOrder",          "DeviceOrder",   "SortingBoardType1",
      "SortingBoardType2", "PortTraceList", "SpecialHubOrder"};

  // Opening: the list shows configType (an out-of-range value selects the first item), the box
  // resetOnClose.
  void OnInitDialog();
  // The view's controls changed.
  void OnSelectConfigType(uint32_t index);
  void OnResetOnCloseClicked(bool checked);
  // Import, Export, Reset: the action and the list's scheme are taken; the dialog closes with OK.
  void OnImport() { Choose(kImport); }
  void OnExport() { Choose(kExport); }
  void OnReset() { Choose(kReset); }

  // What the view shows.
  uint32_t Selection() const { return selection_; }
  bool ResetOnCloseChecked() const { return resetOnClose != 0; }

  int32_t action = kNone;
  uint32_t configType = 0;
  int32_t resetOnClose = 0;

 private:
  void Choose(Action chosen);

  uint32_t selection_ = 0;
};

}  // namespace station::ui
