/*
 * Builds the PINF header in a local buffer and copies it to the page only once it is complete, so
 * a failed build leaves the page as it was. BuildPinfHeader checks the arguments and both lists,
 * then LayOutHeader writes the items one after another through a HeaderWriter, whose cursor starts
 * at byte 24, behind the fixed head. A head slot receives the cursor's value just before its item
 * is written, which is how the item is found again. ApplyPinfExtraData has to run afterwards,
 * because the build clears the page beyond the header too.
 */
#include "pages/pinf_page.h"

#include <cstring>

#include "platform/byte_order.h"

namespace ze {

namespace {

// The last byte of the header holds the checksum; the items end before it.
constexpr size_t kDataEnd = kPinfHeaderSize - 1;

// Writes into the header area at a cursor and remembers the first item that did not fit.
class HeaderWriter {
 public:
  explicit HeaderWriter(uint8_t* page) : page_(page) {}

  size_t position() const { return position_; }
  // position_ never passes kDataEnd, since each advance is checked here first, so the subtraction
  // cannot wrap. Adding `count` to the position instead could overflow for a huge count.
  bool fits(size_t count) const { return count <= kDataEnd - position_; }

  bool Put(const void* bytes, size_t count, const char* what, std::string* reason) {
    if (!fits(count)) {
      SetPageReason(reason, std::string("PINF: ") + what + " at byte " + std::to_string(position_) +
                                " (" + std::to_string(count) +
                                " bytes) passes the 511 bytes before the checksum");
      return false;
    }
    // An empty descriptor may carry a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (count) std::memcpy(page_ + position_, bytes, count);
    position_ += count;
    return true;
  }
  bool PutByte(uint8_t value, const char* what, std::string* reason) {
    return Put(&value, 1, what, reason);
  }
  bool Fill(uint8_t value, size_t count, const char* what, std::string* reason) {
    // Put repeats the same check and fails before it reads the null source; it is called only to
    // word the error.
    if (!fits(count)) return Put(nullptr, count, what, reason);
    std::memset(page_ + position_, value, count);
    position_ += count;
    return true;
  }
  // Writes the current position into a 16-bit head slot.
  void MarkSlot(size_t slot) { platform::PutBe16(page_ + slot, static_cast<uint16_t>(position_)); }
  bool AlignTo4(std::string* reason) {
    // Position 61 becomes (61 + 3) / 4 * 4 = 64 and three zeros are filled in; 64 stays 64 and
    // nothing is written.
    size_t aligned = (position_ + 3) / 4 * 4;
    return Fill(0, aligned - position_, "alignment", reason);
  }

 private:
  uint8_t* page_;
  size_t position_ = 24;
};

// Keeps a stored length from reading past its array: 12 with a capacity of 8 gives 8.
size_t Cut(uint8_t length, size_t capacity) {
  return length < capacity ? length : capacity;
}

// The length byte holds the cut length, not the stored one, so it agrees with the characters that
// follow.
bool PutLengthText(HeaderWriter& w, const ZeText31& text, const char* what, std::string* reason) {
  size_t length = Cut(text.length, sizeof(text.text));
  return w.PutByte(static_cast<uint8_t>(length), what, reason) &&
         w.Put(text.text, length, what, reason);
}

// Fails when a list's count passes its byte or a descriptor has bytes but no data.
bool ListIsSound(const std::vector<DescriptorView>& list, const char* what, std::string* reason) {
  // Checked before the layout, which narrows the count to one byte: 256 descriptors would be
  // written as 0.
  if (list.size() > 0xFF) {
    SetPageReason(reason, std::string("PINF: ") + what + " holds " + std::to_string(list.size()) +
                              " descriptors, more than its count byte can say");
    return false;
  }
  for (const DescriptorView& d : list) {
    if (d.data == nullptr && d.length != 0) {
      SetPageReason(reason, std::string("PINF: a descriptor of ") + what + " has no bytes");
      return false;
    }
  }
  return true;
}

// Lays the header out in `page` (512 bytes, zeroed by the caller).
bool LayOutHeader(const PinfInputs& in, uint8_t* page, std::string* reason) {
  const ZeDeviceInfo& info = *in.info;
  std::memcpy(page, "PINF", 4);
  page[4] = kPinfVersion;
  bool serial = info.serial_text.length != 0;
  // Without a serial text the flags become 0x7F & ~0x04 = 0x7B, and head slot 16 is never marked.
  page[5] = serial ? kPinfFlags : static_cast<uint8_t>(kPinfFlags & ~kPinfFlagSerialPresent);
  // The identity words are copied as stored.
  std::memcpy(page + 6, info.identity_word, sizeof(info.identity_word));

  HeaderWriter w(page);
  w.MarkSlot(12);
  if (!PutLengthText(w, info.first_text, "the first text", reason)) return false;
  // Flag 0x20 is always built: the 8-byte text follows, blank-padded after its length.
  size_t vendor_length = Cut(info.vendor_text_length, sizeof(info.vendor_text));
  // This text has no length byte and no slot of its own, so it must fill its 8 bytes: 3 stored
  // characters are followed by 5 blanks.
  if (!w.Put(info.vendor_text, vendor_length, "the 8-byte text", reason) ||
      !w.Fill(' ', sizeof(info.vendor_text) - vendor_length, "the 8-byte text", reason)) {
    return false;
  }
  w.MarkSlot(14);
  if (!PutLengthText(w, info.product_text, "the product text", reason)) return false;
  if (serial) {
    w.MarkSlot(16);
    if (!PutLengthText(w, info.serial_text, "the serial text", reason)) return false;
  }
  if (!w.AlignTo4(reason)) return false;

  // List A: a one-byte total length (head included) and a count.
  w.MarkSlot(18);
  size_t total_a = 2;
  for (const DescriptorView& d : in.list_a) total_a += d.length;
  // With the two head bytes counted in, the descriptors themselves may take at most 253 bytes.
  if (total_a > 0xFF) {
    SetPageReason(reason, "PINF: descriptor list A holds " + std::to_string(total_a) +
                              " bytes, more than its length byte can say");
    return false;
  }
  // Checks room for the whole list at once, so the writes below cannot fail and their results are
  // not tested.
  if (!w.fits(total_a)) return w.Put(nullptr, total_a, "descriptor list A", reason);
  w.PutByte(static_cast<uint8_t>(total_a), "descriptor list A", reason);
  w.PutByte(static_cast<uint8_t>(in.list_a.size()), "descriptor list A", reason);
  for (const DescriptorView& d : in.list_a) w.Put(d.data, d.length, "descriptor list A", reason);

  w.MarkSlot(20);
  if (!w.Put(in.prog.data(), in.prog.size(), "the PROG descriptor", reason)) return false;

  // List B: total length low byte, count, high byte, zero.
  w.MarkSlot(22);
  // The four head bytes count towards the total. A total of 300 (0x012C) is written as 0x2C, the
  // count, 0x01 and 0.
  size_t total_b = 4;
  for (const DescriptorView& d : in.list_b) total_b += d.length;
  if (!w.fits(total_b)) return w.Put(nullptr, total_b, "descriptor list B", reason);
  w.PutByte(static_cast<uint8_t>(total_b & 0xFF), "descriptor list B", reason);
  w.PutByte(static_cast<uint8_t>(in.list_b.size()), "descriptor list B", reason);
  w.PutByte(static_cast<uint8_t>(total_b >> 8), "descriptor list B", reason);
  w.PutByte(0, "descriptor list B", reason);
  for (const DescriptorView& d : in.list_b) w.Put(d.data, d.length, "descriptor list B", reason);

  // Must come last, because the sum covers the head slots and all items. If bytes 0 to 510 sum to
  // 0x3A, byte 511 becomes 0xC6 and the 512 bytes sum to 0x100, which is 0 in 8 bits.
  uint8_t sum = 0;
  for (size_t i = 0; i < kDataEnd; ++i) sum = static_cast<uint8_t>(sum + page[i]);
  page[kDataEnd] = static_cast<uint8_t>(0 - sum);
  return true;
}

}  // namespace

bool BuildPinfHeader(const PinfInputs& in, uint8_t* page, size_t page_size, std::string* reason) {
  if (in.info == nullptr || page == nullptr || page_size < kPinfHeaderSize) {
    SetPageReason(reason, "PINF: no device information or a page shorter than 512 bytes");
    return false;
  }
  if (!ListIsSound(in.list_a, "descriptor list A", reason) ||
      !ListIsSound(in.list_b, "descriptor list B", reason)) {
    return false;
  }
  // Bytes that the layout skips, such as slot 16 without a serial text, keep the zero they get
  // here.
  std::array<uint8_t, kPinfHeaderSize> header{};
  if (!LayOutHeader(in, header.data(), reason)) return false;
  std::memset(page, 0, page_size);
  std::memcpy(page, header.data(), header.size());
  return true;
}

bool ApplyPinfExtraData(const ZePinfExtraData* extra, uint8_t* page, size_t page_size,
                        std::string* reason) {
  // A record with a length but a null data pointer also counts as empty and succeeds.
  if (extra == nullptr || extra->length == 0 || extra->data == nullptr) return true;
  // Widening the offset first makes the addition run in size_t instead of a narrower type. A sum
  // equal to page_size still fits, as the last byte copied is then the page's last.
  if (page == nullptr || size_t{extra->offset} + extra->length > page_size) {
    SetPageReason(reason, "PINF: the host's " + std::to_string(extra->length) +
                              " extra bytes at offset " + std::to_string(extra->offset) +
                              " pass the " + std::to_string(page_size) + "-byte page");
    return false;
  }
  // Offset 512 is the lowest accepted; one below it would replace the checksum byte.
  if (extra->offset < kPinfHeaderSize) {
    SetPageReason(reason, "PINF: the host's extra bytes at offset " +
                              std::to_string(extra->offset) +
                              " would overwrite the 512-byte header and its checksum");
    return false;
  }
  std::memcpy(page + extra->offset, extra->data, extra->length);
  return true;
}

}  // namespace ze
