/*
 * Turns the values gathered from a drive into the report text, one labelled line per value. A
 * ROM-code drive gets a single line. Otherwise the date, tool version and firmware file name are
 * cut out of the raw production-information area at fixed offsets, and the remaining lines print
 * fields that are already decoded.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "viewer/mp_record_reader.h"

namespace viewer {

namespace {

// Where the station's run record (in the PINF's production-information area) keeps its texts.
constexpr size_t kToolVersion = 32;
constexpr size_t kDate = 48;
constexpr size_t kFormatKind = 128;
constexpr size_t kFirmwareFile = 176;
constexpr size_t kFirmwareFileShown = 32;

// A text of the area: up to its terminator, the next field or the area's end.
std::string AreaText(const std::array<uint8_t, pinf::kAreaSize>& area, size_t offset, size_t max) {
  std::string text;
  // The limits are tested before the byte is read, so a text that fills its field without a zero
  // ends at the field's edge.
  for (size_t i = offset; i < area.size() && i < offset + max && area[i] != 0; ++i) {
    text += static_cast<char>(area[i]);
  }
  return text;
}

void AppendLine(std::string* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats twice, first to measure and then to write, so a long value is not cut. A formatting
// error or an empty result appends nothing.
void AppendLine(std::string* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Formatting uses up a va_list, so the measuring pass works on a copy and leaves args for the
  // second pass.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    // The extra byte takes the terminator vsnprintf writes; the resize below removes it again.
    std::string line(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, args);
    line.resize(static_cast<size_t>(length));
    *text += line;
  }
  va_end(args);
}

}  // namespace

std::string ProductionInfoReport(const ReportValues& v) {
  if (v.rom_code) return "Device Type\t\t: RomCode \r\n";
  const auto& area = v.production_info;
  std::string text;
  AppendLine(&text, "Flash ID\t\t\t: %s \r\n", v.flash_id.c_str());
  // The field runs up to the next one, here 128 - 48 = 80 bytes.
  AppendLine(&text, "Kestrova MP Date\t\t: %s \r\n",
             AreaText(area, kDate, kFormatKind - kDate).c_str());
  AppendLine(&text, "Kestrova MP Ver\t\t: %s \r\n",
             AreaText(area, kToolVersion, kDate - kToolVersion).c_str());
  AppendLine(&text, "FirmwareFileName\t\t: %s \r\n",
             AreaText(area, kFirmwareFile, kFirmwareFileShown).c_str());
  // Compares the raw byte, so the character '0' (48) lands in the default case.
  switch (area[kFormatKind]) {
    case 0:
      text += "Format\t\t\t: High Level Format \r\n";
      break;
    case 1:
      text += "Format\t\t\t: Low Level Format \r\n";
      break;
    default:
      text += "Format\t\t\t: NULL Format \r\n";
      break;
  }
  AppendLine(&text, "Kestrova MP FW Version\t: %s \r\n", v.firmware_version.c_str());
  AppendLine(&text, "Kestrova MP FW Mode\t: %s \r\n", v.interface_mode.c_str());
  AppendLine(&text, "Memory Cell\t\t: %s \r\n", v.memory_cell.c_str());
  AppendLine(&text, "Device channel\t\t: %d \r\n", v.channel);
  AppendLine(&text, "Device bank\t\t: %d \r\n", v.bank);
  AppendLine(&text, "Device plane\t\t: %d \r\n", v.plane);
  AppendLine(&text, "Device total capacity\t: %s \r\n", v.capacity.c_str());
  AppendLine(&text, "Device Serial Number\t: %s \r\n", v.serial_number.c_str());
  return text;
}

}  // namespace viewer
