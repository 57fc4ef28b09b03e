#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hollin.h"
#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"

// The test firmware of the group page and overlap tests: which file a controller model loads,
// the parameter block it takes, the factory marks it must leave alone, and a session with it on
// one drive.
namespace station::port {

// Beside the program, '/' separated.
inline constexpr const char* kTestFirmwareFolder = "bin/bin2/FIRSTEXECUTE/";
inline constexpr size_t kTestParameterBlockSize = 512;
inline constexpr size_t kTestTimingRecordSize = 32;

// The file a controller model loads: exactly "270" gives "MPSV270.BIN", a text holding "260EN"
// or "260en" "MPSV260EN.BIN", exactly "170" "MPSV170.BIN"; any other model gets none (empty) and
// is not tested.
std::string TestFirmwareName(const std::string& model);

// The parameter block of the flash (multi-byte fields big-endian): the ID text's first character,
// the chip enables and channels of the run, blocks, pages per block, page plus spare size, and
// the fixed bytes 21 2B 01 at 10 and AAAA at 15.
std::array<uint8_t, kTestParameterBlockSize> BuildTestParameterBlock(const HLN_FLASH_INFO& flash,
                                                                     int32_t channels,
                                                                     int32_t banks);

// Whether the tests can run on the flash record at all: pages in a block, a page of at least 512
// bytes (the overlap test compares the first 512), and a page with its spare area that the test
// firmware's transfers of at most 255 KiB can carry. A text for the report log when not.
const char* UntestableGeometry(const HLN_FLASH_INFO& flash);

// tProgram of a timing record (big-endian tReset, tErase, tProgram, tRead).
uint16_t ProgramTimeOf(std::span<const uint8_t, kTestTimingRecordSize> record);

// How the sorting run's initial-defect scan finds a factory bad block, from the flash record's
// scan options (byte 98: 0x80 page 0, 0x40 page 1, 0x20 the last page, 0x10 the one before it;
// 0x08 value A (byte 100), 0x04 value B (byte 101); 0x02 the first data byte, else the first
// spare byte; 0x01 every listed page must carry the mark, else any). The tests read the same
// bytes, so a block that scan finds bad is one they leave alone.
struct FactoryMarkRule {
  std::vector<uint16_t> pages;
  bool data_byte = false;
  std::optional<uint8_t> value;  // none: any value but 0xFF is a mark
  bool every_page = false;
};
FactoryMarkRule FactoryMarkRuleOf(const HLN_FLASH_INFO& flash);
// Whether the mark byte of one page carries a mark.
bool IsMarkByte(const FactoryMarkRule& rule, uint8_t byte);

// Whether page A overlaps page C: more than 256 of their first 512 bytes are equal. Both at least
// 512 bytes.
bool PagesOverlap(std::span<const uint8_t> a, std::span<const uint8_t> c);

// One drive with the test firmware: its transport and vendor commands, open for the length of a
// test and closed with it.
class CTestFirmwareSession {
 public:
  // Opens the drive at `path` and reads its module list.
  bool Open(const std::string& path);
  bool RefreshModules() { return device_.RefreshModules(); }
  // Leaves the running firmware when the drive lists TEPF, downloads and starts the file, reads
  // the module list again and hands the firmware its parameters. Null when all went through, else
  // the report log's text of the step that failed.
  const char* Start(const std::string& file,
                    const std::array<uint8_t, kTestParameterBlockSize>& parameters);
  // Whether a block of a chip carries the factory mark by `rule`, read through the test firmware
  // with each page's spare area. False when a read fails.
  bool ReadFactoryMark(uint8_t channel, uint8_t bank, uint16_t block, const FactoryMarkRule& rule,
                       const HLN_FLASH_INFO& flash, bool* marked);
  CVendorCmdDevice& device() { return device_; }

 private:
  CDriveTransport transport_;  // closed by its destructor, after the device lets go of it
  CVendorCmdDevice device_;
};

}  // namespace station::port
