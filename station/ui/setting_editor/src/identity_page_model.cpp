/*
 * Carries the drive's identity between a production record and the page's controls: USB numbers,
 * names and the serial-number scheme. The serial radio buttons and the record's SNType are
 * translated through one table, and the chosen radio also decides which entries are enabled. Fill
 * selects the radio through SelectSerial, as a click would. Apply checks the texts first and
 * writes the record only once all of them pass.
 */
#include "station/ui/setting_editor/identity_page_model.h"

#include <algorithm>
#include <cctype>

namespace station::ui {
namespace {

// One row is read in both directions, by SerialTypeOf and RadioOfSerialType, so each radio and
// each type may appear in a single row; with duplicates the first would win.
struct RadioType {
  SerialRadio radio;
  int32_t sn_type;
};
constexpr RadioType kRadioTypes[] = {
    {SerialRadio::kNoSn, 5},     {SerialRadio::kRandom, 2},      {SerialRadio::kFixed, 4},
    {SerialRadio::kIncrease, 0}, {SerialRadio::kMacIncrease, 6},
};

std::string UpperCase(std::string text) {
  // The lambda takes unsigned char because std::toupper is undefined for negative values, which a
  // plain char may hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// USB descriptor numbers are 16 bits: empty, or one to four hexadecimal digits.
ApplyResult CheckUsbNumber(const std::string& text, const char* field) {
  // std::all_of is true for an empty range, which is what lets an empty text pass.
  const bool hex =
      std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
  if (text.size() <= 4 && hex) return std::nullopt;
  return PageRefusal{
      std::string(field) + ": \"" + text + "\" is not one to four hexadecimal digits", "Error"};
}

ApplyResult CheckDigits(const std::string& text, const char* field) {
  // An empty text passes here too, and the length is not limited.
  if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return std::nullopt;
  }
  return PageRefusal{std::string(field) + ": \"" + text + "\" holds more than digits", "Error"};
}

// The serial types that count from SN (Start) to SN (End): Increase, User Define + Increase and
// MAC + Increase. The others keep whatever those two texts hold without reading them.
bool UsesSerialRange(int32_t sn_type) {
  return sn_type == 0 || sn_type == 3 || sn_type == 6;
}

}  // namespace

int32_t CIdentityPageModel::SerialTypeOf(SerialRadio radio) {
  for (const RadioType& entry : kRadioTypes) {
    if (entry.radio == radio) return entry.sn_type;
  }
  // No radio selected; Apply reads the negative value as "keep the record's type".
  return -1;
}

SerialRadio CIdentityPageModel::RadioOfSerialType(int32_t sn_type) {
  for (const RadioType& entry : kRadioTypes) {
    if (entry.sn_type == sn_type) return entry.radio;
  }
  // Types without a radio, such as 3, end here; Apply then preserves them.
  return SerialRadio::kNone;
}

std::optional<IdentityEnables> CIdentityPageModel::EnablesOf(SerialRadio radio) {
  switch (radio) {
    case SerialRadio::kNoSn:
    case SerialRadio::kRandom:
      return IdentityEnables{false, false, false};
    case SerialRadio::kFixed:
      return IdentityEnables{true, false, false};
    case SerialRadio::kIncrease:
      return IdentityEnables{false, true, false};
    case SerialRadio::kMacIncrease:
      return IdentityEnables{false, true, true};
    case SerialRadio::kNone:
      break;
  }
  // No radio means no opinion on the enables, so SelectSerial leaves them as they stand.
  return std::nullopt;
}

void CIdentityPageModel::Fill(const CProductionSetting& record) {
  controls_.vid = record.InitVID;
  controls_.pid = record.InitPID;
  controls_.bcd = record.InitBCD;
  controls_.manufacturer = record.Manufacturer;
  controls_.product = record.Product;
  controls_.device_id = record.StorageDeviceID;
  controls_.manufacturer_id = record.scsiInquiryVID;
  // The address belongs to the model and not to the record; it reaches the record through Apply
  // when MAC + Increase is chosen.
  controls_.station_address = station_address_;
  const SerialRadio radio = RadioOfSerialType(record.SNType);
  if (radio != SerialRadio::kNone) {
    SelectSerial(radio);
  } else {
    // The enables are not reset here, so they stay as the previous selection left them.
    controls_.serial = SerialRadio::kNone;
  }
  controls_.sn_start = record.SNStart;
  controls_.sn_end = record.SNEnd;
  controls_.user_define_sn = record.UserDefineSN;
}

void CIdentityPageModel::SelectSerial(SerialRadio radio) {
  controls_.serial = radio;
  if (const auto enables = EnablesOf(radio)) enables_ = *enables;
}

ApplyResult CIdentityPageModel::Apply(CProductionSetting& record) const {
  const IdentityControls& c = controls_;
  if (auto refusal = CheckUsbNumber(c.vid, "VID")) return refusal;
  if (auto refusal = CheckUsbNumber(c.pid, "PID")) return refusal;
  if (auto refusal = CheckUsbNumber(c.bcd, "BCD")) return refusal;
  const int32_t radio_type = SerialTypeOf(c.serial);
  // Without a radio the record's own type decides: a record of type 3 still has its start and end
  // checked, though the page has no button for it.
  if (UsesSerialRange(radio_type >= 0 ? radio_type : record.SNType)) {
    if (auto refusal = CheckDigits(c.sn_start, "SN (Start)")) return refusal;
    if (auto refusal = CheckDigits(c.sn_end, "SN (End)")) return refusal;
  }

  record.InitVID = UpperCase(c.vid);
  record.InitPID = UpperCase(c.pid);
  record.InitBCD = c.bcd;
  record.Manufacturer = c.manufacturer;
  record.Product = c.product;
  record.StorageDeviceID = c.device_id;
  record.scsiInquiryVID = c.manufacturer_id;
  // Cleared first so that leaving MAC + Increase switches the mode off; MacText keeps its last
  // address in that case.
  record.MacMode = 0;
  if (radio_type >= 0) record.SNType = radio_type;
  if (c.serial == SerialRadio::kMacIncrease) {
    record.MacMode = 1;
    record.MacText = c.station_address;
  }
  // The serial texts are stored whatever the type, so switching schemes does not lose them.
  record.SNStart = c.sn_start;
  record.SNEnd = c.sn_end;
  record.UserDefineSN = c.user_define_sn;
  return std::nullopt;
}

}  // namespace station::ui
