// The hub-configuration dialog on the virtual display: the operator's clicks and what the model
// hands back.
#include "station/ui/window/config_manage_dlg.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/stattext.h>

#include "window_test_support.h"

namespace station::ui::window {
namespace {

// Plays a click without a mouse: the event is built by hand and handled before the call returns. A
// real click flips a checkbox before its event is sent, and SetValue sends none, so both the flip
// and the event's int, which IsChecked() reads, are set here.
void Click(wxWindow* control, wxEventType type) {
  wxCommandEvent event(type, control->GetId());
  event.SetEventObject(control);
  if (type == wxEVT_CHECKBOX) {
    auto* box = static_cast<wxCheckBox*>(control);
    box->SetValue(!box->GetValue());
    event.SetInt(box->GetValue() ? 1 : 0);
  }
  control->ProcessWindowEvent(event);
}

// SetSelection moves the list silently, so the event the dialog listens for has to follow, with
// the index that GetSelection() reads.
void Choose(wxChoice* list, int index) {
  list->SetSelection(index);
  wxCommandEvent event(wxEVT_CHOICE, list->GetId());
  event.SetEventObject(list);
  event.SetInt(index);
  list->ProcessWindowEvent(event);
}

// Checks that the constructor brings the model's values into the controls: configType 4 selects
// the fifth name, PortTraceList, as the index starts at zero.
TEST(ConfigManageDialogTest, ShowsTheCallersValuesAndTheSchemesInOrder) {
  CConfigManageDlg model;
  model.configType = 4;
  model.resetOnClose = 1;
  CConfigManageDlgView dialog(nullptr, &model);
  auto* list = wxDynamicCast(dialog.FindWindow(CConfigManageDlg::kIdConfigType), wxChoice);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 6u);
  const char* names[] = {"HubOrder",          "DeviceOrder",   "SortingBoardType1",
                         "SortingBoardType2", "PortTraceList", "SpecialHubOrder"};
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(list->GetString(i), names[i]);
  EXPECT_EQ(list->GetSelection(), 4);
  auto* box = wxDynamicCast(dialog.FindWindow(CConfigManageDlg::kIdResetOnClose), wxCheckBox);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->GetValue());
  EXPECT_EQ(box->GetLabel(), "Reset when close MP");
  for (int id : {CConfigManageDlg::kIdImport, CConfigManageDlg::kIdExport,
                 CConfigManageDlg::kIdReset, int{wxID_OK}}) {
    EXPECT_NE(wxDynamicCast(dialog.FindWindow(id), wxButton), nullptr) << id;
  }

  bool shown = false;
  // Queued before ShowModal and run by its event loop, so the dialog is really on the screen when
  // it is checked. The click on OK ends that loop; without it ShowModal would not return.
  // Capturing by reference works because the locals outlive the modal run.
  dialog.CallAfter([&] {
    testing::Settle(&dialog);
    shown = dialog.IsShownOnScreen();
    testing::SaveScreenshot(testing::GrabScreen(&dialog), "config_manage_dialog");
    Click(dialog.FindWindow(wxID_OK), wxEVT_BUTTON);
  });
  EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  EXPECT_TRUE(shown);
}

// Runs the dialog once per row and reads the model afterwards. Every row starts from configType 1,
// so the first one, which picks 3 and presses OK, must still give 1, while picking 5 and pressing
// Import gives 5. The flag, in contrast, is taken with OK as well.
TEST(ConfigManageDialogTest, TheButtonsSetActionAndSchemeOkTakesOnlyTheFlag) {
  struct Case {
    const char* name;
    int choose;      // list selection made first (-1: none)
    bool toggle;     // "Reset when close MP" clicked
    int button;      // the button that ends the dialog
    int32_t action;  // expected back
    uint32_t config_type;
    int32_t reset_on_close;
  };
  const Case cases[] = {
      {"a list change without an action is not taken", 3, false, wxID_OK, 0, 1, 0},
      {"the flag is taken with OK", -1, true, wxID_OK, 0, 1, 1},
      {"import takes the list's scheme", 5, false, CConfigManageDlg::kIdImport, 1, 5, 0},
      {"export", 0, false, CConfigManageDlg::kIdExport, 2, 0, 0},
      {"reset with the flag", 2, true, CConfigManageDlg::kIdReset, 3, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model for each row keeps the action or flag of one row out of the next.
    CConfigManageDlg model;
    model.configType = 1;
    CConfigManageDlgView dialog(nullptr, &model);
    dialog.CallAfter([&] {
      // The choice and the flag come before the button, since the button ends the dialog. A
      // `choose` of -1 leaves the list untouched.
      if (c.choose >= 0) {
        Choose(static_cast<wxChoice*>(dialog.FindWindow(CConfigManageDlg::kIdConfigType)),
               c.choose);
      }
      if (c.toggle) Click(dialog.FindWindow(CConfigManageDlg::kIdResetOnClose), wxEVT_CHECKBOX);
      Click(dialog.FindWindow(c.button), wxEVT_BUTTON);
    });
    // Import, Export and Reset also end with wxID_OK, so only the model's action tells them apart.
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(model.action, c.action);
    EXPECT_EQ(model.configType, c.config_type);
    EXPECT_EQ(model.resetOnClose, c.reset_on_close);
  }
}

}  // namespace
}  // namespace station::ui::window
