/*
 * Computes which areas the partition manager should hold, from its table values, its capability
 * byte and the port's settings, without touching the drive. PlanPartitions rejects unusable values
 * first, then adds the head and configuration entries, the CD-ROM area and last the protected
 * area, which is cut from what the CD-ROM area leaves. Later steps rely on the earlier checks for
 * their divisions and subtractions. A refusal may leave a partly filled plan, so the plan counts
 * only with kNone.
 */
#include "station/port/partition_layout.h"

#include <cstring>

#include "station/device/vendor_cmd_device.h"

namespace station::port {

namespace {

constexpr uint64_t kBytesPerSector = 512;
constexpr uint64_t kCdUnitBytes = uint64_t{128} << 20;  // the CD-ROM area's size byte counts these
constexpr uint8_t kRecordFirst = 5;
constexpr uint8_t kRecordSecond = 0x0F;
constexpr char kRecordText[] = "MULTI MEDIA";
constexpr uint8_t kRecordMediaByte = 0x46;

// Everything below works in 64 bits: the drive's values come unchecked, and the products of two
// of them pass 32 bits.
struct Sizes {
  uint64_t total = 0;     // C
  uint64_t reserved = 0;  // R = 2 x U
  uint64_t sector_bytes = 0;
  uint64_t unit_bytes = 0;
  // Cannot wrap below zero, because PlanPartitions refuses a reserved part that reaches the total
  // before anyone calls this.
  uint64_t rest() const { return total - reserved; }
};

// True for just the settings whose planning reads SecurityRatio, so an out-of-range ratio that
// nothing uses does not refuse the plan. It must follow PlanCdRom and PlanProtected: a negative
// ratio reaching Percent would turn into a huge unsigned factor.
bool UsesRatio(uint8_t capability, const CPartitionSetting& s) {
  if (CdSizedFromImage(capability, s)) return true;
  if ((capability & kPmCapabilityProtected) == 0 || s.bEnableSecondPatition != 1) return false;
  if (s.MediaType == kMediaEncryption) return true;
  return (s.MediaType == kMediaRemovable || s.MediaType == kMediaFixed) && s.bWriteProtect2 == 1;
}

// Rounds down: 50 percent of 7 is 3. The caller guarantees a percentage of 0 to 100.
uint64_t Percent(uint64_t value, int32_t percent) {
  return value * static_cast<uint64_t>(percent) / 100;
}

// X: the CD-ROM area in bytes, a whole number of units.
PlanRefusal PlanCdRom(const Sizes& sizes, const CPartitionSetting& s, uint64_t image_bytes,
                      PartitionPlan* plan, uint64_t* cd_bytes) {
  uint64_t bytes = 0;
  if (s.bEnableSecondPatition == 1) {
    // The larger of the image and the share the protected area leaves.
    const uint64_t share =
        (sizes.rest() - (Percent(sizes.rest(), s.SecurityRatio) & 0xFFFFFFFF)) * kBytesPerSector;
    bytes = std::max(image_bytes, share);
  } else {
    // Without a second partition the area takes everything left, and the image's size plays no
    // part here.
    bytes = sizes.rest() * kBytesPerSector;
  }
  // Rounds up to whole units: with units of 1048576 bytes, 1048577 bytes become 2097152.
  bytes = (bytes + sizes.unit_bytes - 1) / sizes.unit_bytes * sizes.unit_bytes;
  const uint64_t sectors = bytes / sizes.sector_bytes;
  // Checked after the rounding, which can push the area past the end. The second condition also
  // keeps the subtraction in PlanProtected from wrapping.
  if (sizes.total * kBytesPerSector < bytes + sizes.reserved * kBytesPerSector ||
      sectors > sizes.rest()) {
    return PlanRefusal::kImageDoesNotFit;
  }
  PmPlannedEntry entry{kPmCdRomType, static_cast<uint32_t>(sectors), {}};
  entry.attributes[0] = kPmCdRomAttribute;
  // Rounded up, so a started 128 MiB counts in full: 700 MiB gives 6.
  entry.attributes[1] = static_cast<uint8_t>((bytes + kCdUnitBytes - 1) / kCdUnitBytes);
  plan->entries.push_back(entry);
  plan->cd_sectors = entry.size;
  *cd_bytes = bytes;
  return PlanRefusal::kNone;
}

// The plan has a single set of protected-area fields, so a second call would overwrite the first
// one's key and label; PlanProtected makes at most one.
void AddProtected(uint64_t sectors, uint8_t attribute, std::string key, const std::string& label,
                  int32_t file_system, PartitionPlan* plan) {
  PmPlannedEntry entry{kPmProtectedType, static_cast<uint32_t>(sectors), {}};
  entry.attributes[0] = attribute;
  plan->entries.push_back(entry);
  plan->has_protected = true;
  plan->protected_sectors = entry.size;
  plan->key_text = std::move(key);
  plan->label = label;
  plan->file_system = static_cast<uint32_t>(file_system);
}

// Y: what the CD-ROM area leaves, or the settings' share of it.
void PlanProtected(const Sizes& sizes, const CPartitionSetting& s, uint64_t cd_sectors,
                   PartitionPlan* plan) {
  uint64_t rest = (sizes.rest() - cd_sectors) & 0xFFFFFFFF;
  const bool second = s.bEnableSecondPatition == 1;
  if (s.MediaType == kMediaEncryption) {
    // Here the ratio is the part kept out of the protected area, unlike the write-protected case
    // below: a ratio of 30 leaves 70 percent.
    if (second) rest = Percent(rest, 100 - s.SecurityRatio) & 0xFFFFFFFF;
    // An empty password falls back to the default key text.
    AddProtected(rest, 0, s.Password.empty() ? kDefaultPmKeyText : s.Password, s.LabelName,
                 s.FormatType, plan);
    return;
  }
  if (s.MediaType != kMediaRemovable && s.MediaType != kMediaFixed &&
      s.MediaType != kMediaAutoRun) {
    return;
  }
  if (second && s.bWriteProtect2 == 1) {
    // For auto-run the ratio already shaped the CD-ROM area, so the protected area takes the whole
    // remainder; applying it again would cut 300000 sectors to 90000.
    if (s.MediaType != kMediaAutoRun) rest = Percent(rest, s.SecurityRatio) & 0xFFFFFFFF;
    AddProtected(rest, kPmWriteProtectedAttribute, kDefaultPmKeyText, s.LabelName2, s.FormatType2,
                 plan);
  } else if (s.bWriteProtect == 1 && s.MediaType == kMediaRemovable) {
    // A write-protected first partition takes the remainder undivided, even with a second
    // partition enabled that is not write-protected.
    AddProtected(rest, kPmWriteProtectedAttribute, kDefaultPmKeyText, s.LabelName, s.FormatType,
                 plan);
  }
}

}  // namespace

const char* PlanRefusalText(PlanRefusal refusal) {
  switch (refusal) {
    case PlanRefusal::kNone:
      return "no refusal";
    case PlanRefusal::kTableValueZero:
      return "the partition table gives 0 for a value";
    case PlanRefusal::kTableTooSmall:
      return "the partition table's reserved sectors leave nothing of the drive";
    case PlanRefusal::kUnitTooLarge:
      return "the partition table's unit passes 4 GiB";
    case PlanRefusal::kNotCapable:
      return "the partition module's capability byte lacks bit 0";
    case PlanRefusal::kRatioOutOfRange:
      return "SecurityRatio lies outside 0..100";
    case PlanRefusal::kImageDoesNotFit:
      return "the CD-ROM area does not fit the drive";
    case PlanRefusal::kProtectedTooSmall:
      return "the protected area is too small for its file system";
  }
  return "unknown refusal";
}

// SetPartition asks this too, to decide whether to open the image for its size before planning;
// otherwise it passes a size of 0.
bool CdSizedFromImage(uint8_t capability, const CPartitionSetting& settings) {
  return (capability & kPmCapabilityCdRom) != 0 && settings.MediaType == kMediaAutoRun &&
         settings.bEnableSecondPatition == 1;
}

PlanRefusal PlanPartitions(const PmTableValues& table, uint8_t capability,
                           const CPartitionSetting& settings, uint64_t image_bytes,
                           PartitionPlan* plan) {
  *plan = PartitionPlan{};
  // The sector size and the unit become divisors later, so zeros are turned away first.
  if (table.last_sector == 0 || table.sector_bytes == 0 || table.unit == 0) {
    return PlanRefusal::kTableValueZero;
  }
  Sizes sizes;
  // A last sector of 0xFFFFFFFF wraps to a total of 0, which the check of the reserved part then
  // refuses.
  sizes.total = static_cast<uint32_t>(table.last_sector + 1);
  sizes.reserved = 2 * uint64_t{table.unit};
  sizes.sector_bytes = table.sector_bytes;
  sizes.unit_bytes = uint64_t{table.unit} * table.sector_bytes;
  if (sizes.reserved >= sizes.total) return PlanRefusal::kTableTooSmall;
  if (sizes.unit_bytes > 0xFFFFFFFF) return PlanRefusal::kUnitTooLarge;
  if ((capability & kPmCapabilityWorks) == 0) return PlanRefusal::kNotCapable;
  if (UsesRatio(capability, settings) &&
      (settings.SecurityRatio < 0 || settings.SecurityRatio > 100)) {
    return PlanRefusal::kRatioOutOfRange;
  }

  // These two take 1 + U sectors, which stays within the reserved 2 x U since the unit is at least
  // 1.
  plan->entries.push_back({kPmHeadType, 1, {}});
  plan->entries.push_back({kPmConfigurationType, table.unit, {}});
  // Stays 0 when no CD-ROM area is planned, which leaves the full remainder to the protected area.
  uint64_t cd_bytes = 0;
  if ((capability & kPmCapabilityCdRom) != 0 && settings.MediaType == kMediaAutoRun) {
    const PlanRefusal refusal = PlanCdRom(sizes, settings, image_bytes, plan, &cd_bytes);
    if (refusal != PlanRefusal::kNone) return refusal;
  }
  if ((capability & kPmCapabilityProtected) != 0) {
    PlanProtected(sizes, settings, cd_bytes / sizes.sector_bytes, plan);
    // The capability bit alone does not mean an area was added, so the size check applies only
    // when one was.
    if (plan->has_protected &&
        !CVendorCmdDevice::CanFormatPmArea(plan->protected_sectors, plan->file_system)) {
      return PlanRefusal::kProtectedTooSmall;
    }
  }
  plan->copies_image = settings.MediaType == kMediaAutoRun;
  plan->record_media_byte =
      settings.MediaType == kMediaEncryption || settings.MediaType == kMediaAutoRun
          ? kRecordMediaByte
          : 0;
  return PlanRefusal::kNone;
}

// The text's 11 characters fill bytes 2 to 12 without their terminator, the media byte follows at
// 13, and what remains stays zero.
std::array<uint8_t, kPmConfigurationRecordSize> BuildPmConfigurationRecord(uint8_t media_byte) {
  std::array<uint8_t, kPmConfigurationRecordSize> record{};
  record[0] = kRecordFirst;
  record[1] = kRecordSecond;
  std::memcpy(&record[2], kRecordText, sizeof(kRecordText) - 1);
  record[2 + sizeof(kRecordText) - 1] = media_byte;
  return record;
}

}  // namespace station::port
