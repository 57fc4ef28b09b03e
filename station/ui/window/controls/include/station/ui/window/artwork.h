#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

#include <cstdint>

// The program's pictures, drawn in code: the window icon and the handler link's bitmaps.
namespace station::ui::window {

inline constexpr uint32_t kIconMain = 128;
inline constexpr uint32_t kBitmapLinkConnected = 150;
inline constexpr uint32_t kBitmapLinkConnectedDisabled = 152;
inline constexpr uint32_t kBitmapLinkDisconnected = 153;
inline constexpr uint32_t kBitmapLinkDisconnectedDisabled = 154;

// The picture of a bitmap id; an invalid bitmap for an id the program has no picture of.
wxBitmap LoadStationBitmap(uint32_t id);
wxIcon StationIcon();

}  // namespace station::ui::window
