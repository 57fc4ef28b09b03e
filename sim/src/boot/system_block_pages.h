#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The controller's reading of the system block pages the host writes (device_choices.h, "Boot
// from the system block"): the LINF locator record, the PINF page and the FIRM page. The bytes
// come from the flash as the host left them, so every field is checked before it is used.
namespace sim::boot {

// What the controller takes from a LINF record: where the PINF page is.
struct LinfRecord {
  uint16_t pinf_unit = 0;          // 64-page unit of the PINF page
  uint16_t pinf_page_in_unit = 0;  // PINF page modulo 64
  bool operator==(const LinfRecord&) const = default;
};

// The record at the start of `slot` when its magic and both checksums hold.
std::optional<LinfRecord> DecodeLinfRecord(std::span<const uint8_t> slot);
// The record of the first 128-byte slot of `page` (within its first 3,072 bytes) that carries
// one; nullopt when none does.
std::optional<LinfRecord> FindLinfRecord(std::span<const uint8_t> page);

struct PageInBlock {
  uint32_t block = 0;
  uint32_t page = 0;
  bool operator==(const PageInBlock&) const = default;
};

// The block and page of the PINF page the record names on a flash of `pages_per_block` pages and
// `blocks` blocks a chip; false with the reason when it names none.
bool PinfPageOf(const LinfRecord& record, uint32_t pages_per_block, uint64_t blocks,
                PageInBlock* where, std::string* reason);

// Whether `page` (its first 512 bytes) is a PINF page: magic, version, checksum.
bool CheckPinfPage(std::span<const uint8_t> page, std::string* reason);

// Whether the page starts with the FIRM magic: the page the controller takes as the FIRM page.
bool IsFirmPage(std::span<const uint8_t> page);

// The page entries of a FIRM page, in either form (92 bytes with 32 entries, 88 with 30), the
// positions not in use (0xFFFF) left out; false with the reason when the page is no FIRM page.
bool DecodeFirmPage(std::span<const uint8_t> page, std::vector<uint16_t>* entries,
                    std::string* reason);

}  // namespace sim::boot
