/*
 * Turns the flash and volume reports into text for people and JSON for programs, reading the
 * reports without judging them. Every string that comes from a report passes through JsonText on
 * its way into JSON, while the text forms print it as it is. Values that were not found are mostly
 * left out or named in words in the text, but the JSON keeps each key and gives null, so its set
 * of keys stays the same from one report to the next.
 */
#include <string>

#include "sim/checker/flash_check.h"
#include "sim/checker/volume_check.h"

namespace sim::check {

namespace {

// Returns the text with its surrounding quotes, so callers add none. Bytes from 0x80 up pass
// unchanged: the output is valid UTF-8 only if the input is.
std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char kDigits[] = "0123456789abcdef";
          out += "\\u00";
          out += kDigits[(c >> 4) & 0xF];
          out += kDigits[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// A uint8_t value is promoted to int by to_string, so a format kind of 1 prints as the digit 1 and
// not as a character.
template <typename T>
std::string OptionalNumber(const std::optional<T>& value) {
  return value ? std::to_string(*value) : "null";
}

}  // namespace

// Findings come first, one a line, then the summary, which is printed even when there are no
// findings.
std::string FormatReport(const CheckReport& report) {
  std::string text;
  for (const Finding& f : report.findings) {
    text +=
        f.table + ", page " + f.page + ", byte " + std::to_string(f.byte) + ": " + f.text + "\n";
  }
  text += "system blocks (LINF pages):";
  for (const std::string& linf : report.system_blocks) text += " " + linf;
  text += report.system_blocks.empty() ? " none\n" : "\n";
  text += "capacity of the tables: " + std::to_string(report.table_capacity) + " sectors";
  if (!report.tables_found) text += " (no tables found)";
  text += "\n";
  if (report.ecc_capacity) {
    text +=
        "capacity of the last ECC block: " + std::to_string(*report.ecc_capacity) + " sectors\n";
  }
  if (report.pinf_capacity) {
    text += "capacity in the PINF page: " + std::to_string(*report.pinf_capacity) + " sectors\n";
  }
  if (report.requested_capacity) {
    text += "capacity requested: " + std::to_string(*report.requested_capacity) + " sectors\n";
  }
  text += std::to_string(report.zone_pages) + " zone pages, " +
          std::to_string(report.mapped_blocks) + " mapped blocks, " +
          std::to_string(report.findings.size()) + " findings\n";
  return text;
}

// Gives a whole object with its braces and a final newline, unlike FormatVolumeReportJson, whose
// members have to be put inside an object by the caller.
std::string FormatReportJson(const CheckReport& report) {
  std::string text = "{\"findings\": [";
  for (size_t i = 0; i < report.findings.size(); ++i) {
    const Finding& f = report.findings[i];
    // The separator goes before each element but the first, so an empty list gives [] and no comma
    // trails. The std::string wrapper is needed because two string literals cannot be joined with
    // +.
    text += std::string(i == 0 ? "" : ", ") + "{\"table\": " + JsonText(f.table) +
            ", \"page\": " + JsonText(f.page) + ", \"byte\": " + std::to_string(f.byte) +
            ", \"text\": " + JsonText(f.text) + "}";
  }
  text += "], \"system_blocks\": [";
  for (size_t i = 0; i < report.system_blocks.size(); ++i) {
    text += std::string(i == 0 ? "" : ", ") + JsonText(report.system_blocks[i]);
  }
  text += "], \"table_capacity\": " + std::to_string(report.table_capacity) +
          ", \"tables_found\": " + (report.tables_found ? "true" : "false") +
          ", \"ecc_capacity\": " + OptionalNumber(report.ecc_capacity) +
          ", \"pinf_capacity\": " + OptionalNumber(report.pinf_capacity) +
          ", \"requested_capacity\": " + OptionalNumber(report.requested_capacity) +
          ", \"zone_pages\": " + std::to_string(report.zone_pages) +
          ", \"mapped_blocks\": " + std::to_string(report.mapped_blocks) + "}\n";
  return text;
}

std::string FormatVolumeReport(const VolumeReport& report) {
  std::string text;
  for (const Finding& f : report.findings) {
    text += f.table + ", " + f.page + ", byte " + std::to_string(f.byte) + ": " + f.text + "\n";
  }
  text += "disk: " + std::to_string(report.sectors) + " sectors\n";
  for (const VolumeFound& v : report.volumes) {
    text +=
        "volume at LBA " + std::to_string(v.first) + ", " + std::to_string(v.sectors) + " sectors";
    // Type 0 stands for a disk without a partition table, where the bootable flag has no meaning
    // either. The type prints in decimal: 0x0C shows as 12.
    if (v.partition_type != 0) {
      text +=
          ", partition type " + std::to_string(v.partition_type) + (v.bootable ? ", bootable" : "");
    }
    text += ": " + (v.file_system.empty() ? std::string("no file system") : v.file_system) +
            ", label \"" + v.label + "\", " + std::to_string(v.files) + " files\n";
  }
  // A serial that is present but empty prints as a pair of quotes, distinct from none. A missing
  // format kind reads null here as well, since the helper is shared with the JSON.
  text += "PINF serial: " + (report.serial ? "\"" + *report.serial + "\"" : "none") +
          ", format kind: " + OptionalNumber(report.format_kind) + "\n";
  text += std::to_string(report.findings.size()) + " volume findings\n";
  return text;
}

// The keys differ from those of the flash report (volume_findings, where), so both sets of members
// can stand in one object without clashing.
std::string FormatVolumeReportJson(const VolumeReport& report) {
  std::string text = "\"volume_findings\": [";
  for (size_t i = 0; i < report.findings.size(); ++i) {
    const Finding& f = report.findings[i];
    text += std::string(i == 0 ? "" : ", ") + "{\"table\": " + JsonText(f.table) +
            ", \"where\": " + JsonText(f.page) + ", \"byte\": " + std::to_string(f.byte) +
            ", \"text\": " + JsonText(f.text) + "}";
  }
  text += "], \"disk_sectors\": " + std::to_string(report.sectors) + ", \"volumes\": [";
  for (size_t i = 0; i < report.volumes.size(); ++i) {
    const VolumeFound& v = report.volumes[i];
    text += std::string(i == 0 ? "" : ", ") + "{\"first\": " + std::to_string(v.first) +
            ", \"sectors\": " + std::to_string(v.sectors) +
            ", \"partition_type\": " + std::to_string(v.partition_type) +
            ", \"bootable\": " + (v.bootable ? "true" : "false") +
            ", \"file_system\": " + JsonText(v.file_system) + ", \"label\": " + JsonText(v.label) +
            ", \"files\": " + std::to_string(v.files) + "}";
  }
  text += "], \"serial\": " + (report.serial ? JsonText(*report.serial) : std::string("null")) +
          ", \"format_kind\": " + OptionalNumber(report.format_kind);
  return text;
}

}  // namespace sim::check
