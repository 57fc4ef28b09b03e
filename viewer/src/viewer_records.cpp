#include "viewer/viewer_records.h"

#include <algorithm>

#include "viewer/controller_code.h"

namespace viewer {

namespace {

// The search organisation: 64-page blocks of 8 KiB pages, one plane, as the firmware expects
// before the part is known; the pages-per-block word and the page size little-endian.
constexpr OrganisationRecord kSearchOrganisation = {18, 1, 12, 8, 64, 64,   0,    50,   1,
                                                    6,  0, 33, 0, 0,  0x00, 0x40, 0x00, 0x20};
constexpr size_t kMakerByte = 10;

constexpr std::array<uint8_t, 12> kSsdE260Timings = {10, 60, 24,  70, 50, 50,
                                                     50, 70, 255, 16, 16, 16};
constexpr std::array<uint8_t, 7> kSsdSearchTail = {255, 255, 33, 0, 0, 0, 0};
constexpr uint8_t kSsdE260Segment = 60;
constexpr uint8_t kSsdSearchSegment = 70;
constexpr size_t kSsdTimingsAt = 13;
constexpr size_t kSsdTailAt = 25;
static_assert(kSsdTailAt + kSsdSearchTail.size() == kSsdRecordSize);

}  // namespace

OrganisationRecord BuildSearchOrganisation(uint8_t maker_code) {
  OrganisationRecord r = kSearchOrganisation;
  r[kMakerByte] = maker_code;
  return r;
}

// The search record is the table-read record with the search's own tail (and, for code 103, its
// own segment and timings).
SsdRecord BuildSearchSsdRecord(int controller_code) {
  const bool e260 = controller_code == kCodeE260;
  SsdRecord r = station::BuildDumpSsdRecord(e260 ? kSsdE260Segment : kSsdSearchSegment);
  if (e260) std::copy(kSsdE260Timings.begin(), kSsdE260Timings.end(), r.begin() + kSsdTimingsAt);
  std::copy(kSsdSearchTail.begin(), kSsdSearchTail.end(), r.begin() + kSsdTailAt);
  return r;
}

uint32_t ExecDownloadSize(int controller_code) {
  switch (controller_code) {
    case kCodeE260:
      return 0x4000;
    case kCodeE230:
    case kCodeE260En:
    case kCodeE270:
      return 0x6000;
    case kCodeE170:
      return 0x3000;
    default:
      return 0;
  }
}

}  // namespace viewer
