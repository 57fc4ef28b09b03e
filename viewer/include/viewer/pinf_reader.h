#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The viewer's parser of the product-information block (PINF) the production run stores on the
// flash. It keeps what the report needs and checks the fixed lengths of the typed entries; every
// offset, length and count it reads is checked against the block, so a damaged or hostile block
// fails the parse instead of being read past its end.
namespace viewer {

namespace pinf {
inline constexpr size_t kImageSize = 4096;
inline constexpr size_t kShortBlock = 2048;
inline constexpr uint8_t kVersion = 0x11;
inline constexpr size_t kFlags = 5;
inline constexpr uint8_t kFlagEightCharText = 0x20;
inline constexpr size_t kFirstTextSlot = 12;
inline constexpr size_t kSecondTextSlot = 14;
inline constexpr size_t kThirdTextSlot = 16;
inline constexpr size_t kEntryListSlot = 18;   // list A: {length, type, data}
inline constexpr size_t kValuesSlot = 20;      // ten 32-bit values
inline constexpr size_t kRecordListSlot = 22;  // list B: {type, length, data}
inline constexpr size_t kDefaultFirstOffset = 24;
inline constexpr size_t kTextMax = 31;
inline constexpr size_t kEightCharText = 8;
inline constexpr size_t kEntryListHead = 2;
inline constexpr size_t kRecordListHead = 4;
inline constexpr size_t kRecordCountByte = 1;
inline constexpr size_t kValueCount = 10;
inline constexpr size_t kFlashOrganisationSize = 18;
inline constexpr size_t kIdentityEntrySize = 32;
inline constexpr size_t kDataAreaStart = 2048;
inline constexpr size_t kDefaultDataArea = 128;
inline constexpr size_t kAreaSize = 256;
inline constexpr size_t kExtraArea = 1024;
inline constexpr size_t kProductionArea = 1280;
inline constexpr size_t kSsdKept = 32;
// The flash-organisation entry's bytes.
inline constexpr size_t kOrgFlags = 2;
inline constexpr uint8_t kOrgSynchronous = 0x02;
inline constexpr uint8_t kOrgCellMask = 0x18;
inline constexpr size_t kOrgPlanes = 8;
inline constexpr size_t kOrgInterface = 10;
inline constexpr size_t kOrgBankChannel = 11;
}  // namespace pinf

// A text entry: its length byte as kept (at most 31) and its bytes.
struct PinfText {
  uint8_t length = 0;
  std::array<char, pinf::kTextMax> text{};
  std::string str() const { return std::string(text.data(), length); }
};

// A record of the typed list of the sixth offset, kept as it stands.
struct PinfRecord {
  uint8_t type = 0;
  std::vector<uint8_t> bytes;  // from its type byte on
};

class CPinfReader {
 public:
  CPinfReader();

  // Parses `length` bytes (2048 or 4096) of a PINF block. False when the block is missing, of
  // another length, does not begin "PINF", or holds an entry that breaks its length rule or lies
  // past the block.
  bool Parse(const uint8_t* block, size_t length);

  bool parsed() const { return parsed_; }
  const std::array<uint8_t, pinf::kFlashOrganisationSize>& GetFlashOrganisation() const {
    return flash_organisation_;
  }
  // 32 bytes from the third text entry's length byte (zeros without one).
  const std::array<uint8_t, pinf::kIdentityEntrySize>& GetIdentityEntry() const {
    return identity_entry_;
  }
  const std::array<uint8_t, pinf::kAreaSize>& GetProductionInfo() const { return production_; }
  const std::array<uint8_t, pinf::kAreaSize>& GetExtraInfo() const { return extra_; }
  const PinfText& first_text() const { return texts_[0]; }
  const PinfText& second_text() const { return texts_[1]; }
  // The serial number: the third text itself (empty when the block names none).
  const PinfText& serial_text() const { return texts_[2]; }
  const std::array<char, pinf::kEightCharText>& eight_char_text() const { return eight_char_; }
  // The entries of types 2 to 9 of the first list, from their length byte (empty when absent).
  const std::vector<uint8_t>& entry(uint8_t type) const { return entries_[type]; }
  const std::vector<uint8_t>& data_area() const { return data_area_; }
  const std::array<uint32_t, pinf::kValueCount>& values() const { return values_; }
  const std::vector<PinfRecord>& records() const { return records_; }

 private:
  void Reset();
  bool ReadTexts(size_t length);
  bool ReadEntryList(size_t length);
  bool ReadValues(size_t length);
  bool ReadRecordList(size_t length);

  std::array<uint8_t, pinf::kImageSize> image_{};
  std::array<PinfText, 3> texts_{};
  std::array<char, pinf::kEightCharText> eight_char_{};
  std::array<uint8_t, pinf::kFlashOrganisationSize> flash_organisation_{};
  std::array<uint8_t, pinf::kIdentityEntrySize> identity_entry_{};
  std::array<std::vector<uint8_t>, 10> entries_{};
  std::vector<uint8_t> data_area_;
  std::array<uint32_t, pinf::kValueCount> values_{};
  std::vector<PinfRecord> records_;
  std::array<uint8_t, pinf::kAreaSize> extra_{};
  std::array<uint8_t, pinf::kAreaSize> production_{};
  bool parsed_ = false;
};

}  // namespace viewer
