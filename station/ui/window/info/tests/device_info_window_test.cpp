/*
 * Drives the INFORMATION window and its maps on a real display, over a model filled from crafted
 * flash pages. FilledModel prepares two chips with different bad blocks; the test compares the
 * controls with them, then works the open window from inside its modal loop. Messages go to a
 * vector instead of a message box, which would wait for an operator.
 */
#include "station/ui/window/device_info_dialog.h"

#include <gtest/gtest.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "info_test_flash.h"
#include "platform/testing/temp_folder.h"
#include "window_test_support.h"

namespace station::ui::window {
namespace {

using station::ui::testing::CodeWord;
using station::ui::testing::CraftedFlash;
using station::ui::testing::TablePage;

// Gives 8 map rows of 16 blocks and puts the crafted tables in block 127, the last one of each
// chip.
constexpr uint16_t kBlocks = 128;

// A model as Read Info leaves it for a 1-channel, 2-CE drive with tables on both chips.
struct FilledModel {
  platform::testing::TempFolder folder;
  station::ui::CDeviceInfoDlg model{IdTexts()};

  static std::array<uint8_t, station::ui::kIdTextBufferSize> IdTexts() {
    std::array<uint8_t, station::ui::kIdTextBufferSize> texts{};
    const char* ids[] = {"98DE94937650", "98DE94937651"};
    // The texts are packed 12 bytes apart without terminators: the first fills bytes 0 to 11, the
    // second 12 to 23. They differ in their last character only, so swapped chips would show.
    for (int i = 0; i < 2; ++i) std::memcpy(&texts[static_cast<size_t>(i) * 12], ids[i], 12);
    texts[station::ui::kIdTextChannels] = 1;
    texts[station::ui::kIdTextChipEnables] = 2;
    texts[station::ui::kIdTextLength] = 12;
    return texts;
  }

  FilledModel() {
    std::filesystem::create_directories(folder.path());
    HLN_FLASH_INFO info{};
    info.blocks = kBlocks;
    info.pageSize = 2048;
    info.spareSize = 64;
    info.pagesPerBlock = 64;
    info.dieCount = 1;
    info.planeCount = 2;
    model.SetFlashInfo(info);
    model.SetStatusByte(0x31);
    // Read from the low byte up, this is 2, 7 and 0x14, which is 20: the test expects "V2.07.20 ".
    model.SetFirmwareVersion(0x00140702);
    model.SetLbaCount(7864320);
    model.SetTotalBlocks(kBlocks);
    model.SetChipCounts(1, 2);
    model.SetProgramFolder(folder.path() + "/");
    model.ShowInquiry("Sim ZE170 Disk");
    model.ShowPinf(nullptr);
    CraftedFlash flash;
    // Three bad blocks on one chip and one on the other: the counts per chip differ, and the total
    // of 4 matches neither.
    flash.Put(0, 0, kBlocks - 1, 0, CodeWord(TablePage(kBlocks, {2, 17, 40}, false), false));
    flash.Put(0, 1, kBlocks - 1, 0, CodeWord(TablePage(kBlocks, {127}, false), true));
    // Dies count from 1 here: die 1 starts at block 0, die 2 would start at 128. EXPECT is used
    // since gtest's ASSERT macros return from the function and cannot stand in a constructor.
    EXPECT_TRUE(model.ReadInitialTables(flash, [](int die, int64_t* block) {
      *block = int64_t{kBlocks} * (die - 1);
      return true;
    }));
  }
};

template <typename T>
T* Find(wxWindow* window, int id) {
  // Null both when no control has the id and when it is of another class, so a wrong control type
  // fails the test too.
  return wxDynamicCast(window->FindWindow(id), T);
}

std::vector<std::string> ListLines(wxListBox* list) {
  std::vector<std::string> lines;
  for (unsigned i = 0; i < list->GetCount(); ++i) lines.push_back(list->GetString(i).utf8_string());
  return lines;
}

TEST(DeviceInfoWindowTest, ShowsTheModelAndOpensOneMapPerFoundChip) {
  FilledModel filled;
  CDeviceInfoWindow window(nullptr, filled.model);
  std::vector<std::string> messages;
  // Set before anything can report; the default message box is modal and would hold up the run.
  window.SetNotify([&](const std::string& text) { messages.push_back(text); });

  EXPECT_EQ(Find<wxTextCtrl>(&window, kInfoHwVersion)->GetValue(), "3");
  EXPECT_EQ(Find<wxTextCtrl>(&window, kInfoStatus)->GetValue(), "Run Firmware");
  EXPECT_EQ(Find<wxTextCtrl>(&window, kInfoFwVersion)->GetValue(), "V2.07.20 ");
  EXPECT_EQ(Find<wxTextCtrl>(&window, kInfoController)->GetValue(), "ZE170");
  EXPECT_EQ(Find<wxTextCtrl>(&window, kInfoLbaCount)->GetValue(), "7864320");
  EXPECT_EQ(ListLines(Find<wxListBox>(&window, kInfoFeatures)),
            std::vector<std::string>{"Not Find PINF"});
  auto* grid = Find<wxListCtrl>(&window, kInfoGrid);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->GetItemCount(), 2);
  EXPECT_EQ(grid->GetItemText(0, 1), "98DE94937650");
  EXPECT_EQ(grid->GetItemText(0, 2), "98DE94937651");
  // The drive has one channel, so the second row exists but stays empty.
  EXPECT_EQ(grid->GetItemText(1, 1), "");
  EXPECT_EQ(ListLines(Find<wxListBox>(&window, kInfoBadBlocks)), filled.model.bad_block_lines());
  EXPECT_EQ(ListLines(Find<wxListBox>(&window, kInfoChipLines)),
            (std::vector<std::string>{"Bank : 0   Channel : 0 BadBLK Cnt : 3 ",
                                      "Bank : 1   Channel : 0 BadBLK Cnt : 1 "}));
  EXPECT_EQ(Find<wxStaticText>(&window, kInfoPhysicalCount)->GetLabel(), "4");
  EXPECT_EQ(Find<wxStaticText>(&window, kInfoBadBlockCount)->GetLabel(), "4");

  bool shown = false;
  wxSize map_size;
  // Queued now and run by ShowModal's event loop, so the window is on the screen for the picture.
  // EndModal at its end lets ShowModal return.
  window.CallAfter([&] {
    testing::Settle(&window);
    shown = window.IsShownOnScreen();
    const wxImage picture = testing::GrabScreen(&window);
    EXPECT_EQ(picture.GetSize(), window.GetSize());
    testing::SaveScreenshot(picture, "device_info_dialog");

    window.OnShowBadBlockMap();
    ASSERT_EQ(window.maps().size(), 2u);
    const std::vector<uint32_t> expected[] = {{2, 17, 40}, {127}};
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(window.maps()[i]->MarkedBlocks(), expected[i]);
      // 128 / 16 = 8 rows, whatever the number of marked blocks.
      EXPECT_EQ(window.maps()[i]->grid()->GetItemCount(), kBlocks / kMapColumns);
    }
    EXPECT_EQ(window.maps()[0]->GetTitle(), "Bank : 0   Channel : 0 BadBLK Cnt : 3 ");
    CBadBlockDlg* map = window.maps()[0];
    // The picture is taken from the screen, so the map is moved and raised first; another window
    // over it would be in the picture.
    map->Move(60, 60);
    map->Raise();
    testing::Settle(map);
    const wxImage map_picture = testing::GrabScreen(map);
    map_size = map_picture.GetSize();
    testing::SaveScreenshot(map_picture, "bad_block_map");
    // A second press replaces the maps.
    window.OnShowBadBlockMap();
    // Still 2 and not 4, as the earlier maps were closed first. The local `map` points to one of
    // those and must not be used from here on.
    EXPECT_EQ(window.maps().size(), 2u);

    window.OnExportBadBlock();
    window.EndModal(wxID_OK);
  });
  EXPECT_EQ(window.ShowModal(), wxID_OK);
  EXPECT_TRUE(shown);
  // The picture must be wider than the 16 block columns alone, 480 pixels; this also fails if
  // map_size was never set.
  EXPECT_GT(map_size.GetWidth(), kMapColumns * 30);
  EXPECT_EQ(messages, std::vector<std::string>{"Export Down!"});
}

}  // namespace
}  // namespace station::ui::window
