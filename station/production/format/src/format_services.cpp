// The driver's real services: the station's FAT formatters, the host's makers for NTFS and exFAT
// written into the volume through its drive, and the check of the volume's first sector.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "last_error_number.h"
#include "platform/device_open.h"
#include "platform/disk_controls.h"
#include "platform/file_system_maker.h"
#include "platform/last_error.h"
#include "platform/storage_io.h"
#include "station/format/format16.h"
#include "station/format/format32.h"
#include "station/format/format_driver.h"
#include "station/format/sector_io.h"

namespace station {

namespace {

constexpr uint32_t kSectorBytes = 512;
// 128 sectors of 512 bytes make bursts of 65536 bytes.
constexpr uint32_t kWriteBurstSectors = 128;

// An open volume handle with its place on the drive.
class OpenVolume {
 public:
  explicit OpenVolume(char letter) {
    // The path takes six characters and the terminator, so it fits in 8 bytes.
    char path[8];
    std::snprintf(path, sizeof path, "\\\\.\\%c:", letter);
    handle_ = platform::OpenDevice(path);
    // A volume whose partition cannot be read is closed at once, so ok() also means that
    // partition_ is filled in.
    if (handle_ != nullptr && !platform::GetPartitionInfo(handle_, partition_)) {
      platform::CloseDrive(handle_);
      handle_ = nullptr;
    }
  }
  ~OpenVolume() {
    if (handle_ != nullptr) platform::CloseDrive(handle_);
  }
  // Two copies would both close the same handle.
  OpenVolume(const OpenVolume&) = delete;
  OpenVolume& operator=(const OpenVolume&) = delete;

  bool ok() const { return handle_ != nullptr; }
  // The result borrows the handle and must not be used after this object is gone.
  VolumeFile File() const {
    return VolumeFile{handle_, partition_.starting_offset / kSectorBytes, 0};
  }
  uint64_t first_sector() const { return partition_.starting_offset / kSectorBytes; }
  uint64_t sectors() const { return partition_.partition_length / kSectorBytes; }

 private:
  HANDLE handle_ = nullptr;
  platform::PartitionInformation partition_;
};

// Writes the data extents of the image file into the volume from its first sector.
bool WriteExtents(const std::string& image, VolumeFile volume, FormatLog* log) {
  const int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    WriteFormatLine(log, "Format cannot read the file system image %s", image.c_str());
    return false;
  }
  // One buffer serves every burst; its size is the upper limit for count below.
  std::vector<uint8_t> buffer(size_t{kWriteBurstSectors} * kSectorBytes);
  bool written = true;
  for (const auto& [offset, length] : platform::FileDataExtents(image)) {
    // The file system's blocks are whole sectors; an extent is widened to them.
    uint64_t first = offset / kSectorBytes;
    // The start is rounded down and the end up. Offset 4096 with length 1000 gives first 8 and end
    // (4096 + 1000 + 511) / 512 = 10, so sectors 8 and 9 are written.
    const uint64_t end = (offset + length + kSectorBytes - 1) / kSectorBytes;
    for (; written && first < end;) {
      const uint32_t count =
          static_cast<uint32_t>(std::min<uint64_t>(kWriteBurstSectors, end - first));
      const size_t bytes = size_t{count} * kSectorBytes;
      // The widened last sector can reach past the end of the image. The read is then short, and
      // the zeros set here go to the volume instead of bytes from the previous burst.
      std::fill(buffer.begin(), buffer.end(), uint8_t{0});
      // A short read is accepted; only an error fails. The limit on first protects the cast to 32
      // bits in the write below.
      if (pread(fd, buffer.data(), bytes, static_cast<off_t>(first * kSectorBytes)) < 0 ||
          first > 0xFFFFFFFFu) {
        WriteFormatLine(log, "Format cannot read the file system image %s", image.c_str());
        written = false;
        break;
      }
      if (!WriteSectors(volume, static_cast<uint32_t>(first), kSectorBytes, buffer.data(), count)) {
        WriteFormatLine(log, "Format write file system fail : %d", LastErrorNumber());
        written = false;
        break;
      }
      first += count;
    }
    if (!written) break;
  }
  // Failures in the loops clear written and break instead of returning, so the descriptor is
  // closed on every path after the open.
  close(fd);
  return written;
}

}  // namespace

bool FormatServices::FormatFat(FatSystem system, char letter, const char* device_path,
                               const char* label, bool given_size, uint64_t sectors,
                               uint32_t hidden_sectors, FormatLog* log) {
  // Anything but kFat16 is formatted as FAT32, so the caller has to sort out kNone beforehand.
  // Both formatters return 1 for success, which becomes true here.
  if (system == FatSystem::kFat16) {
    CFormat16 formatter;
    formatter.SetLog(log);
    return formatter.Format(letter, device_path, label, given_size, sectors, hidden_sectors) == 1;
  }
  CFormat32 formatter;
  formatter.SetLog(log);
  return formatter.FormatFat32(letter, device_path, label, given_size, sectors, hidden_sectors) ==
         1;
}

bool FormatServices::MakeFileSystem(uint32_t file_system, char letter, const char* label,
                                    FormatLog* log) {
  // Stays open until the function returns, because WriteExtents writes through its handle.
  OpenVolume volume(letter);
  if (!volume.ok()) {
    WriteFormatLine(log, "Format Open disk fail : %d", LastErrorNumber());
    return false;
  }
  platform::FileSystemRequest request;
  // Every kind other than exFAT is made as NTFS; the driver sends the FAT kinds to FormatFat.
  request.kind = file_system == kFileSystemExfat ? platform::MadeFileSystem::kExfat
                                                 : platform::MadeFileSystem::kNtfs;
  request.label = label == nullptr ? "" : label;
  // Size and start come from the opened partition, so the image is made for the very place it is
  // copied to.
  request.sectors = volume.sectors();
  request.first_lba = volume.first_sector();
  const std::string folder = platform::MakeScratchFolder("station-format");
  if (folder.empty()) {
    WriteFormatLine(log, "Format no scratch folder for the file system image");
    return false;
  }
  // The file system is first made in a scratch file, and the volume is written only once that has
  // succeeded.
  const std::string image = folder + "/volume.img";
  std::string why;
  bool made = platform::MakeFileSystemImage(request, image, &why);
  if (!made) WriteFormatLine(log, "Format %s", why.c_str());
  if (made) made = WriteExtents(image, volume.File(), log);
  std::error_code ignored;
  // Runs after success and failure alike. An error while removing the folder is ignored, so it
  // does not change the result of the format.
  std::filesystem::remove_all(folder, ignored);
  return made;
}

bool FormatServices::CheckVolume(char letter, uint32_t file_system, FormatLog* log) {
  // Opens the volume anew, as the handle used for formatting is already closed, and judges what
  // the drive returns for its first sector.
  OpenVolume volume(letter);
  if (!volume.ok()) {
    WriteFormatLine(log, "Verify Format open disk fail : %d", LastErrorNumber());
    return false;
  }
  std::vector<uint8_t> sector(kSectorBytes, 0);
  VolumeFile file = volume.File();
  if (!ReadSectors(file, 0, kSectorBytes, sector.data(), 1)) {
    WriteFormatLine(log, "Verify Format scsi read fail : %d", LastErrorNumber());
    return false;
  }
  if (BootSectorHolds(sector.data(), file_system)) return true;
  // This only picks the log text, as the check has already failed. An NTFS sector that still ends
  // in 55 AA is reported as a wrong name, anything else as a bad first sector.
  if (file_system == kFileSystemNtfs && sector[510] == 0x55 && sector[511] == 0xAA) {
    WriteFormatLine(log, "Verify Format chack ntfs name fail : %d", LastErrorNumber());
  } else {
    WriteFormatLine(log, "Verify Format first sector of data storage fail : %d", LastErrorNumber());
  }
  return false;
}

}  // namespace station
