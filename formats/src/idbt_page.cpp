// Reading the IDBT page: its fields and the forms it is written in.
#include "formats/idbt_page.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/soft_ecc_pages.h"
#include "platform/byte_order.h"
#include "zeecc.h"

namespace ze {

namespace {

constexpr char kSignatureText[4] = {'I', 'D', 'B', 'T'};
// A table page is one soft-ECC code word's data.
static_assert(idbt_page::kPageBytes == kSoftEccDataLength);

bool BeginsWithSignature(std::span<const uint8_t> bytes) {
  return bytes.size() >= sizeof(kSignatureText) &&
         std::memcmp(bytes.data(), kSignatureText, sizeof(kSignatureText)) == 0;
}

}  // namespace

std::optional<IdbtPageFields> ParseIdbtPage(std::span<const uint8_t> page) {
  using namespace idbt_page;
  if (page.size() < kTable + kTableBytes || !BeginsWithSignature(page)) return std::nullopt;
  IdbtPageFields fields;
  fields.kind = page[kKind];
  fields.total_blocks = platform::GetBe16(&page[kTotalBlocks]);
  fields.bad_blocks = platform::GetBe16(&page[kBadBlocks]);
  fields.ecc_strength = page[kEccStrength];
  fields.flags = page[kFlags];
  fields.plane = page[kPlane];
  fields.slc_block = platform::GetBe16(&page[kSlcBlock]);
  fields.slc_page = platform::GetBe16(&page[kSlcPage]);
  fields.part_number_9 = static_cast<char>(page[kPartNumber9]);
  fields.part_number_11 = static_cast<char>(page[kPartNumber11]);
  fields.x_mark = page[kXMark] == 'X';
  fields.table = page.subspan(kTable, kTableBytes);
  return fields;
}

uint32_t TablePageCodeLength() {
  const int length = enCalcCodeLen_noHeader(static_cast<int>(idbt_page::kPageBytes));
  return length > 0 ? static_cast<uint32_t>(length) : 0;
}

std::optional<std::array<uint8_t, idbt_page::kPageBytes>> DecodeSoftEccTablePage(
    std::span<const uint8_t> raw, uint16_t seed, bool inverted) {
  const uint32_t code_length = TablePageCodeLength();
  if (code_length == 0 || raw.size() < code_length) return std::nullopt;
  // An erased page holds no table: no decoder work for the pages a search passes over.
  const std::span<const uint8_t> stored = raw.first(code_length);
  if (std::all_of(stored.begin(), stored.end(), [](uint8_t b) { return b == 0xFF; })) {
    return std::nullopt;
  }
  std::vector<uint8_t> code(stored.begin(), stored.end());
  // Scrambling is an XOR, so inverting the stored bytes inverts the descrambled code word.
  if (inverted) {
    for (uint8_t& byte : code) byte = static_cast<uint8_t>(~byte);
  }
  std::vector<uint8_t> data;
  if (DecodeSoftEccPage(code, seed, &data) != 1 || !BeginsWithSignature(data) ||
      data.size() < idbt_page::kPageBytes) {
    return std::nullopt;
  }
  std::array<uint8_t, idbt_page::kPageBytes> page;
  std::copy_n(data.begin(), page.size(), page.begin());
  return page;
}

std::optional<std::array<uint8_t, idbt_page::kPageBytes>> DecodeTablePage(
    std::span<const uint8_t> raw, uint16_t seed) {
  if (BeginsWithSignature(raw)) {
    std::array<uint8_t, idbt_page::kPageBytes> page;
    page.fill(0xFF);
    std::copy_n(raw.begin(), std::min(raw.size(), page.size()), page.begin());
    return page;
  }
  // The sorting run writes the code word scrambled; an inverted form is tried too.
  for (bool inverted : {false, true}) {
    if (auto page = DecodeSoftEccTablePage(raw, seed, inverted)) return page;
  }
  return std::nullopt;
}

SortingIDBTResult IdbtResultOf(const IdbtPageFields* fields, uint16_t total_blocks) {
  SortingIDBTResult result{};
  result.size = static_cast<uint16_t>(sizeof(SortingIDBTResult));
  result.version = SORTING_IDBT_RESULT_VERSION;
  result.totalBlocks = total_blocks;
  if (fields != nullptr) {
    result.flags = fields->kind;
    result.totalBlocks = fields->total_blocks;
    result.badBlocks = fields->bad_blocks;
    result.blockList = fields->table.data();
  }
  return result;
}

}  // namespace ze
