#pragma once

#include <wx/thread.h>

#include <cstdio>
#include <cstdlib>

namespace station::ui::window {

// The window is touched only on the main thread: a worker that reaches it is a fault, ended at
// once with the entry point it came through rather than left to corrupt the toolkit.
inline void RequireMainThread(const char* entry_point) {
  if (wxIsMainThread()) return;
  std::fprintf(stderr,
               "COstrelDlg::%s called off the main thread; the window is the main thread's\n",
               entry_point);
  std::abort();
}

}  // namespace station::ui::window
