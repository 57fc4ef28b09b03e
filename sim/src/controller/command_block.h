#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/byte_order.h"

// A read-only view of one command block as the host sent it, of whatever length. Bytes past its
// end read as 0, so a check never reaches outside the block.
namespace sim {

inline constexpr uint8_t kVendorOperationCode = 0xFC;
inline constexpr size_t kVendorBlockSize = 16;
inline constexpr size_t kModuleIndexOffset = 1;
inline constexpr size_t kFunctionCodeOffset = 2;
inline constexpr size_t kTagOffset = 12;
inline constexpr size_t kTagSize = 4;
static_assert(kTagOffset + kTagSize == kVendorBlockSize, "the tag closes the vendor block");

class CommandBlock {
 public:
  explicit CommandBlock(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  std::span<const uint8_t> bytes() const { return bytes_; }
  uint8_t operator[](size_t offset) const {
    return offset < bytes_.size() ? bytes_[offset] : uint8_t{0};
  }
  uint16_t Be16At(size_t offset) const {
    const uint8_t bytes[2] = {(*this)[offset], (*this)[offset + 1]};
    return platform::GetBe16(bytes);
  }
  uint32_t Be32At(size_t offset) const {
    const uint8_t bytes[4] = {(*this)[offset], (*this)[offset + 1], (*this)[offset + 2],
                              (*this)[offset + 3]};
    return platform::GetBe32(bytes);
  }
  uint8_t operation_code() const { return (*this)[0]; }
  bool IsVendorCommand() const { return !bytes_.empty() && bytes_[0] == kVendorOperationCode; }
  bool IsComplete() const { return bytes_.size() >= kVendorBlockSize; }
  uint8_t module_index() const { return (*this)[kModuleIndexOffset]; }
  uint8_t function_code() const { return (*this)[kFunctionCodeOffset]; }
  // The four tag characters; empty for a block too short to hold them.
  std::string tag() const {
    if (!IsComplete()) return {};
    return std::string(bytes_.begin() + kTagOffset, bytes_.begin() + kTagOffset + kTagSize);
  }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace sim
