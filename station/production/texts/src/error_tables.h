#pragma once

#include <cstdint>

// The English texts of the run's error codes, one table per group, each entry with the index its
// group gives it.
namespace station::texts::tables {

struct IndexedText {
  uint32_t index;
  const char* text;
};

struct TextTable {
  const IndexedText* entries;
  uint32_t count;
};

TextTable ProductionStepTexts();  // index: code without bits 28 and 12..15
TextTable LibraryIndexTexts();    // index: bits 16..27, 1..43
TextTable SortingTexts();         // index: bits 0..11 of group 4
TextTable PreformatTexts();       // index: bits 0..11, 1024 and up
TextTable ModuleTexts();          // index: bits 0..11 below 1024

// The table's text for the index, or null.
const char* Find(TextTable table, uint32_t index);

}  // namespace station::texts::tables
