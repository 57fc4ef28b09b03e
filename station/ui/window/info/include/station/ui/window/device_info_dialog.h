#pragma once

#include <wx/dialog.h>
#include <wx/listctrl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "station/ui/info/device_info_model.h"
#include "station/ui/ostrel_dlg_model.h"

// The INFORMATION window (template 167) over its model, and the modeless bad-block map of one
// chip (template 168) that it opens and owns.
namespace station::ui::window {

enum DeviceInfoControlId : int {
  kInfoFlashIdGroup = 1324,
  kInfoGrid = 1094,
  kInfoHwVersion = 1326,
  kInfoFwVersion = 1328,
  kInfoStatus = 1330,
  kInfoController = 1332,
  kInfoFeatures = 1334,
  kInfoMpVersion = 1337,
  kInfoLbaCount = 1339,
  kInfoPhysicalCount = 1342,
  kInfoChipLines = 1343,
  kInfoBadBlocks = 1345,
  kInfoAddedBlocks = 1347,
  kInfoBadBlockCount = 1349,
  kInfoAddedCount = 1351,
  kInfoExport = 1352,
  kInfoShowMap = 1353,
};

// Map modes: 0 marks blocks whose state is 0 or 0xF0, 33 those whose state is '?'.
inline constexpr int kMapModeStates = 0;
inline constexpr int kMapModeQuery = 33;
inline constexpr int kMapColumns = 16;

class CBadBlockDlg : public wxDialog {
 public:
  explicit CBadBlockDlg(wxWindow* parent);
  // Copies the title, rebuilds the grid of `count` blocks and sets the window text.
  void SetData(const std::vector<uint8_t>& states, uint32_t count, const std::string& title,
               int mode);
  wxListCtrl* grid() const { return grid_; }
  // The blocks the grid shows an "X" at, read back from the grid.
  std::vector<uint32_t> MarkedBlocks() const;

 private:
  wxListCtrl* grid_ = nullptr;
  std::string title_;
};

class CDeviceInfoWindow : public wxDialog {
 public:
  // Shows what `model` holds; the model outlives the window.
  CDeviceInfoWindow(wxWindow* parent, station::ui::CDeviceInfoDlg& model);
  ~CDeviceInfoWindow() override;

  // Where messages go ("Export Down!" and the failures); a message box by default.
  void SetNotify(std::function<void(const std::string&)> notify) { notify_ = std::move(notify); }
  void OnExportBadBlock();
  void OnShowBadBlockMap();
  const std::vector<CBadBlockDlg*>& maps() const { return maps_; }

 private:
  void CloseMaps();

  station::ui::CDeviceInfoDlg& model_;
  std::vector<CBadBlockDlg*> maps_;
  std::function<void(const std::string&)> notify_;
};

// The INFORMATION window over a filled model, run modally on `parent`.
void ShowDeviceInfoDialog(wxWindow* parent, station::ui::CDeviceInfoDlg& model);

// What the main window's Read Info command calls for a port (never a running one): the model
// filled from the port's device and what the main dialog kept of its creation, the drive read
// through a transport of its own, the window shown. False, with nothing shown, when the port
// has no device.
bool ShowDeviceInfoDialog(wxWindow* parent, const station::ui::COstrelDlgModel& dialog,
                          uint32_t port, const std::string& program_folder);

}  // namespace station::ui::window
