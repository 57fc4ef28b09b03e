#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "controller.h"
#include "fault_injector.h"
#include "host_files.h"
#include "lba_image.h"
#include "nand_controller.h"
#include "sim/drive.h"
#include "sim/drive_config.h"
#include "trace_log.h"
#include "tunnel_endpoint.h"

namespace sim {

// A drive folder brought to life: configuration, controller, fault counters and trace, with every
// change of state written back to state.ini before the command's answer leaves.
class SimulatedDrive final : public Drive {
 public:
  // Null with a reason when drive.ini is missing or malformed, state.ini is malformed, or the
  // trace cannot be opened. A folder without state.ini starts in the configured state.
  static std::shared_ptr<SimulatedDrive> Load(const std::string& folder, std::string* reason);

  SimulatedDrive(std::string folder, DriveConfig config, const DriveState& state,
                 std::unique_ptr<TraceLog> trace, std::unique_ptr<HostDiskScope> host);

  Answer Execute(std::span<const uint8_t> cdb, platform::DataDirection direction,
                 std::span<uint8_t> data) override;
  // In simulated_drive_control.cpp.
  ControlAnswer Control(const SetupPacket& setup, std::span<uint8_t> data) override;
  bool PresentsDisk() override;
  Answer FileOperation(std::string_view operation) override;

  // The fault rules and the host disk of drive.ini, read anew: the counters of the rules that
  // stay in their place go on (sim/drive_faults.h), and so does the host disk's count unless
  // its fault changed. False with a reason when drive.ini cannot be read.
  bool ReloadFaults(std::string* reason);
  bool Removed();
  // Back on its port after a removal.
  void Return();

  // The drive loses power and comes back in its boot code (sim/drive_power.h).
  bool PowerCycle(std::string* reason);

  // Gives the drive its flash array, which module NAND works on.
  void AttachNand(std::unique_ptr<NandController> nand);

 private:
  Answer ExecuteLocked(std::span<const uint8_t> cdb, platform::DataDirection direction,
                       std::span<uint8_t> data);
  bool Persist();
  // What a command or file operation meets when a fault fires; none when it goes on.
  std::optional<Answer> Meet(const FaultRule& rule, const CommandBlock& block, bool* busy);
  Answer Remove();
  // A failure of the drive's own files during the command becomes its answer
  // (device_choices.h, "The host's files"); `note` gets what the refusal log says of it.
  void AnswerHostFailure(std::span<const uint8_t> cdb, Answer* answer, std::string* note);

  const std::string folder_;
  const DriveConfig config_;
  std::unique_ptr<HostDiskScope> host_;  // before everything that writes the drive's files
  HostDisk host_disk_;
  Controller controller_;  // refers to config_
  FaultInjector faults_;
  std::unique_ptr<TraceLog> trace_;  // null when tracing is off
  std::unique_ptr<NandController> nand_;
  LbaImage blocks_;
  TunnelEndpoint tunnel_;
  bool removed_ = false;  // left its port (the marker file kRemovedFileName says so on disk)
  std::mutex mutex_;      // one command at a time
};

// The drive open in this process on a folder (drive.cpp's registry), or null; never loads one.
std::shared_ptr<SimulatedDrive> FindOpenDrive(const std::string& folder);

}  // namespace sim
