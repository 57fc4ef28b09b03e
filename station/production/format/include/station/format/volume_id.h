#pragma once

#include <cstdint>

namespace station {

// A local date and time as the formatters stamp it.
struct LocalTime {
  uint16_t year = 1980;
  uint16_t month = 1;
  uint16_t day = 1;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t millisecond = 0;
};

LocalTime CurrentLocalTime();

// Volume id from a local date and time: low half (month << 8) + day + (second << 8) +
// millisecond / 10, high half (hour << 8) + minute + year, each half modulo 65536.
uint32_t MakeVolumeId(const LocalTime& time);
uint32_t MakeVolumeId();

// Directory entry time and date fields.
uint16_t FatTime(const LocalTime& time);
uint16_t FatDate(const LocalTime& time);

}  // namespace station
