#pragma once

#include <optional>
#include <string>

#include "station/settings/production_setting.h"
#include "station/ui/setting_editor/page_refusal.h"

namespace station::ui {

// The serial-number radios of the customer-information page, each standing for one SNType.
enum class SerialRadio { kNone, kNoSn, kRandom, kFixed, kIncrease, kMacIncrease };

// Control ids of the customer-information page.
enum IdentityPageId : int {
  IDC_ID_VID = 1049,
  IDC_ID_PID = 1050,
  IDC_ID_BCD = 1051,
  IDC_ID_MANUFACTURER = 1052,
  IDC_ID_PRODUCT = 1053,
  IDC_ID_DEVICE_ID = 1054,
  IDC_ID_SN_START = 1055,
  IDC_ID_SN_END = 1056,
  IDC_ID_MANUFACTURER_ID = 1067,
  IDC_ID_LABEL_MANUFACTURER = 1154,
  IDC_ID_LABEL_PRODUCT = 1155,
  IDC_ID_LABEL_SN_START = 1156,
  IDC_ID_LABEL_SN_END = 1157,
  IDC_ID_LABEL_DEVICE_ID = 1158,
  IDC_ID_LABEL_MANUFACTURER_ID = 1166,
  IDC_ID_RADIO_NO_SN = 1376,
  IDC_ID_RADIO_RANDOM = 1377,
  IDC_ID_RADIO_FIXED = 1378,
  IDC_ID_USER_DEFINE_SN = 1379,
  IDC_ID_RADIO_INCREASE = 1380,
  IDC_ID_GROUP_CUSTOMER = 1381,
  IDC_ID_GROUP_SERIAL = 1382,
  IDC_ID_RADIO_MAC_INCREASE = 1441,
  IDC_ID_ADDRESS = 1443,
};

// What the page's controls hold.
struct IdentityControls {
  std::string vid;
  std::string pid;
  std::string bcd;
  std::string manufacturer;
  std::string product;
  std::string device_id;
  std::string manufacturer_id;  // the SCSI inquiry vendor text
  std::string sn_start;
  std::string sn_end;
  std::string user_define_sn;
  std::string station_address;  // read-only, beside "MAC + Increase"
  SerialRadio serial = SerialRadio::kNone;
};

// Which controls the checked radio leaves usable.
struct IdentityEnables {
  bool user_define_sn = true;
  bool sn_range = true;  // start and end
  bool address_shown = true;
};

// The customer-information page apart from any window: USB identity texts and the serial-number
// mode.
class CIdentityPageModel {
 public:
  explicit CIdentityPageModel(std::string station_address)
      : station_address_(std::move(station_address)) {}

  // Controls from the record; an SNType without a radio (1, 3) checks none and leaves the enabling
  // as it was.
  void Fill(const CProductionSetting& record);
  // A radio clicked: checks it and applies its enable rule.
  void SelectSerial(SerialRadio radio);

  // Controls into the record, all or nothing: a VID, PID or BCD that is neither empty nor one to
  // four hexadecimal digits, or a serial start/end that is not digits only, is refused naming its
  // field. VID and PID are stored upper case. "MAC + Increase" sets the record's MAC mode and text;
  // any other choice clears the mode.
  ApplyResult Apply(CProductionSetting& record) const;

  IdentityControls& Controls() { return controls_; }
  const IdentityControls& Controls() const { return controls_; }
  const IdentityEnables& Enables() const { return enables_; }

  static int32_t SerialTypeOf(SerialRadio radio);         // -1 for kNone
  static SerialRadio RadioOfSerialType(int32_t sn_type);  // kNone for 1, 3 and others
  static std::optional<IdentityEnables> EnablesOf(SerialRadio radio);

 private:
  std::string station_address_;
  IdentityControls controls_;
  IdentityEnables enables_;
};

}  // namespace station::ui
