#include "station/ui/dialogs/desktop_opener.h"

#include "platform/program_run.h"

namespace station::ui {
namespace {

// xdg-open returns once the handler has the target.
constexpr uint32_t kOpenLimitMs = 10000;

}  // namespace

bool OpenWithDesktop(const std::string& target) {
  const std::string opener = platform::FindProgram("xdg-open");
  if (opener.empty()) return false;
  return platform::RunProgram({opener, target}, kOpenLimitMs).Succeeded();
}

}  // namespace station::ui
