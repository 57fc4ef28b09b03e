/*
 * Builds the raw bytes of a soft-ECC page write and decodes such pages again. BuildSoftEccPage
 * starts from a randomised buffer, lays the code word or a constant fill over it, scrambles the
 * code word's range unless it is a fill, and cuts the result to the write length.
 * DecodeSoftEccPage needs the same seed: it takes the scrambling off first, then lets the ECC
 * library correct the code.
 */
#include "formats/soft_ecc_pages.h"

#include <algorithm>
#include <cstring>

#include "sorting/data_randomiser.h"
#include "sorting_api.h"
#include "zeecc.h"

namespace ze {

namespace {

uint32_t RoundUpToSector(uint32_t length) {
  return (length + kSoftEccSectorSize - 1) / kSoftEccSectorSize * kSoftEccSectorSize;
}

}  // namespace

SoftEccWriteKind SoftEccWriteKindOf(uint8_t write_option) {
  switch (write_option) {
    case SORTING_WRITE_DUMMY:
      return SoftEccWriteKind::kDummy;
    case SORTING_WRITE_FILL_FF:
      return SoftEccWriteKind::kFill;
    default:
      return SoftEccWriteKind::kData;
  }
}

uint32_t SoftEccReadLength(int code_length) {
  // Zero or negative lengths become 0 before the cast, which would turn a negative one into a huge
  // unsigned length.
  return code_length <= 0 ? 0 : RoundUpToSector(static_cast<uint32_t>(code_length));
}

bool BuildSoftEccPage(const SoftEccPageRequest& request, std::vector<uint8_t>* out,
                      std::string* reason) {
  const int code_length = enCalcCodeLen_noHeader(static_cast<int>(kSoftEccDataLength));
  const uint32_t raw_page = uint32_t{request.page_size} + request.spare_size;
  if (code_length <= 0 || raw_page < static_cast<uint32_t>(code_length)) {
    *reason = "a page of " + std::to_string(request.page_size) + " + " +
              std::to_string(request.spare_size) + " bytes cannot hold the " +
              std::to_string(code_length) + "-byte soft-ECC code word";
    return false;
  }
  const uint32_t code_sectors = SoftEccReadLength(code_length);
  const uint32_t fill_length = RoundUpToSector(raw_page);
  const uint32_t base_length =
      request.page_size == kSoftEccWidePage ? kSoftEccWidePage : code_sectors;
  const uint32_t write_length = request.kind == SoftEccWriteKind::kFill ? fill_length : base_length;
  // Sized for every form, so the fill page of an 8 KB or 16 KB page fits as well as the code.
  const uint32_t buffer_length = std::max({base_length, fill_length, code_sectors});
  std::vector<uint8_t> buffer(buffer_length, 0);
  // The sum wraps at 16 bits: seed 0x1234 on page 2 gives 0xEDCB + 2 = 0xEDCD, so the padding
  // differs from page to page.
  const auto stream_seed =
      static_cast<uint16_t>(static_cast<uint16_t>(~request.seed) + request.page);
  sorting::DataRandomiser(buffer.data(), stream_seed, buffer_length);

  switch (request.kind) {
    // A dummy page keeps the randomiser's bytes where a code word would lie.
    case SoftEccWriteKind::kDummy:
      break;
    case SoftEccWriteKind::kFill:
      std::fill_n(buffer.begin(), fill_length, request.fill_zero ? 0x00 : 0xFF);
      break;
    case SoftEccWriteKind::kData: {
      if (request.data == nullptr) {
        *reason = "a soft-ECC page write without data";
        return false;
      }
      // Short data is padded with 0xFF; anything past kSoftEccDataLength is left out.
      std::vector<uint8_t> data(kSoftEccDataLength, 0xFF);
      std::memcpy(data.data(), request.data, std::min(request.data_length, kSoftEccDataLength));
      if (enEncode_ecc_noHeader(data.data(), static_cast<int>(data.size()), buffer.data(),
                                code_length) != 1) {
        *reason = "the ECC library refused to encode the page";
        return false;
      }
      break;
    }
  }
  // A fill page must keep its constant bytes, so it is not scrambled. Otherwise only the code
  // word's range is; the padding stays as the randomiser left it.
  if (request.kind != SoftEccWriteKind::kFill) {
    sorting::ScrambleBuffer(buffer.data(), request.seed, static_cast<uint16_t>(code_length));
  }
  buffer.resize(write_length);
  *out = std::move(buffer);
  return true;
}

// The raw page is taken by value because descrambling works in place.
int DecodeSoftEccPage(std::vector<uint8_t> raw, uint16_t seed, std::vector<uint8_t>* data) {
  const int code_length = enCalcCodeLen_noHeader(static_cast<int>(kSoftEccDataLength));
  data->assign(kSoftEccDataLength, 0xFF);
  if (code_length <= 0 || raw.size() < static_cast<size_t>(code_length)) return 0;
  sorting::ScrambleBuffer(raw.data(), seed, static_cast<uint16_t>(code_length));
  const int data_length = deCalcDataLen_noHeader(code_length);
  if (data_length < static_cast<int>(kSoftEccDataLength)) return 0;
  std::vector<uint8_t> decoded(static_cast<size_t>(data_length), 0xFF);
  const int result = deDecode_ecc_noHeader(raw.data(), code_length, decoded.data(), data_length);
  // Copied even when decoding failed, so only a return of 1 says that the data is usable.
  std::copy_n(decoded.begin(), kSoftEccDataLength, data->begin());
  return result == 1 ? 1 : 0;
}

}  // namespace ze
