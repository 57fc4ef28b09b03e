// The simulator's drive files: drive.ini, state.ini, nand/state.ini and the counter files of a
// drive folder, and the fault rule notation of the tool. The first input byte picks the file,
// the rest is its text. Invariant: a record the reader accepts, written by the simulator's writer
// into a new folder, reads back equal; a rule the parser accepts formats to a text that parses
// back equal, and a refused one is refused with a reason.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "fuzz_support.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/drive_counters.h"
#include "sim/drive_state.h"
#include "sim/nand_state.h"

namespace {

enum class DriveFile : uint8_t {
  kConfig,
  kState,
  kNandState,
  kNandCounters,
  kRefusals,
  kFaultRule,
  kCount
};

const char* FileName(DriveFile file) {
  switch (file) {
    case DriveFile::kConfig:
      return "drive.ini";
    case DriveFile::kState:
      return "state.ini";
    case DriveFile::kNandState:
      return "nand/state.ini";
    case DriveFile::kNandCounters:
      return "nand/counters.bin";
    case DriveFile::kFaultRule:
      return "fault-rule.txt";
    default:
      return "refusals.log";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto file = static_cast<DriveFile>(data[0] % static_cast<uint8_t>(DriveFile::kCount));
  fuzz::Scratch& scratch = fuzz::Scratch::Get();
  const std::string folder = scratch.Folder("drive");
  const std::string copy = scratch.Folder("copy");
  std::filesystem::create_directories(std::filesystem::path(folder) / sim::choice::kNandFolderName);
  fuzz::WriteFile(folder + "/" + FileName(file), {data + 1, size - 1});
  std::string reason;
  switch (file) {
    case DriveFile::kConfig: {
      sim::DriveConfig config;
      if (!sim::LoadDriveConfig(folder, &config, &reason)) break;
      // What the reader accepts is a drive the simulator can make.
      FUZZ_CHECK(sim::ValidateDriveConfig(config, &reason));
      FUZZ_CHECK(sim::CreateDrive(copy, config, &reason));
      sim::DriveConfig reread;
      FUZZ_CHECK(sim::LoadDriveConfig(copy, &reread, &reason));
      FUZZ_CHECK(reread == config);
      break;
    }
    case DriveFile::kState: {
      sim::DriveState state;
      if (!sim::LoadDriveState(folder, &state, &reason)) break;
      FUZZ_CHECK(sim::SaveDriveState(copy, state, &reason));
      sim::DriveState reread;
      FUZZ_CHECK(sim::LoadDriveState(copy, &reread, &reason));
      FUZZ_CHECK(reread == state);
      break;
    }
    case DriveFile::kNandState: {
      sim::NandState state;
      if (!sim::LoadNandState(folder, &state, &reason)) break;
      FUZZ_CHECK(sim::SaveNandState(copy, state, &reason));
      sim::NandState reread;
      FUZZ_CHECK(sim::LoadNandState(copy, &reread, &reason));
      FUZZ_CHECK(reread == state);
      break;
    }
    case DriveFile::kNandCounters:
    case DriveFile::kRefusals: {
      sim::DriveCounters counters;
      std::map<std::string, uint64_t> refused;
      if (!sim::ReadDriveCounters(folder, &counters, &reason)) {
        FUZZ_CHECK(!reason.empty());
      } else {
        // Counters that are read hold together: no more failures than tries, and the totals
        // of erases and programs within one of the sums of their blocks.
        const sim::NandTotals& nand = counters.nand;
        FUZZ_CHECK(nand.erase_failures <= nand.erases && nand.program_failures <= nand.programs &&
                   nand.uncorrectable_reads <= nand.reads);
        uint64_t erases = 0;
        uint64_t programs = 0;
        bool saturated = false;
        for (const sim::BlockCounters& block : counters.blocks) {
          erases += block.erases;
          programs += block.programs;
          saturated = saturated || block.erases == UINT32_MAX || block.programs == UINT32_MAX;
        }
        FUZZ_CHECK(saturated || (nand.erases - erases <= 1 && nand.programs - programs <= 1));
      }
      if (!sim::ReadRefusedCommands(folder, &refused, &reason)) FUZZ_CHECK(!reason.empty());
      break;
    }
    case DriveFile::kFaultRule: {
      const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
      sim::FaultRule rule;
      if (!sim::ParseFaultRule(text, &rule, &reason)) {
        FUZZ_CHECK(!reason.empty());
        break;
      }
      sim::FaultRule reread;
      FUZZ_CHECK(sim::ParseFaultRule(sim::FormatFaultRule(rule), &reread, &reason));
      FUZZ_CHECK(reread == rule);
      break;
    }
    default:
      break;
  }
  return 0;
}
