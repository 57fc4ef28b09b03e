#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "station/port/mp_device.h"
#include "station/port/port_record.h"
#include "station/settings/production_setting.h"
#include "station/settings/station_config.h"
#include "station/settings/string_table.h"
#include "station/ui/port_display.h"

// What one port shows while its run reports: step texts with the elapsed time, progress, the
// pass or fail text and the colours. Every report of a port's run and the dialog's 100 ms tick
// end here.
namespace station::ui {

// Sink for what the status call posts to the dialog thread (never waits for it).
class IPortEvents {
 public:
  virtual ~IPortEvents() = default;
  virtual void PostPortChanged(uint32_t port) = 0;
  enum class ColourTarget { kStatusText, kStatusBack, kResultText };
  virtual void PostColour(ColourTarget target, uint32_t port, uint32_t colorref) = 0;
};

// Finds the execute firmware a drive asks for while its run searches its defect tables: the
// name of the file in `folder` (which ends with '/') that fits the flash and the setting, or
// empty when there is none.
using FirmwarePathFinder =
    std::function<std::string(const std::string& folder, const station::port::FlashInfoRecord&,
                              const station::CProductionSetting&)>;

struct PortStatusEnvironment {
  std::shared_ptr<const station::CProductionSetting> setting;  // the dialog's snapshot
  const station::CStationConfig* config = nullptr;             // ExtraInfo, A0Bin read on use
  int32_t vendor_index = 0;
  std::string title;
  std::string program_folder;  // ends with '/'
  station::UiLanguage language = station::UiLanguage::kEnglish;
  platform::Clock* clock = nullptr;
  IPortEvents* events = nullptr;
  // Without one the firmware-path question stays unanswered.
  FirmwarePathFinder firmware_path_finder;
};

// One status call for the port's slot. Takes slot.lock itself; `port` is the calling device's
// record; a call whose record is not that of slot.device changes nothing and answers 0.
int HandlePortStatus(const PortStatusEnvironment& env, PortSlot& slot, uint32_t code, void* data,
                     station::port::CPortRecord* port);

// Marks the port started now: start time, elapsed 0, run counter 0, bad-block text empty.
void StartPortProgress(const PortStatusEnvironment& env, PortSlot& slot);

// The dialog's 100 ms tick for one port: refreshes the elapsed time of a port whose device is
// running. True when it is, so the tick counts the ports still in progress.
bool TickPortStatus(const PortStatusEnvironment& env, PortSlot& slot);

}  // namespace station::ui
