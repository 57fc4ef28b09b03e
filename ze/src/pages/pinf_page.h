#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pages/page_bytes.h"
#include "pages/prog_descriptor.h"
#include "ze_mp_records.h"

// The PINF product-information header: the first 512 bytes of the PINF flash page.
namespace ze {

inline constexpr size_t kPinfHeaderSize = 512;
inline constexpr uint8_t kPinfVersion = 0x11;
inline constexpr uint8_t kPinfFlags = 0x7F;              // flags as built
inline constexpr uint8_t kPinfFlagSerialPresent = 0x04;  // cleared for an empty serial text

struct PinfInputs {
  const ZeDeviceInfo* info = nullptr;
  // Descriptor list A (head slot 18) and list B (head slot 22), each descriptor copied as its
  // writer returned it. The caller runs the writers first: a failing writer fails the build.
  std::vector<DescriptorView> list_a;
  std::vector<DescriptorView> list_b;
  std::array<uint8_t, kProgDescriptorSize> prog{};  // head slot 20
};

// Clears the whole page (`page_size` bytes, at least 512), writes the head, the texts, list A,
// PROG and list B, and sets byte 511 so the 512 header bytes sum to 0. Texts longer than their
// field are cut to it (31 characters, 8 for the vendor text). When the items would pass byte 510,
// list A passes 255 bytes, a list passes 255 descriptors or a descriptor has a length but no
// bytes, the build fails with the page untouched (ZE_ERROR_PAGE_OVERFLOW for the caller).
bool BuildPinfHeader(const PinfInputs& in, uint8_t* page, size_t page_size, std::string* reason);

// Copies the host's extra bytes into the PINF page at their offset, after BuildPinfHeader (which
// clears the page). Null or an empty record does nothing; bytes that would pass the page or
// overlap the 512-byte header fail the copy, and nothing is written.
bool ApplyPinfExtraData(const ZePinfExtraData* extra, uint8_t* page, size_t page_size,
                        std::string* reason);

}  // namespace ze
