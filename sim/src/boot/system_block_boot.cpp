/*
 * Searches chip enable 0 of channel 0, block by block and page by page, for a LINF record whose
 * whole chain holds: LINF to PINF, PINF to a FIRM page in the same block, FIRM to the first code
 * page it lists. The first sound chain ends the search; a broken one only supplies a reason and
 * the search goes on. A single PageReader serves each read and remembers a storage fault, which
 * overrides the other outcomes.
 */
#include "system_block_boot.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "die_routing.h"
#include "nand_geometry.h"
#include "sim/nand_config.h"
#include "system_block_pages.h"

namespace sim::boot {

namespace {

// Reads pages through the controller's ECC, one buffer for the whole check.
class PageReader {
 public:
  explicit PageReader(NandArray& array) : array_(array) {}

  // The first `length` bytes of the page; nullopt when the ECC cannot correct it. A storage
  // fault sets failed().
  std::optional<std::span<const uint8_t>> Read(const NandPageAddress& page, size_t length) {
    // The returned span points into buffer_, so the next Read overwrites it; callers copy out what
    // they need before reading again.
    buffer_.resize(length);
    const NandOutcome outcome = array_.Read(page, 0, false, buffer_, &failed_codewords_);
    if (outcome == NandOutcome::kStorageFault) {
      failed_ = true;
      fault_ = array_.fault();
    }
    // A read can finish and still list codewords that failed correction, so both the outcome and
    // the list must be good.
    if (outcome != NandOutcome::kDone || !failed_codewords_.empty()) return std::nullopt;
    return std::span<const uint8_t>(buffer_);
  }
  bool failed() const { return failed_; }
  const std::string& fault() const { return fault_; }

 private:
  NandArray& array_;
  std::vector<uint8_t> buffer_;
  std::vector<uint32_t> failed_codewords_;
  bool failed_ = false;
  std::string fault_;
};

std::string PageName(const NandPageAddress& page) {
  return FormatNandPageAddress(page);
}

// Follows one LINF record to its PINF and FIRM pages; false with the reason when a page fails.
bool FollowLinf(PageReader& reader, const FlashGeometry& flash, uint32_t units,
                const LinfRecord& record, SystemBlockFound* found, std::string* reason) {
  PageInBlock pinf;
  if (!PinfPageOf(record, flash.pages_per_block, UnitBlocks(flash, units), &pinf, reason)) {
    return false;
  }
  // The record counts blocks within the first bank, while the array has its own numbering; a
  // number with no block behind it is refused before any read.
  const std::optional<NandBlockAddress> block = ArrayBlockOf(flash, units, 0, 0, pinf.block);
  if (!block) {
    *reason = "the LINF record names block " + std::to_string(pinf.block) +
              ", which lies between the dies of chip enable 0";
    return false;
  }
  found->pinf = NandPageAddress{*block, pinf.page};
  std::optional<std::span<const uint8_t>> bytes =
      reader.Read(found->pinf, choice::kBootPinfPageSize);
  // A storage fault also lands here. The reason written then does not survive, since
  // CheckSystemBlock replaces it with the reader's fault.
  if (!bytes) {
    *reason = "the PINF page " + PageName(found->pinf) + " cannot be read";
    return false;
  }
  if (!CheckPinfPage(*bytes, reason)) {
    *reason += " (" + PageName(found->pinf) + ")";
    return false;
  }
  const size_t data = flash.page_size;
  // The lowest page with the FIRM magic decides: if it fails to decode, the chain is refused and
  // no later page of the block is tried.
  for (uint32_t page = 0; page < flash.pages_per_block; ++page) {
    const NandPageAddress at{found->pinf.block, page};
    bytes = reader.Read(at, choice::kBootFirmPageSize);
    // Tested before the empty result, or a storage fault would pass for an unreadable page and be
    // skipped.
    if (reader.failed()) return false;
    if (!bytes || !IsFirmPage(*bytes)) continue;
    found->firm = at;
    std::vector<uint16_t> entries;
    if (!DecodeFirmPage(*bytes, &entries, reason)) {
      *reason += " (" + PageName(at) + ")";
      return false;
    }
    // Each entry is range-checked, though only the first is read: with 256 pages a block, an entry
    // of 300 in fifth place still refuses the page.
    for (size_t i = 0; i < entries.size(); ++i) {
      const uint16_t entry = entries[i];
      const NandPageAddress code{at.block, entry};
      if (entry >= flash.pages_per_block) {
        *reason = "the FIRM page " + PageName(at) + " lists page " + std::to_string(entry) +
                  ", past the block's " + std::to_string(flash.pages_per_block) + " pages";
        return false;
      }
      // The code is placed once, from the first listed page on; the later entries are room the
      // writer may leave unused.
      if (i != 0) continue;
      bytes = reader.Read(code, data);
      if (!bytes) {
        if (!reader.failed()) *reason = "the firmware page " + PageName(code) + " cannot be read";
        return false;
      }
      // Erased flash reads as 0xFF, so a page of nothing else holds no code.
      if (std::all_of(bytes->begin(), bytes->end(), [](uint8_t b) { return b == 0xFF; })) {
        *reason = "the firmware page " + PageName(code) + " the FIRM page " + PageName(at) +
                  " lists is not programmed";
        return false;
      }
    }
    return true;
  }
  if (!reader.failed()) {
    *reason = "no FIRM page in the block of the PINF page " + PageName(found->pinf);
  }
  return false;
}

}  // namespace

BootCheck CheckSystemBlock(NandArray& array, uint32_t units, SystemBlockFound* found,
                           std::string* reason) {
  const FlashGeometry& flash = array.flash();
  PageReader reader(array);
  const size_t linf_length = std::min<size_t>(choice::kBootLinfPageSize, flash.page_size);
  std::string first_reason;
  const uint64_t blocks = BlocksPerChip(flash);
  for (uint32_t block = 0; block < blocks; ++block) {
    for (uint32_t page = 0; page < flash.pages_per_block; ++page) {
      const NandPageAddress at{{0, 0, block}, page};
      std::optional<std::span<const uint8_t>> bytes = reader.Read(at, linf_length);
      // This leaves only the page loop; the same test after that loop ends the block loop.
      if (reader.failed()) break;
      if (!bytes) continue;
      std::optional<LinfRecord> record = FindLinfRecord(*bytes);
      if (!record) continue;
      // A fresh candidate for each record keeps the addresses of a broken chain out of *found,
      // which is written only on success.
      SystemBlockFound candidate;
      candidate.linf = at;
      std::string why;
      if (FollowLinf(reader, flash, units, *record, &candidate, &why)) {
        *found = candidate;
        return BootCheck::kSound;
      }
      if (reader.failed()) break;
      // Only the first broken chain is reported; later ones do not replace its reason.
      if (first_reason.empty()) first_reason = "LINF page " + PageName(at) + ": " + why;
    }
    if (reader.failed()) break;
  }
  if (reader.failed()) {
    *reason = reader.fault();
    return BootCheck::kStorageFault;
  }
  *reason = first_reason.empty() ? "no LINF page on channel 0, chip enable 0" : first_reason;
  return BootCheck::kRefused;
}

}  // namespace sim::boot
