/*
 * Turns the raw answer to the flash ID command into a chip ID in hex text with counts of channels
 * and chip enables. ParseFlashIdReply chooses one of three record layouts by controller code, and
 * each parser fetches its records through RecordAt, which checks them against the reply's end. The
 * short and long layouts send their IDs through one IdCutter, whose state passes from record to
 * record, so the records have to be taken in order. IsAcceptedIdReply tests the header separately;
 * the parser does not repeat that test.
 */
#include "viewer/flash_id_reply.h"

#include <algorithm>
#include <cstdio>

#include "viewer/controller_code.h"

namespace viewer {

namespace {

// IDs are compared as hex text with two digits a byte, so ten digits are five bytes.
constexpr size_t kCutDigits = 10;
// Parts whose six-byte answer carries a sixth byte that is no ID byte.
constexpr const char* kCutParts[] = {"89D5D12E68", "89D3902E64"};
// Companion chips that count as a chip enable of the part.
constexpr const char* kCompanionIds[] = {"89682446A9", "89680446A9"};
constexpr size_t kShortCodeRecords = 8;
constexpr size_t kLongCodeRecords = 4;
constexpr size_t kE230Channels = 2;
constexpr size_t kE230IdsPerChannel = 4;

std::string Hex(std::span<const uint8_t> bytes) {
  std::string text;
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    text += digits;
  }
  return text;
}

bool AllZero(const std::string& id) {
  return std::all_of(id.begin(), id.end(), [](char c) { return c == '0'; });
}

bool IsOneOf(const std::string& id, const char* const* list, size_t count) {
  return std::find(list, list + count, id) != list + count;
}

// The six-byte IDs of the short-record codes with their cutting rules: the first non-empty ID
// loses a sixth byte that repeats its first one or is 0, and from then on every ID is cut the
// same way.
class IdCutter {
 public:
  // Cuts one ID and remembers the decision for those after it. If the first ID is ADD7943276AD,
  // its tail AD repeats the first byte, so it becomes ADD7943276, and a later ADD794327656 is cut
  // to the same text. A first ID of ADD794327656 stays whole, and so do later ones unless they
  // contain a listed part.
  std::string Next(std::string id) {
    bool part_cut = false;
    for (const char* part : kCutParts) {
      if (id.find(part) != std::string::npos) {
        id.resize(kCutDigits);
        part_cut = true;
      }
    }
    // An all-zero ID does not count as the first, so empty leading slots leave the decision to the
    // first chip present.
    if (!seen_first_ && !AllZero(id)) {
      seen_first_ = true;
      cut_all_ = part_cut;
      if (id.size() > kCutDigits) {
        const std::string tail = id.substr(kCutDigits, 2);
        if (tail == id.substr(0, 2) || tail == "00") {
          id.resize(kCutDigits);
          cut_all_ = true;
        }
      }
    } else if (cut_all_ && id.size() > kCutDigits) {
      id.resize(kCutDigits);
    }
    // An empty slot comes back as empty text, which is what the callers test for.
    if (AllZero(id)) id.clear();
    return id;
  }

 private:
  bool seen_first_ = false;
  bool cut_all_ = false;
};

// The record at `index` (16-byte stride) of `bytes` bytes; empty when it passes the reply.
std::span<const uint8_t> RecordAt(std::span<const uint8_t> reply, size_t first, size_t index,
                                  size_t stride, size_t bytes) {
  const size_t at = first + index * stride;
  // The start is tested first because reply.size() - at would wrap round if `at` lay past the end.
  if (at > reply.size() || bytes > reply.size() - at) return {};
  return reply.subspan(at, bytes);
}

// Records 0 and 1 tell the channels, and the even records tell the chip enables. Eight equal IDs
// give 2 channels and 4 chip enables; IDs in records 0 and 1 alone give 2 and 1. A reply with
// nothing but empty records still returns true, with no chip ID and both counts 0.
bool ParseShortRecords(std::span<const uint8_t> reply, size_t first, FlashIdResult* r) {
  IdCutter cutter;
  for (size_t i = 0; i < kShortCodeRecords; ++i) {
    std::span<const uint8_t> record = RecordAt(reply, first, i, kIdRecordStride, kShortIdBytes);
    if (record.empty()) return false;
    std::string id = cutter.Next(Hex(record));
    if (id.empty()) continue;
    const bool companion = IsOneOf(id, kCompanionIds, std::size(kCompanionIds));
    if (r->chip_id.empty()) {
      r->chip_id = id;
    } else if (id != r->chip_id && !companion) {
      return false;  // mixed flash
    }
    // Taken after chip_id is set, so the record that supplied the ID counts as well.
    const bool same = id == r->chip_id;
    if (i < 2 && same) ++r->channels;
    if (i % 2 == 0 && (same || companion)) ++r->chip_enables;
  }
  return true;
}

bool ParseLongRecords(std::span<const uint8_t> reply, size_t first, FlashIdResult* r) {
  std::span<const uint8_t> head = RecordAt(reply, first, 0, kIdRecordStride, kFullIdBytes);
  if (head.empty()) return false;
  // The full ID is taken from the first record before any cutting; only the chip ID goes through
  // the cutter.
  r->full_id = Hex(head);
  r->channels = 1;
  IdCutter cutter;
  bool run_of_chips = true;
  for (size_t i = 0; i < kLongCodeRecords; ++i) {
    std::span<const uint8_t> record = RecordAt(reply, first, i, kIdRecordStride, kShortIdBytes);
    if (record.empty()) return false;
    std::string id = cutter.Next(Hex(record));
    if (id.empty()) {
      // Only the unbroken run from record 0 is counted. With a chip, a gap and two more chips the
      // count is 1, though the later two must still carry the same ID.
      run_of_chips = false;
      continue;
    }
    if (r->chip_id.empty()) {
      r->chip_id = id;
    } else if (id != r->chip_id) {
      return false;
    }
    if (run_of_chips) ++r->chip_enables;
  }
  // The controller drives one chip enable or an even number of them.
  return !(r->chip_enables > 1 && r->chip_enables % 2 != 0);
}

// The two channels' records alternate, each `length` bytes long. With a length of 8, channel 0
// lies at 0, 16, 32 and 48 from `first`, and channel 1 at 8, 24, 40 and 56.
bool ParseE230Records(std::span<const uint8_t> reply, size_t first, FlashIdResult* r) {
  const size_t length = reply[2];
  // A zero length would make each record an empty span, which is also RecordAt's sign for a record
  // past the end.
  if (length == 0) return false;
  size_t first_count = 0;
  for (size_t channel = 0; channel < kE230Channels; ++channel) {
    size_t count = 0;
    for (size_t k = 0; k < kE230IdsPerChannel; ++k) {
      std::span<const uint8_t> record =
          RecordAt(reply, first + channel * length, k, 2 * length, length);
      if (record.empty()) return false;
      std::string id = Hex(record);
      if (AllZero(id)) continue;
      if (r->chip_id.empty()) {
        r->chip_id = id;
      } else if (id != r->chip_id) {
        return false;
      }
      ++count;
    }
    if (channel == 0) {
      if (count == 0) return false;
      first_count = count;
    } else if (count != 0 && count != first_count) {
      return false;
    }
    if (count != 0) ++r->channels;
  }
  r->chip_enables = static_cast<int>(first_count);
  return true;
}

}  // namespace

bool IsAcceptedIdReply(std::span<const uint8_t> reply) {
  return reply.size() >= 4 && (reply[0] == 1 || reply[0] == 2) &&
         (reply[1] == 4 || reply[1] == 8) && reply[2] == kIdRecordStride &&
         reply[3] == kIdChipPresent;
}

bool ParseFlashIdReply(int controller_code, std::span<const uint8_t> reply, FlashIdResult* result) {
  if (result == nullptr) return false;
  *result = FlashIdResult{};
  if (reply.size() < 3) return false;
  // The second byte of the reply moves the start of the records: with 4 there, the first record is
  // at 4 + kIdRecordLead.
  const size_t first = size_t{reply[1]} + kIdRecordLead;
  switch (controller_code) {
    case kCodeE210Downgrade:
    case kCodeE210:
      return ParseShortRecords(reply, first, result);
    case kCodeE230:
      return ParseE230Records(reply, first, result);
    case kCodeE260:
    case kCodeE260En:
    case kCodeE270:
    case kCodeE170:
      return ParseLongRecords(reply, first, result);
    // A code without a layout is no failure: the caller gets true and a cleared result.
    default:
      return true;
  }
}

}  // namespace viewer
