/*
 * Builds the system area of a FAT16 volume in memory: boot sector, two FATs and root directory.
 * PrepareLayout is the way in: it drops the old state, BuildBootSector computes the layout and
 * fills the two sector templates, and BuildImage copies them into one zeroed buffer. The label
 * comes last because it patches both the boot sector and the finished image.
 */
#include <algorithm>
#include <cstring>

#include "boot_code.h"
#include "fat_field_values.h"
#include "platform/byte_order.h"
#include "station/format/fat16_layout.h"
#include "station/format/fat_label.h"
#include "station/format/format16.h"

namespace station {

using platform::PutLe16;
using platform::PutLe32;

namespace {

// The volume id a freshly laid out boot sector carries until Format stamps its own.
constexpr uint8_t kLayoutVolumeId[4] = {0xB9, 0x18, 0xD1, 0xE4};
constexpr uint32_t kBootCodeOffset = 62;
constexpr uint32_t kLabelFieldOffset = 43;
constexpr uint32_t kRootEntries = 512;
constexpr uint32_t kDirectoryEntrySize = 32;
// The stamp of the label entry: 15:12:38 on 20 January 2009.
constexpr uint16_t kLabelTime = 0x7993;
constexpr uint16_t kLabelDate = 0x3A34;

// 512 entries of 32 bytes are 16384 bytes, which is 32 sectors of 512.
static_assert(CFormat16::kRootDirectorySectors ==
              (kRootEntries * kDirectoryEntrySize + CFormat16::kSectorSize - 1) /
                  CFormat16::kSectorSize);

}  // namespace

CFormat16::CFormat16() = default;
CFormat16::~CFormat16() = default;

void CFormat16::FreeImage() {
  image_.reset();
  image_size_ = 0;
}

uint32_t CFormat16::ClusterCount() const {
  uint32_t spc = SectorsPerCluster();
  // Returning 0 here avoids a division by zero and keeps the unsigned subtraction below from
  // wrapping.
  if (spc == 0 || total_sectors_ <= FirstDataSector()) return 0;
  return (total_sectors_ - FirstDataSector()) / spc;
}

bool CFormat16::PrepareLayout(uint32_t sectors, const char* label, uint32_t hidden_sectors) {
  FreeImage();
  boot_sector_.fill(0);
  first_fat_sector_.fill(0);
  reserved_sectors_ = sectors_per_fat_ = fat1_sector_ = root_sector_ = 0;
  total_sectors_ = sectors;
  if (!BuildBootSector(hidden_sectors)) {
    // A refused size leaves no image and all layout fields zero, so nothing from an earlier layout
    // can be taken for this one.
    boot_sector_.fill(0);
    total_sectors_ = 0;
    return false;
  }
  // Needs the image and root_sector_ from BuildBootSector. A null or blank label keeps "NO NAME"
  // and an empty root directory.
  if (HasFatLabel(label)) SetVolumeLabel(label);
  return true;
}

bool CFormat16::BuildBootSector(uint32_t hidden_sectors) {
  Fat16Layout layout;
  if (!ComputeFat16Layout(total_sectors_, layout)) return false;
  uint8_t* b = boot_sector_.data();
  // A short jump: 2 bytes of instruction plus 0x3C lands on byte 62, kBootCodeOffset, so the two
  // must change together.
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  std::memcpy(b + 3, "MSDOS5.0", 8);
  PutLe16(b + 11, kSectorSize);
  b[13] = static_cast<uint8_t>(layout.sectors_per_cluster);
  PutLe16(b + 14, static_cast<uint16_t>(layout.reserved_sectors));
  b[16] = 2;
  PutLe16(b + 17, kRootEntries);
  // A zero 16-bit sector count sends readers to the 32-bit count at offset 32.
  PutLe16(b + 19, 0);
  b[21] = kMedia;
  PutLe16(b + 22, static_cast<uint16_t>(layout.sectors_per_fat));
  PutLe16(b + 24, 63);
  PutLe16(b + 26, 255);
  PutLe32(b + 28, hidden_sectors);
  PutLe32(b + 32, total_sectors_);
  b[36] = 0x00;
  b[37] = 0;
  b[38] = 0x29;
  std::memcpy(b + 39, kLayoutVolumeId, 4);
  std::memcpy(b + kLabelFieldOffset, "NO NAME    ", 11);
  std::memcpy(b + 54, "FAT16   ", 8);
  PutBootProgram(boot_sector_, kBootCodeOffset);
  b[510] = 0x55;
  b[511] = 0xAA;

  reserved_sectors_ = layout.reserved_sectors;
  sectors_per_fat_ = layout.sectors_per_fat;
  // The first two FAT entries are reserved: the first carries kMedia in its low byte, and files'
  // clusters are numbered from 2.
  PutLe16(first_fat_sector_.data(), 0xFFF8);
  PutLe16(first_fat_sector_.data() + 2, 0xFFFF);
  BuildImage();
  return true;
}

void CFormat16::BuildImage() {
  uint32_t system = reserved_sectors_ + 2 * sectors_per_fat_ + kRootDirectorySectors;
  // Rounded up to whole chunks because Format writes and compares full chunks straight from this
  // buffer; a shorter image would be read past its end.
  uint32_t image_sectors =
      (system + kImageChunkSectors - 1) / kImageChunkSectors * kImageChunkSectors;
  image_size_ = image_sectors * kSectorSize;
  image_ = std::make_unique<uint8_t[]>(image_size_);  // zero-filled
  std::copy(boot_sector_.begin(), boot_sector_.end(), image_.get());
  fat1_sector_ = reserved_sectors_;
  std::copy(first_fat_sector_.begin(), first_fat_sector_.end(),
            image_.get() + fat1_sector_ * kSectorSize);
  std::copy(first_fat_sector_.begin(), first_fat_sector_.end(),
            image_.get() + (fat1_sector_ + sectors_per_fat_) * kSectorSize);
  root_sector_ = reserved_sectors_ + 2 * sectors_per_fat_;
}

void CFormat16::SetVolumeLabel(const char* label) {
  std::array<uint8_t, 11> name = FatLabelName(label);
  std::copy(name.begin(), name.end(), boot_sector_.begin() + kLabelFieldOffset);
  // The image holds its own copy of the boot sector, so the label has to go into both.
  std::copy(name.begin(), name.end(), image_.get() + kLabelFieldOffset);
  uint8_t* entry = image_.get() + root_sector_ * kSectorSize;
  std::copy(name.begin(), name.end(), entry);
  entry[11] = kVolumeLabelAttribute;
  PutLe16(entry + 22, kLabelTime);
  PutLe16(entry + 24, kLabelDate);
}

}  // namespace station
