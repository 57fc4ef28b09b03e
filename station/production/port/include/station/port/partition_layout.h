#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "station/settings/production_setting.h"

// The partition step's plan: from the partition manager's table and capability byte and the run's
// partition settings, the entries of the list, the protected area's key, label and file system,
// and the configuration record. Pure, so that every refusal comes before the drive is touched.
namespace station::port {

// The partition manager's table as the drive answers it (three big-endian values).
struct PmTableValues {
  uint32_t last_sector = 0;
  uint32_t sector_bytes = 0;
  uint32_t unit = 0;  // the allocation unit in sectors
};

// Bits of the capability byte.
inline constexpr uint8_t kPmCapabilityWorks = 0x01;
inline constexpr uint8_t kPmCapabilityCdRom = 0x02;
inline constexpr uint8_t kPmCapabilityProtected = 0x08;

// Area types of the list.
inline constexpr uint8_t kPmHeadType = 0;
inline constexpr uint8_t kPmCdRomType = 1;
inline constexpr uint8_t kPmProtectedType = 3;
inline constexpr uint8_t kPmConfigurationType = 5;

inline constexpr uint8_t kPmWriteProtectedAttribute = 0x80;
inline constexpr uint8_t kPmCdRomAttribute = 0x01;
// The key of a protected area without a password of its own.
inline constexpr const char* kDefaultPmKeyText = "52806173";

inline constexpr int32_t kMediaRemovable = 0;
inline constexpr int32_t kMediaFixed = 1;
inline constexpr int32_t kMediaEncryption = 2;
inline constexpr int32_t kMediaAutoRun = 3;

struct PmPlannedEntry {
  uint8_t type = 0;
  uint32_t size = 0;  // sectors
  std::array<uint8_t, 7> attributes{};
  bool operator==(const PmPlannedEntry&) const = default;
};

struct PartitionPlan {
  std::vector<PmPlannedEntry> entries;  // in the order they go to the list
  uint32_t cd_sectors = 0;              // area 1; 0 when there is none
  bool has_protected = false;
  uint32_t protected_sectors = 0;
  std::string key_text;  // empty when there is no protected area
  std::string label;
  uint32_t file_system = 0;   // the in-band FAT build's selector
  bool copies_image = false;  // the run copies the CD-ROM image into area 1
  uint8_t record_media_byte = 0;
};

// Why a plan was refused; each before anything reaches the drive.
enum class PlanRefusal : uint8_t {
  kNone,
  kTableValueZero,     // the table gave 0 for a value
  kTableTooSmall,      // the reserved sectors (twice the unit) leave nothing of the drive
  kUnitTooLarge,       // a unit of more than 4 GiB of bytes
  kNotCapable,         // the capability byte lacks bit 0
  kRatioOutOfRange,    // SecurityRatio outside 0..100 where the layout uses it
  kImageDoesNotFit,    // the CD-ROM area does not fit beside the reserved sectors
  kProtectedTooSmall,  // no FAT the in-band build makes fits the protected area
};

// A text for the report log.
const char* PlanRefusalText(PlanRefusal refusal);

// True when the CD-ROM area is sized from the image file, whose size the plan then needs.
bool CdSizedFromImage(uint8_t capability, const CPartitionSetting& settings);

// The plan; `image_bytes` is the image file's size where CdSizedFromImage, else not read.
PlanRefusal PlanPartitions(const PmTableValues& table, uint8_t capability,
                           const CPartitionSetting& settings, uint64_t image_bytes,
                           PartitionPlan* plan);

// The 1024-byte configuration record of area 5: 5, 0x0F, "MULTI MEDIA", the media byte.
inline constexpr size_t kPmConfigurationRecordSize = 1024;
std::array<uint8_t, kPmConfigurationRecordSize> BuildPmConfigurationRecord(uint8_t media_byte);

}  // namespace station::port
