#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ze {

// The inquiry reply of module INQU, read in place: identification bytes, module tags, vendor
// text, model text and trailing text. Every pointer points into the reply it was read from.
struct VendorModuleListView {
  uint8_t id[4] = {};
  uint8_t tag_count = 0;            // N
  const uint8_t* tags = nullptr;    // N four-character tags; the i-th answers at index i
  const uint8_t* vendor = nullptr;  // 8 bytes, blank-padded
  uint8_t model_length = 0;         // L
  const uint8_t* model = nullptr;
  uint8_t trailing_length = 0;  // M
  const uint8_t* trailing = nullptr;
};

inline constexpr size_t kInquiryReplyLength = 512;
inline constexpr size_t kVendorTextLength = 8;

// Reads a reply; nothing when its counts would run past the bytes given.
std::optional<VendorModuleListView> ParseVendorModuleList(std::span<const uint8_t> reply);

// The index of the first tag equal to `tag` (four characters), or nothing.
std::optional<uint8_t> FindModuleTag(const VendorModuleListView& view, const char* tag);

}  // namespace ze
