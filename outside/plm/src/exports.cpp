// The exported functions: each checks its handle against the live ones before reading a table.
#include <algorithm>
#include <vector>

#include "handle_table.h"
#include "layout_table.h"
#include "plm.h"

namespace {

using plm::HandleTable;
using plm::Layout;

// Null covers three cases alike: a null handle, one already destroyed, and a pointer that was
// never a handle.
const Layout* Find(PLM_HANDLE handle) {
  return HandleTable::Instance().Find(handle);
}

// Copies `pages` into the caller's buffer and pads it with empty entries up to its capacity. A
// refused call still empties a given buffer, so a caller that walks it finds no stale pages.
int FillList(const Layout* layout, const std::vector<uint16_t>& pages, uint16_t* list, int capacity,
             int* count) {
  // Zeroed ahead of every check, so each refusal below leaves a count of 0.
  if (count != nullptr) *count = 0;
  if (list == nullptr || capacity <= 0) return 0;
  uint16_t* end = list + capacity;
  // A null `count` is refused because the caller could not tell how many entries are real. A group
  // that does not fit is refused whole: 256 pages for 255 entries give 255 empty entries and 0.
  if (layout == nullptr || count == nullptr || pages.size() > static_cast<size_t>(capacity)) {
    std::fill(list, end, static_cast<uint16_t>(PLM_EMPTY_ENTRY));
    return 0;
  }
  // std::copy returns the place after the last page, and the padding starts there: 64 pages in a
  // list of 512 leave entries 64 to 511 empty. An empty group of a live handle still succeeds,
  // with count 0.
  std::fill(std::copy(pages.begin(), pages.end(), list), end,
            static_cast<uint16_t>(PLM_EMPTY_ENTRY));
  *count = static_cast<int>(pages.size());
  return 1;
}

int FillGroup(PLM_HANDLE handle, plm::Group group, uint16_t* list, int capacity, int* count) {
  const Layout* layout = Find(handle);
  // Both arms of the conditional below are const vectors with a lasting address, so `pages` refers
  // to the layout's own list and nothing is copied.
  static const std::vector<uint16_t> kNone;
  const std::vector<uint16_t>& pages = layout == nullptr ? kNone : layout->groups[group];
  return FillList(layout, pages, list, capacity, count);
}

}  // namespace

extern "C" {

PLM_HANDLE PLM_Initialize(int group_page_type) {
  const Layout* layout = plm::FindLayout(group_page_type);
  if (layout == nullptr) return nullptr;
  // Open allocates, which can throw, and no exception may cross the C interface. The caller sees
  // the same null as for an unknown type.
  try {
    return HandleTable::Instance().Open(layout);
  } catch (...) {
    return nullptr;
  }
}

int PLM_Destroy(PLM_HANDLE handle) {
  return HandleTable::Instance().Close(handle) ? 1 : 0;
}

int PLM_GetGroupATable(PLM_HANDLE handle, uint16_t* list, int capacity, int* count) {
  return FillGroup(handle, plm::kGroupA, list, capacity, count);
}

int PLM_GetGroupAOddTable(PLM_HANDLE handle, uint16_t* list, int capacity, int* count) {
  const Layout* layout = Find(handle);
  std::vector<uint16_t> odd;
  if (layout != nullptr) {
    const std::vector<uint16_t>& group_a = layout->groups[plm::kGroupA];
    // Odd means the position in the list, not the page number: group A of type 5 starts 0, 1, 3,
    // 5, which gives 1 and 5.
    for (size_t position = 1; position < group_a.size(); position += 2) {
      odd.push_back(group_a[position]);
    }
  }
  return FillList(layout, odd, list, capacity, count);
}

int PLM_GetGroupBTable(PLM_HANDLE handle, uint16_t* list, int capacity, int* count) {
  return FillGroup(handle, plm::kGroupB, list, capacity, count);
}

int PLM_GetGroupCTable(PLM_HANDLE handle, uint16_t* list, int capacity, int* count) {
  return FillGroup(handle, plm::kGroupC, list, capacity, count);
}

int PLM_GetCellType(PLM_HANDLE handle) {
  const Layout* layout = Find(handle);
  return layout == nullptr ? 0 : layout->cell_type;
}

int PLM_GetPagesPerBlock(PLM_HANDLE handle) {
  const Layout* layout = Find(handle);
  return layout == nullptr ? 0 : layout->pages_per_block;
}

int PLM_GetGroupPageInfo(PLM_HANDLE handle, int page, int* group_index, int* position) {
  const Layout* layout = Find(handle);
  // The range test must precede the casts, since a negative page would turn into a huge index. A
  // refusal leaves both outputs untouched.
  if (layout == nullptr || group_index == nullptr || position == nullptr || page < 0 ||
      page >= layout->pages_per_block) {
    return 0;
  }
  *group_index = layout->group_of_page[static_cast<size_t>(page)];
  *position = layout->position_of_page[static_cast<size_t>(page)];
  return 1;
}

}  // extern "C"
