/*
 * Decodes the raw bytes of a system block's LINF, PINF and FIRM pages into plain records and
 * reports each departure from the expected layout through the caller's note, with its byte offset
 * in the page. A fault that leaves the page or record unusable ends in nullopt; a lesser one is
 * noted and decoding goes on, so a returned record may still have had notes. A LINF record is
 * turned into a block and page, which tells the caller where to read the PINF page. The PINF list
 * walkers fill one shared result and index the page without checking its size, so they may run
 * only after the size check at the top of the PINF reader. Nothing is kept between calls.
 */
#include "system_pages.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <string>

#include "platform/byte_order.h"

namespace sim::check {

namespace {

// Adds in unsigned int and keeps the low byte, so the sum is modulo 256: 0xF0 and 0x20 give 0x10.
// A checksummed range includes its checksum byte and holds when this returns 0.
uint8_t Sum(std::span<const uint8_t> bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// The array of five is a four-letter literal with its terminator; only the four letters are
// compared, and a shorter span is simply no match.
bool Starts(std::span<const uint8_t> bytes, const char (&magic)[5]) {
  return bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, magic);
}

constexpr size_t kPinfVersionOffset = 4;
constexpr uint8_t kPinfVersion = 0x11;
constexpr size_t kPinfFlagsOffset = 5;
constexpr uint8_t kPinfSerialFlag = 0x04;
// The data area is bytes 24 to 510. The checksum byte at 511 serves as its exclusive end in the
// bounds checks below.
constexpr size_t kPinfDataStart = 24;
constexpr size_t kPinfChecksumByte = 511;
// The slots from here to list B's hold big-endian 16-bit offsets, counted from the start of the
// page.
constexpr size_t kFirstTextSlot = 12;
constexpr size_t kProductTextSlot = 14;
constexpr size_t kSerialTextSlot = 16;
constexpr size_t kListASlot = 18;
constexpr size_t kProgSlot = 20;
constexpr size_t kListBSlot = 22;
constexpr size_t kListBHead = 4;
constexpr uint8_t kNftlSummaryType = 1;
constexpr size_t kNftlSummaryBytes = 40;
constexpr size_t kSummaryListEntries = 2;
constexpr size_t kSystemEntryBytes = 6;
constexpr uint8_t kEccBlockType = 0;
constexpr size_t kEccBlockCapacity = 8;
// Location descriptors: list A's types 3, 4, 5, 8 and 10, list B's 9 and 12.
constexpr uint8_t kListALocationTypes[] = {3, 4, 5, 8, 10};
constexpr uint8_t kListBLocationTypes[] = {kDowngradeLocationType, kLbctLocationType};
// Lets ReadListB read both list entries with no bounds check of their own, since it takes a
// summary only at exactly 40 bytes.
static_assert(kSummaryList + kSummaryListEntries * kSystemEntryBytes <= kNftlSummaryBytes);

// A text of the data area: a length byte, then the text, inside the page's data bytes; nullopt
// (noted) when it does not lie there.
std::optional<std::string> CheckText(std::span<const uint8_t> page, size_t slot, const char* what,
                                     const Note& note) {
  // The order of the tests matters: the length byte is read only once its offset is known to lie
  // in the data area. At offset 500 a length of 10 just fits, filling bytes 501 to 510; 11 would
  // reach the checksum and is refused.
  const uint16_t at = platform::GetBe16(&page[slot]);
  if (at < kPinfDataStart || at >= kPinfChecksumByte || at + 1u + page[at] > kPinfChecksumByte) {
    note(static_cast<uint32_t>(slot), std::string("the ") + what + " at " + std::to_string(at) +
                                          " does not lie inside the data area");
    return std::nullopt;
  }
  // The length byte is left out of the text. A length of 0 gives an empty string, which is not the
  // same as nullopt.
  return std::string(page.begin() + at + 1, page.begin() + at + 1 + page[at]);
}

// The caller passes the type because the two lists store type and length in opposite order. The
// span must hold kLocationBytes, which both callers check first. The descriptor's page offset is
// kept so that later findings can point at a single field of it.
TableLocation ReadLocation(char list, uint8_t type, std::span<const uint8_t> d, uint32_t at) {
  return TableLocation{list,
                       type,
                       at,
                       platform::GetBe16(&d[kLocationBlock]),
                       platform::GetBe16(&d[kLocationPage]),
                       d[kLocationNext],
                       d[kLocationDevice]};
}

// Walks list B by the descriptors' own lengths. A descriptor that does not fit ends the walk, but
// what was stored before it stays in the result.
void ReadListB(std::span<const uint8_t> page, PinfPage* pinf, const Note& note) {
  const uint16_t at = platform::GetBe16(&page[kListBSlot]);
  if (at < kPinfDataStart || at + kListBHead > kPinfChecksumByte) {
    note(kListBSlot, "descriptor list B at " + std::to_string(at) + " lies outside the data area");
    return;
  }
  // The total is split around the count: its low byte is at 0 and its high byte at 2, so 0x2C and
  // 0x01 give 300. It includes the four head bytes.
  const size_t total = page[at] | size_t{page[at + 2]} << 8;
  const size_t count = page[at + 1];
  if (page[at + 3] != 0) note(at + 3u, "descriptor list B's fourth head byte is not 0");
  if (total < kListBHead || at + total > kPinfChecksumByte) {
    note(at,
         "descriptor list B claims " + std::to_string(total) + " bytes, past the page's data area");
    return;
  }
  size_t pos = at + kListBHead;
  const size_t end = at + total;
  for (size_t i = 0; i < count; ++i) {
    // Both the type and the length byte must lie inside the list before either is read.
    if (pos + 2 > end) {
      note(static_cast<uint32_t>(pos), "descriptor list B counts " + std::to_string(count) +
                                           " descriptors but its bytes end after " +
                                           std::to_string(i));
      return;
    }
    const uint8_t type = page[pos];
    const uint8_t length = page[pos + 1];
    // The length counts its own two leading bytes. Below 2 it would put the next descriptor inside
    // this one, and 0 would read the same one again.
    if (length < 2 || pos + length > end) {
      note(static_cast<uint32_t>(pos + 1),
           "descriptor " + std::to_string(i) + " of list B (type " + std::to_string(type) +
               ") is " + std::to_string(length) + " bytes long, which does not fit the list");
      return;
    }
    const std::span<const uint8_t> d = page.subspan(pos, length);
    // A type 1 descriptor of another length matches no branch and is stepped over without a note.
    if (type == kNftlSummaryType && length == kNftlSummaryBytes) {
      NftlSummary summary;
      summary.at = static_cast<uint32_t>(pos);
      summary.capacity = platform::GetBe32(&d[kSummaryCapacity]);
      summary.system_block = platform::GetBe16(&d[kSummarySystemBlock]);
      summary.firm_page = platform::GetBe16(&d[kSummaryFirmPage]);
      for (size_t e = 0; e < kSummaryListEntries; ++e) {
        const uint8_t* entry = &d[kSummaryList + e * kSystemEntryBytes];
        // A device byte of 0xFF ends the list, so an entry after it is not read and the list may
        // be empty.
        if (entry[0] == 0xFF) break;
        summary.system_blocks.push_back(
            {entry[0], platform::GetBe16(entry + 1), platform::GetBe16(entry + 3)});
      }
      // A later summary in the same list replaces an earlier one.
      pinf->summary = std::move(summary);
    } else if (type == kEccBlockType && length >= kEccBlockCapacity + 4) {
      // The length test above guarantees at least 12 bytes, which covers this four-byte value at
      // offset 8.
      pinf->ecc_capacity = platform::GetBe32(&d[kEccBlockCapacity]);
      pinf->ecc_capacity_byte = static_cast<uint32_t>(pos + kEccBlockCapacity);
    } else if (length == kLocationBytes && std::count(std::begin(kListBLocationTypes),
                                                      std::end(kListBLocationTypes), type) != 0) {
      pinf->locations.push_back(ReadLocation('B', type, d, static_cast<uint32_t>(pos)));
    }
    pos += length;
  }
  // Reached only when all counted descriptors fit; bytes left over mean that the count and the
  // total disagree.
  if (pos != end) {
    note(static_cast<uint32_t>(pos), "descriptor list B's " + std::to_string(count) +
                                         " descriptors end at byte " + std::to_string(pos) +
                                         ", its head says " + std::to_string(end));
  }
}

// Unlike list B, the head is two bytes, a one-byte total and the count, so the list spans at most
// 255 bytes.
void ReadListA(std::span<const uint8_t> page, PinfPage* pinf, const Note& note) {
  const uint16_t at = platform::GetBe16(&page[kListASlot]);
  if (at < kPinfDataStart || at + 2u > kPinfChecksumByte ||
      at + size_t{page[at]} > kPinfChecksumByte) {
    note(kListASlot, "descriptor list A at " + std::to_string(at) + " lies outside the data area");
    return;
  }
  // The total includes the head. A total of 0 or 1 puts the end before the first descriptor, which
  // is noted in the loop or, with a count of 0, after it.
  const size_t end = at + size_t{page[at]};
  size_t pos = at + 2u;
  for (size_t i = 0; i < page[at + 1]; ++i) {
    // List A lays its descriptors length first.
    if (pos + 2 > end || page[pos] < 2 || pos + page[pos] > end) {
      note(static_cast<uint32_t>(pos), "descriptor " + std::to_string(i) +
                                           " of list A does not fit the list's " +
                                           std::to_string(page[at]) + " bytes");
      return;
    }
    const uint8_t length = page[pos];
    const uint8_t type = page[pos + 1];
    if (length == kLocationBytes &&
        std::count(std::begin(kListALocationTypes), std::end(kListALocationTypes), type) != 0) {
      pinf->locations.push_back(
          ReadLocation('A', type, page.subspan(pos, length), static_cast<uint32_t>(pos)));
    }
    pos += length;
  }
  if (pos != end)
    note(static_cast<uint32_t>(pos), "descriptor list A's descriptors do not fill it");
}

void CheckProg(std::span<const uint8_t> page, const Note& note) {
  const uint16_t at = platform::GetBe16(&page[kProgSlot]);
  // The bound is tested before subspan, which must not start past the end of the page.
  if (at < kPinfDataStart || at + 8u > kPinfChecksumByte || !Starts(page.subspan(at), "PROG")) {
    note(kProgSlot, "no PROG descriptor at " + std::to_string(at));
    return;
  }
  const uint8_t ranges = page[at + 6];
  if ((ranges != 4 && ranges != 8) || at + 8u + 4u * ranges > kPinfChecksumByte) {
    note(at + 6u, "the PROG descriptor counts " + std::to_string(ranges) + " ranges, not 4 or 8");
  }
}

}  // namespace

// Only a bad start or checksum rejects the record; wrong constant bytes are noted and the record
// is still used. The slot's offset in the page is added to each note, so findings name page bytes,
// not slot bytes.
std::optional<LinfRecord> ReadLinfRecord(std::span<const uint8_t> slot, uint32_t first_byte,
                                         const Note& note) {
  if (slot.size() < kLinfRecordBytes || !Starts(slot, "LINF")) return std::nullopt;
  // Byte 10 (the flash class) lies outside the first checksum.
  if (static_cast<uint8_t>(Sum(slot.first(10)) + slot[11]) != 0) {
    note(first_byte + 11, "the LINF record's first checksum does not hold");
    return std::nullopt;
  }
  // Covers all 16 bytes. As the first sum already came to 0, bytes 10 and 12 to 15 must cancel
  // among themselves: with 0x40 at 10 and zeros at 12 to 14, byte 15 must be 0xC0.
  if (Sum(slot.first(16)) != 0) {
    note(first_byte + 15, "the LINF record's second checksum does not hold");
    return std::nullopt;
  }
  if (slot[4] != 0 || slot[9] != 0) note(first_byte + 4, "the LINF record's zero bytes are not 0");
  if (slot[10] != 0x40 && slot[10] != 0xC0) {
    note(first_byte + 10, "the LINF record's flash class byte is " + std::to_string(slot[10]) +
                              ", not 0x40 or 0xC0");
  }
  return LinfRecord{platform::GetBe16(&slot[5]), platform::GetBe16(&slot[7])};
}

std::optional<BlockPage> PinfPlace(const LinfRecord& record, uint32_t pages, uint32_t blocks) {
  // Units are 64 pages, and a block of 192 pages is numbered as if it had four of them. There,
  // unit 5 page 10 is block 1, page 74, while unit 7 falls at page 192 or later and is refused
  // below.
  const uint32_t counted = pages == 192 ? 256 : pages;
  const uint32_t units = counted / 64;
  // Blocks under 64 pages give 0 units, which would divide by zero in the next step.
  if (units == 0 || record.page_in_unit >= 64) return std::nullopt;
  const BlockPage at{record.unit / units, record.unit % units * 64 + record.page_in_unit};
  if (at.block >= blocks || at.page >= pages) return std::nullopt;
  return at;
}

std::optional<PinfPage> ReadPinfPage(std::span<const uint8_t> page, const Note& note) {
  if (page.size() < kPinfBytes || !Starts(page, "PINF")) {
    note(0, "the page does not start with \"PINF\"");
    return std::nullopt;
  }
  if (page[kPinfVersionOffset] != kPinfVersion) {
    note(kPinfVersionOffset,
         "the PINF version is " + std::to_string(page[kPinfVersionOffset]) + ", not 17 (0x11)");
  }
  // A wrong sum is noted but does not stop the decoding, so the descriptors are still checked.
  if (const uint8_t sum = Sum(page.first(kPinfBytes)); sum != 0) {
    note(kPinfChecksumByte, "the PINF page sums to " + std::to_string(sum) + ", not 0");
  }
  // The two texts are checked for their place only; their contents are dropped.
  CheckText(page, kFirstTextSlot, "first text", note);
  CheckText(page, kProductTextSlot, "product text", note);
  PinfPage pinf;
  // An offset of 0 means the page has no serial text, so CheckText is skipped, as it would note
  // that offset as misplaced.
  const bool serial = platform::GetBe16(&page[kSerialTextSlot]) != 0;
  if (serial) pinf.serial = CheckText(page, kSerialTextSlot, "serial text", note);
  // The flag is held against the slot, not against the text: a nonzero offset outside the data
  // area still counts as a serial text here.
  if (serial != ((page[kPinfFlagsOffset] & kPinfSerialFlag) != 0)) {
    note(kPinfFlagsOffset, std::string("the PINF flags ") + (serial ? "lack" : "carry") +
                               " the serial text's bit 0x04, " +
                               (serial ? "the page holds one" : "the page holds none"));
  }
  ReadListA(page, &pinf, note);
  CheckProg(page, note);
  ReadListB(page, &pinf, note);
  return pinf;
}

// A returned page lists at least one firmware page, and ReadFirm relies on this when it takes the
// first.
std::optional<FirmPage> ReadFirmPage(std::span<const uint8_t> page, uint32_t pages,
                                     const Note& note) {
  constexpr size_t kLengthOffset = 8;
  constexpr uint16_t kRecordLength = 92;
  constexpr size_t kFirmUnitOffset = 27;
  if (page.size() < kFirmBytes || !Starts(page, "FIRM")) {
    note(0, "the page does not start with \"FIRM\"");
    return std::nullopt;
  }
  if (platform::GetLe32(&page[4]) != 1) note(4, "the FIRM page's word at 4 is not 1");
  const uint16_t length = platform::GetBe16(&page[kLengthOffset]);
  // The entry list and the zero fill are both bounded by this length, so a record of another
  // length is not decoded further.
  if (length != kRecordLength) {
    note(kLengthOffset, "the FIRM record is " + std::to_string(length) + " bytes, not 92");
    return std::nullopt;
  }
  // The fixed words of the record, and the zeros after it.
  constexpr struct {
    uint32_t at;
    uint32_t value;
  } kFixed[] = {{10, 0x0001}, {14, 32}, {18, 0}};
  for (const auto& f : kFixed) {
    if (platform::GetBe16(&page[f.at]) != f.value) {
      note(f.at, "the FIRM page's word at " + std::to_string(f.at) + " is " +
                     std::to_string(platform::GetBe16(&page[f.at])) + ", not " +
                     std::to_string(f.value));
    }
  }
  if (platform::GetLe32(&page[20]) != 0x00121410) {
    note(20, "the FIRM page's word at 20 is not 0x00121410 (little-endian)");
  }
  // The sectors a unit (byte 27), also as 32 times that at 12 and that plus 256 at 16.
  const uint8_t unit = page[kFirmUnitOffset];
  // With 16 in byte 27, this big-endian word must be 512 and the little-endian word at 16 must be
  // 272, stored as 0x10, 0x01.
  if (platform::GetBe16(&page[12]) != 32u * unit) {
    note(12, "the FIRM page's word at 12 is not 32 times the " + std::to_string(unit) +
                 " sectors a unit of byte 27");
  }
  if (platform::GetLe16(&page[16]) != unit + 256u) {
    note(16, "the FIRM page's little-endian word at 16 is not the " + std::to_string(unit) +
                 " sectors a unit of byte 27 plus 256");
  }
  for (size_t at = kRecordLength; at < kFirmBytes; ++at) {
    if (page[at] != 0) {
      note(static_cast<uint32_t>(at),
           "the FIRM page's byte " + std::to_string(at) + " after its record is not 0");
      // One note is enough for the whole tail.
      break;
    }
  }
  FirmPage firm;
  firm.block = platform::GetBe16(&page[kFirmBlock]);
  for (size_t at = kFirmEntries; at < kRecordLength; at += 2) {
    const uint16_t entry = platform::GetBe16(&page[at]);
    // An unused entry is skipped rather than taken as the end, so pages listed after it still
    // count.
    if (entry == 0xFFFF) continue;
    // A page past the block is noted and left out, so the pages returned can be read without
    // another range check.
    if (entry >= pages) {
      note(static_cast<uint32_t>(at), "the FIRM page lists page " + std::to_string(entry) +
                                          ", past the block's " + std::to_string(pages));
      continue;
    }
    firm.pages.push_back(entry);
  }
  if (firm.pages.empty()) {
    note(kFirmEntries, "the FIRM page lists no firmware page");
    return std::nullopt;
  }
  return firm;
}

// Compares the slots, those before the chosen one included, with the record that was accepted. The
// chosen slot is compared with itself and matches.
void CheckLinfSlots(std::span<const uint8_t> page, size_t first_slot, const Note& note) {
  const size_t end = std::min(page.size(), kLinfPageBytes);
  if (first_slot + kLinfRecordBytes > end) return;
  const std::span<const uint8_t> record = page.subspan(first_slot, kLinfRecordBytes);
  for (size_t at = 0; at + kLinfRecordBytes <= end; at += kLinfSlotStep) {
    const std::span<const uint8_t> slot = page.subspan(at, kLinfRecordBytes);
    // Both ranges are kLinfRecordBytes long, as mismatch needs here. It stops at the first
    // difference, so a slot gets at most one note.
    const auto differs = std::mismatch(slot.begin(), slot.end(), record.begin());
    if (differs.first == slot.end()) continue;
    const size_t byte = at + static_cast<size_t>(differs.first - slot.begin());
    note(static_cast<uint32_t>(byte),
         "the LINF slot at " + std::to_string(at) + " does not repeat the record of slot " +
             std::to_string(first_slot) + " at its byte " + std::to_string(byte - at));
  }
}

}  // namespace sim::check
