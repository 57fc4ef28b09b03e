/*
 * Tests the picture button on a real frame, mostly by counting pixels of known colours in a grab
 * of the screen. The fixture puts one button on a panel with a background of its own, and the
 * tests load single-colour pictures, so a colour on screen names the picture drawn. Screen checks
 * poll through PumpUntil, because repaints and simulated pointer events arrive through the event
 * loop. The later tests use the station's own pictures for the white mask and the link states.
 */
#include "station/ui/window/hover_button.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/panel.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include "station/ui/window/artwork.h"
#include "station/ui/window/color_edit.h"
#include "window_test_support.h"

namespace station::ui::window {
namespace {

// A picture of one colour, so the screen tells which of the three the button draws.
wxBitmap Solid(const wxSize& size, const wxColour& colour) {
  wxBitmap bitmap(size.x, size.y, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(colour));
  dc.Clear();
  // The bitmap has to leave the drawing context before it is used elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// These colours lie far apart in at least one channel, so the tolerance in Shown does not mix them
// up.
const wxColour kNormal(200, 40, 40);
const wxColour kHover(40, 160, 40);
const wxColour kDisabled(150, 150, 150);
const wxColour kParent(230, 0, 230);

class HoverButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = testing::ShowFrame(wxSize(360, 160), "hover buttons");
    panel_ = new wxPanel(frame_, wxID_ANY);
    panel_->SetBackgroundColour(kParent);
    // Makes the frame lay out its single child, so the panel fills it.
    frame_->SendSizeEvent();
    button_ = new CHoverButton(panel_, 1186);
    button_->SetPosition(wxPoint(20, 20));
    testing::Settle(frame_);
  }
  // Destroying the frame also deletes the panel and the buttons, which are its descendants.
  void TearDown() override { frame_->Destroy(); }

  void LoadSolids(const wxSize& size = wxSize(64, 40)) {
    // A failed assertion here leaves this helper, not the test that called it.
    ASSERT_TRUE(
        button_->LoadBitmaps(Solid(size, kNormal), Solid(size, kHover), Solid(size, kDisabled)));
  }

  // Pixels of `colour` that the button shows on screen.
  int Shown(const wxColour& colour, int tolerance = 8) {
    const wxImage image = testing::GrabScreen(button_);
    return testing::CountPixels(image, wxRect(image.GetSize()), colour, tolerance);
  }
  bool ShowsAll(const wxColour& colour) {
    // The count must equal the full area: 64 by 40 pictures need 2560 matching pixels, so a
    // leftover edge fails.
    const int area = button_->GetSize().x * button_->GetSize().y;
    return testing::PumpUntil([&] { return Shown(colour) == area; });
  }

  wxFrame* frame_ = nullptr;
  wxPanel* panel_ = nullptr;
  CHoverButton* button_ = nullptr;
};

TEST_F(HoverButtonTest, TheLastPictureLoadedSetsTheSize) {
  // Three different sizes, so 50 by 44 can come from the disabled picture alone, neither the first
  // nor the largest.
  ASSERT_TRUE(button_->LoadBitmaps(Solid(wxSize(30, 20), kNormal), Solid(wxSize(80, 50), kHover),
                                   Solid(wxSize(50, 44), kDisabled)));
  EXPECT_EQ(button_->GetSize(), wxSize(50, 44));
  EXPECT_EQ(button_->GetBestSize(), wxSize(50, 44));
  EXPECT_EQ(button_->GetPosition(), wxPoint(20, 20));

  EXPECT_TRUE(button_->LoadBitmaps(kBitmapLinkConnected, kBitmapLinkConnected,
                                   kBitmapLinkConnectedDisabled));
  EXPECT_EQ(button_->GetSize(), wxSize(48, 48));
  // An id without a picture loads nothing.
  EXPECT_FALSE(button_->LoadBitmaps(kBitmapLinkConnected, 151, kBitmapLinkConnectedDisabled));
  // The size still matches the earlier load, as a refused load stores none of its pictures.
  EXPECT_EQ(button_->GetSize(), wxSize(48, 48));
  EXPECT_TRUE(button_->CurrentBitmap().IsOk());
}

TEST_F(HoverButtonTest, PointerOverTheButtonShowsTheHoverPictureAndAClickIsItsCommand) {
  LoadSolids();
  EXPECT_TRUE(ShowsAll(kNormal));
  int clicks = 0;
  // Bound on the panel, not the button, so the test also shows that the command reaches the
  // parent.
  panel_->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
    EXPECT_EQ(event.GetId(), 1186);
    ++clicks;
  });

  wxUIActionSimulator mouse;
  // Close to the middle of the 64 by 40 button.
  const wxPoint centre = button_->GetScreenRect().GetPosition() + wxPoint(30, 20);
  mouse.MouseMove(centre);
  // The simulated move has to come back as an enter event before the picture can change.
  ASSERT_TRUE(testing::PumpUntil([&] { return button_->IsHovering(); }));
  EXPECT_TRUE(ShowsAll(kHover));
  testing::SaveScreenshot(testing::GrabScreen(frame_), "hover_button_hovering");

  mouse.MouseClick();
  EXPECT_TRUE(testing::PumpUntil([&] { return clicks == 1; }));

  // This is (230, 80) from the button's corner, well outside its 64 by 40.
  mouse.MouseMove(centre + wxPoint(200, 60));
  ASSERT_TRUE(testing::PumpUntil([&] { return !button_->IsHovering(); }));
  EXPECT_TRUE(ShowsAll(kNormal));
  // Moving away must not add a second command.
  EXPECT_EQ(clicks, 1);
}

TEST_F(HoverButtonTest, EnterAndLeaveSwitchThePictureAndADisabledButtonDrawsItsOwn) {
  // Kept in locals because IsSameAs asks whether two bitmaps share the same data, not whether they
  // look alike.
  const wxBitmap normal = Solid(wxSize(40, 40), kNormal);
  const wxBitmap hover = Solid(wxSize(40, 40), kHover);
  const wxBitmap disabled = Solid(wxSize(40, 40), kDisabled);
  ASSERT_TRUE(button_->LoadBitmaps(normal, hover, disabled));
  EXPECT_TRUE(button_->CurrentBitmap().IsSameAs(normal));

  // Sent straight to the button, so the result does not hang on where the pointer is.
  wxMouseEvent enter(wxEVT_ENTER_WINDOW);
  button_->ProcessWindowEvent(enter);
  EXPECT_TRUE(button_->IsHovering());
  EXPECT_TRUE(button_->CurrentBitmap().IsSameAs(hover));
  EXPECT_TRUE(ShowsAll(kHover));

  // The hover flag is still set here, which shows that the disabled state comes first.
  button_->Disable();
  EXPECT_TRUE(button_->CurrentBitmap().IsSameAs(disabled));
  EXPECT_TRUE(ShowsAll(kDisabled));

  // A disabled button still takes the leave event; without it, enabling would bring back the hover
  // picture.
  wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
  button_->ProcessWindowEvent(leave);
  EXPECT_FALSE(button_->IsHovering());
  button_->Enable();
  EXPECT_TRUE(button_->CurrentBitmap().IsSameAs(normal));
  EXPECT_TRUE(ShowsAll(kNormal));
}

TEST_F(HoverButtonTest, CaptionOnlyWhenShownInTheStateColour) {
  const wxColour light(250, 250, 250);
  // The same picture for all three states, so a change on screen can come from the caption alone.
  ASSERT_TRUE(button_->LoadBitmaps(Solid(wxSize(120, 40), light), Solid(wxSize(120, 40), light),
                                   Solid(wxSize(120, 40), light)));
  button_->SetCaption("LINK");
  const wxColour caption = ColourFromColorref(kHoverCaptionColour);
  const wxColour greyed = ColourFromColorref(kDisabledCaptionColour);
  // The constant has red in its low byte, so this colour is 0xFFAF0E as a number.
  EXPECT_EQ(caption, wxColour(0x0E, 0xAF, 0xFF));
  // The caption text is set but not yet shown, so the picture must fill the button.
  EXPECT_TRUE(ShowsAll(light));

  button_->ShowCaption(true);
  button_->Refresh();
  // The small tolerance leaves out most blended edge pixels of the letters; some twenty pure ones
  // are enough to prove the colour.
  EXPECT_TRUE(testing::PumpUntil([&] { return Shown(caption, 2) > 20; }));
  EXPECT_EQ(Shown(greyed, 2), 0);
  testing::SaveScreenshot(testing::GrabScreen(button_), "hover_button_caption");

  button_->Disable();
  EXPECT_TRUE(testing::PumpUntil([&] { return Shown(greyed, 2) > 20; }));
  EXPECT_EQ(Shown(caption, 2), 0);
}

TEST_F(HoverButtonTest, CaptionFontIsArialOfWeight600UnlessToldOtherwise) {
  // Nothing is set yet, so this takes the fallback face and the button's starting height and
  // weight.
  wxFont font = button_->CaptionFont();
  EXPECT_EQ(font.GetFaceName(), "Arial");
  EXPECT_EQ(font.GetNumericWeight(), 600);
  // One pixel of slack, as the platform may round the height when it converts it to a font size.
  EXPECT_NEAR(font.GetPixelSize().y, 16, 1);

  button_->SetFontFace("DejaVu Serif");
  button_->SetFontHeight(24);
  button_->SetFontWeight(800);
  font = button_->CaptionFont();
  EXPECT_EQ(font.GetFaceName(), "DejaVu Serif");
  EXPECT_EQ(font.GetNumericWeight(), 800);
  EXPECT_NEAR(font.GetPixelSize().y, 24, 1);
}

TEST_F(HoverButtonTest, ToolTipFromTextOrStringIdAndActivation) {
  // No tool tip before the first text: activating changes nothing.
  button_->ActivateToolTip(true);
  EXPECT_EQ(button_->GetToolTip(), nullptr);
  EXPECT_FALSE(button_->ToolTipActive());

  button_->SetToolTipText("handler link", false);
  // The text is kept although the window gets no tip, so the activation below needs no text.
  EXPECT_EQ(button_->ToolTipText(), "handler link");
  EXPECT_FALSE(button_->ToolTipActive());
  EXPECT_EQ(button_->GetToolTip(), nullptr);
  button_->ActivateToolTip(true);
  ASSERT_NE(button_->GetToolTip(), nullptr);
  EXPECT_EQ(button_->GetToolTip()->GetTip(), "handler link");

  struct Case {
    UiLanguage language;
    const char* text;
  };
  const Case cases[] = {{UiLanguage::kEnglish, "Start(&A)"},
                        {UiLanguage::kSimplifiedChinese, "开始(&A)"},
                        {UiLanguage::kTraditionalChinese, "開始(&A)"}};
  for (const Case& c : cases) {
    // The call leaves out the last argument, and its default activates the tip.
    button_->SetToolTipText(IDS_START, c.language);
    EXPECT_EQ(button_->ToolTipText(), c.text);
    ASSERT_NE(button_->GetToolTip(), nullptr);
    EXPECT_EQ(button_->GetToolTip()->GetTip(), wxString::FromUTF8(c.text));
  }

  // A string id without text leaves the tool tip as it was, active or not.
  button_->SetToolTipText(1, UiLanguage::kEnglish, false);
  // The text of the loop's last case is still there.
  EXPECT_EQ(button_->ToolTipText(), "開始(&A)");
  EXPECT_TRUE(button_->ToolTipActive());
  ASSERT_NE(button_->GetToolTip(), nullptr);

  button_->ActivateToolTip(false);
  EXPECT_EQ(button_->GetToolTip(), nullptr);
  EXPECT_FALSE(button_->ToolTipActive());
}

TEST_F(HoverButtonTest, WhiteMaskLetsTheParentShowThroughTheWhiteOfEveryPicture) {
  ASSERT_TRUE(button_->LoadBitmaps(kBitmapLinkDisconnected, kBitmapLinkDisconnected,
                                   kBitmapLinkDisconnectedDisabled));
  button_->SetWhiteMask();

  // Drawn over red, white pixels of the picture show the red, the others keep their colour.
  const wxBitmap& picture = button_->CurrentBitmap();
  ASSERT_NE(picture.GetMask(), nullptr);
  // Loaded afresh, so these pixels have no mask and show where the picture was white.
  const wxImage original = LoadStationBitmap(kBitmapLinkDisconnected).ConvertToImage();
  wxBitmap canvas = Solid(picture.GetSize(), *wxRED);
  {
    // The scope ends the drawing context before the canvas is read back.
    wxMemoryDC dc(canvas);
    dc.DrawBitmap(picture, 0, 0, true);
  }
  const wxImage drawn = canvas.ConvertToImage();
  int white = 0;
  for (int y = 0; y < original.GetHeight(); ++y) {
    for (int x = 0; x < original.GetWidth(); ++x) {
      const wxColour was(original.GetRed(x, y), original.GetGreen(x, y), original.GetBlue(x, y));
      const wxColour now(drawn.GetRed(x, y), drawn.GetGreen(x, y), drawn.GetBlue(x, y));
      // White must have turned into the red canvas; another colour must come through exactly.
      if (was == *wxWHITE) {
        ++white;
        ASSERT_EQ(now, *wxRED) << x << "," << y;
      } else {
        ASSERT_EQ(now, was) << x << "," << y;
      }
    }
  }
  // Together the two checks make sure that both branches above ran.
  EXPECT_GT(white, 0);
  EXPECT_LT(white, original.GetWidth() * original.GetHeight());

  // Switches to the disabled picture, which must have got a mask of its own.
  button_->Disable();
  ASSERT_NE(button_->CurrentBitmap().GetMask(), nullptr);
  button_->Enable();
  // On screen the panel's colour shows where the picture is white, and no white remains.
  EXPECT_TRUE(testing::PumpUntil([&] { return Shown(kParent, 0) == white; }));
  // With no tolerance, a near-white pixel of the picture does not count as white left behind.
  EXPECT_EQ(Shown(*wxWHITE, 0), 0);
  testing::SaveScreenshot(testing::GrabScreen(frame_), "hover_button_white_mask");
}

// The four link pictures side by side, as buttons with and without the white mask.
TEST_F(HoverButtonTest, LinkPictures) {
  const uint32_t ids[] = {kBitmapLinkConnected, kBitmapLinkConnectedDisabled,
                          kBitmapLinkDisconnected, kBitmapLinkDisconnectedDisabled};
  int x = 20;
  for (uint32_t id : ids) {
    auto* plain = new CHoverButton(panel_, wxID_ANY);
    auto* masked = new CHoverButton(panel_, wxID_ANY);
    // One picture for all three states, so the pointer cannot change what is drawn.
    ASSERT_TRUE(plain->LoadBitmaps(id, id, id));
    ASSERT_TRUE(masked->LoadBitmaps(id, id, id));
    masked->SetWhiteMask();
    plain->SetPosition(wxPoint(x, 80));
    masked->SetPosition(wxPoint(x, 20));
    // Pictures 48 wide at steps of 60 stand at x = 20, 80, 140 and 200, with 12 pixels between
    // them.
    x += 60;
  }
  // The fixture's button sits at (20, 20), where the first masked button is.
  button_->Hide();
  testing::Settle(frame_);
  const wxImage image = testing::GrabScreen(frame_);
  testing::SaveScreenshot(image, "hover_button_link_pictures");
  // Connected pictures are green, disconnected ones carry red, disabled ones neither.
  const wxRect cells[] = {{20, 80, 48, 48}, {80, 80, 48, 48}, {140, 80, 48, 48}, {200, 80, 48, 48}};
  const wxColour green(40, 170, 60);
  const wxColour red(210, 40, 40);
  EXPECT_GT(testing::CountPixels(image, cells[0], green, 0), 100);
  EXPECT_GT(testing::CountPixels(image, cells[2], red, 0), 20);
  // Cells 1 and 3 hold the disabled pictures. The wide tolerance makes shades near green or red
  // fail too.
  for (int i : {1, 3}) {
    EXPECT_EQ(testing::CountPixels(image, cells[i], green, 60), 0) << i;
    EXPECT_EQ(testing::CountPixels(image, cells[i], red, 60), 0) << i;
  }
  EXPECT_EQ(testing::CountPixels(image, cells[2], green, 0), 0);
}

TEST(StationIconTest, IsAPictureOfTheProgram) {
  const wxIcon icon = StationIcon();
  ASSERT_TRUE(icon.IsOk());
  EXPECT_EQ(icon.GetWidth(), 32);
  EXPECT_EQ(icon.GetHeight(), 32);
  // The icon's id has no bitmap behind it, so the icon comes through StationIcon instead.
  EXPECT_FALSE(LoadStationBitmap(kIconMain).IsOk());
}

}  // namespace
}  // namespace station::ui::window
