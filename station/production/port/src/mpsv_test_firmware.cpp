/*
 * Loads a test firmware image into the controller and reads raw flash pages through it, so that a
 * port can find factory bad block marks and blocks that answer at two addresses. A session is
 * opened first, its modules are refreshed, and Start then runs the image and hands over the
 * parameter block; page reads depend on that order. The mark rule is worked out from the flash
 * record beforehand and passed to each ReadFactoryMark call. Start and the geometry check return a
 * report line, with null for success.
 */
#include "station/port/mpsv_test_firmware.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/byte_order.h"
#include "vendor_functions.h"

namespace station::port {

namespace {

// Bits of one options byte, tested independently, so several may be set together: the upper four
// pick pages, the next two the mark's value, the last two the byte's place and whether all listed
// pages must carry it.
constexpr uint8_t kOptionFirstPage = 0x80;
constexpr uint8_t kOptionSecondPage = 0x40;
constexpr uint8_t kOptionLastPage = 0x20;
constexpr uint8_t kOptionSecondLastPage = 0x10;
constexpr uint8_t kOptionValueA = 0x08;
constexpr uint8_t kOptionValueB = 0x04;
constexpr uint8_t kOptionDataByte = 0x02;
constexpr uint8_t kOptionEveryPage = 0x01;
// Where the flash record keeps the scan options and values (its "INT" items 8, 10 and 11).
constexpr size_t kScanOptionsItem = 1;
constexpr size_t kValueAItem = 3;
constexpr size_t kValueBItem = 4;

constexpr size_t kComparedBytes = 512;
// The count must pass this half of the compared bytes: 256 equal bytes are no overlap yet, 257
// are.
constexpr size_t kOverlapLimit = 256;
// The parameter block states the page with its spare area in 16 bits; the test firmware's
// transfers state their kilobytes in one byte, one more than the whole ones.
constexpr uint32_t kMaxRawPageBytes =
    std::min<uint32_t>(0xFFFF, (kMaxMpsvBlockKilobytes - 1) * 1024 + 1023);

constexpr uint8_t kTepfLeave = 0;

}  // namespace

// An empty result means no image for the model; Start answers an empty name with its open failure.
std::string TestFirmwareName(const std::string& model) {
  if (model == "270") return "MPSV270.BIN";
  if (model.find("260EN") != std::string::npos || model.find("260en") != std::string::npos) {
    return "MPSV260EN.BIN";
  }
  if (model == "170") return "MPSV170.BIN";
  return {};
}

std::array<uint8_t, kTestParameterBlockSize> BuildTestParameterBlock(const HLN_FLASH_INFO& flash,
                                                                     int32_t channels,
                                                                     int32_t banks) {
  std::array<uint8_t, kTestParameterBlockSize> block{};
  block[0] = static_cast<uint8_t>(flash.flashId[0]);
  block[1] = static_cast<uint8_t>(banks);
  block[2] = static_cast<uint8_t>(channels);
  platform::PutBe16(&block[3], flash.blocks);
  platform::PutBe16(&block[5], flash.pagesPerBlock);
  // The sum fits 16 bits only because UntestableGeometry refuses larger pages. A page of 16384
  // with 1280 spare bytes gives 17664, stored as 0x45, 0x00.
  platform::PutBe16(&block[7], static_cast<uint16_t>(flash.pageSize + flash.spareSize));
  block[10] = 0x21;
  block[11] = 0x2B;
  block[12] = 0x01;
  platform::PutBe16(&block[15], 0xAAAA);
  return block;
}

const char* UntestableGeometry(const HLN_FLASH_INFO& flash) {
  if (flash.pagesPerBlock == 0) return "Flash has no pages per block";
  if (flash.pageSize < kComparedBytes) return "Flash page below 512 bytes";
  if (uint32_t{flash.pageSize} + flash.spareSize > kMaxRawPageBytes) {
    return "Flash page too large for the test firmware";
  }
  return nullptr;
}

// Takes bytes 4 and 5, high byte first: 0x01, 0x2C give 300.
uint16_t ProgramTimeOf(std::span<const uint8_t, kTestTimingRecordSize> record) {
  return platform::GetBe16(&record[4]);
}

FactoryMarkRule FactoryMarkRuleOf(const HLN_FLASH_INFO& flash) {
  const uint8_t options = flash.intItems7To11[kScanOptionsItem];
  const int pages = flash.pagesPerBlock;
  FactoryMarkRule rule;
  const struct {
    uint8_t option;
    int page;
  } listed[] = {{kOptionFirstPage, 0},
                {kOptionSecondPage, 1},
                {kOptionLastPage, pages - 1},
                {kOptionSecondLastPage, pages - 2}};
  // The range check drops pages that a short block lacks. With one page per block, "second" (1)
  // and "second last" (-1) fall away, while "first" and "last" both list page 0; the duplicate is
  // harmless, as it is counted on both sides of the comparison with the list's size.
  for (const auto& entry : listed) {
    if ((options & entry.option) != 0 && entry.page >= 0 && entry.page < pages) {
      rule.pages.push_back(static_cast<uint16_t>(entry.page));
    }
  }
  if ((options & kOptionValueA) != 0) rule.value = flash.intItems7To11[kValueAItem];
  // Tested after value A, so value B wins when both bits are set. With neither, the value stays
  // empty and IsMarkByte accepts anything but 0xFF.
  if ((options & kOptionValueB) != 0) rule.value = flash.intItems7To11[kValueBItem];
  rule.data_byte = (options & kOptionDataByte) != 0;
  rule.every_page = (options & kOptionEveryPage) != 0;
  return rule;
}

bool IsMarkByte(const FactoryMarkRule& rule, uint8_t byte) {
  return rule.value ? byte == *rule.value : byte != 0xFF;
}

// Counts equal bytes instead of asking for identical pages, so up to 255 differing bytes among the
// first 512 still read as one page. A shorter buffer is never an overlap.
bool PagesOverlap(std::span<const uint8_t> a, std::span<const uint8_t> c) {
  if (a.size() < kComparedBytes || c.size() < kComparedBytes) return false;
  size_t equal = 0;
  for (size_t i = 0; i < kComparedBytes; ++i) equal += a[i] == c[i] ? 1 : 0;
  return equal > kOverlapLimit;
}

bool CTestFirmwareSession::Open(const std::string& path) {
  if (!transport_.Open(path.c_str())) return false;
  device_.Init(&transport_);
  return true;
}

const char* CTestFirmwareSession::Start(
    const std::string& file, const std::array<uint8_t, kTestParameterBlockSize>& parameters) {
  // A test module already running is told to leave before a new image is loaded; without one the
  // command is skipped.
  if (device_.FindModule(vendor::tepf::kTag) >= 0 && !device_.TepfCommand(kTepfLeave)) {
    return "MPSV terminate Fail";
  }
  std::ifstream in(file, std::ios::binary);
  if (file.empty() || !in) return "Open MPSV File Fail";
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (in.bad()) return "Open MPSV File Fail";
  if (!device_.ExecCommand(image.data(), static_cast<uint32_t>(image.size()))) {
    return "Execute MPSV Fail";
  }
  // The module list is read again once the image runs, before the first command meant for it.
  if (!device_.RefreshModules()) return "MPSV Prepare Select Fail 2";
  if (!device_.MpsvFn1Write(parameters.data(), static_cast<uint32_t>(parameters.size()))) {
    return "Set Parameters Fail";
  }
  return nullptr;
}

// False means a page could not be read, and `*marked` is then left unset. An empty page list gives
// an unmarked block.
bool CTestFirmwareSession::ReadFactoryMark(uint8_t channel, uint8_t bank, uint16_t block,
                                           const FactoryMarkRule& rule, const HLN_FLASH_INFO& flash,
                                           bool* marked) {
  const uint32_t length = uint32_t{flash.pageSize} + flash.spareSize;
  // The mark sits in the first data byte or the first spare byte: index 16384 for a page of 16384.
  const size_t mark_at = rule.data_byte ? 0 : flash.pageSize;
  std::vector<uint8_t> page(length);
  size_t carrying = 0;
  device_.SetChipTarget(channel, bank);
  for (uint16_t number : rule.pages) {
    device_.SetAddressFormat(block, number);
    if (!device_.MpsvReadBlock(page.data(), length)) return false;
    // Without a spare area the spare index equals the buffer's size, so the bound check comes
    // before the access and such a page counts as unmarked.
    carrying += mark_at < page.size() && IsMarkByte(rule, page[mark_at]) ? 1 : 0;
  }
  *marked = !rule.pages.empty() && (rule.every_page ? carrying == rule.pages.size() : carrying > 0);
  return true;
}

}  // namespace station::port
