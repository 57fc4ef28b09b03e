/*
 * Checks and unpacks a bad-column table page into one list per die and plane. A cursor walks the
 * variable-length lists in stored order, since each list's start is known only from the counts
 * before it. Structural errors make the parse fail, while unordered columns or a wrong check byte
 * are recorded in the result for the caller to judge.
 */
#include "load/bct_page.h"

#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"

namespace preformat::load {

bool HasBctSignature(std::span<const uint8_t> page) {
  return page.size() >= 4 && std::memcmp(page.data(), "_BCT", 4) == 0;
}

bool ParseBctPage(std::span<const uint8_t> page, BadColumnPage* out, std::string* reason) {
  auto fail = [reason](const char* format, unsigned a, unsigned b) {
    if (reason != nullptr) {
      char text[160];
      std::snprintf(text, sizeof text, format, a, b);
      *reason = text;
    }
    return false;
  };
  if (!HasBctSignature(page) || page.size() < kBctHeaderBytes)
    return fail("the page does not start with \"_BCT\"", 0, 0);
  // Filled locally and moved out at the end, so a failed parse leaves the caller's page unchanged.
  BadColumnPage p;
  p.checkOffset = platform::GetBe16(page.data() + 4);
  p.dies = page[6];
  p.planes = page[7];
  if (p.checkOffset >= page.size())
    return fail("check-byte offset %u outside the %u-byte page", p.checkOffset,
                static_cast<unsigned>(page.size()));
  size_t at = kBctHeaderBytes;
  for (unsigned die = 0; die < p.dies; ++die) {
    for (unsigned plane = 0; plane < p.planes; ++plane) {
      if (at + 2 > page.size())
        return fail("the list of die %u plane %u starts past the page", die, plane);
      const uint16_t n = platform::GetBe16(page.data() + at);
      // The count word plus n columns: n = 3 takes 8 bytes, and n = 0 still takes 2.
      const size_t bytes = 2 + 2 * size_t{n};
      if (at + bytes > page.size())
        return fail("the list of die %u plane %u runs past the page", die, plane);
      BadColumnList list;
      list.die = static_cast<uint8_t>(die);
      list.plane = static_cast<uint8_t>(plane);
      list.count = n;
      list.words.assign(page.begin() + at, page.begin() + at + bytes);
      // Stops at the first pair out of order, and equal columns count as such: 5, 9, 9 gives
      // unorderedAt 1. The list is kept all the same.
      for (size_t i = 0; i + 1 < n && list.unorderedAt < 0; ++i) {
        const uint16_t column = platform::GetBe16(page.data() + at + 2 + 2 * i);
        const uint16_t next = platform::GetBe16(page.data() + at + 4 + 2 * i);
        if (next <= column) {
          list.unorderedAt = static_cast<int>(i);
          list.unorderedColumn = column;
          list.unorderedNext = next;
        }
      }
      if (n > p.largestCount) p.largestCount = n;
      p.lists.push_back(std::move(list));
      at += bytes;
    }
  }
  // The byte at this position is read for the validity test below, so the lists may not fill the
  // page completely.
  if (at >= page.size())
    return fail("no byte follows the last list at %u", static_cast<unsigned>(at), 0);
  // The check byte makes bytes 0 to it add up to 0; a table whose lists were damaged on the
  // flash is not valid even when its check byte still stands after the last list.
  uint8_t sum = 0;
  // The sum includes the check byte itself; checkOffset was held below the page size above, so the
  // loop stays inside the page.
  for (size_t i = 0; i <= p.checkOffset; ++i) sum = static_cast<uint8_t>(sum + page[i]);
  // A failed check does not fail the parse: the function still returns true, and callers must look
  // at valid.
  p.valid = page[at] == page[p.checkOffset] && sum == 0;
  *out = std::move(p);
  return true;
}

}  // namespace preformat::load
