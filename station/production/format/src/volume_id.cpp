/*
 * Turns the local time into the numbers a format stamps on a volume: a 32-bit volume id and the
 * packed FAT time and date. CurrentLocalTime takes the clock reading once, and the other functions
 * compute from the LocalTime they are given, so one reading can serve them all.
 */
#include "station/format/volume_id.h"

#include <ctime>

#include "platform/clock.h"

namespace station {

LocalTime CurrentLocalTime() {
  const platform::LocalDateTime now = platform::LocalNow();
  const std::tm& local = now.tm;
  LocalTime time;
  // std::tm counts years from 1900 and months from 0.
  time.year = static_cast<uint16_t>(local.tm_year + 1900);
  time.month = static_cast<uint16_t>(local.tm_mon + 1);
  time.day = static_cast<uint16_t>(local.tm_mday);
  time.hour = static_cast<uint16_t>(local.tm_hour);
  time.minute = static_cast<uint16_t>(local.tm_min);
  time.second = static_cast<uint16_t>(local.tm_sec);
  time.millisecond = now.millisecond;
  return time;
}

uint32_t MakeVolumeId(const LocalTime& time) {
  // Month 5, day 17, 13:45:30.250 in the year 2000 gives low 0x232A and high 0x14FD, so the id is
  // 0x14FD232A. Times within the same hundredth of a second give the same id.
  uint32_t low = ((uint32_t{time.month} << 8) + time.day + (uint32_t{time.second} << 8) +
                  time.millisecond / 10u) &
                 0xFFFF;
  uint32_t high = ((uint32_t{time.hour} << 8) + time.minute + time.year) & 0xFFFF;
  return (high << 16) | low;
}

uint32_t MakeVolumeId() {
  return MakeVolumeId(CurrentLocalTime());
}

uint16_t FatTime(const LocalTime& time) {
  // Hours start at bit 11, minutes at bit 5, and seconds are halved to fit five bits: 13:45:30
  // gives 0x6DAF, and so does 13:45:31.
  return static_cast<uint16_t>(time.hour * 2048u + time.minute * 32u + time.second / 2u);
}

// Dates before 1980 cannot be written; they are stamped as 1980.
uint16_t FatDate(const LocalTime& time) {
  // Only the year is clamped; month and day are kept. Month 5, day 17 of 2000 gives 20 * 512 + 160
  // + 17 = 0x28B1.
  uint32_t year = time.year < 1980 ? 0 : time.year - 1980u;
  return static_cast<uint16_t>(year * 512u + time.month * 32u + time.day);
}

}  // namespace station
