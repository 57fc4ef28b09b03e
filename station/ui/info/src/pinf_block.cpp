/*
 * Parses a PINF page into fixed-size fields that the window reads back through accessors. Parse
 * copies the page into image_, follows the big-endian section offsets stored in it and checks each
 * position against the image's end before copying. Sections 0 to 2 are texts, section 3 is a run
 * of descriptors in fixed order, section 4 is a plain block and section 5 a counted list of typed
 * entries. Reset gives every field its default size and content first, so an item absent from the
 * page reads as its default. When Parse fails, message() holds the cause and the fields filled so
 * far stay.
 */
#include "station/ui/info/pinf_block.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace station::ui {

namespace {

using namespace pinf_block;

// Bytes kept of texts 0, 1 and 2; ReadText cuts longer ones.
constexpr std::array<size_t, 3> kTextField = {31, 31, 41};
constexpr char kUnknownType[] = "There are Format not Support!";

// One accepted descriptor: its type, the size of the field it is kept in and the message given
// when its length is wrong.
struct Section3Rule {
  uint8_t type;
  size_t field;
  std::array<size_t, 3> lengths;  // accepted lengths, 0 for none
  const char* message;
};

// The section-3 descriptors in the one order they may appear in.
constexpr std::array<Section3Rule, 11> kSection3 = {{
    {1, 18, {18, 0, 0}, "FLASH_ORGANIZATION Format doesn't meet"},
    {2, 6, {6, 0, 0}, "FIRMWARE_CONTROL Format doesn't meet"},
    {3, 10, {10, 0, 0}, "GROUPA_ENTRY Format doesn't meet"},
    {4, 10, {10, 0, 0}, "SCRAMBLE_SEEDS Format doesn't meet"},
    {5, 10, {10, 0, 0}, "READ_RETRY_TABLE Format doesn't meet"},
    {6, 22, {22, 6, 18}, "USB_SETTING_DESCRIPTOR Format doesn't meet"},
    {7, 14, {14, 0, 0}, "PMLogin Key Descriptor Format doesn't meet"},
    {8, 10, {10, 0, 0}, "Bad Column Descriptor Format doesn't meet"},
    {9, 28, {28, 0, 0}, "SCSI INQUIRY DATA Descriptor Format doesn't meet"},
    {10, 10, {10, 0, 0}, "CONTROLLER REGISTER SETTINGS DESCRIPTOR Format doesn't meet"},
    {12, 12, {12, 0, 0}, "EXTENDED CONTROLLER REGISTER SETTINGS DESCRIPTOR Format doesn't meet"},
}};

constexpr size_t kType3GroupCount = 8;

// Section-5 messages by type (0..7); types 8..12 and 128 take any length.
constexpr std::array<const char*, 8> kSection5Message = {
    "SSD_INFO_DATA_ENTRY Format doesn't meet", "NFTL_PARAMETER_INFO Format doesn't meet",
    "L2P_BLOCK_INFO Format doesn't meet",      "IDBT_BLOCK_INFO Format doesn't meet",
    "Project_Spec_Info Format doesn't meet",   "TIMING_CONTROL_INFO Format doesn't meet",
    "AC_TIMING_INFO Format doesn't meet",      "FLASH_IO_DRIVING_INFO Format doesn't meet"};
// Sizes of the fields for entry types 0 to 12. Type 4 has 0 because its records go to separate
// buffers chosen by length.
constexpr std::array<size_t, 13> kSection5Field = {30, 38, 12, 20, 0,  140, 108,
                                                   68, 38, 10, 10, 10, 10};
constexpr uint8_t kPageTextType = 128;
constexpr size_t kEntry128Field = 10;
constexpr size_t kProjectSpecLength = 166;
constexpr size_t kProjectSpecField = 246;

// Fits an item to its field: a 6-byte descriptor in a 22-byte field is followed by 16 zeros, and
// one longer than the field loses its end.
void Store(std::vector<uint8_t>* field, size_t field_size, const uint8_t* from, size_t length) {
  field->assign(field_size, 0);
  std::copy_n(from, std::min(length, field_size), field->begin());
}

// Copies up to `count` bytes from `from`, leaving out '.', ending at `stop` when given.
template <size_t N>
void CopyText(std::array<char, N>* to, const uint8_t* from, size_t count, char stop) {
  // Zero-filled first, so a shorter text is terminated; one that fills all N places is not.
  to->fill(0);
  size_t n = 0;
  // The count covers source bytes, dots included: "1.2.3(" with '(' as the stop gives "123".
  for (size_t i = 0; i < count && n < N; ++i) {
    const char c = static_cast<char>(from[i]);
    if (stop != 0 && c == stop) break;
    if (c == '.') continue;
    (*to)[n++] = c;
  }
}

}  // namespace

CPinfBlock::CPinfBlock() {
  page_block2_.fill(0);
  Reset();
}

// Also run at the start of each Parse, so nothing of an earlier page remains. It sizes the fields
// that the accessors and Store rely on.
void CPinfBlock::Reset() {
  image_.fill(0);
  for (size_t i = 0; i < texts_.size(); ++i) {
    texts_[i].length = 0;
    texts_[i].bytes.assign(kTextField[i], 0);
  }
  tag_.fill(0);
  section3_head_.fill(0);
  for (const Section3Rule& rule : kSection3) descriptors_[rule.type].assign(rule.field, 0);
  section4_.fill(0);
  section5_head_.fill(0);
  for (size_t t = 0; t < entries_.size(); ++t) entries_[t].assign(kSection5Field[t], 0);
  entry128_.assign(kEntry128Field, 0);
  ssd_long_.assign(32, 0);
  nftl_long_.assign(40, 0);
  type4_200_.assign(200, 0);
  type4_198_.assign(198, 0);
  type4_18_.assign(18, 0);
  type4_36_.assign(36, 0);
  type4_project_.assign(kProjectSpecField, 0);
  page_texts_ = PinfPageTexts{};
  page_block1_.fill(0);
  page_block2_.fill(0);
  // A minimal header for an object that has parsed nothing; Parse copies the page over it.
  std::memcpy(image_.data(), "PINF", 4);
  image_[4] = 0x11;
  platform::PutBe16(&image_[12], 24);
  group_flag_ = 1;
  // Stays 1 until TakePageTexts has run.
  page_text_flag_ = 1;
  mode_ = 2;
  group_pages_.assign(kGroupListDefault, 0);
  message_.clear();
}

bool CPinfBlock::Fail(const char* text) {
  message_ = text;
  return false;
}

// Reads a length byte and its text at *pos and moves *pos past both.
bool CPinfBlock::ReadText(size_t* pos, Text* text) {
  if (*pos >= kImageSize) return false;
  const size_t length = image_[*pos];
  const size_t start = *pos + 1;
  if (start + length > kImageSize) return false;
  // The text is cut to its field, but the position still moves by the full length; otherwise the
  // tag after text 0 would be read from the middle of a long text.
  const size_t kept = std::min(length, text->bytes.size());
  text->length = static_cast<uint8_t>(kept);
  std::copy_n(&image_[start], kept, text->bytes.begin());
  *pos = start + length;
  return true;
}

// An index outside the texts throws std::out_of_range, a negative one included, since the cast
// makes it very large.
std::string CPinfBlock::text(int index) const {
  const Text& t = texts_.at(static_cast<size_t>(index));
  return std::string(t.bytes.begin(), t.bytes.begin() + t.length);
}

bool CPinfBlock::Parse(const uint8_t* page, uint32_t size) {
  Reset();
  if (page == nullptr) return Fail("PINF page missing");
  // A page shorter than the image leaves the rest as Reset set it, and a longer one is cut.
  const size_t taken = std::min<size_t>(size, kImageSize);
  std::copy_n(page, taken, image_.begin());
  auto slot = [&](int i) -> size_t { return platform::GetBe16(&image_[kSectionSlots + 2 * i]); };

  // Sections 0..2: a length byte and the text; section 0 may carry the 8-byte tag after it.
  size_t pos = slot(0);
  if (!ReadText(&pos, &texts_[0])) return Fail("PINF text 0 lies past the page");
  // Spaces stand for a missing tag, in place of the zeros Reset leaves.
  tag_.fill(' ');
  if ((image_[kFlags] & kFlagTag) != 0) {
    if (pos + kTagSize > kImageSize) return Fail("PINF text 0 lies past the page");
    std::copy_n(&image_[pos], kTagSize, tag_.begin());
  }
  for (int s = 1; s <= 2; ++s) {
    pos = slot(s);
    if (!ReadText(&pos, &texts_[static_cast<size_t>(s)])) {
      return Fail(s == 1 ? "PINF text 1 lies past the page" : "PINF text 2 lies past the page");
    }
  }
  if (!ReadSection3(slot(3))) return false;
  pos = slot(4);
  if (pos + kSection4Size > kImageSize) return Fail("PINF section 4 lies past the page");
  std::copy_n(&image_[pos], kSection4Size, section4_.begin());
  // The page's own size goes along because the image has the same size for every page and cannot
  // tell whether the page texts were really supplied.
  if (!ReadSection5(slot(5), size)) return false;
  std::copy_n(&image_[kPageBlock1], kPageBlockSize, page_block1_.begin());
  std::copy_n(&image_[kPageBlock2], kPageBlockSize, page_block2_.begin());
  return true;
}

// Walks the rules once, in table order. A descriptor that is absent is skipped over; one that is
// out of order or of an unlisted type holds the position, so the rest of the section stays at its
// defaults without an error. With type 3 placed before type 1, type 3 is stored and type 1 is not.
bool CPinfBlock::ReadSection3(size_t pos) {
  if (pos + 2 > kImageSize) return Fail("PINF section 3 lies past the page");
  std::copy_n(&image_[pos], 2, section3_head_.begin());
  pos += 2;
  for (const Section3Rule& rule : kSection3) {
    // Here the length byte comes first and the type second, the reverse of section 5.
    if (pos + 2 > kImageSize || image_[pos + 1] != rule.type) continue;
    const size_t length = image_[pos];
    const bool accepted =
        std::find(rule.lengths.begin(), rule.lengths.end(), length) != rule.lengths.end();
    if (!accepted || pos + length > kImageSize) return Fail(rule.message);
    Store(&descriptors_[rule.type], rule.field, &image_[pos], length);
    if (rule.type == 3) {
      group_flag_ = 1;
      // The count comes from the page, so it is capped to the bytes between the list's start and
      // the image's end.
      const size_t count = std::min<size_t>(platform::GetBe16(&image_[pos + kType3GroupCount]),
                                            kImageSize - kGroupListFrom);
      group_pages_.assign(image_.begin() + kGroupListFrom,
                          image_.begin() + static_cast<std::ptrdiff_t>(kGroupListFrom + count));
    }
    pos += length;
  }
  return true;
}

// The second head byte gives the number of entries, each starting with its type and its length.
// Types must not fall: a lower type than the one before ends the walk without an error, while a
// repeated type overwrites the earlier entry.
bool CPinfBlock::ReadSection5(size_t pos, uint32_t size) {
  if (pos + 4 > kImageSize) return Fail("PINF section 5 lies past the page");
  std::copy_n(&image_[pos], 4, section5_head_.begin());
  const size_t count = section5_head_[1];
  pos += 4;
  int previous = -1;
  for (size_t n = 0; n < count; ++n) {
    if (pos + 2 > kImageSize) return Fail("PINF section 5 lies past the page");
    const uint8_t type = image_[pos];
    const size_t length = image_[pos + 1];
    if (type < previous) break;
    previous = type;
    const bool known = type <= 12 || type == kPageTextType;
    const char* message = type < kSection5Message.size() ? kSection5Message[type]
                          : known                        ? "PINF entry lies past the page"
                                                         : kUnknownType;
    // The length covers the two leading bytes, so it cannot be below 2.
    if (length < 2 || pos + length > kImageSize) return Fail(message);
    const uint8_t* e = &image_[pos];
    // Bytes the length rules read lie inside the entry or the rule fails on the length.
    auto at = [&](size_t i) -> size_t { return i < length ? e[i] : 0; };
    bool fits = true;
    std::vector<uint8_t>* field = nullptr;
    size_t field_size = 0;
    switch (type) {
      case 0:
      case 1: {
        // Types 0 and 1 have a long form two bytes longer, 32 and 40 bytes, kept in its own buffer
        // so that the short field stays as it was.
        const size_t short_form = kSection5Field[type];
        fits = length == short_form || length == short_form + 2;
        field = length == short_form ? &entries_[type] : (type == 0 ? &ssd_long_ : &nftl_long_);
        field_size = length;
        break;
      }
      case 2:
        // Two bytes follow for each counted item: a count of 4 makes 12 bytes, exactly the field.
        // A bare 2-byte entry is accepted as empty.
        fits = length == 4 + 2 * at(2) || length == 2;
        break;
      case 3:
        fits = length == 4 + 2 * at(2);
        break;
      case 4:
        // The exact lengths are tried first because 200 is also 4 plus a multiple of 4 and would
        // otherwise land in the 36-byte field. Other lengths of that form share this field, so a
        // 44-byte record loses its last 8 bytes.
        if (length == 200) {
          field = &type4_200_;
        } else if (length == 198) {
          field = &type4_198_;
        } else if (length == 18) {
          field = &type4_18_;
        } else if (length >= 4 && (length - 4) % 4 == 0) {
          field = &type4_36_;
          field_size = 36;
        } else {
          fits = length == kProjectSpecLength;
          field = &type4_project_;
          field_size = kProjectSpecField;
        }
        // The exact-length records are kept whole.
        if (field_size == 0) field_size = length;
        break;
      case 5:
        // A 12-byte head, then a table whose two dimensions are bytes 10 and 11: 8 by 16 gives 12
        // + 128 = 140.
        fits = length >= 12 && length == 12 + at(10) * at(11);
        break;
      case 6:
      case 7:
        // The same scheme with a 4-byte head: 8 by 8 gives 68.
        fits = length >= 4 && length == 4 + at(2) * at(3);
        break;
      default:
        break;
    }
    // An unknown type is stepped over by its length. The message stays set even when the parse
    // succeeds, so a message alone does not mean failure.
    if (!known) {
      message_ = kUnknownType;
      pos += length;
      continue;
    }
    if (!fits) return Fail(message);
    if (field == nullptr) {
      field = type == kPageTextType ? &entry128_ : &entries_[type];
      field_size = type == kPageTextType ? kEntry128Field : kSection5Field[type];
    }
    Store(field, field_size, e, length);
    // Tested against the size passed in, since beyond a short page the image holds only zeros.
    if (type == kPageTextType && size >= kPageTextsFrom) TakePageTexts();
    pos += length;
  }
  return true;
}

// Takes the texts from fixed places in the image, independent of the entry that triggers it. Date
// and version lose their dots, and the version ends before '('; model and code are copied
// unchanged.
void CPinfBlock::TakePageTexts() {
  CopyText(&page_texts_.date, &image_[1136], 16, 0);
  CopyText(&page_texts_.version, &image_[1056], 11, '(');
  std::copy_n(reinterpret_cast<const char*>(&image_[1024]), 11, page_texts_.model.begin());
  std::copy_n(reinterpret_cast<const char*>(&image_[1120]), 5, page_texts_.code.begin());
  page_texts_.byte_1125 = image_[1125];
  page_texts_.byte_1126 = image_[1126];
  // Copied in the host's byte order, unlike the big-endian fields read elsewhere in this class.
  std::memcpy(&page_texts_.word_1152, &image_[1152], 2);
  page_text_flag_ = 0;
}

// The caller provides kOrganisationSize bytes; they become zeros when the page had no such
// descriptor.
void CPinfBlock::GetFlashOrganization(uint8_t* out) const {
  std::copy_n(descriptors_[1].begin(), kOrganisationSize, out);
}

void CPinfBlock::GetEntry9(uint8_t* out) const {
  std::copy_n(entries_[9].begin(), kEntry9Size, out);
}

// The spans returned here and below point into this object, so they must not be held across
// another Parse or Reset.
std::span<const uint8_t> CPinfBlock::Descriptor(uint8_t type) const {
  if (type >= descriptors_.size()) return {};
  return descriptors_[type];
}

// Type 4 gives an empty span; its records are reached through Type4Record.
std::span<const uint8_t> CPinfBlock::Entry(uint8_t type) const {
  if (type == kPageTextType) return entry128_;
  if (type >= entries_.size()) return {};
  return entries_[type];
}

std::span<const uint8_t> CPinfBlock::LongEntry(uint8_t type) const {
  if (type == 0) return ssd_long_;
  if (type == 1) return nftl_long_;
  return {};
}

// The argument picks a buffer and is not always the size returned: 36 stands for the whole
// variable-length group, and 166 returns the 246-byte field with zeros after the record.
std::span<const uint8_t> CPinfBlock::Type4Record(size_t length) const {
  switch (length) {
    case 200:
      return type4_200_;
    case 198:
      return type4_198_;
    case 18:
      return type4_18_;
    case 36:
      return type4_36_;
    case kProjectSpecLength:
      return type4_project_;
    default:
      return {};
  }
}

}  // namespace station::ui
