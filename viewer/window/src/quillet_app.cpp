/*
 * Decides whether the viewer may start: it takes the named lock, checks the program's folder, then
 * runs the window through the services. The lock comes first, so a second instance ends silently
 * even where the files are missing too.
 */
#include "viewer/window/quillet_app.h"

#include <cstdio>
#include <memory>

#include "platform/named_semaphore.h"
#include "viewer/quillet_model.h"

namespace viewer::window {

CQuilletApp::CQuilletApp(IQuilletServices& services, std::string lock_folder)
    : services_(services), lock_folder_(std::move(lock_folder)) {}

CQuilletApp::Start CQuilletApp::InitInstance() {
  std::string error;
  // A local of this call, so it outlives RunMainWindow and is released on every way out.
  std::unique_ptr<platform::NamedSemaphore> lock =
      platform::NamedSemaphore::Open(kInstanceLockName, &error, lock_folder_);
  if (lock == nullptr) {
    std::fprintf(stderr, "quillet: cannot open the single-instance lock \"%s\": %s\n",
                 kInstanceLockName, error.c_str());
    return Start::kLockFailed;
  }
  switch (lock->Acquire(0)) {
    case platform::NamedSemaphore::Wait::kAcquired:
      break;
    case platform::NamedSemaphore::Wait::kTimedOut:
      // The running instance is the operator's: this one ends without a word.
      return Start::kSecondInstance;
    case platform::NamedSemaphore::Wait::kFailed:
      std::fprintf(stderr, "quillet: cannot take the single-instance lock (%s)\n",
                   lock->path().c_str());
      return Start::kLockFailed;
  }
  std::string folder = services_.ProgramFolder();
  // An empty folder gets no separator, or an unknown folder would become "/", the root, and pass
  // the empty test below.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (folder.empty() || !CQuilletModel::CanRunIn(folder)) {
    services_.ShowMessage(kCannotOpenText, kErrorCaption);
    return Start::kMissingFiles;
  }
  services_.RunMainWindow(folder);
  return Start::kRan;
}

}  // namespace viewer::window
