#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nand_block_file.h"
#include "sim/drive_config.h"

namespace sim {

// How one operation on the cells ended.
enum class NandOutcome : uint8_t {
  kDone,
  kEraseFailed,     // a bad block, or an injected erase failure
  kProgramFailed,   // a bad block, or an injected program failure
  kProgramRefused,  // a sector was programmed since its block's last erase
  kUncorrectable,   // more bit errors in a code word than the controller's ECC corrects
  kStorageFault     // the drive folder could not be read or written
};

// The cells of the flash array, in the drive folder (layout and rules in device_choices.h).
// Addresses are checked by the caller against the geometry.
class NandArray {
 public:
  NandArray(std::string folder, const FlashGeometry& flash, const NandConfig& nand);

  NandOutcome Erase(const NandBlockAddress& block);
  // Erases every block the array can erase; blocks that cannot are left as they are.
  NandOutcome EraseAll();
  // Programs `data` from byte `offset` (a whole sector) of the raw page; bytes past the raw page
  // are dropped.
  NandOutcome Program(const NandPageAddress& page, uint64_t offset, std::span<const uint8_t> data);
  // Reads from byte `offset` of the raw page; bytes past it read 0xFF. A raw read shows every bit
  // error; otherwise code words with more errors than the ECC corrects make the read
  // uncorrectable and are listed in `failed_codewords`, and correctable errors do not show.
  NandOutcome Read(const NandPageAddress& page, uint64_t offset, bool raw, std::span<uint8_t> out,
                   std::vector<uint32_t>* failed_codewords);

  const FlashGeometry& flash() const { return flash_; }
  const NandConfig& config() const { return nand_; }
  // Why the last kStorageFault happened.
  const std::string& fault() const { return fault_; }

 private:
  NandBlockFile FileOf(const NandBlockAddress& block) const;
  bool IsFactoryBad(const NandBlockAddress& block) const;
  void ApplyBitErrors(const NandPageAddress& page, uint64_t offset, std::span<uint8_t> out) const;

  std::string folder_;  // the array's own folder inside the drive folder
  FlashGeometry flash_;
  NandConfig nand_;
  NandBlockLayout layout_;
  std::string fault_;
};

}  // namespace sim
