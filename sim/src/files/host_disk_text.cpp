/*
 * Turns the text form of a host disk fault into a HostDisk and back, with one table of fault names
 * serving both directions. The text is a fault name and, after a comma, an optional count:
 * "full,after:3" becomes kFull with `after` 3. Parsing fills a local value, so the caller's disk
 * changes only when the whole text is accepted.
 */
#include <string>
#include <string_view>

#include "number_text.h"
#include "reason.h"
#include "sim/drive_config.h"

namespace sim {

namespace {

struct FaultName {
  HostDiskFault fault;
  std::string_view name;
};

constexpr FaultName kFaultNames[] = {{HostDiskFault::kNone, "none"},
                                     {HostDiskFault::kFull, "full"},
                                     {HostDiskFault::kReadOnly, "read-only"},
                                     {HostDiskFault::kIoError, "io-error"}};

}  // namespace

bool ParseHostDisk(std::string_view text, HostDisk* disk, std::string* reason_out) {
  Reason reason(reason_out);
  const size_t comma = text.find(',');
  // Without a comma `comma` is npos, and substr then takes the whole text as the name.
  const std::string_view name = text.substr(0, comma);
  HostDisk parsed;
  bool known = false;
  for (const FaultName& entry : kFaultNames) {
    if (entry.name == name) {
      parsed.fault = entry.fault;
      known = true;
    }
  }
  if (!known) {
    return reason.Fail("host disk \"" + std::string(text) +
                       "\": the fault is none, full, read-only or io-error");
  }
  if (comma != std::string_view::npos) {
    const std::string_view option = text.substr(comma + 1);
    constexpr std::string_view kAfter = "after:";
    std::optional<uint32_t> after;
    if (option.starts_with(kAfter)) after = ParseUnsigned(option.substr(kAfter.size()));
    // Also refuses "none,after:2", as there is no fault to delay, and "full,", whose empty option
    // lacks the prefix.
    if (!after || parsed.fault == HostDiskFault::kNone) {
      return reason.Fail("host disk \"" + std::string(text) +
                         "\": a fault takes one option, after:K (K operations go through first)");
    }
    parsed.after = *after;
  }
  *disk = parsed;
  return true;
}

std::string FormatHostDisk(const HostDisk& disk) {
  std::string text;
  for (const FaultName& entry : kFaultNames) {
    if (entry.fault == disk.fault) text = entry.name;
  }
  // A count of 0 is left out: kFull with `after` 0 prints as plain "full".
  if (disk.fault != HostDiskFault::kNone && disk.after != 0) {
    text += ",after:" + std::to_string(disk.after);
  }
  return text;
}

}  // namespace sim
