#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One product-information page (PINF) as the device library wrote it on the flash: the raw image
// and the descriptors decoded from it. Every offset, length and count is taken from the page as
// stored and bounded to the image and to the field it fills, so a damaged page never makes the
// reader read or write past either.
namespace station::ui {

namespace pinf_block {
inline constexpr size_t kImageSize = 4096;
inline constexpr size_t kPageTextsFrom = 2048;  // a shorter page keeps the page texts zero
inline constexpr size_t kGroupListFrom = 2048;
inline constexpr size_t kGroupListDefault = 128;
inline constexpr size_t kSectionSlots = 12;  // six big-endian offsets from byte 12
inline constexpr size_t kFlags = 5;
inline constexpr uint8_t kFlagTag = 0x20;
inline constexpr size_t kTagSize = 8;
inline constexpr size_t kOrganisationSize = 18;
inline constexpr size_t kEntry9Size = 10;
inline constexpr size_t kPageBlockSize = 256;
inline constexpr size_t kPageBlock1 = 1024;
inline constexpr size_t kPageBlock2 = 1280;
inline constexpr size_t kSection4Size = 40;
}  // namespace pinf_block

// The texts a type-128 entry takes from the page itself.
struct PinfPageTexts {
  std::array<char, 11> version{};  // from 1056, without '.', ending before '('
  std::array<char, 11> model{};    // from 1024
  std::array<char, 16> date{};     // from 1136, without '.'
  std::array<char, 5> code{};      // from 1120
  uint8_t byte_1125 = 0;
  uint8_t byte_1126 = 0;
  uint16_t word_1152 = 0;  // as stored
};

class CPinfBlock {
 public:
  CPinfBlock();
  virtual ~CPinfBlock() = default;

  void Reset();
  // Copies the page (at most 4096 bytes are taken) and decodes its six sections. A descriptor
  // that breaks its length rule, or runs past the image, stops the parse: false, message() names
  // it, fields decoded before it keep their values. An entry of an unknown type in the typed list
  // is skipped; message() then holds "There are Format not Support!".
  bool Parse(const uint8_t* page, uint32_t size);

  void GetFlashOrganization(uint8_t* out) const;  // 18 bytes
  void GetEntry9(uint8_t* out) const;             // 10 bytes

  // The last message the parse showed, empty when none.
  const std::string& message() const { return message_; }

  const std::array<uint8_t, pinf_block::kImageSize>& image() const { return image_; }
  std::string text(int index) const;  // texts of sections 0, 1 and 2
  const std::array<char, pinf_block::kTagSize>& tag() const { return tag_; }
  // The stored bytes of a section-3 descriptor (types 1..10, 12) or a section-5 entry (types
  // 0..12, 128; for 0 and 1 the short form), zeros when the page had none.
  std::span<const uint8_t> Descriptor(uint8_t type) const;
  std::span<const uint8_t> Entry(uint8_t type) const;
  // The long forms of entries 0 and 1, and the type-4 records by length (200, 198, 18, 36, 166).
  std::span<const uint8_t> LongEntry(uint8_t type) const;
  std::span<const uint8_t> Type4Record(size_t length) const;
  uint8_t group_flag() const { return group_flag_; }
  const std::vector<uint8_t>& group_pages() const { return group_pages_; }
  const std::array<uint8_t, pinf_block::kSection4Size>& section4() const { return section4_; }
  const PinfPageTexts& page_texts() const { return page_texts_; }
  uint8_t page_text_flag() const { return page_text_flag_; }
  const std::array<uint8_t, pinf_block::kPageBlockSize>& page_block(int index) const {
    return index == 0 ? page_block1_ : page_block2_;
  }
  uint32_t mode() const { return mode_; }

 private:
  struct Text {
    uint8_t length = 0;
    std::vector<uint8_t> bytes;
  };
  bool Fail(const char* text);
  bool ReadText(size_t* pos, Text* text);
  bool ReadSection3(size_t pos);
  bool ReadSection5(size_t pos, uint32_t size);
  void TakePageTexts();
  std::vector<uint8_t>* Section3Field(uint8_t type);
  std::vector<uint8_t>* Section5Field(uint8_t type, size_t length, bool* known, bool* fits);

  std::array<uint8_t, pinf_block::kImageSize> image_{};
  std::array<Text, 3> texts_{};
  std::array<char, pinf_block::kTagSize> tag_{};
  std::array<uint8_t, 2> section3_head_{};
  std::array<std::vector<uint8_t>, 13> descriptors_{};  // by section-3 type
  uint8_t group_flag_ = 1;
  std::vector<uint8_t> group_pages_;
  std::array<uint8_t, pinf_block::kSection4Size> section4_{};
  std::array<uint8_t, 4> section5_head_{};
  std::array<std::vector<uint8_t>, 13> entries_{};  // by section-5 type, 0..12
  std::vector<uint8_t> entry128_;
  std::vector<uint8_t> ssd_long_;
  std::vector<uint8_t> nftl_long_;
  std::vector<uint8_t> type4_200_, type4_198_, type4_18_, type4_36_, type4_project_;
  PinfPageTexts page_texts_;
  std::array<uint8_t, pinf_block::kPageBlockSize> page_block1_{};
  std::array<uint8_t, pinf_block::kPageBlockSize> page_block2_{};
  uint8_t page_text_flag_ = 1;
  uint32_t mode_ = 2;
  std::string message_;
};

}  // namespace station::ui
