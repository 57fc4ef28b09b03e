#include "simulated_drive.h"

#include <filesystem>
#include <fstream>

#include "answers.h"
#include "booted_capacity.h"
#include "logical_space.h"
#include "reason.h"
#include "refusal_log.h"
#include "sim/drive_state.h"
#include "station_removal.h"
#include "vendor_functions.h"

namespace sim {

namespace {

// NOT READY, "becoming ready": what a drive whose flash never gets ready answers.
constexpr uint8_t kBecomingReadyAscq = 0x01;
constexpr uint8_t kNotReadyAsc = choice::kAscNotReady;

}  // namespace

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
  auto host = std::make_unique<HostDiskScope>(folder, config.host_disk);
  std::unique_ptr<NandController> nand = NandController::Open(folder, config, reason);
  if (!nand) return nullptr;
  auto drive = std::make_shared<SimulatedDrive>(folder, std::move(config), state, std::move(trace),
                                                std::move(host));
  drive->AttachNand(std::move(nand));
  drive->removed_ =
      std::filesystem::exists(std::filesystem::path(folder) / kRemovedFileName, error);
  return drive;
}

void SimulatedDrive::AttachNand(std::unique_ptr<NandController> nand) {
  std::lock_guard<std::mutex> lock(mutex_);
  nand_ = std::move(nand);
  controller_.AttachNand(nand_.get());
}

SimulatedDrive::SimulatedDrive(std::string folder, DriveConfig config, const DriveState& state,
                               std::unique_ptr<TraceLog> trace, std::unique_ptr<HostDiskScope> host)
    : folder_(std::move(folder)),
      config_(std::move(config)),
      host_(std::move(host)),
      host_disk_(config_.host_disk),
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
  return controller_.state() == ControllerState::kBooted && !removed_;
}

Answer SimulatedDrive::FileOperation(std::string_view operation) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (removed_) return OsError(kRemovedOsError);
  bool counted = false;
  std::optional<Answer> answer;
  if (const FaultRule* fired = faults_.CheckFile(operation, &counted)) {
    bool busy = false;
    // A file operation meets a fault as the TEST UNIT READY before it would.
    const std::array<uint8_t, 6> ready{choice::kScsiTestUnitReady};
    answer = Meet(*fired, CommandBlock(ready), &busy);
  }
  if (counted && !Persist()) answer = OsError(choice::kSimulatorFaultOsError);
  Answer result = answer ? *answer : Good();
  std::string note;
  AnswerHostFailure({}, &result, &note);
  return result;
}

void SimulatedDrive::AnswerHostFailure(std::span<const uint8_t> cdb, Answer* answer,
                                       std::string* note) {
  std::optional<HostFileFault> failure = host_->TakeFailure();
  if (!failure) return;
  *note = "the drive's own files failed: " + failure->path + ": cannot be " +
          (failure->write ? "written: " : "read: ") + failure->error;
  *answer = HostFault(std::move(*failure));
  // The log is the drive's diagnosis, not its state: it is written whatever the host's fault.
  std::string ignored;
  if (!cdb.empty()) AppendRefusal(folder_, cdb, *note, &ignored);
}

bool SimulatedDrive::ReloadFaults(std::string* reason_out) {
  Reason reason(reason_out);
  std::lock_guard<std::mutex> lock(mutex_);
  DriveConfig config;
  if (!LoadDriveConfig(folder_, &config, reason)) return false;
  faults_ = FaultInjector(std::move(config.faults), faults_.counters());
  // The fault counters are the test's bookkeeping, kept whatever the host disk; a changed disk
  // counts from the next command on.
  host_->Pause(true);
  const bool persisted = Persist();
  host_->Pause(false);
  if (config.host_disk != host_disk_) {
    host_disk_ = config.host_disk;
    host_->Change(host_disk_);
  }
  if (persisted) return true;
  *reason = "cannot write the state of " + folder_;
  return false;
}

bool SimulatedDrive::Removed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return removed_;
}

void SimulatedDrive::Return() {
  std::lock_guard<std::mutex> lock(mutex_);
  removed_ = false;
}

std::optional<Answer> SimulatedDrive::Meet(const FaultRule& rule, const CommandBlock& block,
                                           bool* busy) {
  switch (rule.effect) {
    case FaultEffect::kRemoved:
      return Remove();
    case FaultEffect::kStuckBusy:
      if (block.IsVendorCommand()) {
        *busy = block.tag() == vendor::nand::kTag && block.function_code() == vendor::nand::kStatus;
        return std::nullopt;
      }
      if (block.operation_code() == choice::kScsiInquiry) return std::nullopt;
      return SenseError(choice::kSenseKeyNotReady, kNotReadyAsc, kBecomingReadyAscq);
    case FaultEffect::kOsError:
    case FaultEffect::kNoAnswer:
    case FaultEffect::kCorruptData:
    case FaultEffect::kCheckCondition:
      break;
  }
  return FaultAnswer(rule);
}

Answer SimulatedDrive::Remove() {
  removed_ = true;
  // The marker keeps the drive off its port for other processes and later opens; the station, if
  // one lists the drive, shows its port empty.
  std::ofstream(std::filesystem::path(folder_) / kRemovedFileName)
      << "the drive left its port on a fault rule\n";
  std::string reason;
  LeaveStationPort(folder_, &reason);
  return OsError(kRemovedOsError);
}

Answer SimulatedDrive::ExecuteLocked(std::span<const uint8_t> cdb,
                                     platform::DataDirection direction, std::span<uint8_t> data) {
  CommandBlock block(cdb);
  if (removed_) {
    const Answer gone = OsError(kRemovedOsError);
    if (trace_) trace_->Record(cdb, direction, data.size(), gone, "the drive has left its port");
    return gone;
  }
  bool counted = false;
  bool busy = false;
  std::optional<Answer> answer;
  if (const FaultRule* fired = faults_.Check(block, &counted)) answer = Meet(*fired, block, &busy);
  ControllerState before = controller_.state();
  ExecuteModules execute_before = controller_.execute();
  const bool injected = answer.has_value();
  if (!answer) {
    // The ECC block comes with a NAND configuration record; a new one starts a new production.
    const bool configures = block.IsVendorCommand() && block.tag() == vendor::nand::kTag &&
                            block.function_code() == vendor::nand::kConfiguration;
    const std::optional<boot::EccBlockStamp> ecc_before =
        configures ? boot::StampOfEccBlock(folder_) : std::nullopt;
    answer = controller_.Execute(block, direction, data);
    if (configures && boot::StampOfEccBlock(folder_) != ecc_before) {
      std::string reason;
      if (!boot::BlankLogicalSpace(folder_, &reason)) {
        answer = OsError(choice::kSimulatorFaultOsError);
      }
      blocks_.RefreshDataSpace(config_.pm_unit);
    }
    const std::optional<uint32_t> corrupt = faults_.TakeCorruption();
    const bool good = answer->kind == AnswerKind::kDone && answer->scsi_status == 0;
    if (corrupt && direction == platform::DataDirection::kIn && *corrupt < data.size() && good) {
      data[*corrupt] = static_cast<uint8_t>(~data[*corrupt]);
    }
    if (busy && good && choice::kNandStatusBusy < data.size()) {
      data[choice::kNandStatusBusy] = choice::kNandStatusBusyValue;
    }
  }
  if ((counted || controller_.state() != before || controller_.execute() != execute_before) &&
      !Persist()) {
    answer = OsError(choice::kSimulatorFaultOsError);
  }
  // What the array refused says why in the trace and the refusal log; an injected fault is the
  // test's own doing and no refusal.
  std::string note = nand_ ? nand_->TakeRefusalNote() : std::string();
  std::string host_note;
  AnswerHostFailure(cdb, &*answer, &host_note);
  if (!host_note.empty()) {
    note = host_note;
  } else if (!injected && IsRefusal(*answer)) {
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
