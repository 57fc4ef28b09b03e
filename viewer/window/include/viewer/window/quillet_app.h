#pragma once

#include <string>

// The viewer's start-up: one instance per machine, and only beside its bin/ folder and
// SETTING.SET. What start-up does to the operator goes through IQuilletServices, which the program
// fills with the window toolkit and tests fill with fakes.
namespace viewer::window {

// The single-instance lock's name.
inline constexpr const char* kInstanceLockName = "Quillet";

class IQuilletServices {
 public:
  virtual ~IQuilletServices() = default;
  // The running program's folder with a trailing '/'; empty when unknown.
  virtual std::string ProgramFolder() = 0;
  // A message box with an OK button.
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
  // Builds the main window over the folder, runs it until it closes and destroys it.
  virtual void RunMainWindow(const std::string& folder) = 0;
};

// The window toolkit's services: the platform's program folder, message boxes and CQuilletDlg
// over the host's drives in the user's language, watching the host's device changes.
class WxQuilletServices : public IQuilletServices {
 public:
  std::string ProgramFolder() override;
  void ShowMessage(const std::string& text, const std::string& caption) override;
  void RunMainWindow(const std::string& folder) override;
};

class CQuilletApp {
 public:
  enum class Start {
    kRan,             // the window ran until it closed
    kSecondInstance,  // another instance runs: nothing shown
    kMissingFiles,    // bin/ or SETTING.SET missing: the operator was told
    kLockFailed,      // the lock cannot be opened at all (the cause went to stderr)
  };

  // `lock_folder`: where the single-instance lock lives (empty: the machine's shared folder).
  explicit CQuilletApp(IQuilletServices& services, std::string lock_folder = {});

  // Takes the lock, checks the folder and runs the window; the lock is held until it returns.
  Start InitInstance();

 private:
  IQuilletServices& services_;
  std::string lock_folder_;
};

}  // namespace viewer::window
