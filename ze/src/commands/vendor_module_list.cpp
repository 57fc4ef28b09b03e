#include "commands/vendor_module_list.h"

#include <cstring>

namespace ze {

namespace {
constexpr size_t kIdSize = 6;  // four identification bytes around an unused one, then N
constexpr size_t kTagSize = 4;
}  // namespace

std::optional<VendorModuleListView> ParseVendorModuleList(std::span<const uint8_t> reply) {
  // The counts come from the device: each is checked against what is left before it is used.
  if (reply.size() < kIdSize) return std::nullopt;
  VendorModuleListView view;
  view.id[0] = reply[0];
  view.id[1] = reply[1];
  view.id[2] = reply[3];
  view.id[3] = reply[4];
  view.tag_count = reply[5];
  size_t at = kIdSize;
  if (reply.size() - at < size_t{view.tag_count} * kTagSize) return std::nullopt;
  view.tags = reply.data() + at;
  at += size_t{view.tag_count} * kTagSize;
  if (reply.size() - at < kVendorTextLength + 1) return std::nullopt;
  view.vendor = reply.data() + at;
  at += kVendorTextLength;
  view.model_length = reply[at++];
  if (reply.size() - at < size_t{view.model_length} + 1) return std::nullopt;
  view.model = reply.data() + at;
  at += view.model_length;
  view.trailing_length = reply[at++];
  if (reply.size() - at < view.trailing_length) return std::nullopt;
  view.trailing = reply.data() + at;
  return view;
}

std::optional<uint8_t> FindModuleTag(const VendorModuleListView& view, const char* tag) {
  for (uint8_t i = 0; i < view.tag_count; ++i) {
    if (std::memcmp(view.tags + size_t{i} * kTagSize, tag, kTagSize) == 0) return i;
  }
  return std::nullopt;
}

}  // namespace ze
