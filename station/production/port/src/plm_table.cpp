/*
 * Holds a PLM handle from construction to destruction. Type 0 fills the page list itself, so a
 * capacity of 4 gives 0, 1, 2, 3 and a count of 4, while other types ask the PLM library.
 */
#include "station/port/plm_table.h"

namespace station::port {

CPlmTable::CPlmTable(uint32_t type)
    : handle_(PLM_Initialize(static_cast<int>(type))), type_(type) {}

CPlmTable::~CPlmTable() {
  if (handle_ != nullptr) PLM_Destroy(handle_);
}

int CPlmTable::GetPagesPerBlock() const {
  return handle_ != nullptr ? PLM_GetPagesPerBlock(handle_) : 0;
}

bool CPlmTable::GetGroupATable(uint16_t* list, int capacity, int* count) const {
  if (list == nullptr || count == nullptr || capacity < 0) return false;
  if (type_ == 0) {
    for (int page = 0; page < capacity; ++page) list[page] = static_cast<uint16_t>(page);
    *count = capacity;
    return true;
  }
  return PLM_GetGroupATable(handle_, list, capacity, count) != 0;
}

}  // namespace station::port
