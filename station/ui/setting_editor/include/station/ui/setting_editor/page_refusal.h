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

// The largest capacity in megabytes whose sector count (MB x 2048) fits 32 bits unsigned.
constexpr unsigned long kMaxCapacityMegabytes = 2097151;

// A field's text as megabytes: digits only (blanks around them allowed), at most
// kMaxCapacityMegabytes. Refused with "<field>: ..." naming what is wrong.
std::optional<PageRefusal> ParseMegabytes(const std::string& text, const std::string& field,
                                          unsigned long& megabytes);

}  // namespace station::ui
