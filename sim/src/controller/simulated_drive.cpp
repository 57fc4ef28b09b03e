#include "simulated_drive.h"

#include <filesystem>

#include "answers.h"
#include "booted_capacity.h"
#include "refusal_log.h"
#include "sim/drive_state.h"

namespace sim {

std::shared_ptr<SimulatedDrive> SimulatedDrive::Load(const std::string& folder,
                                                     std::string* reason) {
  DriveConfig config;
  if (!LoadDriveConfig(folder, &config, reason)) return nullptr;
  DriveState state;
  state.controller_state = config.initial_state;
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::path(folder) / kStateFileName, error) &&
      !LoadDriveState(folder, &state, reason)) {
    return nullptr;
  }
  std::unique_ptr<TraceLog> trace;
  if (config.trace) {
    trace = TraceLog::Open((std::filesystem::path(folder) / kTraceFileName).string(), reason);
    if (!trace) return nullptr;
  }
  std::unique_ptr<NandController> nand = NandController::Open(folder, config, reason);
  if (!nand) return nullptr;
  auto drive = std::make_shared<SimulatedDrive>(folder, std::move(config), state, std::move(trace));
  drive->AttachNand(std::move(nand));
  return drive;
}

void SimulatedDrive::AttachNand(std::unique_ptr<NandController> nand) {
  std::lock_guard<std::mutex> lock(mutex_);
  nand_ = std::move(nand);
  controller_.AttachNand(nand_.get());
}

SimulatedDrive::SimulatedDrive(std::string folder, DriveConfig config, const DriveState& state,
                               std::unique_ptr<TraceLog> trace)
    : folder_(std::move(folder)),
      config_(std::move(config)),
      controller_(config_, state.controller_state, state.execute),
      faults_(config_.faults, state.faults),
      trace_(std::move(trace)),
      blocks_(folder_, boot::BootedSectors(folder_, config_)) {
  blocks_.RefreshDataSpace(config_.pm_unit);
  controller_.AttachBlocks(&blocks_);
}

Answer SimulatedDrive::Execute(std::span<const uint8_t> cdb, platform::DataDirection direction,
                               std::span<uint8_t> data) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ExecuteLocked(cdb, direction, data);
}

bool SimulatedDrive::PresentsDisk() {
  std::lock_guard<std::mutex> lock(mutex_);
  return controller_.state() == ControllerState::kBooted;
}

Answer SimulatedDrive::ExecuteLocked(std::span<const uint8_t> cdb,
                                     platform::DataDirection direction, std::span<uint8_t> data) {
  CommandBlock block(cdb);
  bool counted = false;
  std::optional<Answer> answer = faults_.Check(block, &counted);
  ControllerState before = controller_.state();
  ExecuteModules execute_before = controller_.execute();
  const bool injected = answer.has_value();
  if (!answer) {
    answer = controller_.Execute(block, direction, data);
    const std::optional<uint32_t> corrupt = faults_.TakeCorruption();
    if (corrupt && direction == platform::DataDirection::kIn && *corrupt < data.size() &&
        answer->kind == AnswerKind::kDone && answer->scsi_status == 0) {
      data[*corrupt] = static_cast<uint8_t>(~data[*corrupt]);
    }
  }
  if ((counted || controller_.state() != before || controller_.execute() != execute_before) &&
      !Persist()) {
    answer = OsError(choice::kSimulatorFaultOsError);
  }
  // What the array refused says why in the trace and the refusal log; an injected fault is the
  // test's own doing and no refusal.
  std::string note = nand_ ? nand_->TakeRefusalNote() : std::string();
  if (!injected && IsRefusal(*answer)) {
    if (note.empty()) note = RefusalReason(*answer);
    std::string reason;
    if (!AppendRefusal(folder_, cdb, note, &reason))
      answer = OsError(choice::kSimulatorFaultOsError);
  }
  if (trace_) trace_->Record(cdb, direction, data.size(), *answer, note);
  return *answer;
}

bool SimulatedDrive::PowerCycle(std::string* reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  controller_.PowerCycle();
  if (nand_) nand_->PowerCycle();
  if (Persist()) return true;
  *reason = "cannot write the state of " + folder_;
  return false;
}

bool SimulatedDrive::Persist() {
  DriveState state;
  state.controller_state = controller_.state();
  state.faults = faults_.counters();
  state.execute = controller_.execute();
  std::string reason;
  return SaveDriveState(folder_, state, &reason);
}

}  // namespace sim
