#pragma once

#include <string>
#include <vector>

#include "station/settings/production_setting.h"
#include "station/ui/setting_editor/flash_page_model.h"

namespace station::ui::testing {

// The part database of the page tests: two parts of one vendor, one of them with a dash in its
// part number.
inline FlashPartLister FakeParts() {
  return [](const std::string& vendor) {
    if (vendor == "Micron") return std::vector<std::string>{"AB-CD-98DE", "EF12-2C88"};
    return std::vector<std::string>{};
  };
}

// A record whose every field edited by the pages holds a value other than its default that its
// control can show.
inline CProductionSetting FullRecord() {
  CProductionSetting r;
  r.ForceID = 1;
  r.forcedFlashVendor = "Micron";
  r.forcedFlashPartNumber = "AB-CD";
  r.forcedFlashID = "98DE";
  r.channels = 4;
  r.banks = 2;
  r.timingMode = 9;
  r.LowLevelFormat = 1;
  r.SortingMode = 0x32;
  r.SortingLevel = 4;
  r.FormatLevel = 2;
  r.ECCThreshold = 6;
  r.ECCTuning = 3;
  r.SortingOptimum = 1;
  r.SmartCapacityCalculate = 1;
  r.CapacitySetting = 2;
  r.CapacityFixSize = 1920 * 2048;
  r.InitVID = "ABCD";
  r.InitPID = "1234";
  r.InitBCD = "0110";
  r.Manufacturer = "Maker";
  r.Product = "Stick";
  r.StorageDeviceID = "Dev";
  r.scsiInquiryVID = "Inq";
  r.SNType = 4;
  r.SNStart = "100";
  r.SNEnd = "900";
  r.UserDefineSN = "ABC123";
  CPartitionSetting& p = r.PartitionSetting;
  p.MediaType = 3;
  p.ImagePath = "/images/cd.iso";
  p.SecurityRatio = 40;
  p.bCopyFile = 1;
  p.bCopyFile2 = 1;
  p.FilePath = "/copy/one";
  p.FilePath2 = "/copy/two";
  p.LEDIdleState = 2;
  p.LEDRWState = 3;
  p.FormatType = 4;
  p.FormatType2 = 1;
  p.bEnableSecondPatition = 1;
  p.LabelName = "FIRST";
  p.LabelName2 = "SECOND";
  p.bWriteProtect = 1;
  p.bWriteProtect2 = 1;
  p.Password = "secret";
  p.Hint = "hint";
  return r;
}

}  // namespace station::ui::testing
