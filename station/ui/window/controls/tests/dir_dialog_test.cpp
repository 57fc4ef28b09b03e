/*
 * Tests the folder picker at its two virtual steps. ScriptedPicker replaces ChooseFolder with a
 * queue of answers and records the start folders, which checks the loop in DoModal and the visited
 * list without a window. AcceptingPicker keeps the real chooser and answers it from a queued call.
 * The visited list belongs to the process and outlives a test, so the tests look at its front or
 * compare it before and after.
 */
#include "station/ui/window/dir_dialog.h"

#include <gtest/gtest.h>
#include <wx/dirdlg.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <optional>

#include "platform/testing/temp_folder.h"
#include "window_test_support.h"

namespace station::ui::window {
namespace {

// The platform's chooser keeps its settings in memory: the display of a test has no session
// bus for the desktop's settings store.
const bool kSettingsInMemory = setenv("GSETTINGS_BACKEND", "memory", 1) == 0;

// The real chooser, looked at and then accepted with the folder it shows, or cancelled.
class AcceptingPicker : public CDirDialog {
 public:
  AcceptingPicker(bool accept) : CDirDialog(nullptr), accept_(accept) {}
  std::string title;
  bool shown = false;

 protected:
  int ShowChooser(wxDirDialog& chooser) override {
    // Queued before the modal call and run by the chooser's own event loop. The reference to the
    // chooser holds because ShowModal does not return until one of the two calls below ends it.
    wxTheApp->CallAfter([this, &chooser] {
      title = chooser.GetMessage().utf8_string();
      shown = testing::PumpUntil([&] { return chooser.IsShown(); });
      testing::Settle(&chooser);
      if (accept_) {
        testing::SaveScreenshot(testing::GrabShownWindows(), "dir_dialog");
        chooser.GTKOnAccept();
      } else {
        chooser.GTKOnCancel();
      }
    });
    // Goes on to the real modal call, so the result DoModal sees is the platform's own.
    return CDirDialog::ShowChooser(chooser);
  }

 private:
  bool accept_;
};

// A picker whose chooser answers from a script: each answer a folder, or nothing for Cancel.
class ScriptedPicker : public CDirDialog {
 public:
  ScriptedPicker(std::deque<std::optional<std::string>> answers)
      : CDirDialog(nullptr), answers_(std::move(answers)) {}
  std::vector<std::string> starts;

 protected:
  bool ChooseFolder(const std::string& start, std::string* chosen) override {
    starts.push_back(start);
    // An empty script counts as a failure and then as Cancel, so the loop in DoModal ends instead
    // of asking forever.
    if (answers_.empty()) ADD_FAILURE() << "asked once more than scripted";
    if (answers_.empty() || !answers_.front()) return false;
    *chosen = *answers_.front();
    answers_.pop_front();
    return true;
  }

 private:
  std::deque<std::optional<std::string>> answers_;
};

class DirDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"copy", "preload", "logs"}) {
      std::filesystem::create_directories(folder_.File(name));
    }
  }
  std::string Folder(const char* name) const { return folder_.File(name); }
  // The first `count` visited folders.
  static std::vector<std::string> RecentlyVisited(size_t count) {
    std::vector<std::string> visited = CDirDialog::VisitedFolders();
    // The smaller of the two sizes keeps resize from padding a short list with empty strings.
    visited.resize(std::min(count, visited.size()));
    return visited;
  }

  platform::testing::TempFolder folder_;
};

TEST_F(DirDialogTest, EndsWithAnExistingFolderAfterAskingAgainForAMissingOne) {
  // The missing folder and the empty answer both fail the folder check, so the picker asks three
  // times, each time from the initial folder.
  ScriptedPicker picker({Folder("missing"), std::string(), Folder("copy")});
  picker.SetInitialDir(Folder("logs"));
  EXPECT_EQ(picker.DoModal(), wxID_OK);
  EXPECT_EQ(picker.GetPath(), Folder("copy"));
  EXPECT_EQ(picker.starts,
            (std::vector<std::string>{Folder("logs"), Folder("logs"), Folder("logs")}));
  EXPECT_EQ(RecentlyVisited(1), std::vector<std::string>{Folder("copy")});
}

TEST_F(DirDialogTest, CancelLeavesPathAndVisitedFoldersAlone) {
  ScriptedPicker chosen({Folder("preload")});
  ASSERT_EQ(chosen.DoModal(), wxID_OK);
  // Taken after a successful choice, so the list has an entry that a wrong change on Cancel would
  // disturb.
  const std::vector<std::string> visited = CDirDialog::VisitedFolders();
  ScriptedPicker cancelled({std::nullopt});
  EXPECT_EQ(cancelled.DoModal(), wxID_CANCEL);
  EXPECT_EQ(cancelled.GetPath(), "");
  EXPECT_EQ(CDirDialog::VisitedFolders(), visited);
}

TEST_F(DirDialogTest, TheNextPickerStartsInTheLastFolderChosenUnlessGivenOne) {
  // The front of the list goes from copy to [preload, copy] and then to [copy, preload], so the
  // third choice moves copy instead of adding it again.
  ScriptedPicker first({Folder("copy")});
  ASSERT_EQ(first.DoModal(), wxID_OK);
  ScriptedPicker second({Folder("preload")});
  ASSERT_EQ(second.DoModal(), wxID_OK);
  ScriptedPicker third({Folder("copy")});
  ASSERT_EQ(third.DoModal(), wxID_OK);
  ScriptedPicker given({std::nullopt});
  given.SetInitialDir(Folder("logs"));
  // The result does not matter here: the start folder is recorded before the scripted Cancel.
  given.DoModal();

  EXPECT_EQ(second.starts, std::vector<std::string>{Folder("copy")});
  EXPECT_EQ(third.starts, std::vector<std::string>{Folder("preload")});
  EXPECT_EQ(given.starts, std::vector<std::string>{Folder("logs")});
  // Most recent first, each folder once.
  EXPECT_EQ(RecentlyVisited(2), (std::vector<std::string>{Folder("copy"), Folder("preload")}));
  const auto visited = CDirDialog::VisitedFolders();
  EXPECT_EQ(std::count(visited.begin(), visited.end(), Folder("copy")), 1);
}

TEST(DirDialogChooserTest, ThePlatformsChooserStartsInTheInitialFolder) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.File("drive"));
  ASSERT_TRUE(kSettingsInMemory);
  AcceptingPicker picker(true);
  picker.SetInitialDir(folder.File("drive"));
  EXPECT_EQ(picker.DoModal(), wxID_OK);
  EXPECT_EQ(picker.title, "Select Directory");
  EXPECT_TRUE(picker.shown);
  // Nothing was selected in the chooser, so the path is the folder it was opened in.
  EXPECT_EQ(picker.GetPath(), folder.File("drive"));
  EXPECT_EQ(CDirDialog::VisitedFolders().front(), folder.File("drive"));

  // Given no initial folder, this one starts from the visited list; a cancelled picker still has
  // an empty path.
  AcceptingPicker cancelled(false);
  EXPECT_EQ(cancelled.DoModal(), wxID_CANCEL);
  EXPECT_EQ(cancelled.GetPath(), "");
}

}  // namespace
}  // namespace station::ui::window
