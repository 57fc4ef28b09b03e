#pragma once

#include <cstdint>

#include "sorting_api.h"

// The code-word arithmetic of a page in the bad-column mode: how many spare bytes no code word
// uses (the bad-column budget) and how many bad columns a page may therefore have.
namespace sorting {

// Bad columns a page may have at most, whatever the budget.
constexpr uint16_t kMaxBadColumnsLimit = 511;

struct BadColumnGeometry {
  uint16_t page_size = 0;            // data bytes
  uint16_t full_page_size = 0;       // data + spare bytes
  uint16_t data_code_word = 0;       // 512 << eccBase
  uint16_t code_word_size = 0;       // data code word + parity
  uint16_t code_words_per_page = 0;  // page size / data code word
  uint16_t user_data_size = 0;       // the spare code word
  uint16_t full_sector_size = 0;     // (user data + code words x code word size) / sectors
};

enum class BadColumnGeometryCheck {
  kOk,
  kNoPage,            // page size below 512
  kPageTooLarge,      // page + spare past 16 bits
  kCodeWordTooLarge,  // data code word past 16 bits or larger than the page
};
const char* BadColumnGeometryCheckText(BadColumnGeometryCheck check);

// The geometry of `settings`; refuses settings that give no code word per page or sizes that do
// not fit the 16-bit fields of the records.
BadColumnGeometryCheck ComputeBadColumnGeometry(const SortingSettings& settings,
                                                BadColumnGeometry* geometry);

// Full page size - user data - code words x code word size, as a 16-bit value (a negative budget
// wraps, and so ends as the 511 limit in MaxBadColumns).
uint16_t BadColumnBudget(const BadColumnGeometry& geometry);

// The event-14 record asking the host for a stronger ECC: the budget, the rest zero.
SortingEccInfo MakeEccInfoRequest(const BadColumnGeometry& geometry);

// What the host's answer leaves for bad columns: the budget when it names no next ECC, else the
// budget recomputed with the next parity size; at most 511 (taken as unsigned 16-bit).
uint16_t MaxBadColumns(const BadColumnGeometry& geometry, const SortingEccInfo& answer);
// The code word size the answer makes the controller use.
uint16_t CodeWordSizeUsed(const BadColumnGeometry& geometry, const SortingEccInfo& answer);

}  // namespace sorting
