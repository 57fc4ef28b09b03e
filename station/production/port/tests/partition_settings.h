#pragma once

#include <cstdint>

#include "station/settings/production_setting.h"

namespace station::port::testing {

// The partition settings of a media mode: the second partition, its ratio and the two write
// protections; the first partition FAT16 "FIRST", the second FAT32 "SECOND".
inline CPartitionSetting PartitionSettings(int32_t media, int32_t second, int32_t ratio,
                                           int32_t protect, int32_t protect2) {
  CPartitionSetting s;
  s.MediaType = media;
  s.bEnableSecondPatition = second;
  s.SecurityRatio = ratio;
  s.bWriteProtect = protect;
  s.bWriteProtect2 = protect2;
  s.LabelName = "FIRST";
  s.LabelName2 = "SECOND";
  s.FormatType = 1;
  s.FormatType2 = 2;
  return s;
}

}  // namespace station::port::testing
