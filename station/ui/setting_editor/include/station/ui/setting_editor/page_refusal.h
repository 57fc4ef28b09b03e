#pragma once

#include <optional>
#include <string>

namespace station::ui {

// Why a page would not move its controls into the record: the message box the page shows (text
// and caption). A refused apply leaves the record as it was and the page open.
struct PageRefusal {
  std::string message;
  std::string caption;
};

using ApplyResult = std::optional<PageRefusal>;

// A capacity field's megabytes as the dialogs read them (station/ui/dialogs/megabytes.h); a text
// they refuse is refused with "<field>: ..." naming what is wrong.
std::optional<PageRefusal> ParseMegabytes(const std::string& text, const std::string& field,
                                          unsigned long& megabytes);

}  // namespace station::ui
