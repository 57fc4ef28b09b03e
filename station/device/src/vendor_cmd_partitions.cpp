/*
 * Builds partition lists in memory, places them on the drive and formats one area with a FAT file
 * system. A list is reset, filled entry by entry and then applied, which computes the start
 * sectors, writes the entries and last writes the table sector. The partition list and the
 * descriptor are separate records but share pm_entry_count_, so one must be finished before the
 * other is reset. Formatting looks its area up in the partition list and, for FAT32, needs the
 * start that applying the list has filled in.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/byte_order.h"
#include "station/device/pm_records.h"
#include "station/device/vendor_cmd_device.h"
#include "station/format/fat32_boot_area.h"
#include "station/format/fat_choice.h"
#include "station/format/format16.h"

// The partition manager's records: the list laid out over the drive and written with its table
// sector, the descriptor image, and the FAT volume written into one area.
namespace station {

namespace {

// The table sector leaves entry 0 out: what follows it moves up over it.
constexpr size_t kEntry0Offset = 16;
// Entry 0 fills bytes 16 to 31, so the kept part begins here.
constexpr size_t kAfterEntry0 = 32;
constexpr uint32_t kPieceSectors = 128;
constexpr uint32_t kPieceBytes = kPieceSectors * kPmSectorSize;
// Sectors cleared past the FATs before a FAT32 is written (the root directory's clusters).
constexpr uint32_t kFat32ClearedDataSectors = 512;

// Closes the gap of entry 0 and zeroes the 16 bytes freed at the end. The ranges overlap, so this
// needs memmove and not memcpy.
void DropEntry0(std::array<uint8_t, kPmSectorSize>& sector) {
  std::memmove(sector.data() + kEntry0Offset, sector.data() + kAfterEntry0,
               kPmSectorSize - kAfterEntry0);
  std::fill(sector.end() - kEntry0Offset, sector.end(), 0);
}

// The index is not checked here; both callers compare it with kPmMaxEntries first. A name must
// have kPmNameLength readable bytes, and a null one leaves the entry's name as it was.
void AddEntry(std::array<PmEntry, kPmMaxEntries>& entries, uint32_t index, uint8_t type,
              uint32_t size, const uint8_t* name) {
  PmEntry& entry = entries[index];
  entry.size = size;
  entry.type = type;
  if (name != nullptr) std::copy_n(name, kPmNameLength, entry.name.begin());
}

// Selector 0 asks for FAT16 up to 1 GiB and 1 for FAT16; every other value means FAT32.
FatRequest RequestOf(uint32_t selector) {
  if (selector == 0) return FatRequest::kFat16UpTo1GiB;
  return selector == 1 ? FatRequest::kFat16 : FatRequest::kFat32;
}

}  // namespace

// The count goes back to 0, so the first AddPartition call writes over the entry 0 set here. That
// call must again give type 0 and size 1, or LayOutPmEntries refuses the list.
bool CVendorCmdDevice::ResetPartitionList() {
  partition_list_ = PmPartitionList{};
  partition_list_.entries[0].size = 1;
  partition_list_.entries[0].type = 0;
  pm_entry_count_ = 0;
  return true;
}

bool CVendorCmdDevice::AddPartition(uint8_t type, uint32_t size, const uint8_t* name) {
  if (pm_entry_count_ >= kPmMaxEntries) return false;
  AddEntry(partition_list_.entries, pm_entry_count_, type, size, name);
  ++pm_entry_count_;
  return true;
}

void CVendorCmdDevice::SetPmText(std::string_view text) {
  // Cut at the first zero byte; without one, find returns npos and the whole text is kept. An
  // empty text means that no text record is written.
  pm_text_.assign(text.substr(0, text.find('\0')));
}

// Lays the entries out from the end of the drive downwards, below the reserved sectors, into the
// caller's host-order record. The drive gets a big-endian copy, so a failed write leaves the
// record as it was and the list can be applied again.
bool CVendorCmdDevice::LayOutPmEntries(PmHeader& header,
                                       std::array<PmEntry, kPmMaxEntries>& entries) {
  const uint32_t count = pm_entry_count_;
  if (count == 0 || entries[0].type != 0 || entries[0].size != 1) return false;
  std::array<uint8_t, kPmTableReplyLength> reply{};
  if (!PmReadTable(reply)) return false;
  const PmTableReply table = ParsePmTableReply(reply);
  // Widened before the addition, since a last sector of 0xFFFFFFFF would wrap to 0 in 32 bits.
  const uint64_t total = uint64_t{table.last_sector} + 1;
  uint64_t sum = table.reserved_sectors;
  for (uint32_t i = 1; i < count; ++i) sum += entries[i].size;
  // This check also keeps the subtractions below from going under zero. Nothing in the caller's
  // record has changed up to here.
  if (total < sum) return false;
  header.total = static_cast<uint32_t>(sum);
  header.last_index = static_cast<uint8_t>(count - 1);
  // Entry 0 is left out of the sum and gets the drive's last sector.
  entries[0].start = static_cast<uint32_t>(total - 1);
  uint64_t remaining = total - table.reserved_sectors;
  // With last sector 999, 100 reserved sectors and sizes 200 and 300, entry 0 starts at 999, entry
  // 1 at 700 and entry 2 at 400. Later entries therefore lie lower on the drive.
  for (uint32_t i = 1; i < count; ++i) {
    remaining -= entries[i].size;
    entries[i].start = static_cast<uint32_t>(remaining);
  }
  return true;
}

bool CVendorCmdDevice::ApplyPartitionList() {
  PmPartitionList list = partition_list_;
  if (!LayOutPmEntries(list.header, list.entries)) return false;
  // Stored before the writes, so the starts are kept even if the drive refuses them; applying
  // again computes them anew.
  partition_list_ = list;
  const uint32_t count = pm_entry_count_;
  std::array<uint8_t, sizeof(PmPartitionList)> wire{};
  PutPmHeaderBe(list.header, wire.data());
  PutPmEntriesBe(list.entries.data(), count, wire.data() + sizeof(PmHeader));
  // The entries go out with entry 0 still among them; only the table sector below leaves it out.
  if (!PmWriteEntries(std::span<const uint8_t>(wire).subspan(sizeof(PmHeader)), count)) {
    return false;
  }
  std::array<uint8_t, kPmSectorSize> sector{};
  std::copy_n(wire.begin(), sizeof(PmHeader) + count * sizeof(PmEntry), sector.begin());
  // Must come before the text is placed, or the move would shift the text off its offset.
  DropEntry0(sector);
  if (!pm_text_.empty()) {
    const PmTextRecord record =
        BuildPmTextRecord(reinterpret_cast<const uint8_t*>(pm_text_.data()), pm_text_.size());
    std::copy(record.begin(), record.end(), sector.begin() + kPmTextOffset);
  }
  return PmWriteSectors(sector.data(), kPmSectorSize, 0, 0);
}

// Sets no entry 0, so the first AddDescriptorEntry call has to supply it with type 0 and size 1.
void CVendorCmdDevice::ResetDescriptor() {
  descriptor_ = PmDescriptor{};
  pm_entry_count_ = 0;
}

bool CVendorCmdDevice::AddDescriptorEntry(uint8_t type, uint32_t size, const uint8_t* name) {
  if (pm_entry_count_ >= kPmMaxEntries) return false;
  AddEntry(descriptor_.entries, pm_entry_count_, type, size, name);
  ++pm_entry_count_;
  return true;
}

bool CVendorCmdDevice::ApplyDescriptor() {
  PmDescriptor image = descriptor_;
  if (!LayOutPmEntries(image.header, image.entries)) return false;
  const uint32_t count = pm_entry_count_;
  // The extents repeat each entry's start and size, so they can be filled only after the layout.
  for (uint32_t i = 0; i < count; ++i)
    image.extents[i] = {image.entries[i].start, image.entries[i].size};
  descriptor_ = image;
  std::array<uint8_t, kPmSectorSize> sector{};
  uint8_t* out = sector.data();
  PutPmHeaderBe(image.header, out);
  // Unlike ApplyPartitionList this writes all kPmMaxEntries, used or not; the fields follow the
  // offsets of PmDescriptor, so changing that struct changes the sector.
  PutPmEntriesBe(image.entries.data(), kPmMaxEntries, out + offsetof(PmDescriptor, entries));
  std::copy(image.vendor.begin(), image.vendor.end(), out + offsetof(PmDescriptor, vendor));
  // Each extent takes eight bytes, the start and then the size: extent 2 begins 16 bytes in, with
  // its size at 20.
  for (size_t i = 0; i < image.extents.size(); ++i) {
    platform::PutBe32(out + offsetof(PmDescriptor, extents) + 8 * i, image.extents[i].start);
    platform::PutBe32(out + offsetof(PmDescriptor, extents) + 8 * i + 4, image.extents[i].size);
  }
  out[offsetof(PmDescriptor, last)] = image.last;
  if (!PmWriteEntries(std::span<const uint8_t>(sector).subspan(sizeof(PmHeader)), count)) {
    return false;
  }
  // Whatever was placed from byte 32 on ends up 16 bytes below its offset in PmDescriptor.
  if (image.entries[0].type == 0) DropEntry0(sector);
  return PmWriteSectors(sector.data(), kPmSectorSize, 0, 0);
}

// Writes the image in pieces of up to 128 sectors: 300 sectors go out as 128, 128 and 44 at
// sectors 0, 128 and 256. A failure stops the loop with the earlier pieces already written. Length
// 0 succeeds without a write.
bool CVendorCmdDevice::WritePmImage(uint8_t area, const uint8_t* image, uint32_t length) {
  // The area takes whole sectors: a tail would be cut off or sent with a wrong sector count.
  if (length % kPmSectorSize != 0 || (image == nullptr && length != 0)) return false;
  const uint32_t sectors = length / kPmSectorSize;
  for (uint32_t lba = 0; lba < sectors; lba += kPieceSectors) {
    const uint32_t offset = lba * kPmSectorSize;
    const uint32_t piece = std::min(kPieceBytes, length - offset);
    if (!PmWriteVerify(image + offset, piece, area, lba)) return false;
  }
  return true;
}

bool CVendorCmdDevice::CanFormatPmArea(uint32_t sectors, uint32_t selector) {
  return ChooseFatSystem(sectors, RequestOf(selector)) != FatSystem::kNone;
}

// Formats the first listed entry whose type equals the area. A small enough FAT16 or a FAT32 is
// chosen from the entry's size and file_system_selector_. FAT16 is written as one finished image,
// FAT32 as a cleared region followed by single sectors.
bool CVendorCmdDevice::FormatPmPartition(uint8_t area, const char* label) {
  const PmEntry* entry = nullptr;
  // Starts at 1 because entry 0 is the placeholder and not an area.
  for (uint32_t i = 1; i < pm_entry_count_ && i < kPmMaxEntries; ++i) {
    if (partition_list_.entries[i].type == area) {
      entry = &partition_list_.entries[i];
      break;
    }
  }
  // No such area in the list: there is nothing to format.
  if (entry == nullptr) return false;
  const uint32_t size = entry->size;
  switch (ChooseFatSystem(size, RequestOf(file_system_selector_))) {
    case FatSystem::kNone:
      return false;
    case FatSystem::kFat16: {
      CFormat16 format;
      if (!format.PrepareLayout(size, label)) return false;
      return WritePmImage(area, format.GetImageBuffer(), format.GetImageSize());
    }
    case FatSystem::kFat32:
      break;
  }
  auto boot = std::make_unique<Fat32BootArea>();
  *boot = Fat32BootArea{};
  // This start comes from LayOutPmEntries, so the list must have been applied before.
  boot->start_sector = entry->start;
  boot->total_sectors = size;
  if (!BuildFat32BootArea(boot.get())) return false;
  if (!SetFat32AreaLabel(boot.get(), label)) return false;
  const uint32_t fat_sectors = boot->fat_count * boot->sectors_per_fat;
  // With 32 reserved sectors and two FATs of 1000, 32 + 2000 + 512 = 2544 sectors are cleared, in
  // 19 full pieces and one of 112.
  const uint32_t cleared = boot->reserved_sectors + fat_sectors + kFat32ClearedDataSectors;
  const std::vector<uint8_t> zeros(kPieceBytes, 0);
  // Clearing comes first, since the sectors written below lie in the region and would be wiped by
  // it.
  for (uint32_t lba = 0; lba < cleared; lba += kPieceSectors) {
    const uint32_t piece = std::min(kPieceSectors, cleared - lba);
    if (!PmWriteVerify(zeros.data(), piece * kPmSectorSize, area, lba)) return false;
  }
  // The boot area says how many steps to do, and the step number picks the sector; steps from 4 on
  // write the root directory.
  for (uint32_t step = 0; step < boot->sector_writes; ++step) {
    bool written = false;
    switch (step) {
      case 0:
        // Two sectors are read from boot_sector on, so the second must follow it directly in
        // Fat32BootArea.
        written = PmWriteVerify(boot->boot_sector, 2 * kPmSectorSize, area, 0);
        break;
      case 1:
        written =
            PmWriteVerify(boot->boot_sector, 2 * kPmSectorSize, area, boot->backup_boot_sector);
        break;
      case 2:
        written =
            PmWriteVerify(boot->first_fat_sector, kPmSectorSize, area, boot->reserved_sectors);
        break;
      case 3:
        // The second FAT starts one FAT length after the first and gets the same first sector.
        written = PmWriteVerify(boot->first_fat_sector, kPmSectorSize, area,
                                boot->reserved_sectors + boot->sectors_per_fat);
        break;
      default:
        // The root directory sits right behind all FATs, at the start of the data area.
        written = PmWriteVerify(boot->root_directory, kPmSectorSize, area,
                                boot->reserved_sectors + fat_sectors);
        break;
    }
    if (!written) return false;
  }
  return true;
}

}  // namespace station
