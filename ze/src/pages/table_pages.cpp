/*
 * Fills three kinds of table page, each opened by a four-character tag, from inputs the caller has
 * gathered. A builder checks its inputs, field widths and the page size before it clears the page,
 * so a failure leaves the page unchanged and the writes need no further bounds checks. Numbers go
 * out as big-endian 16-bit fields, while tables and device words that arrive as bytes are copied
 * as stored. The builders share no state and do not depend on each other's order.
 */
#include "pages/table_pages.h"

#include <cstring>

#include "platform/byte_order.h"

namespace ze {

namespace {

// True means failure, with the reason already set, so callers can join it to their null check with
// `||`.
bool PageTooShort(size_t needed, size_t page_size, const char* what, std::string* reason) {
  if (needed <= page_size) return false;
  SetPageReason(reason, std::string(what) + ": " + std::to_string(needed) +
                            " bytes do not fit the " + std::to_string(page_size) + "-byte page");
  return true;
}

}  // namespace

bool BuildBadColumnPage(const BadColumnInputs& in, uint8_t* page, size_t page_size,
                        std::string* reason) {
  // All three conditions are needed for two-byte list lengths; otherwise a length takes one byte
  // and a list may hold at most 255 columns.
  const bool wide = in.kind == ControllerKind::kZe170 && in.flash_vendor == 2 && in.wide_count;
  const size_t width = wide ? 2 : 1;
  const size_t units = size_t{in.channels} * in.dies * in.banks;
  if (in.units.size() != units) {
    SetPageReason(reason, "_BC_: " + std::to_string(in.units.size()) + " units given for " +
                              std::to_string(units) + " channels x dies x banks");
    return false;
  }
  // Four units put the column data at 4 * 16 + 12 = 76. The four lengths of a unit take 4 bytes,
  // or 8 when wide, so they cannot run into the data; the bytes left over stay zero.
  const size_t data_offset = units * 16 + 12;
  size_t entries = 0;
  for (const BadColumnUnit& unit : in.units) {
    for (const std::vector<uint16_t>& list : unit.lists) {
      if (list.size() > (wide ? 0xFFFFu : 0xFFu)) {
        SetPageReason(reason, "_BC_: a list of " + std::to_string(list.size()) +
                                  " columns is longer than its length field can say");
        return false;
      }
      entries += list.size();
    }
  }
  // The total field counts bytes, not entries: 32767 entries give 65534 and fit, 32768 do not.
  if (entries * 2 > 0xFFFF) {
    SetPageReason(reason, "_BC_: " + std::to_string(entries * 2) +
                              " bytes of column data pass the 16-bit total");
    return false;
  }
  if (page == nullptr || PageTooShort(data_offset + entries * 2, page_size, "_BC_", reason)) {
    return false;
  }

  std::memset(page, 0, page_size);
  std::memcpy(page, "_BC_", 4);
  page[4] = wide ? 0x90 : 0x10;
  page[5] = in.channels;
  page[6] = static_cast<uint8_t>(in.dies * in.banks);
  page[7] = 4;
  platform::PutBe16(page + 8, static_cast<uint16_t>(entries * 2));
  platform::PutBe16(page + 10, static_cast<uint16_t>(data_offset));
  // The lengths lie one after another from byte 12 inside the 16 bytes kept per unit.
  size_t length_at = 12;
  size_t data_at = data_offset;
  for (const BadColumnUnit& unit : in.units) {
    for (const std::vector<uint16_t>& list : unit.lists) {
      if (wide) {
        platform::PutBe16(page + length_at, static_cast<uint16_t>(list.size()));
      } else {
        page[length_at] = static_cast<uint8_t>(list.size());
      }
      length_at += width;
      // Columns of successive lists follow each other without gaps or offsets, so a list's place
      // comes from adding up the lengths before it. The order of `units` therefore decides the
      // layout.
      for (uint16_t column : list) {
        platform::PutBe16(page + data_at, column);
        data_at += 2;
      }
    }
  }
  return true;
}

bool BuildDowngradePage(const DowngradeInputs& in, uint8_t* page, size_t page_size,
                        std::string* reason) {
  if (in.nftl_state == nullptr) {
    SetPageReason(reason, "_WK_: no NFTL state record");
    return false;
  }
  if (page == nullptr || PageTooShort(kDowngradeInfoSize, page_size, "_WK_", reason)) return false;
  const uint32_t units = uint32_t{in.banks} * in.channels;
  uint32_t per_unit[4];
  for (size_t i = 0; i < 4; ++i) {
    // Even 255 * 255 units times 65535 stays below 2^32, so the product cannot wrap before the
    // range check. Eight units times 9000 give 72000 and fail.
    per_unit[i] = units * in.per_unit_values[i];
    if (per_unit[i] > 0xFFFF) {
      SetPageReason(reason, "_WK_: per-unit value " + std::to_string(i) + " x " +
                                std::to_string(units) + " units does not fit 16 bits");
      return false;
    }
  }
  const std::array<uint8_t, kNftlStateSize>& state = *in.nftl_state;

  std::memset(page, 0, page_size);
  std::memcpy(page, "_WK_", 4);
  page[4] = 1;
  page[8] = 1;
  platform::PutBe16(page + 9, 153);
  page[11] = 1;
  page[13] = state[6];
  page[14] = state[118];
  page[15] = in.planes;
  uint32_t sectors = in.kind == ControllerKind::kZe170 ? 256 : 512;
  // Eight units halve the sector count (512 becomes 256), while six leave it alone because 6 / 4
  // is 1. The condition also keeps fewer than four units from dividing by zero.
  if (units > 4) sectors /= units / 4;
  platform::PutBe16(page + 19, static_cast<uint16_t>(sectors));
  std::memcpy(page + 21, in.word_a.data(), 2);
  std::memcpy(page + 23, in.word_b.data(), 2);
  for (size_t i = 0; i < 4; ++i) {
    platform::PutBe16(page + 25 + 2 * i, static_cast<uint16_t>(per_unit[i]));
  }
  // State bytes 135 to 214 land on page bytes 33 to 112, directly before the next copy at 113.
  std::memcpy(page + 33, state.data() + 135, 80);
  // 32 bytes are taken from byte 227, but the record ends at 242: the other 16 stay zero.
  std::memcpy(page + 113, state.data() + 227, kNftlStateSize - 227);
  page[145] = 1;
  page[157] = in.tlc_type == 3 ? 0x04 : 0x00;
  page[158] = static_cast<uint8_t>(0x01 | (in.slc_tlc_planes_differ ? 0x02 : 0x00));
  page[159] = static_cast<uint8_t>(0x81 | (in.page_mode ? 0x04 : 0x00));
  page[160] = in.attribute_d;
  return true;
}

bool BuildLbctPage(const LbctInputs& in, uint8_t* page, size_t page_size, std::string* reason) {
  if (in.tables == nullptr) {
    SetPageReason(reason, "LBCT: no tables");
    return false;
  }
  // The limit of 512 entries protects the source: a larger count would read past the chosen table
  // even if the page had room.
  if (in.entry_count > kLbctTableSize / 2) {
    SetPageReason(reason,
                  "LBCT: " + std::to_string(in.entry_count) + " entries pass the 1024-byte table");
    return false;
  }
  const size_t bytes = size_t{in.entry_count} * 2;
  if (page == nullptr || PageTooShort(10 + bytes, page_size, "LBCT", reason)) return false;
  std::memset(page, 0, page_size);
  std::memcpy(page, "LBCT", 4);
  platform::PutBe16(page + 4, in.entry_count);
  // Masking the block number keeps the index at 0 or 1: block 7 takes the second table. Page bytes
  // 6 to 9, between the count and the entries, stay zero.
  std::memcpy(page + 10, (*in.tables)[in.block & 1u].data(), bytes);
  return true;
}

}  // namespace ze
