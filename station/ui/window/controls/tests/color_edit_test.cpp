#include "station/ui/window/color_edit.h"

#include <gtest/gtest.h>
#include <wx/settings.h>

#include "station/ui/port_display.h"
#include "window_test_support.h"

namespace station::ui::window {
namespace {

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

}  // namespace
}  // namespace station::ui::window
