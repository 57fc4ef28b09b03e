#pragma once

#include <cstdint>

#include "plm.h"

// One group page table of the outside group page table library, held for the length of a look.
namespace station::port {

class CPlmTable {
 public:
  // Stores the type and takes the library's handle of it (none for type 0 and unknown types).
  explicit CPlmTable(uint32_t type = 0);
  ~CPlmTable();
  CPlmTable(const CPlmTable&) = delete;
  CPlmTable& operator=(const CPlmTable&) = delete;

  uint32_t type() const { return type_; }
  PLM_HANDLE handle() const { return handle_; }

  // Pages in one block of the type; 0 without a handle.
  int GetPagesPerBlock() const;
  // The group A page numbers into `list` (room for `capacity`) and their number into `count`.
  // Type 0 has no table: every page 0..capacity-1 is group A. False for a null list or count, a
  // negative capacity, or when the library refuses.
  bool GetGroupATable(uint16_t* list, int capacity, int* count) const;

 private:
  PLM_HANDLE handle_ = nullptr;
  uint32_t type_ = 0;
};

}  // namespace station::port
