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
  // The disk's size changes when the drive boots from its system block (device_choices.h).
  void set_sectors(uint32_t sectors) { sectors_ = sectors; }
  bool InRange(uint64_t lba, uint64_t count) const { return lba + count <= sectors_; }
  // `count` blocks from `lba` into `out` (count x 512 bytes). False when the file cannot be read
  // or the range is past the end.
  bool Read(uint64_t lba, uint32_t count, uint8_t* out) const;
  bool Write(uint64_t lba, uint32_t count, const uint8_t* in);

 private:
  std::string path_;
  std::string folder_;
  uint32_t sectors_;
};

}  // namespace sim
