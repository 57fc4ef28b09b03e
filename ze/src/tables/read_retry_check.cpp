/*
 * Recovers one clean register table from redundant stored copies. The head bytes give the table's
 * shape, an extra head is checked for ten-register tables, and then each cell is searched on its
 * own, so cells may come from different copies.
 */
#include "tables/read_retry_check.h"

#include <utility>

#include "platform/byte_order.h"
#include "tables/set_reason.h"

namespace ze {

bool CheckReadRetryTable(const uint8_t* stored, size_t size, CheckedRetryTable* out,
                         std::string* reason) {
  if (stored == nullptr || size < 2) {
    SetReason(reason, "read-retry check: the stored table is shorter than its two head bytes");
    return false;
  }
  // Filled locally and moved out at the end, so a failed check leaves the caller's output
  // untouched.
  CheckedRetryTable result;
  result.sets = stored[0];
  result.registers = stored[1];
  const size_t cells = size_t{result.sets} * result.registers;
  if (cells == 0) {
    SetReason(reason, "read-retry check: the stored table has " + std::to_string(result.sets) +
                          " sets of " + std::to_string(result.registers) + " registers");
    return false;
  }
  size_t start = 2;
  if (result.registers == 10) {
    constexpr size_t kHeadSize = 16;
    bool found = false;
    for (size_t pair = 0; pair < 4 && start + 4 * pair + 4 <= size; ++pair) {
      const uint8_t* p = stored + start + 4 * pair;
      // The bytes 34 12 CB ED pass, since 34 ^ CB and 12 ^ ED are both FF, and give the word
      // 0x1234.
      if ((p[0] ^ p[2]) == 0xFF && (p[1] ^ p[3]) == 0xFF) {
        result.head_word = platform::GetLe16(p);
        found = true;
        break;
      }
    }
    if (!found) {
      SetReason(reason, "read-retry check: no pair of the 16-byte head is a word and its inverse");
      return false;
    }
    start += kHeadSize;
  }

  result.table.resize(cells);
  for (size_t cell = 0; cell < cells; ++cell) {
    bool valid = false;
    for (size_t copy = 0; copy < kRetryTableCopies; ++copy) {
      // A copy and its inverse take 2 x cells bytes. For an 8 x 8 table without the extra head,
      // cell 5 of copy 1 is at 2 + 128 + 5 = 135 and its inverse at 199.
      size_t at = start + copy * 2 * cells + cell;
      size_t inverse_at = at + cells;
      // Later copies lie further on, so once one passes the end none after it can fit.
      if (inverse_at >= size) break;
      if ((stored[at] ^ stored[inverse_at]) == 0xFF) {
        result.table[cell] = stored[at];
        valid = true;
        break;
      }
    }
    if (!valid) {
      SetReason(reason, "read-retry check: set " + std::to_string(cell / result.registers) +
                            " register " + std::to_string(cell % result.registers) +
                            " has no valid copy");
      return false;
    }
  }
  *out = std::move(result);
  return true;
}

}  // namespace ze
