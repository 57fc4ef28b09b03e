#pragma once

#include <string>

namespace station::ui {

// Opens a file or link with the desktop's default handler: runs `xdg-open target` without a
// shell, the target one argument whatever it holds; true when the opener succeeded.
bool OpenWithDesktop(const std::string& target);

}  // namespace station::ui
