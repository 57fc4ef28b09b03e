/*
 * Lifts a sorting record out of a flash page and renders it as report lines. SortingRecordOfPage
 * copies the bytes into a SortingDataInfo, and FormatSortingInfo later appends the text from that
 * copy without needing the page. Setting codes become names through fixed tables, while block
 * counts and the year are assembled from bytes in differing byte orders.
 */
#include "viewer/sorting_lines.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"

namespace viewer {

namespace {

constexpr const char* kLevels[] = {"Normal",
                                   "Normal2",
                                   "Normal3",
                                   "HALF Capacity",
                                   "TLC AB Capacity",
                                   "Quick Sorting",
                                   "Scan Initial Defect",
                                   "Erase Mode",
                                   "Acceleration",
                                   "E2NAND"};
constexpr const char* kModes[] = {"Page", "Block", "Sector", "Sector Debug"};
constexpr const char* kPatterns[] = {
    "Incremental", "Random1", "Random2",   "55AA",        "AA55",
    "5AA5",        "00FF",    "FF00 Mode", "User Define", "User Define 2bytes",
    "Random3"};

// N comes from the table itself, so a table can grow without touching this check: with ten levels,
// 9 gives "E2NAND" and 10 gives "(NULL)".
template <size_t N>
const char* NameOf(const char* const (&names)[N], uint8_t value) {
  return value < N ? names[value] : "(NULL)";
}

void AppendFormat(std::string* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends to what text already holds. A line longer than 159 characters is cut, as the buffer also
// needs its terminator.
void AppendFormat(std::string* text, const char* format, ...) {
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  *text += line;
}

}  // namespace

// The page must hold the kept bytes plus the size of extra; no length is passed to check that.
SortingDataInfo SortingRecordOfPage(const uint8_t* page) {
  SortingDataInfo record;
  std::memcpy(record.bytes.data(), page, record.bytes.size());
  std::memcpy(&record.extra, page + kSortingRecordBytes, sizeof record.extra);
  return record;
}

void FormatSortingInfo(const SortingDataInfo* record, std::string* text) {
  if (record == nullptr || text == nullptr) return;
  namespace r = sorting_record;
  const uint8_t* b = record->bytes.data();
  // The version is stored lowest part first and printed in hex: bytes 01 02 03 04 read V4.3.2.1.
  AppendFormat(text, "Sorting Version\t\t: V%x.%x.%x.%x\r\n", b[r::kVersion + 3],
               b[r::kVersion + 2], b[r::kVersion + 1], b[r::kVersion]);
  AppendFormat(text, "Sorting Level\t\t: %s\r\n", NameOf(kLevels, b[r::kLevel]));
  AppendFormat(text, "Sorting Mode\t\t: %s\r\n", NameOf(kModes, b[r::kMode]));
  AppendFormat(text, "Sorting Pattern\t\t: %s\r\n", NameOf(kPatterns, b[r::kPattern]));
  *text += (b[r::kDdrFlags] & r::kDdrBit) != 0 ? "Sorting DDR Mode\t\t: YES\r\n"
                                               : "Sorting DDR Mode\t\t: NO \r\n";
  // The block counts are big-endian, unlike the year below.
  AppendFormat(text, "Bad Block\t\t\t: %d\r\n", platform::GetBe16(b + r::kBadBlocks));
  AppendFormat(text, "Good Block\t\t: %d\r\n", platform::GetBe16(b + r::kGoodBlocks));
  AppendFormat(text, "ECC Setting\t\t: %d\r\n", b[r::kEccSetting]);
  // The year's high byte is the first byte after the 276 kept bytes.
  uint8_t year_bytes[2] = {b[r::kYear], 0};
  // Copying the first byte in memory order gives the page's byte on any host; E8 followed by 07
  // makes 0x07E8, the year 2024.
  std::memcpy(&year_bytes[1], &record->extra, 1);
  AppendFormat(text, "Sorting Date\t\t: %04d/%02d/%02d \r\n", platform::GetLe16(year_bytes),
               b[r::kMonth], b[r::kDay]);
}

}  // namespace viewer
