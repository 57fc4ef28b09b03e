/*
 * Turns a table header and a few run values into a capacity in sectors and a 16-byte grade text.
 * The caller gets the sector count from RecordCapacity first and passes it on inside GradeInput;
 * MakeGradeText then encodes it together with the lost pages, the page table kind and the SLC
 * flags. Nothing is kept between calls.
 */
#include "idbtwrite/idbt_grade.h"

#include <algorithm>

#include "formats/idbt_format.h"
#include "platform/byte_order.h"

namespace sorting::idbtwrite {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr uint32_t kMaxCountedGroups = 2;

void PutHexByte(uint8_t* at, uint32_t value) {
  // Shifts bind tighter than `&`, so this is the high nibble. Bits above the low byte are dropped:
  // 300 (0x12C) comes out as "2C".
  at[0] = static_cast<uint8_t>(kHexDigits[value >> 4 & 0xF]);
  at[1] = static_cast<uint8_t>(kHexDigits[value & 0xF]);
}

uint8_t PageTableKindBits(uint32_t kind) {
  switch (kind) {
    case kPageTableKind3:
      return 8;
    case kPageTableKind2:
      return 4;
    case kPageTableKind1:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

// The ranges join without a gap: 127 gives 127, 128 gives 128, 255 gives 191, 256 gives 192 and
// 511 gives 255.
uint8_t CompressLostPages(uint32_t lost) {
  if (lost < 128) return static_cast<uint8_t>(lost);
  if (lost < 256) return static_cast<uint8_t>((lost - 128) / 2 + 128);
  if (lost < 512) return static_cast<uint8_t>((lost - 256) / 4 + 192);
  return static_cast<uint8_t>(lost);
}

uint32_t GradeGigabytes(uint32_t capacity_sectors) {
  // Whole tenths decide the rounding: 0.6 GB and more rounds up, 0.59 does not.
  const uint64_t megabytes = capacity_sectors >> 11;
  // Integer division cuts to tenths: 1,600 MB gives 15, so 1 GB, while 1,640 MB gives 16, so 2 GB.
  const uint64_t tenths = megabytes * 10 / 1024;
  uint64_t gigabytes = tenths / 10;
  if (tenths % 10 >= 6) ++gigabytes;
  return static_cast<uint32_t>(gigabytes);
}

uint8_t SlcFlagLetter(bool use_slc_1p_table, bool slc_pseudo_1p, const char** text) {
  const char* line = nullptr;
  uint8_t letter = 0;
  if (use_slc_1p_table && slc_pseudo_1p) {
    letter = 'V';
    line = "SLC Mode Only + Pseudo 1p--V";
  } else if (use_slc_1p_table) {
    letter = 'E';
    line = "SLC Mode Only--E";
  } else if (slc_pseudo_1p) {
    letter = 'U';
    line = "Pseudo 1p--U";
  }
  // Written in every case, null included, so the caller's pointer is never left stale.
  if (text != nullptr) *text = line;
  return letter;
}

GradeText MakeGradeText(const GradeInput& input) {
  GradeText text{};
  text[0] = 'Z';
  text[1] = 'E';
  PutHexByte(&text[2], GradeGigabytes(input.capacity_sectors));
  // The array starts zeroed, so a nonzero has_grade leaves a zero byte here, not a character.
  text[4] = input.has_grade == 0 ? '0' : 0;
  // A group with more pages than the block has loses none.
  const uint32_t lost = input.pages_per_block > input.group0_pages
                            ? uint32_t{input.pages_per_block} - input.group0_pages
                            : 0;
  PutHexByte(&text[5], CompressLostPages(lost));
  PutHexByte(&text[7], PageTableKindBits(input.page_table_kind));
  // Kinds 1 to 3 give 'F' whatever the loss; the lost pages choose between 'P' and 'B' only for
  // other kinds.
  if (input.page_table_kind >= kPageTableKind1 && input.page_table_kind <= kPageTableKind3) {
    text[9] = 'F';
  } else {
    text[9] = lost != 0 ? 'P' : 'B';
  }
  text[10] = '1';
  text[11] = SlcFlagLetter(input.use_slc_1p_table, input.slc_pseudo_1p, nullptr);
  return text;
}

uint32_t RecordCapacity(const uint8_t* header, const CapacityInput& input) {
  const uint32_t own = platform::GetLe32(header + idbt::kUsableCapacity);
  if (input.quick_sorting) {
    if (input.block_list_length == 0) return 0;
    // With 1,000 table blocks, 50 listed and a header capacity of 4,096 sectors, this gives 20 *
    // 4,096 = 81,920.
    return static_cast<uint32_t>(static_cast<double>(input.table_blocks) /
                                 static_cast<double>(input.block_list_length) * own);
  }
  const uint32_t groups = std::min<uint32_t>(header[idbt::kPageGroupsInUse],
                                             static_cast<uint32_t>(idbt::kPageGroupCount));
  if (groups == 0) return own;
  const uint32_t counted = input.slc_pseudo_1p ? 1 : std::min(groups, kMaxCountedGroups);
  uint32_t sum = 0;
  for (uint32_t g = 0; g < counted; ++g) {
    const uint8_t* group = header + idbt::kPageGroups + idbt::kPageGroupBytes * g;
    // An unused group within the counted ones adds nothing, and no later group is taken in its
    // place.
    if (group[idbt::kGroupInUse] != 0) sum += idbt::GroupCapacity(header, g);
  }
  return sum;
}

}  // namespace sorting::idbtwrite
