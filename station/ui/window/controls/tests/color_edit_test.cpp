#include "station/ui/window/color_edit.h"

#include <gtest/gtest.h>
#include <wx/settings.h>

#include "station/ui/port_display.h"
#include "window_test_support.h"

namespace station::ui::window {
namespace {

// What the screen must show, written out rather than converted, so a swap of red and blue in
// the conversion cannot hide itself.
const wxColour kRed(255, 0, 0);
const wxColour kBlue(0, 0, 255);
const wxColour kGreen(0, 0xDD, 0);
const wxColour kWhite(255, 255, 255);

TEST(ColourFromColorrefTest, LowByteIsRed) {
  struct Case {
    uint32_t colorref;
    wxColour colour;
  };
  const Case cases[] = {
      {0x0000FF, wxColour(255, 0, 0)}, {0xFF0000, wxColour(0, 0, 255)},
      {0x00FF00, wxColour(0, 255, 0)}, {0x123456, wxColour(0x56, 0x34, 0x12)},
      {0x000000, wxColour(0, 0, 0)},   {0xFFFFFF, wxColour(255, 255, 255)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColourFromColorref(c.colorref), c.colour) << std::hex << c.colorref;
  }
  EXPECT_EQ(ColourFromColorref(kColourButtonFace),
            wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
}

// Two edits as the main window has them, a one-line result edit and a multi-line status edit,
// on a frame of their own.
class ColorEditScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = testing::ShowFrame(wxSize(420, 200), "colour edits");
    result_ = new CColorEdit(frame_, 2001);
    status_ = new CColorEdit(frame_, 1901, wxTE_MULTILINE);
    result_->SetSize(10, 10, 180, 60);
    status_->SetSize(210, 10, 180, 140);
    testing::Settle(frame_);
  }
  void TearDown() override { frame_->Destroy(); }

  // The share of the edit's inner pixels (away from its border) that show `colour`.
  double Share(CColorEdit* edit, const wxColour& colour) {
    const wxImage image = testing::GrabScreen(edit);
    return double(testing::CountPixels(image, Inner(edit), colour)) / InnerArea(edit);
  }
  static wxRect Inner(CColorEdit* edit) { return wxRect(edit->GetSize()).Deflate(8); }
  static double InnerArea(CColorEdit* edit) { return Inner(edit).width * Inner(edit).height; }

  // Whether most of the edit shows `colour` once the theme's colour transition has ended.
  bool ShowsMostly(CColorEdit* edit, const wxColour& colour) {
    return testing::PumpUntil([&] { return Share(edit, colour) > 0.9; });
  }

  wxFrame* frame_ = nullptr;
  CColorEdit* result_ = nullptr;
  CColorEdit* status_ = nullptr;
};

TEST_F(ColorEditScreenTest, StartsReadOnlyOnTheButtonFaceWithBlackText) {
  for (CColorEdit* edit : {result_, status_}) {
    EXPECT_FALSE(edit->IsEditable());
    EXPECT_EQ(edit->BkColor(), kColourButtonFace);
    EXPECT_EQ(edit->TextColor(), 0u);
    EXPECT_EQ(edit->GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    EXPECT_EQ(edit->GetForegroundColour(), *wxBLACK);
  }
  EXPECT_TRUE(status_->IsMultiLine());
  EXPECT_FALSE(result_->IsMultiLine());
}

TEST_F(ColorEditScreenTest, BackgroundColoursShowOnScreenWithRedInTheLowByte) {
  result_->SetBkColor(0x0000FF);
  status_->SetBkColor(0xFF0000);
  EXPECT_TRUE(ShowsMostly(result_, kRed));
  EXPECT_TRUE(ShowsMostly(status_, kBlue));
  EXPECT_EQ(Share(result_, kBlue), 0.0);
  EXPECT_EQ(Share(status_, kRed), 0.0);
  testing::SaveScreenshot(testing::GrabScreen(frame_), "color_edit_red_blue");

  result_->SetBkColor(0xFF0000);
  status_->SetBkColor(0x0000FF);
  EXPECT_TRUE(ShowsMostly(result_, kBlue));
  EXPECT_TRUE(ShowsMostly(status_, kRed));
}

TEST_F(ColorEditScreenTest, TextColourShowsOnScreen) {
  status_->SetBkColor(0x00FFFF);
  status_->SetTextColor(0xFF0000);
  status_->SetValue("WWWW\nMMMM");
  result_->SetBkColor(0xFFFFFF);
  result_->SetTextColor(0x0000FF);
  result_->SetValue("WWWW");
  EXPECT_EQ(status_->TextColor(), 0xFF0000u);
  // Glyph strokes are thin: a few dozen pixels of the pure colour are what the text shows.
  EXPECT_TRUE(testing::PumpUntil([&] { return Share(status_, kBlue) * InnerArea(status_) > 20; }));
  EXPECT_EQ(Share(status_, kRed), 0.0);
  EXPECT_TRUE(testing::PumpUntil([&] { return Share(result_, kRed) * InnerArea(result_) > 10; }));
  EXPECT_EQ(Share(result_, kBlue), 0.0);
  testing::SaveScreenshot(testing::GrabScreen(frame_), "color_edit_text");
}

TEST_F(ColorEditScreenTest, ReadOnlyFlagChoosesStoredColourOrWhiteAndTheEditsState) {
  struct Case {
    int flag;
    wxColour shown;
    bool editable;
  };
  const Case cases[] = {{0, kWhite, true}, {1, kGreen, false}, {2, kWhite, false}};
  status_->SetBkColor(0x00DD00);
  for (const Case& c : cases) {
    status_->SetReadOnly(c.flag);
    EXPECT_TRUE(ShowsMostly(status_, c.shown)) << "flag " << c.flag;
    EXPECT_EQ(status_->IsEditable(), c.editable) << "flag " << c.flag;
    EXPECT_EQ(status_->BkColor(), 0x00DD00u) << "flag " << c.flag;
    if (c.flag == 0) testing::SaveScreenshot(testing::GrabScreen(frame_), "color_edit_writable");
  }
}

}  // namespace
}  // namespace station::ui::window
