#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "vor_api.h"

// The line formats of the sorting log's text files.
namespace vor {

// Pages on one dump line: 9 when the page count is divisible by 3, else 8.
uint32_t PagesPerLine(uint32_t pages);

// The page rows of a dump: `cells(page)` gives the characters of one page.
void WritePageRows(std::FILE* file, uint32_t pages,
                   const std::function<std::string(uint32_t)>& cells);
// "CWCnt   " and, per column, the code-word numbers with the last written "S".
std::string CodeWordHeader(uint32_t pages, uint32_t code_words);
// Cells of a page in record modes 16 and 32: "*" per code word for a bad page, else "*" for
// code words set in the mask and "." for the others.
std::string PageCells(bool bad, uint32_t mask, uint32_t code_words);
// A mode-128 code word: "*" above the threshold, "." for 0, hex digit to 15, value + 55 after.
char ErrorCountCell(uint8_t count, uint8_t threshold);
void WriteSectorMapping(std::FILE* file, const VorSectorRecord& r, uint32_t code_words);
// " ", "BlockBaseLog:", the blocks fifteen to a line, "", "blockCount", "%u ".
void WriteBlockList(std::FILE* file, const std::vector<uint32_t>& blocks);
std::string BlockListLine(const std::vector<uint32_t>& blocks);

}  // namespace vor
