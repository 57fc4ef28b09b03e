/*
 * Parses a PINF block into texts, typed entries, values and records. Parse copies the block into
 * image_, and four readers follow big-endian 16-bit offsets held at fixed slots to their parts; an
 * offset of 0 means that the part is absent and leaves what Reset put there. Offsets and lengths
 * taken from the block are checked with Inside before they are followed. parsed_ becomes true only
 * when all four readers succeed; after a failure the members may be partly filled.
 */
#include "viewer/pinf_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace viewer {

namespace {

// The fixed lengths of the first list's types (0: no entry of that type is defined).
constexpr uint8_t kEntryLength[10] = {0, 18, 6, 10, 10, 10, 0, 14, 10, 28};
// Type 6 has three permitted lengths, so its place in kEntryLength holds 0 and ReadEntryList
// checks it against this list.
constexpr uint8_t kUsbSettingLengths[] = {22, 6, 18};
constexpr uint8_t kTypeGroupA = 3;
constexpr uint8_t kTypeUsbSetting = 6;
constexpr size_t kGroupALengthOffset = 8;

constexpr uint8_t kRecordSsd = 0;
constexpr uint8_t kRecordNftl = 1;
constexpr uint8_t kRecordL2p = 2;
constexpr uint8_t kRecordIdbt = 3;
constexpr uint8_t kRecordProject = 4;
constexpr uint8_t kRecordTiming = 5;
constexpr uint8_t kRecordAcTiming = 6;
constexpr uint8_t kRecordDriving = 7;
constexpr uint8_t kRecordLastRaw = 11;
constexpr uint8_t kRecordSkipped = 12;
constexpr uint8_t kRecordLinf = 128;

// Whether `count` bytes from `offset` lie inside `length`.
bool Inside(size_t offset, size_t count, size_t length) {
  // Written as a subtraction so that a large count cannot wrap the sum. With a length of 512, 4
  // bytes from 510 fail because only 2 remain.
  return offset <= length && count <= length - offset;
}

// The length rule of a typed record of the sixth offset: r points at its type byte, `size` is its
// length byte. A byte the rule reads must lie inside the record.
bool RecordLengthFits(uint8_t type, const uint8_t* r, size_t size) {
  // Several types carry counts from which their length must follow. A type 3 record with r[2] = 4
  // must be 2 * 4 + 4 = 12 bytes long, and a timing record with r[10] = 4 and r[11] = 6 must be 4
  // * 6 + 12 = 36. The size test stands first in each rule, so that the count bytes are inside the
  // record when they are read.
  switch (type) {
    case kRecordSsd:
    case kRecordProject:
      return true;
    case kRecordNftl:
      return size == 38 || size == 40;
    case kRecordL2p:
      // Type 2 may also be a bare two-byte head; otherwise it follows the rule of type 3.
      if (size == 2) return true;
      [[fallthrough]];
    case kRecordIdbt:
      return size > 2 && size == 2 * size_t{r[2]} + 4;
    case kRecordTiming:
      return size > 11 && size == size_t{r[10]} * r[11] + 12;
    case kRecordAcTiming:
    case kRecordDriving:
      return size > 3 && size == size_t{r[2]} * r[3] + 4;
    default:
      // A type with no rule, such as 13, is refused, and that fails the whole block.
      return (type > kRecordDriving && type <= kRecordLastRaw) || type == kRecordSkipped ||
             type == kRecordLinf;
  }
}

}  // namespace

CPinfReader::CPinfReader() {
  Reset();
}

// Parse begins here, so nothing of an earlier block survives into the next one, even when the new
// block is refused.
void CPinfReader::Reset() {
  image_.fill(0);
  std::memcpy(image_.data(), "PINF", 4);
  image_[4] = pinf::kVersion;
  platform::PutBe16(image_.data() + pinf::kFirstTextSlot, pinf::kDefaultFirstOffset);
  texts_ = {};
  eight_char_.fill(' ');
  flash_organisation_.fill(0);
  identity_entry_.fill(0);
  for (auto& e : entries_) e.clear();
  data_area_.assign(pinf::kDefaultDataArea, 0);
  values_.fill(0);
  records_.clear();
  extra_.fill(0);
  production_.fill(0);
  parsed_ = false;
}

bool CPinfReader::Parse(const uint8_t* block, size_t length) {
  Reset();
  if (block == nullptr || (length != pinf::kShortBlock && length != pinf::kImageSize)) {
    return false;
  }
  // After a short block the rest of image_ keeps the zeros from Reset, so the fixed areas copied
  // further down can be read for either length.
  std::memcpy(image_.data(), block, length);
  if (std::memcmp(image_.data(), "PINF", 4) != 0) return false;
  if (!ReadTexts(length) || !ReadEntryList(length) || !ReadValues(length) ||
      !ReadRecordList(length)) {
    return false;
  }
  std::memcpy(extra_.data(), image_.data() + pinf::kExtraArea, extra_.size());
  std::memcpy(production_.data(), image_.data() + pinf::kProductionArea, production_.size());
  parsed_ = true;
  return true;
}

bool CPinfReader::ReadTexts(size_t length) {
  const size_t slots[] = {pinf::kFirstTextSlot, pinf::kSecondTextSlot, pinf::kThirdTextSlot};
  for (size_t i = 0; i < 3; ++i) {
    const size_t offset = platform::GetBe16(image_.data() + slots[i]);
    if (offset == 0) continue;  // no such text
    if (!Inside(offset, 1, length)) return false;
    const size_t stored = image_[offset];
    // A longer text is cut to kTextMax, not refused.
    const size_t kept = std::min(stored, pinf::kTextMax);
    if (!Inside(offset + 1, kept, length)) return false;
    texts_[i].length = static_cast<uint8_t>(kept);
    std::memcpy(texts_[i].text.data(), image_.data() + offset + 1, kept);
    if (i == 0 && (image_[pinf::kFlags] & pinf::kFlagEightCharText) != 0) {
      // The eight characters follow the whole stored text, not the kept part: with a length byte
      // of 40 at offset 100 they begin at 141.
      const size_t at = offset + 1 + stored;
      if (!Inside(at, pinf::kEightCharText, length)) return false;
      std::memcpy(eight_char_.data(), image_.data() + at, pinf::kEightCharText);
    }
    if (i == 2) {
      // The image is larger than any parsed length: the 32 bytes stay inside it.
      const size_t count = std::min(pinf::kIdentityEntrySize, image_.size() - offset);
      std::memcpy(identity_entry_.data(), image_.data() + offset, count);
    }
  }
  return true;
}

bool CPinfReader::ReadEntryList(size_t length) {
  const size_t offset = platform::GetBe16(image_.data() + pinf::kEntryListSlot);
  if (offset == 0) return true;
  if (!Inside(offset, pinf::kEntryListHead, length)) return false;
  // A stated total smaller than the list's own head is raised to the head, which makes the list
  // empty.
  const size_t total = std::max<size_t>(image_[offset], pinf::kEntryListHead);
  const size_t count = image_[offset + 1];
  if (!Inside(offset, total, length)) return false;
  const size_t end = offset + total;
  size_t at = offset + pinf::kEntryListHead;
  // The list ends at its count or at its stated total, whichever comes first.
  for (size_t n = 0; n < count && at < end; ++n) {
    if (!Inside(at, 2, end)) return false;
    const uint8_t size = image_[at];
    const uint8_t type = image_[at + 1];
    // The size includes the size and type bytes themselves. Anything below 2 is refused, and a 0
    // would otherwise keep the loop on the same entry.
    if (size < 2 || !Inside(at, size, end)) return false;
    const uint8_t* e = image_.data() + at;
    if (type == kTypeUsbSetting) {
      if (std::find(std::begin(kUsbSettingLengths), std::end(kUsbSettingLengths), size) ==
          std::end(kUsbSettingLengths)) {
        return false;
      }
    } else if (type < std::size(kEntryLength) && kEntryLength[type] != 0 &&
               size != kEntryLength[type]) {
      return false;
    }
    if (type == 1) {
      std::memcpy(flash_organisation_.data(), e, pinf::kFlashOrganisationSize);
    } else if (type >= 2 && type < entries_.size()) {
      // When a type occurs twice, the later entry replaces the earlier one.
      entries_[type].assign(e, e + size);
      if (type == kTypeGroupA) {
        // The length check above has fixed this entry at 10 bytes, so the two bytes at offset 8
        // are inside it. They give the size of the data area, which starts at a fixed place in the
        // block and not inside the entry.
        const size_t bytes = platform::GetBe16(e + kGroupALengthOffset);
        if (!Inside(pinf::kDataAreaStart, bytes, length)) return false;
        data_area_.assign(image_.data() + pinf::kDataAreaStart,
                          image_.data() + pinf::kDataAreaStart + bytes);
      }
    }
    // Entries of other types (the controller's register settings) are not the report's.
    at += size;
  }
  return true;
}

bool CPinfReader::ReadValues(size_t length) {
  const size_t offset = platform::GetBe16(image_.data() + pinf::kValuesSlot);
  if (offset == 0) return true;
  // One check covers the whole table, so the loop can read its 32-bit values without further
  // tests.
  if (!Inside(offset, 4 * pinf::kValueCount, length)) return false;
  for (size_t i = 0; i < pinf::kValueCount; ++i) {
    values_[i] = platform::GetBe32(image_.data() + offset + 4 * i);
  }
  return true;
}

bool CPinfReader::ReadRecordList(size_t length) {
  const size_t offset = platform::GetBe16(image_.data() + pinf::kRecordListSlot);
  if (offset == 0) return true;
  if (!Inside(offset, pinf::kRecordListHead, length)) return false;
  const size_t count = image_[offset + pinf::kRecordCountByte];
  size_t at = offset + pinf::kRecordListHead;
  // Starts below every type so that any type may come first. Equal types may follow each other:
  // types 0, 2, 2, 1 give three records, and the 1 ends the list without an error.
  int previous = -1;
  for (size_t n = 0; n < count; ++n) {
    if (!Inside(at, 2, length)) return false;
    const uint8_t type = image_[at];
    const uint8_t size = image_[at + 1];
    // Types dropping back end the list.
    if (type < previous) break;
    if (size < 2 || !Inside(at, size, length)) return false;
    const uint8_t* r = image_.data() + at;
    if (!RecordLengthFits(type, r, size)) return false;
    // Types 12 and 128 are checked and stepped over but not kept.
    if (type != kRecordSkipped && type != kRecordLinf) {
      PinfRecord record;
      record.type = type;
      // Only the start of a long type 0 record is kept, while `at` still moves on by the full size
      // to reach the next record.
      const size_t kept = type == kRecordSsd ? std::min<size_t>(size, pinf::kSsdKept) : size;
      record.bytes.assign(r, r + kept);
      records_.push_back(std::move(record));
    }
    previous = type;
    at += size;
  }
  return true;
}

}  // namespace viewer
