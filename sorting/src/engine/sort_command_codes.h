#pragma once

#include <cstdint>

// Field values of the sorting command set (sort_command.h) that several phases send.
namespace sorting {

// The operation a SortingOperation runs.
inline constexpr int kEraseOperation = 1;
inline constexpr int kWriteOperation = 2;
inline constexpr int kReadCompareOperation = 3;
// The record mode of a read-compare that keeps one bit a compared page, set when the page failed.
inline constexpr int kRecordModePage = 32;

// The kind of table a SetTable sends.
inline constexpr int kTableBlockMap = 0;
inline constexpr int kTableBlockList = 5;

// The unit of page sizes, code words and transfers.
inline constexpr uint32_t kSectorBytes = 512;

// The GetResult index of the last operation's result page.
inline constexpr int kResultPage = 1;

}  // namespace sorting
