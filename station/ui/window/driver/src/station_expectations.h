#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// What each port of a simulated station must show after a production run, read from outside
// the station program: the setting file's bins and colours, and each drive's own disk, letter and
// PINF serial as the simulator's checker reads them.
namespace station::ui::driver {

inline constexpr uint32_t kPorts = 16;

// kEmpty: no drive is plugged into the port; it must stay blank.
enum class PortOutcome { kPass, kFail, kNoFlash, kEmpty };

struct PortExpectation {
  PortOutcome outcome = PortOutcome::kPass;
  // kFail: the error's text and display number.
  std::string fail_text;
  uint32_t fail_number = 0;
};

struct PassFacts {
  char letter = 0;
  uint64_t sectors = 0;
  std::string serial;
  uint32_t bin = 0;                    // 0 without capacity bins
  std::optional<uint32_t> bin_colour;  // COLORREF of the bin's background
};

// The drive folder of operator port `port` (0-based): the station lays drive d on port d - 1.
std::string DriveFolder(const std::string& station, uint32_t port);

// Which of the operator ports hold a plugged drive, by the station's own file; false with the
// reason when it cannot be read.
bool PortsWithDrives(const std::string& station, std::array<bool, kPorts>* ports,
                     std::string* reason);

// What the flash-type label (1098) must show for the drive of `port`, read from outside: the
// vendor, the part's name and database ID of the part whose ID begins the drive's chip ID (the
// longest such in the station's FlashDatabase.ini), the drive's channels and chip enables, and
// "Auto" (or "Manual" with the setting file's forced ID and counts). Empty with the reason
// when the drive or its part cannot be read (a drive of no part shows no label).
std::string ExpectedFlashType(const std::string& station, const std::string& setting_file,
                              uint32_t port, std::string* reason);

// The letter whose volume entry leads to the drive, 0 when none does.
char DriveLetter(const std::string& volumes, const std::string& drive_folder);

// The facts of a passed drive; false with the reason when the drive cannot be read.
bool ReadPassFacts(const std::string& station, const std::string& setting_file, uint32_t port,
                   PassFacts* facts, std::string* reason);

// The start of the status text a passed port must show (up to the serial's end) and the serial
// part it must hold; empty `serial_part` when the text holds no serial.
struct PassText {
  std::string head;         // "(E) Success,45 MB(BIN1),PLM="
  std::string serial_part;  // "\r\nSN:0000000001("
};
PassText ExpectedPassText(const PassFacts& facts, bool by_bin);

}  // namespace station::ui::driver
