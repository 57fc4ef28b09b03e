#include "lba_image.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "pm_areas.h"
#include "sim/device_choices.h"

namespace sim {

namespace {

constexpr uint64_t kBlock = choice::kLogicalBlockSize;

}  // namespace

LbaImage::LbaImage(std::string folder, uint32_t sectors)
    : path_((std::filesystem::path(folder) / choice::kLbaImageFileName).string()),
      folder_(std::move(folder)),
      sectors_(sectors),
      data_sectors_(sectors) {}

void LbaImage::RefreshDataSpace(uint32_t unit) {
  data_sectors_ = static_cast<uint32_t>(PmDataSectors(StoredPmEntries(folder_), sectors_, unit));
}

bool LbaImage::Read(uint64_t lba, uint32_t count, uint8_t* out) const {
  if (!InRange(lba, count)) return false;
  const uint64_t length = uint64_t{count} * kBlock;
  std::fill_n(out, length, uint8_t{0});
  std::error_code error;
  if (!std::filesystem::exists(path_, error)) return !error;
  std::ifstream file(path_, std::ios::binary);
  if (!file) return false;
  const uint64_t size = std::filesystem::file_size(path_, error);
  if (error) return false;
  const uint64_t offset = lba * kBlock;
  if (offset >= size) return true;
  const uint64_t stored = std::min(length, size - offset);
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(stored));
  return static_cast<uint64_t>(file.gcount()) == stored;
}

bool LbaImage::Write(uint64_t lba, uint32_t count, const uint8_t* in) {
  if (!InRange(lba, count)) return false;
  std::error_code error;
  const uint64_t whole = uint64_t{sectors_} * kBlock;
  if (!std::filesystem::exists(path_, error)) {
    if (error) return false;
    std::ofstream(path_, std::ios::binary).close();
  }
  // The file has the disk's size from the start, so that tools read it as the whole disk.
  if (std::filesystem::file_size(path_, error) != whole) {
    std::filesystem::resize_file(path_, whole, error);
    if (error) return false;
  }
  std::fstream file(path_, std::ios::binary | std::ios::in | std::ios::out);
  if (!file) return false;
  file.seekp(static_cast<std::streamoff>(lba * kBlock));
  file.write(reinterpret_cast<const char*>(in), static_cast<std::streamsize>(count * kBlock));
  file.flush();
  return static_cast<bool>(file);
}

}  // namespace sim
