/*
 * Derives a page's code-word layout from the settings and, from that, how many bad columns the
 * spare bytes can absorb. ComputeBadColumnGeometry comes first, as the other calculations take its
 * result. MakeEccInfoRequest puts the budget into a record, and the answer to it decides in
 * MaxBadColumns and CodeWordSizeUsed whether the original parity or the next one counts.
 */
#include "badcolumn/ecc_numbers.h"
#include "engine/sort_command_codes.h"

namespace sorting {

namespace {

uint16_t Limit(uint16_t value) {
  return value > kMaxBadColumnsLimit ? kMaxBadColumnsLimit : value;
}

}  // namespace

const char* BadColumnGeometryCheckText(BadColumnGeometryCheck check) {
  switch (check) {
    case BadColumnGeometryCheck::kOk:
      return "ok";
    case BadColumnGeometryCheck::kNoPage:
      return "page size below one sector";
    case BadColumnGeometryCheck::kPageTooLarge:
      return "page and spare size past 65535 bytes";
    case BadColumnGeometryCheck::kCodeWordTooLarge:
      return "data code word larger than the page";
  }
  return "unknown";
}

BadColumnGeometryCheck ComputeBadColumnGeometry(const SortingSettings& settings,
                                                BadColumnGeometry* geometry) {
  const uint32_t page = settings.pageSize;
  if (page < kSectorBytes) return BadColumnGeometryCheck::kNoPage;
  const uint32_t full = page + settings.spareSize;
  if (full > 0xFFFF) return BadColumnGeometryCheck::kPageTooLarge;
  // The exponent is checked before the shift. Passing this test also means at least one code word
  // fits the page, so `per_page` is not zero.
  if (settings.eccBase > 7 || (kSectorBytes << settings.eccBase) > page) {
    return BadColumnGeometryCheck::kCodeWordTooLarge;
  }
  const uint32_t data_code_word = kSectorBytes << settings.eccBase;
  const uint32_t code_word = data_code_word + settings.ECCParitySize;
  if (code_word > 0xFFFF) return BadColumnGeometryCheck::kCodeWordTooLarge;
  const uint32_t per_page = page / data_code_word;

  BadColumnGeometry g;
  g.page_size = static_cast<uint16_t>(page);
  g.full_page_size = static_cast<uint16_t>(full);
  g.data_code_word = static_cast<uint16_t>(data_code_word);
  g.code_word_size = static_cast<uint16_t>(code_word);
  g.code_words_per_page = static_cast<uint16_t>(per_page);
  g.user_data_size = settings.userDataSize;
  // For a page of 8,192 bytes, eccBase 1, parity 42 and 16 user bytes, eight code words of 1,066
  // bytes make 8,528; with the user data that is 8,544 over 16 sectors, or 534.
  g.full_sector_size =
      static_cast<uint16_t>((settings.userDataSize + per_page * code_word) / (page / kSectorBytes));
  *geometry = g;
  return BadColumnGeometryCheck::kOk;
}

uint16_t BadColumnBudget(const BadColumnGeometry& geometry) {
  // The same page with 448 spare bytes leaves 8,640 - 16 - 8,528 = 96.
  const int32_t budget = int32_t{geometry.full_page_size} - geometry.user_data_size -
                         int32_t{geometry.code_words_per_page} * geometry.code_word_size;
  return static_cast<uint16_t>(budget);
}

SortingEccInfo MakeEccInfoRequest(const BadColumnGeometry& geometry) {
  SortingEccInfo record{};
  record.badColumnBudget = BadColumnBudget(geometry);
  return record;
}

uint16_t CodeWordSizeUsed(const BadColumnGeometry& geometry, const SortingEccInfo& answer) {
  // Must branch on the same field as MaxBadColumns, or the code word size and the column limit
  // would describe different parities.
  if (answer.nextEcc == 0) return geometry.code_word_size;
  return static_cast<uint16_t>(geometry.data_code_word + answer.nextParitySize);
}

uint16_t MaxBadColumns(const BadColumnGeometry& geometry, const SortingEccInfo& answer) {
  if (answer.nextEcc == 0) return Limit(answer.badColumnBudget);
  // A next parity of 50 in that example gives code words of 1,074 bytes and leaves 8,640 - 16 -
  // 8,592 = 32.
  const int32_t budget = int32_t{geometry.full_page_size} - geometry.user_data_size -
                         int32_t{geometry.code_words_per_page} *
                             (int32_t{geometry.data_code_word} + answer.nextParitySize);
  return Limit(static_cast<uint16_t>(budget));
}

}  // namespace sorting
