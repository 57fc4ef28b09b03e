#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The bad-column table page ("_BCT") of one CE: per die and plane a big-endian count n and n
// big-endian column numbers, then a check byte whose offset the page names. Every count and the
// check-byte offset are checked against the page before a list is taken.
namespace preformat::load {

inline constexpr size_t kBctHeaderBytes = 8;
// The table as the loader reads it: one 4,096-byte page, or (when the defect table keeps its PMT
// information in itself, the older layout of smaller pages) that many bytes assembled from
// consecutive pages.
inline constexpr size_t kBctTableBytes = 4096;

struct BadColumnList {
  uint8_t die = 0;
  uint8_t plane = 0;
  // The list as stored: the count word, then the columns, big-endian (n + 1 words).
  std::vector<uint8_t> words;
  uint16_t count = 0;
  // First position i where column i + 1 is not above column i, or -1 when strictly ascending.
  int unorderedAt = -1;
  uint16_t unorderedColumn = 0;
  uint16_t unorderedNext = 0;
};

struct BadColumnPage {
  uint8_t dies = 0;
  uint8_t planes = 0;
  uint16_t checkOffset = 0;
  std::vector<BadColumnList> lists;  // die-major, then plane
  uint16_t largestCount = 0;
  // The byte after the last list equals the byte at the check-byte offset, and bytes 0 to the
  // check byte add up to 0 modulo 256.
  bool valid = false;
};

// True when the page starts with "_BCT".
bool HasBctSignature(std::span<const uint8_t> page);

// Reads the page into `out`. False with `reason` when the signature is missing, the check-byte
// offset lies outside the page, or a list (or the byte after the last one) would run past it.
bool ParseBctPage(std::span<const uint8_t> page, BadColumnPage* out, std::string* reason);

}  // namespace preformat::load
