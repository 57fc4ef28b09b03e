/*
 * Tells one captured ECC block file from another by its time and size, and deletes the file of
 * logical blocks, with filesystem errors returned through an error_code.
 */
#include "logical_space.h"

#include <filesystem>

#include "host_files.h"
#include "sim/device_choices.h"

namespace sim::boot {

namespace fs = std::filesystem;

std::optional<EccBlockStamp> StampOfEccBlock(const std::string& folder) {
  const fs::path path = fs::path(folder) / choice::kNandFolderName / choice::kBootEccBlockFileName;
  std::error_code error;
  const fs::file_time_type time = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  const uintmax_t size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return EccBlockStamp{time.time_since_epoch().count(), size};
}

bool BlankLogicalSpace(const std::string& folder, std::string* reason) {
  const fs::path path = fs::path(folder) / choice::kLbaImageFileName;
  std::error_code error;
  // A nonzero result from CheckHost becomes the error and the file is left alone. fs::remove sets
  // no error for a file that does not exist, so blanking twice succeeds.
  if (const int failure = CheckHost(path.string(), HostOperation::kRemove)) {
    error.assign(failure, std::generic_category());
  } else {
    fs::remove(path, error);
    if (error) NoteHostFailure(path.string(), HostOperation::kRemove, error.value());
  }
  if (!error) return true;
  *reason = "cannot drop the logical blocks " + path.string() + ": " + error.message();
  return false;
}

}  // namespace sim::boot
