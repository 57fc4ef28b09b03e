/*
 * Derives a station's address from the network adapters in a sysfs tree: it walks class/net in
 * name order and returns the first usable hardware address as 12 hex digits, or an empty string.
 */
#include "platform/station_address.h"

#include <cctype>
#include <optional>

#include "sysfs_files.h"

namespace platform {

namespace {

// The kernel's adapter type of a loopback adapter.
constexpr uint32_t kLoopbackType = 772;
constexpr size_t kAddressBytes = 6;

// "0a:1b:2c:3d:4e:5f" as 12 upper-case digits; none for any other form or all zeros.
std::optional<std::string> AddressDigits(const std::string& text) {
  // Six pairs and five colons make 17 characters, so longer hardware addresses are refused here.
  if (text.size() != kAddressBytes * 3 - 1) return std::nullopt;
  std::string digits;
  bool zero = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (i % 3 == 2) {
      if (c != ':') return std::nullopt;
      continue;
    }
    if (!std::isxdigit(c)) return std::nullopt;
    if (c != '0') zero = false;
    digits += static_cast<char>(std::toupper(c));
  }
  if (zero) return std::nullopt;
  return digits;
}

}  // namespace

std::string StationAddress(const std::string& sysfs_root) {
  const std::string net = sysfs_root + "/class/net";
  for (const std::string& name : sysfs::List(net)) {
    const std::string adapter = net + "/" + name;
    const std::optional<uint32_t> type = sysfs::ReadNumber(adapter, "type");
    // An adapter whose type cannot be read is skipped too, since it cannot be told apart from
    // loopback.
    if (!type || *type == kLoopbackType) continue;
    const std::optional<std::string> address = sysfs::ReadText(adapter, "address");
    if (!address) continue;
    if (std::optional<std::string> digits = AddressDigits(*address)) return *digits;
  }
  return "";
}

}  // namespace platform
