/*
 * Formats the rows, headers and block lists of the text logs as strings and hands them to
 * WriteLine, which skips a file that is not open. Header and page rows take their column count
 * from PagesPerLine, so they line up only when given the same page count.
 */
#include "log_text.h"

#include <cstdio>

#include "log_folder.h"

namespace vor {

namespace {

// Text beyond 63 characters is cut off, so this suits short formats with a single unsigned value.
std::string Format(const char* format, unsigned value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

uint32_t PagesPerLine(uint32_t pages) {
  return pages % 3 == 0 ? 9 : 8;
}

// With 20 pages a line takes 8, giving rows 000h, 008h and a short 010h row of 4. With 16 pages no
// short row is left and a line with one space ends the block; zero pages write just that line.
void WritePageRows(std::FILE* file, uint32_t pages,
                   const std::function<std::string(uint32_t)>& cells) {
  if (file == nullptr) return;
  const uint32_t per_line = PagesPerLine(pages);
  uint32_t page = 0;
  for (; page + per_line <= pages; page += per_line) {
    std::string line = Format("%03Xh    ", page);
    for (uint32_t p = page; p < page + per_line; ++p) line += cells(p) + " ";
    WriteLine(file, line);
  }
  if (page < pages) {
    std::string line = Format("%03Xh    ", page);
    for (uint32_t p = page; p < pages; ++p) line += cells(p) + " ";
    WriteLine(file, line);
  } else {
    WriteLine(file, " ");
  }
}

// The prefix is eight characters, as wide as the "000h    " that starts a page row. Nine code
// words give the column "01234567S".
std::string CodeWordHeader(uint32_t pages, uint32_t code_words) {
  std::string column;
  for (uint32_t c = 0; c < code_words; ++c)
    column += c + 1 == code_words ? std::string("S") : Format("%01X", c);
  std::string line = "CWCnt   ";
  for (uint32_t i = 0; i < PagesPerLine(pages); ++i) line += column + " ";
  return line;
}

// The mask has 32 bits, so code words from 32 on are starred only for a bad page; shifting further
// would be undefined.
std::string PageCells(bool bad, uint32_t mask, uint32_t code_words) {
  std::string cells;
  for (uint32_t c = 0; c < code_words; ++c)
    cells += (bad || (c < 32 && (mask >> c & 1) != 0)) ? '*' : '.';
  return cells;
}

// The threshold is tested first, so a low count can still be starred. Letters continue after F: 16
// + 55 is 'G'.
char ErrorCountCell(uint8_t count, uint8_t threshold) {
  if (count > threshold) return '*';
  if (count == 0) return '.';
  if (count <= 15) return "0123456789ABCDEF"[count];
  return static_cast<char>(count + 55);
}

void WriteSectorMapping(std::FILE* file, const VorSectorRecord& r, uint32_t code_words) {
  char line[96];
  std::snprintf(line, sizeof line, "Page Size       : %d code word", r.good_code_words);
  WriteLine(file, line);
  std::snprintf(line, sizeof line, "First Code word : %d", r.first_code_word);
  WriteLine(file, line);
  std::snprintf(line, sizeof line, "Spare Code Word Position : %d", r.spare_position);
  WriteLine(file, line);
  WriteLine(file, "sector mapping  : " + PageCells(false, r.code_word_mask, code_words));
  WriteLine(file, "");
  WriteLine(file, "");
}

std::string BlockListLine(const std::vector<uint32_t>& blocks) {
  std::string line;
  for (uint32_t b : blocks) line += Format("%04u ", b);
  return line;
}

void WriteBlockList(std::FILE* file, const std::vector<uint32_t>& blocks) {
  WriteLine(file, " ");
  WriteLine(file, "BlockBaseLog:");
  // 32 blocks make lines of 15, 15 and 2; an empty list writes no block line but still a count of
  // 0.
  for (size_t i = 0; i < blocks.size(); i += 15) {
    const size_t end = std::min(blocks.size(), i + 15);
    WriteLine(file, BlockListLine(std::vector<uint32_t>(blocks.begin() + static_cast<long>(i),
                                                        blocks.begin() + static_cast<long>(end))));
  }
  WriteLine(file, "");
  WriteLine(file, "blockCount");
  WriteLine(file, Format("%u ", static_cast<unsigned>(blocks.size())));
}

}  // namespace vor
