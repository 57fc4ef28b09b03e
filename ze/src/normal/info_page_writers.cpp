// The page writers of the normal class (slots 51 to 53): the LINF page, the PINF page and the
// FIRM control page with the firmware code, each written and read back.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "device/command_units.h"
#include "device/ze210_device.h"
#include "normal/info_pages.h"
#include "normal/normal_errors.h"

namespace ze {

namespace {

constexpr size_t kWordBytes = 4;

// The first 32-bit word at which two pages differ, or none.
std::optional<size_t> FirstDifferentWord(const uint8_t* a, const uint8_t* b, size_t bytes) {
  // Compares whole words, so one to three bytes after the last full word would go unseen; a
  // 512-byte page has none. The result is a word index: a difference in byte 9 gives 2.
  for (size_t word = 0; word < bytes / kWordBytes; ++word) {
    if (std::memcmp(a + word * kWordBytes, b + word * kWordBytes, kWordBytes) != 0) return word;
  }
  return std::nullopt;
}

}  // namespace

int CZe210Device::ConfigurationRead() {
  return ConfigureEcc();
}

// Erases if asked, writes, reads back and compares, stopping with 0 at the first failure. `page`
// must hold kInfoPageSize bytes, which go out as one sector, hence the count of 1 in both page
// calls. `what` just names the page in the log.
int CZe210Device::WriteAndVerify(const uint8_t* page, uint16_t block, uint16_t page_number,
                                 uint8_t mode, bool erase, const char* what) {
  // With `erase` false the test ends before EraseBlock and the block keeps its pages. The FIRM
  // page needs this, since it shares the information block with the PINF page.
  if (erase && !EraseBlock(kEraseOneBlock, block, false, false, 0, 0)) return 0;
  if (!WritePage(kInfoPageSize, page, 0, 0, 1, block, page_number, 0, mode)) return 0;
  InfoPage back{};
  if (!ReadPage(kInfoPageSize, back.data(), 0, 0, 1, block, page_number, 0, kReadBackMode)) {
    return 0;
  }
  if (const std::optional<size_t> word = FirstDifferentWord(page, back.data(), kInfoPageSize)) {
    RunLog(CMpLog::kHeading,
           "%s page (block %u, page %u) reads back other than written at word %zu", what, block,
           page_number, *word);
    set_last_error(normal_error::kReadBackDiffers);
    return 0;
  }
  return 1;
}

int CZe210Device::WriteLinfPage() {
  // One configuration read with code 27; the run's own code comes back whatever it gave.
  const uint8_t saved = current_parameter_code_;
  current_parameter_code_ = kConfigurationReadCode;
  const int read = ConfigurationRead();
  current_parameter_code_ = saved;
  if (!read) return 0;
  InfoPage page{};
  std::string reason;
  // The page is built before WriteAndVerify erases the block, so a geometry that cannot be
  // described leaves the old LINF page in place.
  if (!BuildNormalLinfPage(run_.parameters.pages_per_block, information_block(), &page, &reason)) {
    RunLog(CMpLog::kHeading, "%s", reason.c_str());
    set_last_error(ZE_ERROR_PAGE_OVERFLOW);
    return 0;
  }
  return WriteAndVerify(page.data(), kLinfBlock, kLinfPage, kLinfWriteMode, true, "LINF");
}

// Erases the information block, into which WriteFirmwarePages puts the FIRM and firmware pages
// without an erase of its own. It therefore has to run before that method; run afterwards, it
// would wipe those pages. pinf_buffer_ must be filled by then.
int CZe210Device::WritePinfPage() {
  static_assert(kPinfBufferSize == kInfoPageSize);
  if (!WriteAndVerify(pinf_buffer_.data(), information_block(), kPinfPage, kPageWriteMode, true,
                      "PINF")) {
    return 0;
  }
  return ConfigurationRead();
}

// The division rounds down: with 8,192-byte pages two pages make one 16 KB unit, and an odd page
// left over adds nothing. The cap keeps large pages from asking for more than kMaxFirmwareUnits.
uint32_t CZe210Device::FirmwareUnitCount() const {
  const uint32_t bytes = uint32_t{kFirmwarePages} * run_.parameters.page_size;
  return std::min(bytes / kFirmwareUnitSize, kMaxFirmwareUnits);
}

int CZe210Device::WriteFirmwarePages() {
  const uint32_t sectors_per_page = run_.parameters.page_size / kSectorBytes;
  const uint32_t units = FirmwareUnitCount();
  // Both limits are tested before anything is written: zero units would leave nothing to send, and
  // a sector count above 255 would be cut by the cast to uint8_t below.
  if (units == 0 || sectors_per_page > 0xFF) {
    RunLog(CMpLog::kHeading, "FIRM: pages of %u bytes hold no 16 KB firmware unit in %u pages",
           uint32_t{run_.parameters.page_size}, uint32_t{kFirmwarePages});
    set_last_error(ZE_ERROR_PAGE_OVERFLOW);
    return 0;
  }
  NormalFirmInputs inputs;
  inputs.sectors_per_page = static_cast<uint8_t>(sectors_per_page);
  inputs.block = information_block();
  inputs.big_endian = big_endian_values();
  const InfoPage firm = BuildNormalFirmPage(inputs);
  if (!WriteAndVerify(firm.data(), inputs.block, kFirmControlPage, kPageWriteMode, false, "FIRM")) {
    return 0;
  }
  // Sized in whole units and zeroed, so bytes that SectionsByMask does not fill reach the flash as
  // zeros.
  std::vector<uint8_t> buffer(size_t{units} * kFirmwareUnitSize, 0);
  uint32_t length = 0;
  if (!firmware_image().SectionsByMask(section_mask_, 0, kFirmwareUnitSize, buffer.data(),
                                       &length)) {
    RunLog(CMpLog::kHeading, "no firmware code of section mask 0x%02X in the firmware image",
           section_mask_);
    set_last_error(normal_error::kFirmwareNotInImage);
    return 0;
  }
  // The whole buffer is sent. FirmwareUnitCount kept it within kFirmwarePages pages, so the page
  // limit in WriteVerifyFirmware is not reached as long as the page size is a whole number of
  // sectors.
  return WriteVerifyFirmware(buffer.data(), static_cast<uint32_t>(buffer.size()));
}

int CZe210Device::WriteVerifyFirmware(const uint8_t* data, uint32_t length) {
  const uint32_t sectors_per_page = run_.parameters.page_size / kSectorBytes;
  if (data == nullptr || sectors_per_page == 0) return 0;
  const uint16_t block = information_block();
  uint32_t written = 0;
  for (uint16_t page = kFirstFirmwarePage; written < length; ++page) {
    // Tested while bytes are still left, so data ending exactly on the last page passes. Pages
    // written before the limit is met stay in the flash.
    if (page >= kFirstFirmwarePage + kFirmwarePages) {
      RunLog(CMpLog::kHeading, "firmware: %u of %u bytes do not fit pages %u to %u",
             length - written, length, uint32_t{kFirstFirmwarePage},
             uint32_t{kFirstFirmwarePage + kFirmwarePages - 1});
      set_last_error(ZE_ERROR_PAGE_OVERFLOW);
      return 0;
    }
    // A piece is the page's sectors, or what is left; a last part sector is padded with zeros.
    const uint32_t left_sectors = (length - written + kSectorBytes - 1) / kSectorBytes;
    // With 512-byte sectors, 4,096-byte pages and a length of 5,000, the first piece is 8 sectors
    // with 4,096 bytes; the second is 2 sectors with the last 904 bytes and 120 zeros.
    const uint32_t sectors = std::min(left_sectors, sectors_per_page);
    const uint32_t bytes = std::min(sectors * kSectorBytes, length - written);
    std::vector<uint8_t> piece(size_t{sectors} * kSectorBytes, 0);
    std::memcpy(piece.data(), data + written, bytes);
    if (!WritePage(static_cast<uint32_t>(piece.size()), piece.data(), 0, 0,
                   static_cast<uint16_t>(sectors), block, page, 0, kPageWriteMode)) {
      return 0;
    }
    std::vector<uint8_t> back(piece.size(), 0);
    if (!ReadPage(static_cast<uint32_t>(back.size()), back.data(), 0, 0,
                  static_cast<uint16_t>(sectors), block, page, 0, kReadBackMode)) {
      return 0;
    }
    // The vectors have equal size, so this compares the zero padding of a last part sector as well
    // as the data.
    if (back != piece) {
      RunLog(CMpLog::kHeading, "firmware page %u (block %u) reads back other than written",
             uint32_t{page}, uint32_t{block});
      set_last_error(normal_error::kReadBackDiffers);
      return 0;
    }
    written += bytes;
  }
  return 1;
}

}  // namespace ze
