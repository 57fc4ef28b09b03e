#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "build/idbt_descriptor.h"

// One CE's initial bad-block table header read into the build's descriptor: the fields out of
// their big-endian (16-bit) and little-endian (capacity) form, every count and page address
// checked against the page it came from, so no later step indexes past a table.
namespace preformat::load {

inline constexpr size_t kHeaderPageBytes = 4096;
inline constexpr size_t kBitmapOffset = 512;
// The largest flash page a header may describe (32 KiB); every page read of the build goes into
// its page data buffer of page size x planes, so it never asks for more than that holds.
inline constexpr size_t kMaxReadBytes = 32768;

// Where the layouts beyond the common header keep their page lists (offsets of the header page).
// Version 0x12: a count byte, then that many 16-bit page addresses (in sectors) of further
// block-mapping pages, ending before the checksum byte.
inline constexpr size_t kExtraMapCount = 358;
inline constexpr size_t kExtraMapList = 359;
inline constexpr size_t kMaxExtraMaps = (511 - kExtraMapList) / 2;
// The older layout: a count byte, the page table (16-bit page addresses in sectors; its first
// pages are the PGT pages) and the 128-byte extension kept in the descriptor's side buffer.
inline constexpr size_t kOlderPageCount = 297;
inline constexpr size_t kOlderPageTable = 298;
inline constexpr size_t kOlderExtension = 384;
inline constexpr size_t kOlderExtensionBytes = 128;
inline constexpr size_t kMaxOlderPages = (kOlderExtension - kOlderPageTable) / 2;
static_assert(kMaxExtraMaps <= IdbtDescriptor::kMaxTablePages);
static_assert(kMaxOlderPages <= IdbtDescriptor::kMaxTablePages);
static_assert(kOlderExtension + kOlderExtensionBytes <= 512);

// True when the page starts with "IDBT".
bool HasIdbtSignature(std::span<const uint8_t> page);

// Reads the header page of one CE into `out`. `idbt_block` is the CE's table block from the
// caller's address table (the SLC table block is taken to be this one). False, with `out` left
// as it was and `reason` naming the field, when the page is short, the signature is missing, or
// a count or address would take a later step outside a page or a table.
bool ParseIdbtHeader(std::span<const uint8_t> page, uint16_t idbt_block, IdbtDescriptor* out,
                     std::string* reason);

// Index of the first good (clear) bit of a page map of `pages` bits and the run of good pages
// from there; both 0 when no page is good. Never reads past the map.
void GoodPageRun(std::span<const uint8_t> page_map, uint16_t pages, uint16_t* first, uint16_t* run);

}  // namespace preformat::load
