#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_codes.h"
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
  kCorruptData,
  // The device answers CHECK CONDITION with the sense key, ASC and ASCQ of `sense`, and carries
  // out nothing.
  kCheckCondition,
  // The drive leaves its port: the command fails with kRemovedOsError, and so does every later
  // one on a handle opened before; new opens fail, its disk's letter goes, and the station's
  // topology shows the port empty until the drive is plugged again (the marker file
  // kRemovedFileName in the drive folder says so across processes).
  kRemoved,
  // The flash never gets ready: a NAND status poll reports busy (the command itself is carried
  // out), TEST UNIT READY and every other standard command but INQUIRY answer NOT READY,
  // becoming ready (02/04/01). Vendor commands other than the status poll go through.
  kStuckBusy
};

// What a fault rule matches.
enum class FaultTarget : uint8_t {
  kVendor,     // a vendor command by module tag and function; tag "*" matches every command
  kOperation,  // every command whose operation code (block byte 0) is `operation`
  kBlocks,     // READ(10) and WRITE(10) (see `access`) that touch blocks first_lba..last_lba
  kFile        // a file operation on the drive's volume (kFileOperations), or every one
};

// Which of READ(10) and WRITE(10) a kBlocks rule matches.
enum class BlockAccess : uint8_t { kReadOrWrite, kRead, kWrite };

// The file operations a session on a drive's volume tells the drive of before it does them
// (platform/volume_files.h): what a kFile rule can name.
inline constexpr std::array<std::string_view, 8> kFileOperations = {
    "open", "list", "mkdir", "copy", "stat", "attr", "read", "free"};

// What every command, and every open, of a drive that left its port gets; chosen by the
// simulator (the device is no longer connected).
inline constexpr uint32_t kRemovedOsError = platform::error::kDeviceNotConnected;
// The marker file of a drive that left its port (FaultEffect::kRemoved).
inline constexpr std::string_view kRemovedFileName = "removed";

// An injected fault: the commands that match pass `skip` times, then the fault fires `count`
// times (0 = on every later match). Counters live in state.ini, so they hold across opens.
struct FaultRule {
  std::string tag;                  // kVendor: four characters, or "*" for every command
  std::optional<uint8_t> function;  // kVendor: none for every function of the tag
  FaultEffect effect = FaultEffect::kOsError;
  uint32_t os_error = platform::error::kSemTimeout;  // for kOsError
  uint32_t skip = 0;
  uint32_t count = 0;
  uint32_t corrupt_byte = 0;  // for kCorruptData
  FaultTarget target = FaultTarget::kVendor;
  uint8_t operation = 0;                           // kOperation
  BlockAccess access = BlockAccess::kReadOrWrite;  // kBlocks
  uint32_t first_lba = 0;                          // kBlocks, inclusive
  uint32_t last_lba = 0;                           // kBlocks, inclusive
  std::string file_operation{};    // kFile: one of kFileOperations, empty for every one
  std::array<uint8_t, 3> sense{};  // kCheckCondition: sense key, ASC, ASCQ
  bool operator==(const FaultRule&) const = default;
};

// The host's disk under a drive folder, as a test makes it fail: the simulator's own files that
// hold the drive (state.ini, the flash array's files, the booted drive's blocks; not its logs)
// meet the host's error once `after` of the operations the fault touches went through (counted
// from the drive's open in a process). A full disk fails writes with ENOSPC ("No space left on
// device") and lets files go; a read-only one fails writes and removals with EROFS; an I/O error
// fails reads, writes and removals with EIO. What the drive does then is told in
// device_choices.h ("The host's files").
enum class HostDiskFault : uint8_t { kNone, kFull, kReadOnly, kIoError };
struct HostDisk {
  HostDiskFault fault = HostDiskFault::kNone;
  uint32_t after = 0;
  bool operator==(const HostDisk&) const = default;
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
  HostDisk host_disk;  // the host's disk under the folder; kNone but in tests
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
// Reads drive.ini, lets `change` change the configuration and writes it back, all under the drive
// folder's lock. Nothing is written when `change` returns false (with its reason) or the changed
// configuration is not valid. A drive open already keeps the configuration it was opened with,
// but for its fault rules (sim/drive_faults.h).
SIM_API bool UpdateDriveConfig(const std::string& folder,
                               const std::function<bool(DriveConfig&, std::string*)>& change,
                               std::string* reason);

// The fault rule notation of the tool and of drive.ini's fault sections: TARGET=EFFECT[,skip:K]
// [,count:N], numbers decimal or 0x hex.
//   TARGET  TAG[:FN]       a vendor command of module TAG (four characters), function FN or any
//           *              every command (file operations apart)
//           op:OP          every command whose operation code is OP, e.g. op:0x00 (TEST UNIT READY)
//           lba:A-B        READ(10) or WRITE(10) touching a block from A to B; lba:A is A-A
//           read:A-B       READ(10) only
//           write:A-B      WRITE(10) only
//           file[:NAME]    a file operation on the volume (kFileOperations), or any
//   EFFECT  error:CODE     the request fails on the way with the operating-system error CODE
//           noanswer       the device never answers
//           corrupt:BYTE   byte BYTE of the data read back arrives inverted (not for file[:NAME])
//           sense:K/A/Q    CHECK CONDITION, sense key K, ASC A, ASCQ Q in hex, e.g. sense:03/11/00
//           removed        the drive leaves its port (FaultEffect::kRemoved)
//           busy           the flash is stuck busy (FaultEffect::kStuckBusy)
// The words op, lba, read, write and file always name those targets, never a module tag. A file
// operation that first looks its path up meets a "stat" before its own operation.
// E.g. "read:2048-4095=sense:03/11/00,count:1", "NAND:8=busy", "file:copy=removed,skip:3".
SIM_API bool ParseFaultRule(std::string_view text, FaultRule* rule, std::string* reason);
SIM_API std::string FormatFaultRule(const FaultRule& rule);

// The host disk notation of the tool and of drive.ini's [host] section: none, or FAULT[,after:K]
// with FAULT full, read-only or io-error, e.g. "full,after:40".
SIM_API bool ParseHostDisk(std::string_view text, HostDisk* disk, std::string* reason);
SIM_API std::string FormatHostDisk(const HostDisk& disk);

}  // namespace sim
