// CMPDevice::MakeSerialNumber: a drive's serial from the range file or by the serial type.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "brisa/file_util.h"
#include "brisa/profile.h"
#include "platform/random_bits.h"
#include "station/device/serial_number.h"
#include "station/port/mp_device.h"
#include "station/port/port_helpers.h"
#include "station/port/serial_number_lock.h"

namespace station::port {

namespace {

constexpr const char* kRangeSection = "TEST";
constexpr uint32_t kRangeTextSize = 256;

enum SerialType : int32_t {
  kIncrease = 0,
  kFixedByPort = 1,
  kRandom = 2,
  kUserDefineIncrease = 3,
  kUserDefineOnly = 4,
  kNoSerial = 5,
  kAddressIncrease = 6,
};

// A 64-bit decimal number as the settings hold it: leading blanks, a sign, digits up to the first
// other character; 0 when none.
int64_t DecimalValue(const std::string& text) {
  return std::strtoll(text.c_str(), nullptr, 10);
}

std::string RangeText(const char* key, const std::string& file) {
  char text[kRangeTextSize] = {};
  brisa::wobGetPrivateProfileString(kRangeSection, key, "", text, sizeof(text), file.c_str());
  return text;
}

// The serial of the range file; its next value is in the file before the serial is given.
std::optional<std::string> RangeFileSerial(const std::string& file) {
  if (file.empty() || !brisa::FileExist(file.c_str())) return std::nullopt;
  const int64_t length = brisa::wobGetPrivateProfileInt(kRangeSection, "SNLEN", 0, file.c_str());
  if (length <= 0 || length > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  std::string serial;
  std::string next;
  if (!station::FormatSerialNumber(RangeText("SERIALBEGIN", file), RangeText("SERIALEND", file),
                                   RangeText("SERIALMASK", file), static_cast<uint32_t>(length),
                                   &serial, &next)) {
    return std::nullopt;
  }
  if (!brisa::wobWritePrivateProfileString(kRangeSection, "SERIALBEGIN", next.c_str(),
                                           file.c_str())) {
    return std::nullopt;
  }
  return serial;
}

// The number's decimal text, zeros put in front (after a sign) up to `width` characters; a longer
// text whole.
std::string ZeroPadded(int64_t value, size_t width) {
  std::string digits = std::to_string(value);
  const size_t sign = value < 0 ? 1 : 0;
  if (digits.size() < width) digits.insert(sign, width - digits.size(), '0');
  return digits;
}

// The counter's serial text and the counter after it: the counter, raised to SNStart, as
// decimal text as long as SNEnd's; none past SNEnd.
struct CountedSerial {
  std::string text;
  std::string next_counter;
};
std::optional<CountedSerial> CountSerial(const std::string& counter, const CProductionSetting& s) {
  int64_t value = DecimalValue(counter);
  const int64_t start = DecimalValue(s.SNStart);
  const int64_t end = DecimalValue(s.SNEnd);
  if (value < start) value = start;
  if (value > end || value == std::numeric_limits<int64_t>::max()) return std::nullopt;
  return CountedSerial{ZeroPadded(value, s.SNEnd.size()), std::to_string(value + 1)};
}

}  // namespace

bool CMPDevice::MakeSerialNumber() {
  CAutoLock lock(&SerialNumberLock());
  const CProductionSetting& s = run_settings_;
  if (s.bExtraSNPath != 0) {
    std::optional<std::string> serial = RangeFileSerial(s.extraSNPath);
    if (!serial) return false;
    port_record_.serial_number = *serial;
    return true;
  }

  std::string serial;
  std::optional<std::string> next_counter;
  switch (s.SNType) {
    case kIncrease:
    case kUserDefineIncrease:
    case kAddressIncrease: {
      if (serial_counter_ == nullptr) return false;
      std::optional<CountedSerial> counted = CountSerial(*serial_counter_, s);
      if (!counted) return false;
      const std::string prefix = s.SNType == kUserDefineIncrease ? s.UserDefineSN
                                 : s.SNType == kAddressIncrease  ? adapter_address_
                                                                 : std::string();
      serial = prefix + counted->text;
      next_counter = counted->next_counter;
      break;
    }
    case kFixedByPort: {
      char text[32];
      std::snprintf(text, sizeof(text), "%016" PRId64, int64_t{port_record_.port_index} + 1);
      serial = text;
      break;
    }
    case kRandom: {
      const std::optional<uint64_t> bits = platform::Random48Bits();
      if (!bits) return false;
      char text[32];
      std::snprintf(text, sizeof(text), "%016" PRIu64, *bits);
      serial = text;
      break;
    }
    case kUserDefineOnly:
      serial = s.UserDefineSN;
      break;
    case kNoSerial:
    default:
      break;
  }

  // The shared counter goes back to the setting file it came from. An advanced counter must be
  // there before its serial is given, or a restart would give the serial again.
  std::string path = run_settings_.RememberedPath();
  if (next_counter) {
    if (path.empty()) return false;
    const std::string kept = run_settings_.serialNumber;
    run_settings_.serialNumber = *next_counter;
    if (run_settings_.SaveSerialNumber(path) == 0) {
      run_settings_.serialNumber = kept;
      return false;
    }
    *serial_counter_ = *next_counter;
  } else if (serial_counter_ != nullptr && !path.empty()) {
    run_settings_.serialNumber = *serial_counter_;
    run_settings_.SaveSerialNumber(path);
  }
  port_record_.serial_number = serial;
  return true;
}

}  // namespace station::port
