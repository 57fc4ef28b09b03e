#pragma once

// The main window on a simulated station: the station's own application object over fake
// services and the real window shown on the virtual display, what it shows the operator recorded
// and its questions answered from a script.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialog_station.h"
#include "station/ui/ostrel_app.h"
#include "station/ui/window/ostrel_dlg.h"
#include "station/ui/window/screen_grab.h"
#include "window_test_support.h"

namespace station::ui::window::testing {

using station::ui::testing::DialogStationTest;
using station::ui::testing::SetConfigKey;

// The services of the application object: the station folder, nothing done to the machine.
class StationServices final : public IAppServices {
 public:
  explicit StationServices(std::string folder) : folder_(std::move(folder)) {}
  LockResult TakeInstanceLock(const std::string&, std::string*) override {
    return LockResult::kHeld;
  }
  void ReleaseInstanceLock() override {}
  void ShowMessage(const std::string& text) override { ADD_FAILURE() << "message: " << text; }
  std::string ProgramFolder() override { return folder_; }
  uint16_t UserLanguageId() override { return 0x409; }
  bool SetAutoPlayPolicy(int) override { return true; }
  bool InstallUsbFilterDriver(const std::string&) override { return true; }
  bool RemoveUsbFilterDriver() override { return true; }
  bool RestartRootHubs30() override { return true; }
  std::string StationAddress() override { return "00-11-22-33-44-55"; }
  void RunMainWindow(COstrelApp&) override { ADD_FAILURE() << "the tests build their windows"; }

 private:
  std::string folder_;
};

class WindowStationTest : public DialogStationTest {
 protected:
  void SetUp() override {
    // A failed check of the toolkit fails the test rather than waiting for an answer.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func,
                          const wxString& cond, const wxString& msg) {
      ADD_FAILURE() << "toolkit assertion " << cond << " in " << func << " (" << file << ":" << line
                    << "): " << msg;
    });
    DialogStationTest::SetUp();
    services_ = std::make_unique<StationServices>(station_ + "/");
  }

  // SETTING.SET as the application object reads it; change keys before the first Window().
  COstrelApp& App() {
    if (app_object_ == nullptr) {
      app_object_ = std::make_unique<COstrelApp>(*services_);
      EXPECT_TRUE(app_object_->LoadConfig());
    }
    return *app_object_;
  }

  // The window, built and shown (not modal) on first use.
  COstrelDlg& Window() {
    if (window_ == nullptr) {
      COstrelDlg::Prompts prompts;
      prompts.ask_yes_no = [this](const std::string& text, const std::string& caption) {
        questions_.push_back(caption + ": " + text);
        return answer_yes_;
      };
      prompts.show_message = [this](const std::string& text, const std::string& caption) {
        messages_.push_back(caption + ": " + text);
      };
      prompts.choose_from_menu = [this](const wxMenu& menu) {
        std::vector<std::string> items;
        int chosen = wxID_NONE;
        for (const wxMenuItem* item : menu.GetMenuItems()) {
          const std::string label = item->GetItemLabel().utf8_string();
          items.push_back(label + (item->IsEnabled() ? "" : " (disabled)"));
          if (label == menu_choice_) chosen = item->GetId();
          // A submenu's items can be chosen; the list shows the submenu's own label only.
          if (const wxMenu* sub = item->GetSubMenu()) {
            for (const wxMenuItem* inner : sub->GetMenuItems()) {
              if (inner->GetItemLabel().utf8_string() == menu_choice_) chosen = inner->GetId();
            }
          }
        }
        menus_.push_back(items);
        return chosen;
      };
      window_ = new COstrelDlg(nullptr, App(), prompts);
      // The tests' clock runs a thousand times faster than real time.
      window_->SetExitWaitMs(600000);
      window_->SetPosition(wxPoint(10, 10));
      window_->Show();
      PumpUntil([this] { return window_->IsShownOnScreen(); });
      Settle(window_);
    }
    return *window_;
  }

  // Acts on the next modal dialog that opens over the window, once its modal loop runs; the act
  // must end it. The dialogs' captions are kept in modal_captions_.
  void OnNextModal(std::function<void(wxDialog&)> act) {
    modal_watch_ = std::make_unique<wxTimer>();
    modal_watch_->Bind(wxEVT_TIMER, [this, act = std::move(act)](wxTimerEvent&) {
      for (wxWindow* top : wxTopLevelWindows) {
        auto* dialog = wxDynamicCast(top, wxDialog);
        if (dialog == nullptr || dialog == window_ || !dialog->IsModal()) continue;
        modal_watch_->Stop();
        modal_captions_.push_back(dialog->GetTitle().utf8_string());
        act(*dialog);
        return;
      }
    });
    modal_watch_->Start(10);
  }

  template <typename T>
  T* Control(int id) {
    wxWindow* found = Window().FindWindow(id);
    EXPECT_NE(found, nullptr) << "control " << id;
    return dynamic_cast<T*>(found);
  }

  // Creates the devices of the station's drives the way a rescan does.
  void RescanWindow() {
    Window().Model().HubManager().Refresh();
    Window().Model().OnRescanPorts();
    PumpUntil([this] { return Window().Model().Device(kSuiteDrives - 1) != nullptr; });
    Settle(window_);
  }

  // Lets the window handle its queue until no port of `ports` has a worker or a parked device.
  bool PumpUntilJoined(std::initializer_list<uint32_t> ports) {
    return PumpUntil(
        [&] {
          for (uint32_t port : ports) {
            if (Window().Model().HasWorker(port) || Window().Model().IsParked(port)) return false;
          }
          return true;
        },
        60000);
  }

  std::string Screenshot(const std::string& name) {
    Settle(window_);
    return SaveScreenshot(GrabScreen(window_), name);
  }

  // A window not ended by its test goes here, its ports stopped and waited for.
  void CloseDrives() override {
    if (window_ != nullptr) {
      wxWeakRef<wxWindow> gone(window_.get());
      if (!wxTheApp->IsScheduledForDestruction(window_.get())) window_->Destroy();
      PumpUntil([&] {
        wxTheApp->ProcessIdle();
        return gone.get() == nullptr;
      });
      EXPECT_EQ(gone.get(), nullptr) << "the window was not deleted";
    }
    DialogStationTest::CloseDrives();
  }

  std::unique_ptr<StationServices> services_;
  std::unique_ptr<COstrelApp> app_object_;
  wxWeakRef<COstrelDlg> window_;
  bool answer_yes_ = true;
  std::string menu_choice_;  // the label of the item the operator chooses
  std::vector<std::string> questions_;
  std::vector<std::string> messages_;
  std::unique_ptr<wxTimer> modal_watch_;
  std::vector<std::string> modal_captions_;
  std::vector<std::vector<std::string>> menus_;
};

}  // namespace station::ui::window::testing
