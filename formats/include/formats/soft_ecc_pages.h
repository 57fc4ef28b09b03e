#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ze {

// The host-side ECC pages of the sorting engine's soft-ECC blocks: 4096 data bytes encoded with
// the outside ECC library, scrambled with the run's seed and written raw, so that the page reads
// back without the controller's ECC.
inline constexpr uint32_t kSoftEccDataLength = 4096;
inline constexpr uint32_t kSoftEccSectorSize = 512;
// A 16 KB page keeps a whole 16 KB buffer, not only the code.
inline constexpr uint32_t kSoftEccWidePage = 16384;

// What the engine's write option asks of a soft-ECC page.
enum class SoftEccWriteKind : uint8_t {
  kData,   // encode the data
  kDummy,  // the randomiser stream alone
  kFill,   // a whole fill page
};
SoftEccWriteKind SoftEccWriteKindOf(uint8_t write_option);

struct SoftEccPageRequest {
  uint16_t page_size = 0;
  uint16_t spare_size = 0;
  uint16_t seed = 0;
  uint16_t page = 0;
  SoftEccWriteKind kind = SoftEccWriteKind::kData;
  bool fill_zero = false;  // a fill page of 0x00 instead of 0xFF
  const uint8_t* data = nullptr;
  uint32_t data_length = 0;  // at most 4096 are used; fewer leave 0xFF after them
};

// The code length of 4096 data bytes, rounded up to whole sectors: what a soft-ECC read moves.
uint32_t SoftEccReadLength(int code_length);

// Builds the raw bytes of one soft-ECC page write, a whole number of sectors. The buffer holds
// whichever is longest of the code, the 16 KB page and the fill page, so neither the fill page
// nor the code can run past it. False with the cause when the page cannot carry the code.
bool BuildSoftEccPage(const SoftEccPageRequest& request, std::vector<uint8_t>* out,
                      std::string* reason);

// Descrambles and decodes the raw bytes of a soft-ECC read (at least the code length) into
// `data` (4096 bytes). 1 when the code word decoded; else 0, with the decoder's bytes in `data`.
int DecodeSoftEccPage(std::vector<uint8_t> raw, uint16_t seed, std::vector<uint8_t>* data);

}  // namespace ze
