#pragma once

#include <wx/event.h>
#include <wx/timer.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "station/ui/window/ostrel_dlg.h"
#include "station_expectations.h"

// The operator's part, played on the running window: Scan, wait for the identity of every port
// that holds a drive, check the flash-type label against their part, Start (a mouse click on the
// button), wait for every started port's end, check each port's controls and the window's
// picture against what the drives show from outside (a port without a drive stays blank), then
// Exit.
namespace station::ui::driver {

struct DriverOptions {
  std::string station;
  std::string setting_file;  // the station's setting file: bins and colours
  std::string screenshot;
  std::array<PortExpectation, kPorts> ports{};
  uint32_t timeout_seconds = 600;  // real time, for each wait
};

class StationScript : public wxEvtHandler {
 public:
  StationScript(window::COstrelDlg& window, DriverOptions options);
  ~StationScript() override;

  // True once the script reached Exit with every check held.
  bool Passed() const { return passed_; }
  // What failed, one line each.
  const std::vector<std::string>& Problems() const { return problems_; }
  // Whether the window's picture is in its file; when not, why ("not taken" before the checks).
  bool ScreenshotSaved() const { return screenshot_saved_; }
  const std::string& ScreenshotProblem() const { return screenshot_problem_; }

 private:
  enum class Step { kScan, kIdentities, kStart, kRunning, kCheck, kDone };

  void OnTick(wxTimerEvent& event);
  bool AllIdentified();
  // Label 1098 against the part of the drives, read from outside.
  void CheckFlashType();
  bool AllEnded();
  void CheckPorts();
  void Finish();
  void Fail(const std::string& problem);
  // Writes the picture to its file and keeps whether it is there; false with the reason.
  bool SaveScreenshot(const wxImage& shot, std::string* reason);
  std::string StatusText(uint32_t port);
  std::string ResultText(uint32_t port);

  window::COstrelDlg& window_;
  DriverOptions options_;
  wxTimer timer_;
  Step step_ = Step::kScan;
  std::chrono::steady_clock::time_point step_deadline_;
  std::array<std::string, kPorts> before_start_;
  std::array<wxColour, kPorts> empty_bars_;  // each bar's end before Start: the trough
  bool passed_ = false;
  std::vector<std::string> problems_;
  bool screenshot_saved_ = false;
  std::string screenshot_problem_ = "the window's picture was not taken";
};

}  // namespace station::ui::driver
