/*
 * Checks the caller's production records, brings the parameters into the form the run works with,
 * and reads their text fields without running past them. CheckMpRecords belongs first, since the
 * other functions take references and test no pointers. Normalisation changes the caller's records
 * in place, while the text functions return copies.
 */
#include "records/mp_record_checks.h"

#include <cstring>
#include <limits>

namespace ze {

namespace {

// The characters of a text field up to its terminating zero or its end.
std::string BoundedText(const char* field, size_t size) {
  // A field without a zero is taken whole, so it need not be terminated.
  const void* end = std::memchr(field, '\0', size);
  size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - field) : size;
  return std::string(field, length);
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One "%d" at `pos`: leading blanks, an optional sign, at least one digit. Saturates outside
// 32 bits instead of overflowing.
bool ScanNumber(const std::string& text, size_t* pos, int32_t* value) {
  // Works on a copy of the position: on failure neither *pos nor *value changes.
  size_t p = *pos;
  while (p < text.size() && IsSpace(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    negative = text[p] == '-';
    ++p;
  }
  if (p >= text.size() || text[p] < '0' || text[p] > '9') return false;
  int64_t magnitude = 0;
  // 2147483648, the magnitude of the lowest 32-bit value, so that number survives with a minus
  // sign and becomes 2147483647 without one.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
    // Once the limit is reached, further digits are passed over but not added, which keeps the
    // 64-bit product from overflowing and still leaves the position after the whole number.
    if (magnitude < kLimit) magnitude = magnitude * 10 + (text[p] - '0');
  }
  if (magnitude > kLimit) magnitude = kLimit;
  int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > std::numeric_limits<int32_t>::max()) {
    signed_value = std::numeric_limits<int32_t>::max();
  }
  *value = static_cast<int32_t>(signed_value);
  *pos = p;
  return true;
}

}  // namespace

// The first problem found is the one reported: a record with both a wrong version and missing
// sorting options gives kNoSortingOptions.
MpRecordProblem CheckMpRecords(const ZeMpParameters* parameters, const ZeDeviceInfo* info) {
  if (parameters == nullptr) return MpRecordProblem::kNoParameters;
  if (info == nullptr) return MpRecordProblem::kNoDeviceInfo;
  if (parameters->sorting_switch != 0 && parameters->sorting_options == nullptr) {
    return MpRecordProblem::kNoSortingOptions;
  }
  if (parameters->version != ZE_MP_PARAMETERS_VERSION) return MpRecordProblem::kWrongVersion;
  if (parameters->length != ZE_MP_PARAMETERS_LENGTH) return MpRecordProblem::kWrongLength;
  return MpRecordProblem::kNone;
}

const char* MpRecordProblemText(MpRecordProblem problem) {
  switch (problem) {
    case MpRecordProblem::kNone:
      return "the production records are sound";
    case MpRecordProblem::kNoParameters:
      return "no production parameters were given";
    case MpRecordProblem::kNoDeviceInfo:
      return "no device information was given";
    case MpRecordProblem::kWrongLength:
      return "the production parameters' length is not 388";
    case MpRecordProblem::kWrongVersion:
      return "the production parameters' version is not 24";
    case MpRecordProblem::kNoSortingOptions:
      return "the sorting switch is set but no sorting options were given";
  }
  return "unknown problem of the production records";
}

MpNormalisation NormaliseMpParameters(ZeMpParameters& parameters,
                                      ZeSortingOptions* sorting_options) {
  MpNormalisation result;
  // The pseudo flag is read before the mask below reduces planes to its count bits. Clearing
  // force_one_plane lets the plane option decide at the end.
  if (parameters.planes & ZE_MP_PLANES_PSEUDO) {
    result.pseudo_plane = true;
    parameters.force_one_plane = 0;
  }
  parameters.planes &= ZE_MP_PLANES_COUNT_MASK;

  // Without a record the rules read a zeroed one and write nothing back.
  ZeSortingOptions none{};
  ZeSortingOptions& options = sorting_options ? *sorting_options : none;

  bool plain_flash = parameters.obp_flag == 0 && parameters.tlc_type == 0;
  // plane_option is an input and one_plane_or_mlc an output, both in the same record.
  options.one_plane_or_mlc = (plain_flash || options.plane_option == 1) ? 1 : 0;

  if (parameters.tlc_type == 2 || parameters.tlc_type == 3) {
    parameters.pages_per_block = 258;
    result.pages_per_block_forced = true;
  }

  // Two-plane mode bits need plane option 1 and no forced single plane. In any other case
  // force_one_plane is set again, even for pseudo-plane flash; without sorting options
  // plane_option reads 0, so that branch is taken.
  if (options.plane_option == 1 && parameters.force_one_plane == 0) {
    options.mode_bits = 1;
  } else {
    parameters.force_one_plane = 1;
    options.mode_bits = 0;
  }
  return result;
}

AdvSettings ParseAdvSettings(const ZeMpParameters& parameters) {
  AdvSettings settings;
  std::string text = AdvSettingText(parameters);
  size_t pos = 0;
  // Stops at the first text that does not fit and keeps the values read so far. Blanks may follow
  // a comma but not precede it: "5, 6" gives two numbers, "5 ,6" only the first.
  for (size_t i = 0; i < settings.values.size(); ++i) {
    if (i > 0) {
      // A literal comma must follow at once, as in "%d,%d".
      if (pos >= text.size() || text[pos] != ',') break;
      ++pos;
    }
    if (!ScanNumber(text, &pos, &settings.values[i])) break;
  }
  // The first number acts as a key: unless it matches, all the values are zeroed, including those
  // read correctly.
  if (settings.values[0] != kAdvSettingsAccessNumber) settings.values.fill(0);
  return settings;
}

std::string FlashIdText(const ZeMpParameters& parameters) {
  return BoundedText(parameters.flash_id, sizeof(parameters.flash_id));
}

std::string AdvSettingText(const ZeMpParameters& parameters) {
  return BoundedText(parameters.adv_setting, sizeof(parameters.adv_setting));
}

// The stored length decides, capped at the field's size, so a zero inside that length stays in the
// string, unlike in BoundedText.
std::string DeviceInfoText(const ZeText31& text) {
  size_t length = text.length < sizeof(text.text) ? text.length : sizeof(text.text);
  return std::string(text.text, length);
}

// The length comes from the record and may exceed the field, hence the cap; the vendor text below
// follows the same rule.
std::string FirmwareNameText(const ZeDeviceInfo& info) {
  size_t length = info.firmware_name_length < sizeof(info.firmware_name)
                      ? info.firmware_name_length
                      : sizeof(info.firmware_name);
  return std::string(info.firmware_name, length);
}

std::string VendorText(const ZeDeviceInfo& info) {
  size_t length = info.vendor_text_length < sizeof(info.vendor_text) ? info.vendor_text_length
                                                                     : sizeof(info.vendor_text);
  return std::string(info.vendor_text, length);
}

}  // namespace ze
