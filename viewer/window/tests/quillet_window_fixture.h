#pragma once

// The viewer's window on the virtual display over a folder of its own (bin/ and SETTING.SET),
// with the messages it shows recorded in place of message boxes.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/weakref.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "viewer/window/quillet_dlg.h"
#include "window_test_support.h"

namespace viewer::window::testing {

using station::ui::window::testing::GrabScreen;
using station::ui::window::testing::PumpUntil;
using station::ui::window::testing::SaveScreenshot;
using station::ui::window::testing::Settle;

// A drive source that lists no drive.
inline QuilletDriveSource NoDrives() {
  QuilletDriveSource source;
  source.fill = [](station::UsbPortTable*) { return 0u; };
  source.letter_of = [](const station::UsbPortRecord&, char*) { return false; };
  return source;
}

class QuilletWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<platform::testing::TempFolder>();
    std::filesystem::create_directories(folder_->File("bin"));
    std::ofstream(folder_->File("SETTING.SET")) << "[Config]\nShowBadBlock=0\n";
  }

  void TearDown() override {
    if (window_ != nullptr) {
      wxWeakRef<wxWindow> gone(window_);
      window_->Destroy();
      PumpUntil([&] {
        wxTheApp->ProcessIdle();
        return gone.get() == nullptr;
      });
      EXPECT_EQ(gone.get(), nullptr) << "the window was not deleted";
    }
  }

  // The program's folder, with its trailing '/'.
  std::string Folder() const { return folder_->path() + "/"; }

  // The window over `source`, shown modeless at a fixed place.
  CQuilletDlg& Open(QuilletDriveSource source,
                    QuilletLanguage language = QuilletLanguage::kEnglish) {
    CQuilletDlg::Prompts prompts;
    prompts.show_message = [this](const std::string& text, const std::string& caption) {
      messages_.push_back(caption + ": " + text);
    };
    window_ = new CQuilletDlg(nullptr, Folder(), std::move(source), language, prompts);
    window_->Move(40, 40);
    window_->Show();
    PumpUntil([this] { return window_->IsShownOnScreen(); });
    Settle(window_);
    return *window_;
  }

  std::unique_ptr<platform::testing::TempFolder> folder_;
  CQuilletDlg* window_ = nullptr;
  std::vector<std::string> messages_;
};

}  // namespace viewer::window::testing
