/*
 * Plays the operator from a timer in the window's own event loop: each tick performs or polls one
 * step, then returns so that the program can work in between. The steps run from Scan through the
 * identities, Start and the wait for the ports to the final check, and each has its own deadline.
 * Texts and bar colours recorded before Start are compared with the window afterwards. Problems
 * are collected rather than thrown; an empty list at the end is a pass, and Exit is pressed either
 * way.
 */
#include "station_script.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdio>

#include "station/ui/port_display.h"
#include "station/ui/window/color_edit.h"
#include "window_screenshot.h"

namespace station::ui::driver {
namespace {

using window::CColorEdit;
using window::COstrelDlg;

// Real milliseconds between ticks. The waiting steps poll, so a finished step is noticed about
// this much later at most while the event loop is free.
constexpr int kTickMs = 100;

// The texts as a comparison sees them: line ends without their carriage returns.
std::string Plain(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// For printed lines only: "A\r\nB" becomes "A | B". Comparisons use Plain, which keeps the line
// feeds.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : Plain(text)) out += c == '\n' ? std::string(" | ") : std::string(1, c);
  return out;
}

// Six digits in COLORREF order, blue first and red last, so pure red prints as 0x0000FF.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", value);
  return text;
}

}  // namespace

StationScript::StationScript(COstrelDlg& window, DriverOptions options)
    : window_(window), options_(std::move(options)), timer_(this) {
  // Bound before the timer starts, and the first deadline is set before it too, so the first tick
  // finds both ready.
  Bind(wxEVT_TIMER, &StationScript::OnTick, this);
  step_deadline_ =
      std::chrono::steady_clock::now() + std::chrono::seconds(options_.timeout_seconds);
  timer_.Start(kTickMs);
}

StationScript::~StationScript() {
  // No tick may reach a script that is being taken apart.
  timer_.Stop();
}

// A control that is missing or of another class reads as empty, the same as a blank cell.
// AllIdentified therefore keeps waiting for it until the deadline.
std::string StationScript::StatusText(uint32_t port) {
  auto* edit = dynamic_cast<CColorEdit*>(window_.FindWindow(window::kStatusEditBase + port));
  return edit == nullptr ? std::string() : std::string(edit->GetValue().utf8_str());
}

std::string StationScript::ResultText(uint32_t port) {
  auto* edit = dynamic_cast<CColorEdit*>(window_.FindWindow(window::kResultEditBase + port));
  return edit == nullptr ? std::string() : std::string(edit->GetValue().utf8_str());
}

// Ports with unsupported flash must show a text too; only ports without a drive are left out.
bool StationScript::AllIdentified() {
  for (uint32_t port = 0; port < kPorts; ++port) {
    if (options_.ports[port].outcome == PortOutcome::kEmpty) continue;
    if (StatusText(port).empty()) return false;
  }
  return true;
}

void StationScript::CheckFlashType() {
  // The label names the part of the device created last: any port's part may be it, and a
  // station without a part to show shows none.
  wxWindow* label = window_.FindWindow(window::kIdSummaryFlashType);
  const std::string shown = label == nullptr ? std::string() : label->GetLabel().utf8_string();
  std::vector<std::string> parts;
  for (uint32_t port = 0; port < kPorts; ++port) {
    const PortOutcome outcome = options_.ports[port].outcome;
    // Neither kind of port has a part that the label could name.
    if (outcome == PortOutcome::kEmpty || outcome == PortOutcome::kNoFlash) continue;
    std::string reason;
    const std::string part =
        ExpectedFlashType(options_.station, options_.setting_file, port, &reason);
    if (part.empty()) {
      Fail("port " + std::to_string(port + 1) + ": its flash type cannot be told: " + reason);
      // One unreadable part ends the comparison, since an incomplete list could condemn a label
      // that is right.
      return;
    }
    parts.push_back(part);
  }
  // With no parts the label must be empty; otherwise it must equal one of them exactly.
  const bool named =
      parts.empty() ? shown.empty() : std::find(parts.begin(), parts.end(), shown) != parts.end();
  if (!named) {
    Fail("the flash-type label shows \"" + shown + "\", " +
         (parts.empty() ? std::string("though no drive has a part")
                        : "not the part of a drive (\"" + parts.front() + "\")"));
  } else {
    std::printf("driver: the flash-type label shows \"%s\"\n", shown.c_str());
  }
}

bool StationScript::AllEnded() {
  for (uint32_t port = 0; port < kPorts; ++port) {
    const PortOutcome outcome = options_.ports[port].outcome;
    if (outcome == PortOutcome::kNoFlash || outcome == PortOutcome::kEmpty) continue;
    const std::string text = Plain(StatusText(port));
    // Either ending counts, whatever was expected of the port: a wrong one is for CheckPorts to
    // report. Plain has removed the carriage returns, so the line feed stands directly before
    // "Fail:".
    if (text.find(" Success,") == std::string::npos && text.find("\nFail:") == std::string::npos) {
      return false;
    }
    // The text alone is not enough: while a worker or a parked port remains, the run is not over
    // and the cell may still change.
    if (window_.Model().HasWorker(port) || window_.Model().IsParked(port)) return false;
  }
  return true;
}

// The checks go on after a problem, so that one run reports the faults of all ports.
void StationScript::Fail(const std::string& problem) {
  problems_.push_back(problem);
}

void StationScript::OnTick(wxTimerEvent&) {
  // Deadlines use the standard steady clock, not the platform clock that main replaces, so waits
  // that are counted without sleeping do not use up the time.
  const bool late = std::chrono::steady_clock::now() > step_deadline_;
  // Restarts the deadline with each step, so a slow Scan takes nothing from the time allowed after
  // Start.
  auto next = [&](Step step) {
    step_ = step;
    step_deadline_ =
        std::chrono::steady_clock::now() + std::chrono::seconds(options_.timeout_seconds);
  };
  switch (step_) {
    case Step::kScan: {
      std::printf("driver: Scan\n");
      wxCommandEvent click(wxEVT_BUTTON, window::kIdScan);
      wxWindow* scan = window_.FindWindow(window::kIdScan);
      click.SetEventObject(scan);
      // The click is handled before this call returns, so the next step begins with the scan
      // already requested.
      scan->GetEventHandler()->ProcessEvent(click);
      next(Step::kIdentities);
      return;
    }
    case Step::kIdentities:
      // Completion is tested before lateness: a step that is done on its last tick still passes.
      if (AllIdentified()) {
        CheckFlashType();
        const wxImage shot = CaptureWindow(window_);
        for (uint32_t port = 0; port < kPorts; ++port) {
          // The last moment before Start: an unsupported port must still show this text
          // afterwards, and the bar's colour here is that of an empty bar.
          before_start_[port] = StatusText(port);
          wxWindow* bar = window_.FindWindow(window::kProgressBase + port);
          empty_bars_[port] = BarEndColour(shot, RectInWindow(window_, *bar));
        }
        next(Step::kStart);
      } else if (late) {
        Fail("not every port showed its drive's identity in " +
             std::to_string(options_.timeout_seconds) + " s after Scan");
        Finish();
      }
      return;
    case Step::kStart: {
      // The operator's click: the pointer moves onto Start and presses it.
      std::printf("driver: Start (a click on the button)\n");
      wxWindow* start = window_.FindWindow(window::kIdStart);
      wxUIActionSimulator mouse;
      // The button's centre in screen coordinates: a button of 80 by 24 at (100, 200) is clicked
      // at (140, 212).
      mouse.MouseMove(start->GetScreenRect().GetPosition() + start->GetSize() / 2);
      mouse.MouseClick();
      next(Step::kRunning);
      return;
    }
    case Step::kRunning:
      if (AllEnded()) {
        // The checks wait for the next tick, which lets the event loop run once more first.
        next(Step::kCheck);
      } else if (late) {
        Fail("not every started port ended in " + std::to_string(options_.timeout_seconds) +
             " s after Start");
        Finish();
      }
      return;
    case Step::kCheck:
      CheckPorts();
      Finish();
      return;
    case Step::kDone:
      return;
  }
}

void StationScript::CheckPorts() {
  // Half a second of real time for the last posted redraws: the toolkit paints on its frame
  // clock, not at once.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < settle) {
    // Handles pending events, repaints among them, from inside a timer handler. The argument makes
    // a nested yield return quietly instead of raising a complaint.
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
  // Filled port by port in the loop below and used only after the picture is taken: the cell's
  // text colour first, then the opposite result colour.
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> cell_colours(kPorts);
  std::vector<uint32_t> backs(kPorts, 0);
  for (uint32_t port = 0; port < kPorts; ++port) {
    const std::string name = "port " + std::to_string(port + 1) + ": ";
    const PortExpectation& expect = options_.ports[port];
    auto* status = dynamic_cast<CColorEdit*>(window_.FindWindow(window::kStatusEditBase + port));
    const std::string text = Plain(StatusText(port));
    const std::string result = Plain(ResultText(port));
    // The background the control itself reports; the picture is later compared with it, which
    // shows whether the colour reached the screen.
    backs[port] = status->BkColor();
    switch (expect.outcome) {
      case PortOutcome::kEmpty:
        if (!text.empty() || !result.empty()) {
          Fail(name + "holds no drive, yet shows \"" + OneLine(text) + "\" and \"" + result + "\"");
        }
        break;
      case PortOutcome::kNoFlash:
        // Only the beginning is compared, as the ID that follows differs by chip.
        if (text.rfind("Flash Not Support (ID:", 0) != 0) {
          Fail(name + "shows \"" + OneLine(text) + "\", not the unsupported flash");
        }
        if (StatusText(port) != before_start_[port]) Fail(name + "its text changed with Start");
        if (status->TextColor() != kColourRed) {
          Fail(name + "text colour " + Hex(status->TextColor()) + ", not red");
        }
        cell_colours[port] = {kColourRed, {kColourBlue}};
        break;
      case PortOutcome::kFail: {
        // For the text "Read" and the number 21 the cell must end in "\nFail:Read\n (21)".
        // Whatever stands before that is free.
        const std::string fail =
            "\nFail:" + expect.fail_text + "\n (" + std::to_string(expect.fail_number) + ")";
        // The length is tested first: with a shorter text the subtraction would wrap round and
        // substr would throw.
        if (text.size() < fail.size() || text.substr(text.size() - fail.size()) != fail) {
          Fail(name + "shows \"" + OneLine(text) + "\", not ending in \"" + OneLine(fail) + "\"");
        }
        if (status->TextColor() != kColourRed) {
          Fail(name + "text colour " + Hex(status->TextColor()) + ", not red");
        }
        cell_colours[port] = {kColourRed, {kColourBlue}};
        break;
      }
      case PortOutcome::kPass: {
        PassFacts facts;
        std::string reason;
        // Without facts there is nothing to compare, so the rest of this port's checks in the
        // switch are left out.
        if (!ReadPassFacts(options_.station, options_.setting_file, port, &facts, &reason)) {
          Fail(name + reason);
          break;
        }
        const bool by_bin = facts.bin != 0;
        const PassText pass = ExpectedPassText(facts, by_bin);
        if (text.rfind(Plain(pass.head), 0) != 0) {
          Fail(name + "shows \"" + OneLine(text) + "\", not starting with \"" + OneLine(pass.head) +
               "\"");
        }
        // The serial part begins with a carriage return and a line feed, so it needs Plain as well
        // to match the stripped text.
        if (text.find(Plain(pass.serial_part)) == std::string::npos) {
          Fail(name + "shows \"" + OneLine(text) + "\" without its drive's serial \"" +
               facts.serial + "\"");
        }
        if (status->TextColor() != kColourBlue) {
          Fail(name + "text colour " + Hex(status->TextColor()) + ", not blue");
        }
        if (facts.bin_colour && status->BkColor() != *facts.bin_colour) {
          Fail(name + "background " + Hex(status->BkColor()) + ", not its bin's " +
               Hex(*facts.bin_colour));
        }
        // The grade, then the bin.
        if (by_bin &&
            (result.size() < 2 || result.back() != static_cast<char>('0' + facts.bin % 10))) {
          // Only the bin's last digit is compared, so bin 12 needs a text ending in "2". At least
          // two characters are required, so that a grade stands before it.
          Fail(name + "result \"" + result + "\" is no grade followed by its bin " +
               std::to_string(facts.bin));
        }
        cell_colours[port] = {kColourBlue, {kColourRed}};
        if (auto* bar = dynamic_cast<wxGauge*>(window_.FindWindow(window::kProgressBase + port))) {
          // This is the value the gauge holds; whether it was also drawn is checked on the picture
          // below.
          if (bar->GetValue() != bar->GetRange()) {
            Fail(name + "progress " + std::to_string(bar->GetValue()) + " of " +
                 std::to_string(bar->GetRange()) + ", not full");
          }
        }
        break;
      }
    }
  }
  // The picture: each status cell's background and text colours as the screen shows them.
  const wxImage shot = CaptureWindow(window_);
  std::string reason;
  // A picture that cannot be saved fails the run like any other check.
  if (!SaveScreenshot(shot, &reason)) Fail(reason);
  // The cells' rectangles are taken in the window's coordinates, so they fit the picture only when
  // both have the same size.
  if (shot.GetWidth() != window_.GetSize().x || shot.GetHeight() != window_.GetSize().y) {
    Fail("the picture is not of the window's size");
  }
  for (uint32_t port = 0; port < kPorts; ++port) {
    if (options_.ports[port].outcome == PortOutcome::kEmpty) continue;
    wxWindow* status = window_.FindWindow(window::kStatusEditBase + port);
    const std::string seen =
        CheckCell(shot, RectInWindow(window_, *status), window::ColourFromColorref(backs[port]),
                  cell_colours[port].first, cell_colours[port].second);
    if (!seen.empty()) Fail("port " + std::to_string(port + 1) + " on screen: " + seen);
    wxWindow* bar = window_.FindWindow(window::kProgressBase + port);
    // A full bar is recognised by its end having another colour than before Start, so no
    // particular bar colour is assumed.
    if (options_.ports[port].outcome == PortOutcome::kPass &&
        !Differs(BarEndColour(shot, RectInWindow(window_, *bar)), empty_bars_[port])) {
      Fail("port " + std::to_string(port + 1) + " on screen: its progress bar is not full");
    }
  }
}

bool StationScript::SaveScreenshot(const wxImage& shot, std::string* reason) {
  screenshot_saved_ = SavePng(shot, options_.screenshot, reason);
  // Both fields describe the latest attempt; a success clears the problem of an earlier one.
  screenshot_problem_ = screenshot_saved_ ? std::string() : *reason;
  return screenshot_saved_;
}

void StationScript::Finish() {
  // A second call does nothing, so the ports are not printed twice and Exit is pressed once.
  if (step_ == Step::kDone) return;
  step_ = Step::kDone;
  timer_.Stop();
  // Also serves a run that timed out, where CheckPorts never took a picture. After failed checks
  // it replaces the one saved there.
  if (!problems_.empty()) {
    // The picture of the window as it stood, for the failure's reader.
    std::string reason;
    SaveScreenshot(CaptureWindow(window_), &reason);
  }
  for (uint32_t port = 0; port < kPorts; ++port) {
    if (options_.ports[port].outcome == PortOutcome::kEmpty) continue;
    std::printf("port %2u: %s\n         result: %s\n", port + 1, OneLine(StatusText(port)).c_str(),
                OneLine(ResultText(port)).c_str());
  }
  // Set before Exit is posted, because the closing window makes DriverServices read the verdict
  // and free this script.
  passed_ = problems_.empty();
  std::printf("driver: Exit\n");
  std::fflush(stdout);
  wxCommandEvent click(wxEVT_BUTTON, window::kIdExit);
  wxWindow* exit = window_.FindWindow(window::kIdExit);
  click.SetEventObject(exit);
  // Queued, not handled at once: closing the window can destroy this script, which must not happen
  // while its own tick handler is still running.
  exit->GetEventHandler()->AddPendingEvent(click);
}

}  // namespace station::ui::driver
