/*
 * Checks the about dialog's library list against a folder of made-up files, then runs the dialog
 * itself. ProgramFolder writes the files and holds the expected text, so both tests compare with
 * the same list. The dialog test queues its screen check and its OK click before ShowModal, which
 * blocks until the dialog ends.
 */
#include "station/ui/window/about_dialog.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>

#include "platform/file_version.h"
#include "platform/testing/temp_folder.h"
#include "window_test_support.h"

namespace station::ui::window {
namespace {

// A program folder with libraries that carry versions, one that carries none and files that are
// not libraries.
class ProgramFolder {
 public:
  ProgramFolder() {
    std::filesystem::create_directories(folder_.path());
    // Each half of a word is one part of the version: 0x00010000 and 0x0001000E give 1.0.1.14.
    WriteLibrary("libstation.so", platform::FileVersion{0x00010000, 0x0001000E});
    WriteLibrary("format.so", platform::FileVersion{0x00030001, 0x000C0457});
    std::ofstream(folder_.File("plain.so")) << "no version here";
    // This file and libold.so.1 carry a version but do not end in .so, so the list must leave them
    // out.
    WriteLibrary("notes.txt", platform::FileVersion{0x00090009, 0});
    WriteLibrary("libold.so.1", platform::FileVersion{0x00080008, 0});
    // A folder with a library's name must not be listed either.
    std::filesystem::create_directories(folder_.File("plugins.so"));
  }
  std::string path() const { return folder_.path(); }

  // format.so comes first although it was written second, and plain.so keeps its line with nothing
  // after the colon.
  static constexpr char kList[] =
      "format.so version: 3.1.12.1111\r\n"
      "libstation.so version: 1.0.1.14\r\n"
      "plain.so version: \r\n";

 private:
  void WriteLibrary(const std::string& name, platform::FileVersion version) {
    const auto record = platform::MakeVersionRecord(version);
    std::ofstream out(folder_.File(name), std::ios::binary);
    // The record starts at byte 64, so it cannot be found by reading the file's first bytes alone.
    out << std::string(64, '\x7f');
    out.write(reinterpret_cast<const char*>(record.data()), record.size());
  }

  platform::testing::TempFolder folder_;
};

TEST(AboutLibraryListTest, EveryLibraryOfTheFolderInNameOrderWithItsVersion) {
  ProgramFolder folder;
  EXPECT_EQ(AboutLibraryList(folder.path()), ProgramFolder::kList);
  EXPECT_EQ(AboutLibraryList(folder.path() + "/missing"), "");
}

TEST(AboutDialogTest, ShowsTheVersionTitleAndTheLibrariesAndEndsWithOk) {
  ProgramFolder folder;
  const std::string title = "Kestrova  Ostrel V1.0.1.14 (2015/01/23)";
  CAboutDlg dialog(nullptr, folder.path(), title);

  auto* version = wxDynamicCast(dialog.FindWindow(kAboutVersionText), wxStaticText);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->GetLabel(), title);
  auto* libraries = wxDynamicCast(dialog.FindWindow(kAboutLibrariesEdit), wxTextCtrl);
  ASSERT_NE(libraries, nullptr);
  EXPECT_TRUE(libraries->IsMultiLine());
  EXPECT_FALSE(libraries->IsEditable());
  EXPECT_EQ(libraries->GetValue().utf8_string(), ProgramFolder::kList);
  auto* ok = wxDynamicCast(dialog.FindWindow(wxID_OK), wxButton);
  ASSERT_NE(ok, nullptr);

  bool shown = false;
  // Runs inside ShowModal's event loop. The captured locals outlive it, as ShowModal returns
  // before the test ends.
  dialog.CallAfter([&] {
    testing::Settle(&dialog);
    shown = dialog.IsShownOnScreen();
    testing::SaveScreenshot(testing::GrabScreen(&dialog), "about_dialog");
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(ok);
    ok->ProcessWindowEvent(click);
  });
  EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace station::ui::window
