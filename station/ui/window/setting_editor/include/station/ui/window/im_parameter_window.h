#pragma once

#include <wx/dialog.h>

#include "station/device/usb_port_record.h"
#include "station/ui/setting_editor/im_parameter_model.h"

namespace station::ui::window {

class CHexView;

inline constexpr int kImParameterHexView = 2020;

// The IM parameter dialog: the block of the port's drive in a hex view, read when it opens. A
// drive that cannot answer leaves the view empty.
class ImParameterWindow final : public wxDialog {
 public:
  ImParameterWindow(wxWindow* parent, const station::UsbPortRecord& port);

  const CImParameterDlg& Model() const { return model_; }
  CHexView* View() const { return view_; }

 private:
  CImParameterDlg model_;
  CHexView* view_ = nullptr;
};

// The main window's Read Parameter command: the dialog, run modally.
void RunImParameterDialog(wxWindow* parent, const station::UsbPortRecord& port);

}  // namespace station::ui::window
