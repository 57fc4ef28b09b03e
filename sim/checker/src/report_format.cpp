#include <string>

#include "sim/checker/flash_check.h"

namespace sim::check {

namespace {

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

template <typename T>
std::string OptionalNumber(const std::optional<T>& value) {
  return value ? std::to_string(*value) : "null";
}

}  // namespace

std::string FormatReport(const CheckReport& report) {
  std::string text;
  for (const Finding& f : report.findings) {
    text +=
        f.table + ", page " + f.page + ", byte " + std::to_string(f.byte) + ": " + f.text + "\n";
  }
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
  text += std::to_string(report.zone_pages) + " zone pages, " +
          std::to_string(report.mapped_blocks) + " mapped blocks, " +
          std::to_string(report.findings.size()) + " findings\n";
  return text;
}

std::string FormatReportJson(const CheckReport& report) {
  std::string text = "{\"findings\": [";
  for (size_t i = 0; i < report.findings.size(); ++i) {
    const Finding& f = report.findings[i];
    text += std::string(i == 0 ? "" : ", ") + "{\"table\": " + JsonText(f.table) +
            ", \"page\": " + JsonText(f.page) + ", \"byte\": " + std::to_string(f.byte) +
            ", \"text\": " + JsonText(f.text) + "}";
  }
  text += "], \"table_capacity\": " + std::to_string(report.table_capacity) +
          ", \"tables_found\": " + (report.tables_found ? "true" : "false") +
          ", \"ecc_capacity\": " + OptionalNumber(report.ecc_capacity) +
          ", \"pinf_capacity\": " + OptionalNumber(report.pinf_capacity) +
          ", \"zone_pages\": " + std::to_string(report.zone_pages) +
          ", \"mapped_blocks\": " + std::to_string(report.mapped_blocks) + "}\n";
  return text;
}

}  // namespace sim::check
