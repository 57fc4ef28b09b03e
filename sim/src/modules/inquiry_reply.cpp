/*
 * Converts an inquiry reply between its struct and its fixed-size byte form, and builds the struct
 * from the drive's configuration and controller state. The bytes hold a six-byte head, the
 * four-byte tags, an eight-byte vendor text, then the model and trailing texts, each behind one
 * length byte. Encoder and decoder walk this layout in the same order through a bounds-checked
 * writer and reader, so a change to one needs the matching change in the other. Both work on a
 * local object and hand it over only on success, leaving the caller's output untouched on failure.
 */
#include "sim/inquiry_reply.h"

#include <algorithm>

#include "module_offers.h"
#include "reason.h"

namespace sim {

namespace {

constexpr size_t kTagLength = 4;
constexpr size_t kVendorLength = 8;
constexpr size_t kReplyTagsOffset = 6;

static_assert(kReplyTagsOffset == 6, "the tag list follows the five identification bytes and N");

// Appends bytes to the reply, refusing to run past its end.
class ReplyWriter {
 public:
  explicit ReplyWriter(InquiryReplyBytes& bytes) : bytes_(bytes) {}
  bool Put(std::string_view what, std::span<const uint8_t> data, std::string* reason) {
    // Comparing with the room left cannot wrap, because used_ stays at or below the buffer size. A
    // refused field leaves used_ where it was.
    if (data.size() > bytes_.size() - used_) {
      *reason =
          std::string(what) + " runs past the " + std::to_string(kInquiryReplySize) + "-byte reply";
      return false;
    }
    std::copy(data.begin(), data.end(), bytes_.begin() + used_);
    used_ += data.size();
    return true;
  }
  bool PutText(std::string_view what, std::string_view text, std::string* reason) {
    std::vector<uint8_t> data(text.begin(), text.end());
    return Put(what, data, reason);
  }
  bool PutByte(std::string_view what, uint8_t value, std::string* reason) {
    return Put(what, std::span(&value, 1), reason);
  }

 private:
  InquiryReplyBytes& bytes_;
  size_t used_ = 0;
};

// Reads fields in order, refusing any that runs past the end of what was received.
class ReplyReader {
 public:
  explicit ReplyReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Take(std::string_view what, size_t size, std::span<const uint8_t>* field,
            std::string* reason) {
    // The subtraction cannot wrap, since used_ grows only after this test has passed. Sizes taken
    // from the received bytes are therefore checked before anything is read with them.
    if (size > bytes_.size() - used_) {
      *reason = std::string(what) + " at offset " + std::to_string(used_) + " (" +
                std::to_string(size) + " bytes) runs past the " + std::to_string(bytes_.size()) +
                "-byte reply";
      return false;
    }
    *field = bytes_.subspan(used_, size);
    used_ += size;
    return true;
  }
  bool TakeText(std::string_view what, size_t size, std::string* text, std::string* reason) {
    std::span<const uint8_t> field;
    if (!Take(what, size, &field, reason)) return false;
    text->assign(field.begin(), field.end());
    return true;
  }
  bool TakeByte(std::string_view what, uint8_t* value, std::string* reason) {
    std::span<const uint8_t> field;
    if (!Take(what, 1, &field, reason)) return false;
    *value = field[0];
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t used_ = 0;
};

// Counts and lengths travel in one byte, so 255 passes and 256 is refused. Without this, the casts
// in EncodeInquiryReply would turn 256 into 0 and the reader would lose its place.
bool CheckLength(std::string_view what, size_t length, std::string* reason) {
  if (length <= 0xFF) return true;
  *reason = std::string(what) + " needs " + std::to_string(length) + ", more than one length byte";
  return false;
}

}  // namespace

bool EncodeInquiryReply(const InquiryReply& reply, InquiryReplyBytes* bytes,
                        std::string* reason_out) {
  Reason reason(reason_out);
  if (!CheckLength("the module list", reply.tags.size(), reason) ||
      !CheckLength("the model text", reply.model.size(), reason) ||
      !CheckLength("the trailing text", reply.trailing.size(), reason)) {
    return false;
  }
  if (reply.vendor.size() > kVendorLength) {
    return reason.Fail("vendor text \"" + reply.vendor + "\" is longer than 8 bytes");
  }
  // Starts as zeros, so whatever follows the trailing text stays zero.
  InquiryReplyBytes out{};
  ReplyWriter writer(out);
  // byte_2 sits in the middle of the id: the four id bytes land at offsets 0, 1, 3 and 4, and the
  // tag count at 5. DecodeInquiryReply undoes the same interleaving.
  const uint8_t head[] = {reply.id[0], reply.id[1], reply.byte_2,
                          reply.id[2], reply.id[3], static_cast<uint8_t>(reply.tags.size())};
  static_assert(sizeof(head) == kReplyTagsOffset);
  if (!writer.Put("the identification", head, reason)) return false;
  for (const std::string& tag : reply.tags) {
    // The reply carries no tag lengths, so a tag of another size would shift every field after it.
    if (tag.size() != kTagLength) {
      return reason.Fail("module tag \"" + tag + "\" is not four characters");
    }
    if (!writer.PutText("module tag " + tag, tag, reason)) return false;
  }
  std::string vendor = reply.vendor;
  // The vendor field has no length byte and must fill its eight bytes. The size check above means
  // this resize can only pad, not cut.
  vendor.resize(kVendorLength, ' ');
  if (!writer.PutText("the vendor text", vendor, reason) ||
      !writer.PutByte("the model length", static_cast<uint8_t>(reply.model.size()), reason) ||
      !writer.PutText("the model text", reply.model, reason) ||
      !writer.PutByte("the trailing length", static_cast<uint8_t>(reply.trailing.size()), reason) ||
      !writer.PutText("the trailing text", reply.trailing, reason)) {
    return false;
  }
  *bytes = out;
  return true;
}

// Any value other than the module list's own selects the whole reply, so no byte is refused here.
InquiryForm InquiryFormOf(uint8_t byte_8) {
  return byte_8 == static_cast<uint8_t>(InquiryForm::kModuleList) ? InquiryForm::kModuleList
                                                                  : InquiryForm::kWhole;
}

// Encodes the whole reply first, so the module list form also fails when the model or trailing
// text does not fit, even though those fields are then cleared.
bool EncodeInquiryReply(const InquiryReply& reply, InquiryForm form, InquiryReplyBytes* bytes,
                        std::string* reason) {
  InquiryReplyBytes whole{};
  if (!EncodeInquiryReply(reply, &whole, reason)) return false;
  if (form == InquiryForm::kModuleList) {
    // The program side reads the tags and the vendor text as one text up to a zero byte.
    const size_t end = kReplyTagsOffset + kTagLength * reply.tags.size() + kVendorLength;
    // With three tags the end is 6 + 12 + 8 = 26, so everything from byte 26 on, the model length
    // included, becomes zero. The encoding above succeeded, so the end lies within the buffer.
    std::fill(whole.begin() + static_cast<std::ptrdiff_t>(end), whole.end(), uint8_t{0});
  }
  *bytes = whole;
  return true;
}

// Follows the tag count and length bytes found in the input and ignores whatever comes after the
// trailing text. A module list form decodes too: its cleared length bytes give empty model and
// trailing texts. The vendor text keeps its padding.
bool DecodeInquiryReply(std::span<const uint8_t> bytes, InquiryReply* reply,
                        std::string* reason_out) {
  Reason reason(reason_out);
  InquiryReply parsed;
  ReplyReader reader(bytes);
  std::span<const uint8_t> head;
  if (!reader.Take("the identification", kReplyTagsOffset, &head, reason)) return false;
  parsed.id = {head[0], head[1], head[3], head[4]};
  parsed.byte_2 = head[2];
  for (size_t i = 0; i < head[5]; ++i) {
    std::string tag;
    if (!reader.TakeText("module tag " + std::to_string(i), kTagLength, &tag, reason)) {
      return false;
    }
    parsed.tags.push_back(std::move(tag));
  }
  uint8_t length = 0;
  // One length variable serves both texts. That works because || runs these calls from left to
  // right, so each length is read just before the text that uses it.
  if (!reader.TakeText("the vendor text", kVendorLength, &parsed.vendor, reason) ||
      !reader.TakeByte("the model length", &length, reason) ||
      !reader.TakeText("the model text", length, &parsed.model, reason) ||
      !reader.TakeByte("the trailing length", &length, reason) ||
      !reader.TakeText("the trailing text", length, &parsed.trailing, reason)) {
    return false;
  }
  *reply = std::move(parsed);
  return true;
}

std::vector<std::string> ModuleListOf(const DriveConfig& config, ControllerState state) {
  return ModuleListOf(config, state, ExecuteModules{});
}

// Keeps the order in which ModuleOffers gives the offers; that order becomes the order of the tags
// in the encoded reply.
std::vector<std::string> ModuleListOf(const DriveConfig& config, ControllerState state,
                                      const ExecuteModules& execute) {
  std::vector<std::string> tags;
  for (const choice::ModuleOffer& offer : ModuleOffers(config, state, execute)) {
    tags.emplace_back(offer.tag);
  }
  return tags;
}

InquiryReply InquiryReplyOf(const DriveConfig& config, ControllerState state) {
  return InquiryReplyOf(config, state, ExecuteModules{});
}

InquiryReply InquiryReplyOf(const DriveConfig& config, ControllerState state,
                            const ExecuteModules& execute) {
  InquiryReply reply;
  reply.id = config.id;
  // The running bit follows the controller state alone: whatever the configured id holds there is
  // cleared, then set again for every state except boot code.
  reply.id[0] = static_cast<uint8_t>(config.id[0] & ~choice::kStatusFirmwareRunning);
  if (state != ControllerState::kBootCode) reply.id[0] |= choice::kStatusFirmwareRunning;
  reply.byte_2 = config.reply_byte_2;
  reply.tags = ModuleListOf(config, state, execute);
  reply.vendor = config.vendor;
  // With the padding, the vendor equals what DecodeInquiryReply gives back. A text that is too
  // long is left whole, for EncodeInquiryReply to refuse.
  if (reply.vendor.size() < kVendorLength) reply.vendor.resize(kVendorLength, ' ');
  reply.model = config.model;
  reply.trailing = config.trailing;
  return reply;
}

}  // namespace sim
