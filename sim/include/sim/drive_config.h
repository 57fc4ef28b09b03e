#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/api.h"
#include "sim/controller_state.h"
#include "sim/device_choices.h"
#include "sim/nand_config.h"

namespace sim {

// The flash array behind the controller. Kept in the drive folder and shown; the array itself
// comes with the flash simulation.
struct FlashGeometry {
  uint32_t channels = 1;
  uint32_t chip_enables = 1;
  uint32_t dies = 1;
  uint32_t planes = 2;
  uint32_t blocks = 1024;
  uint32_t pages_per_block = 256;
  uint32_t page_size = 16384;
  uint32_t spare_size = 1952;
  // The ID bytes every chip answers in the flash map (device_choices.h, map query); empty: a
  // drive without flash, whose map lists no chip.
  std::vector<uint8_t> chip_id{choice::kNandChipId.begin(), choice::kNandChipId.end()};
  // When not empty, the ID of the chips of the last chip enable: a drive with two different parts.
  std::vector<uint8_t> second_chip_id{};
  bool operator==(const FlashGeometry&) const = default;
};

enum class FaultEffect : uint8_t {
  kOsError,   // the request fails on the way with an operating-system error
  kNoAnswer,  // the device never answers; the host waits out its time-out
  // The command is carried out, but byte `corrupt_byte` of what it reads back reaches the host
  // inverted (a transfer that is shorter, or no data-in, is left as it is).
  kCorruptData
};

// An injected fault: the commands that match pass `skip` times, then the fault fires `count`
// times (0 = on every later match). Counters live in state.ini, so they hold across opens.
struct FaultRule {
  std::string tag;                  // four characters, or "*" for every command
  std::optional<uint8_t> function;  // none: every function of the tag
  FaultEffect effect = FaultEffect::kOsError;
  uint32_t os_error = platform::error::kSemTimeout;  // for kOsError
  uint32_t skip = 0;
  uint32_t count = 0;
  uint32_t corrupt_byte = 0;  // for kCorruptData
  bool operator==(const FaultRule&) const = default;
};

// Everything drive.ini holds. The defaults make a plain drive in its boot code.
struct DriveConfig {
  std::string model = "ZE260";
  std::string vendor = "Kestrova";  // up to 8 bytes, blank-padded in the inquiry reply
  std::array<uint8_t, 4> id{};      // the four identification bytes
  uint8_t reply_byte_2 = 0;         // inquiry reply byte 2, which the host does not keep
  std::string trailing;             // the text after the model text in the inquiry reply
  ControllerState initial_state = ControllerState::kBootCode;
  bool firmware_on_flash = false;          // whether TEPF may start a firmware from the flash
  std::vector<std::string> extra_modules;  // tags appended to every state's module list
  std::array<uint8_t, 4> nftl_version = choice::kDefaultNftlVersion;
  uint32_t tunnel_busy = 0;  // busy replies before each hub tunnel request is accepted
  uint32_t lba_sectors = choice::kDefaultLbaSectors;  // logical blocks of the booted drive
  // The partition manager of the booted drive (device_choices.h, P.M.): whether it refuses
  // writes until it is unlocked, its capability byte and its allocation unit in blocks.
  bool pm_locked = false;
  uint8_t pm_capability = choice::kDefaultPmCapability;
  uint32_t pm_unit = choice::kDefaultPmUnit;
  FlashGeometry flash;
  NandConfig nand;     // bad blocks, injected failures and bit errors, the controller's tables
  bool trace = false;  // append every command to trace.log
  std::vector<FaultRule> faults;
  bool operator==(const DriveConfig&) const = default;
};

inline constexpr std::string_view kConfigFileName = "drive.ini";
inline constexpr std::string_view kStateFileName = "state.ini";
inline constexpr std::string_view kTraceFileName = "trace.log";

// False with a reason when the configuration cannot make a drive: texts that do not fit the
// inquiry reply, tags that are not four printable characters, a flash geometry that no controller
// of the family drives (device_choices.h: a zero or oversized dimension, a page that is not whole
// sectors, too much spare).
SIM_API bool ValidateDriveConfig(const DriveConfig& config, std::string* reason);

// Creates the folder (and its parents), writes drive.ini and a fresh state.ini. Refuses a folder
// that already holds a drive.
SIM_API bool CreateDrive(const std::string& folder, const DriveConfig& config, std::string* reason);

// Reads drive.ini of a drive folder; false with a reason (file and line) when it is missing,
// malformed, empty or cut short (a section or key that the writer always writes is missing).
SIM_API bool LoadDriveConfig(const std::string& folder, DriveConfig* config, std::string* reason);

// The fault rule notation of the tool: TAG[:FN]=error:CODE[,skip:K][,count:N],
// TAG[:FN]=noanswer[,skip:K][,count:N] or TAG[:FN]=corrupt:BYTE[,skip:K][,count:N]; numbers
// decimal or 0x hex.
SIM_API bool ParseFaultRule(std::string_view text, FaultRule* rule, std::string* reason);
SIM_API std::string FormatFaultRule(const FaultRule& rule);

}  // namespace sim
