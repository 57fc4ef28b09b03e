#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "station/port/mp_device.h"

// The production run of a simulated station from the command line: what the operator window does
// at start (port records from the port manager, flash records from the part database, the setting
// file, the station's run information, the register file, the shared serial counter, the firmware
// image and the answer to the library's firmware-path question), then every chosen port's worker
// on a thread of its own.
namespace station_tools {

struct StationRunOptions {
  std::string station;  // the simulated station's folder (station.ini)
  uint32_t port = 0;    // 1..16: that operator port alone; 0: every port with a drive
  // The folder of FlashDatabase.ini, PNIndex.ini, SETTING.SET and the register files, read
  // afresh by every run and the run's program folder (its logs go there); empty: the station
  // folder.
  std::string data;
  // The setting file, whose serial counter the run advances in place; empty: the one SETTING.SET
  // names (KestrvaPath) in the data folder, as the window takes it.
  std::string setting;
  // What the run writes of its own: the firmware image, drive letters, semaphores; empty:
  // "<station>/run".
  std::string work;
  // Set by the caller to stop every running port, as the window's stop does: each port's worker
  // ends failed at its next poll. Null: no stop.
  const std::atomic<bool>* stop = nullptr;
  // The run information every port's device gets, as the window builds it (version, build date,
  // firmware file name, ...); none: the runner's own text, "mprun <station> port <n>".
  std::optional<station::port::StationRunInfo> run_info;
};

// One port's run as the window would show it.
struct PortRun {
  uint32_t port = 0;  // operator port, from 1
  std::string device_path;
  std::vector<std::string> steps;  // status names in the order they came
  bool passed = false;
  uint32_t thread_result = 0;
  uint32_t error = 0;           // the last error
  uint32_t display_number = 0;  // of the last error
  std::string error_text;
  std::string serial;
  uint32_t capacity = 0;
  char letter = 0;
  std::string flash_part;  // the part database's name of the drive's flash
  // Why the port was not started (its drive did not open, gave no device map, has no part in
  // the database); empty for a port that ran.
  std::string not_started;
};

// The name of a status code the port's callback hears: "MP_STATUS_FORMAT", "ZE_MSG_BOOT", ...;
// empty for the progress and sorting codes that come by the hundred.
std::string StatusName(uint32_t code);

// "Copy test fail!" (2001): the error's English text and display number.
std::string ErrorLine(uint32_t code);

// Called with each step as it happens (from the port's worker thread, one call at a time).
using StepPrinter = std::function<void(uint32_t port, const std::string& step)>;

// Runs the station; false with the reason when the run cannot start (no station, another run
// holds it, no drive on the port asked for, no part database, a setting file that cannot be
// read, ...). The run holds the station's lock (the operator window's) throughout, and each port
// its drive's production lock. Every chosen port is in `runs`, in port order: one whose drive
// another run holds, or that could not be prepared, was not started and says why.
bool RunStation(const StationRunOptions& options, const StepPrinter& printer,
                std::vector<PortRun>* runs, std::string* reason);

}  // namespace station_tools
