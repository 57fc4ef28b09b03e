#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "station/ui/port_status_display.h"

// One status call while the port's lock is held: what every concern's handler reads and writes.
namespace station::ui::status {

struct ColourPost {
  IPortEvents::ColourTarget target;
  uint32_t colour;
};

struct StatusCall {
  const PortStatusEnvironment& env;
  PortSlot& slot;
  station::port::CMPDevice& device;
  station::port::CPortRecord& port;
  uint32_t code;
  void* data;
  int64_t now;  // seconds
  std::string label;
  // Posted once the port's lock is released, in this order.
  std::vector<ColourPost> colours;

  PortDisplay& display() { return slot.display; }
  void Post(IPortEvents::ColourTarget target, uint32_t colour) {
    colours.push_back({target, colour});
  }
  void RefreshElapsed() { slot.progress.elapsed = now - slot.progress.start_time; }
  // The dialog's setting snapshot; a default record when the dialog has none yet.
  const station::CProductionSetting& setting() const;
  // SETTING.SET [Config] ExtraInfo, read from the file now; 0 without a configuration.
  int32_t ExtraInfo() const;
};

// What a case leaves to the end of the call: nothing means the closing step runs and the call
// answers 1; a value is the answer, without the closing step.
using CaseResult = std::optional<int>;

// Elapsed time and step texts (port_status_steps.cpp).
// "HH:MM:SS" of a span; the hours wrap after 23.
std::string FormatElapsed(int64_t seconds);
// Sets the step text and shows it alone; the closing step adds the elapsed time.
void SetStep(StatusCall& call, const std::string& text);
// The step codes of the device library and of the production run, the run start, the preformat
// end, the timer; false for a code that is not one of them.
bool HandleStepCode(StatusCall& call, CaseResult* result);
// The end of every call that runs on: the sorting progress or the step text with the elapsed time.
int ClosingStep(StatusCall& call);

// Sorting codes: results, bad blocks, progress (port_status_sorting.cpp).
bool IsSortingCode(uint32_t code);
CaseResult HandleSortingCode(StatusCall& call);
bool IsSortingProgressCode(uint32_t code);
int SortingProgressClosing(StatusCall& call);

// Progress codes: erase, copy test, the partition step's range (port_status_progress.cpp).
bool HandleProgressCode(StatusCall& call, CaseResult* result);
// " 37.5%" of done of total; the total is not 0.
std::string Percent(uint32_t done, uint32_t total);
// Appends "(Over current)" when the flag is set and SETTING.SET asks for the extra information.
void AppendOverCurrent(StatusCall& call, bool over_current);

// The end of a run: pass and fail (port_status_result.cpp).
CaseResult HandlePass(StatusCall& call);
CaseResult HandleFail(StatusCall& call);

// The device library's firmware-path question (port_status_firmware.cpp).
CaseResult HandleFirmwarePath(StatusCall& call);

}  // namespace station::ui::status
