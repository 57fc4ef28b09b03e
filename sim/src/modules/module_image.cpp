/*
 * Builds and recognises module images: a header with fixed fields and tags, then filler bytes, all
 * covered by a CRC-32. MakeModuleImage and RecogniseModuleImage mirror each other, sharing the
 * field offsets, HeaderSize and CheckTags, and both take the CRC with its own field as zero.
 * Recognition tests sizes before the reads that depend on them and leaves the CRC for last.
 * Results reach the caller only after every check has passed.
 */
#include "sim/module_image.h"

#include <algorithm>
#include <array>

#include "config_checks.h"
#include "platform/byte_order.h"
#include "reason.h"

namespace sim {

namespace {

// These pin the fixed fields back to back, so moving one without the others fails to compile
// instead of making fields overlap.
static_assert(module_image::kLayoutVersionOffset == sizeof(module_image::kMagic));
static_assert(module_image::kTagCountOffset == module_image::kLayoutVersionOffset + 1);
static_assert(module_image::kVersionOffset == module_image::kTagCountOffset + 1);
static_assert(module_image::kLengthOffset == module_image::kVersionOffset + 2);
static_assert(module_image::kCrcOffset == module_image::kLengthOffset + 4);

constexpr uint32_t kCrcPolynomial = 0xEDB88320;  // IEEE 802.3, reflected

// Works out the CRC step of each byte value bit by bit, low bit first to suit the reflected
// polynomial. Entry 128, for example, is shifted down to 1 in seven steps, and the eighth turns it
// into the polynomial itself.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < table.size(); ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit)
      value = (value & 1) ? (value >> 1) ^ kCrcPolynomial : value >> 1;
    table[i] = value;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

size_t HeaderSize(size_t tag_count) {
  return module_image::kTagsOffset + tag_count * module_image::kTagSize;
}

bool CheckTags(const std::vector<std::string>& tags, std::string* reason) {
  if (tags.empty() || tags.size() > module_image::kMaxTags) {
    *reason = "a module offers 1 to " + std::to_string(module_image::kMaxTags) + " tags, not " +
              std::to_string(tags.size());
    return false;
  }
  for (size_t i = 0; i < tags.size(); ++i) {
    if (!CheckModuleTag(tags[i], reason)) return false;
    // Searches only the tags before this one, so a repeated tag is reported at its second place.
    if (std::find(tags.begin(), tags.begin() + static_cast<std::ptrdiff_t>(i), tags[i]) !=
        tags.begin() + static_cast<std::ptrdiff_t>(i)) {
      *reason = "module tag \"" + tags[i] + "\" is offered twice";
      return false;
    }
  }
  return true;
}

// The CRC of a module with its CRC field taken as zero.
uint32_t CrcWithoutField(std::span<const uint8_t> module) {
  // The input is read-only, so the field is cleared in a copy. This recreates the state in which
  // MakeModuleImage took the CRC.
  std::vector<uint8_t> copy(module.begin(), module.end());
  std::fill_n(copy.begin() + module_image::kCrcOffset, 4, uint8_t{0});
  return ModuleImageCrc(copy);
}

}  // namespace

// The common CRC-32, inverted at start and end: the ASCII digits "123456789" give 0xCBF43926, and
// empty input gives 0.
uint32_t ModuleImageCrc(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t byte : bytes) crc = kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFF;
}

bool MakeModuleImage(const std::vector<std::string>& tags, uint16_t version, uint32_t length,
                     std::vector<uint8_t>* image, std::string* reason_out) {
  Reason reason(reason_out);
  if (!CheckTags(tags, reason)) return false;
  const size_t header = HeaderSize(tags.size());
  // The length counts the header too, so a length equal to the header size makes an image without
  // filler.
  if (length < header) {
    *reason = "a module offering " + std::to_string(tags.size()) + " tags needs at least " +
              std::to_string(header) + " bytes, not " + std::to_string(length);
    return false;
  }
  // The zeros matter for the CRC field, which must still be zero when the CRC is taken at the end.
  std::vector<uint8_t> out(length, 0);
  std::copy(std::begin(module_image::kMagic), std::end(module_image::kMagic), out.begin());
  out[module_image::kLayoutVersionOffset] = module_image::kLayoutVersion;
  out[module_image::kTagCountOffset] = static_cast<uint8_t>(tags.size());
  platform::PutBe16(&out[module_image::kVersionOffset], version);
  platform::PutBe32(&out[module_image::kLengthOffset], length);
  for (size_t i = 0; i < tags.size(); ++i) {
    std::copy(tags[i].begin(), tags[i].end(),
              out.begin() + module_image::kTagsOffset + i * module_image::kTagSize);
  }
  // The filler depends on everything above, so two modules never share their bytes.
  uint32_t state = ModuleImageCrc(std::span(out).first(header)) | 1;
  // A xorshift generator, for which a zero state would stay zero; the low bit set above rules that
  // out. The same tags, version and length give the same filler every time.
  for (size_t i = header; i < out.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    out[i] = static_cast<uint8_t>(state);
  }
  // The CRC is computed before the store, so it covers the header and filler with this field still
  // zero.
  platform::PutBe32(&out[module_image::kCrcOffset], ModuleImageCrc(out));
  *image = std::move(out);
  return true;
}

bool RecogniseModuleImage(std::span<const uint8_t> data, ModuleImageInfo* info,
                          std::string* reason_out) {
  Reason reason(reason_out);
  // The size test has to come first, because the comparison reads the magic's length from the data
  // without checking.
  if (data.size() < module_image::kTagsOffset ||
      !std::equal(std::begin(module_image::kMagic), std::end(module_image::kMagic), data.begin())) {
    *reason = "no \"SIMX\" module header";
    return false;
  }
  if (data[module_image::kLayoutVersionOffset] != module_image::kLayoutVersion) {
    *reason = "module header layout " + std::to_string(data[module_image::kLayoutVersionOffset]) +
              " is unknown";
    return false;
  }
  ModuleImageInfo parsed;
  parsed.version = platform::GetBe16(&data[module_image::kVersionOffset]);
  parsed.length = platform::GetBe32(&data[module_image::kLengthOffset]);
  parsed.crc = platform::GetBe32(&data[module_image::kCrcOffset]);
  const size_t tag_count = data[module_image::kTagCountOffset];
  // Extra bytes are refused as well as missing ones, so the CRC below covers exactly the stated
  // length.
  if (parsed.length != data.size()) {
    *reason = "the module says " + std::to_string(parsed.length) + " bytes, " +
              std::to_string(data.size()) + " arrived";
    return false;
  }
  // subspan does not check its range, so the tag count must be known to fit before the loop below
  // uses it.
  if (tag_count == 0 || tag_count > module_image::kMaxTags || HeaderSize(tag_count) > data.size()) {
    *reason = "the module's tag count " + std::to_string(tag_count) + " does not fit";
    return false;
  }
  for (size_t i = 0; i < tag_count; ++i) {
    const auto tag = data.subspan(module_image::kTagsOffset + i * module_image::kTagSize,
                                  module_image::kTagSize);
    parsed.tags.emplace_back(tag.begin(), tag.end());
  }
  if (!CheckTags(parsed.tags, reason)) return false;
  if (CrcWithoutField(data) != parsed.crc) {
    *reason = "the module's CRC does not match its bytes";
    return false;
  }
  *info = std::move(parsed);
  return true;
}

}  // namespace sim
