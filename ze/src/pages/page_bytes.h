#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the system block page builders share: the NFTL state record they read, a view of a
// descriptor as its writer returns it, and the one way a builder fails.
namespace ze {

// The controller's NFTL state record, as read by the NFTL module.
inline constexpr size_t kNftlStateSize = 243;

// A typed descriptor as its writer returns it: its bytes, the length byte first.
struct DescriptorView {
  const uint8_t* data = nullptr;
  size_t length = 0;
};

// A page builder writes nothing outside [page, page + size). When the contents cannot fit it
// returns false, names the cause in `reason` (may be null) and the caller fails the run with
// ZE_ERROR_PAGE_OVERFLOW (or its own code for other causes named in the builder's header).
void SetPageReason(std::string* reason, std::string text);

}  // namespace ze
