#pragma once

#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/window.h>

// What the display shows, read from the X server itself. The toolkit's screen device context
// keeps the first picture it read of the screen and hands it out again on later reads, so a second
// screenshot through it would show the first one's contents.
namespace station::ui::window {

// The rectangle (screen coordinates) as the display shows it; an empty image without a display.
wxImage GrabScreenRect(const wxRect& rect);
// The window's screen rectangle, of the window's size.
wxImage GrabScreen(wxWindow* window);

}  // namespace station::ui::window
