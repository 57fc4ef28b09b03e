#pragma once

#include <cstdint>
#include <string>

// The logical blocks of the booted drive, kept in a sparse image file of the drive folder. The
// file is made on the first write; blocks never written read as zeros.
namespace sim {

class LbaImage {
 public:
  LbaImage(std::string folder, uint32_t sectors);

  const std::string& folder() const { return folder_; }
  uint32_t sectors() const { return sectors_; }
  // The disk's size changes when the drive boots from its system block (device_choices.h); the
  // caller refreshes the data space after it.
  void set_sectors(uint32_t sectors) { sectors_ = data_sectors_ = sectors; }
  bool InRange(uint64_t lba, uint64_t count) const { return lba + count <= sectors_; }
  // What the standard commands present: the blocks below the partition manager's lowest area
  // once a list is kept, else the whole disk (device_choices.h, P.M.).
  uint32_t data_sectors() const { return data_sectors_; }
  bool InDataSpace(uint64_t lba, uint64_t count) const { return lba + count <= data_sectors_; }
  // Reads the kept partition list again, for a partition manager of allocation unit `unit`.
  void RefreshDataSpace(uint32_t unit);
  // `count` blocks from `lba` into `out` (count x 512 bytes). False when the file cannot be read
  // or the range is past the end.
  bool Read(uint64_t lba, uint32_t count, uint8_t* out) const;
  bool Write(uint64_t lba, uint32_t count, const uint8_t* in);

 private:
  std::string path_;
  std::string folder_;
  uint32_t sectors_;
  uint32_t data_sectors_;
};

}  // namespace sim
