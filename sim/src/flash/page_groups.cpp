/*
 * Answers questions about a flash chip's page groups by asking the PLM table library, with one
 * table handle opened for each question and released when the function returns. Type 0 needs no
 * table, so both functions answer it before a handle is opened.
 */
#include "page_groups.h"

#include "plm.h"

namespace sim {

namespace {

// One table handle for the length of a question.
class TableHandle {
 public:
  explicit TableHandle(uint32_t type) : handle_(PLM_Initialize(static_cast<int>(type))) {}
  ~TableHandle() {
    if (handle_ != nullptr) PLM_Destroy(handle_);
  }
  // A copy would hand the same handle to PLM_Destroy twice.
  TableHandle(const TableHandle&) = delete;
  TableHandle& operator=(const TableHandle&) = delete;
  PLM_HANDLE get() const { return handle_; }

 private:
  PLM_HANDLE handle_;
};

}  // namespace

uint32_t PageGroupOf(uint32_t type, uint32_t page) {
  if (type == 0) return 0;
  const TableHandle table(type);
  int group = 0;
  int position = 0;
  if (table.get() == nullptr ||
      PLM_GetGroupPageInfo(table.get(), static_cast<int>(page), &group, &position) != 1) {
    // Group 0 also stands for a failed lookup, so a caller cannot tell it from a page that really
    // lies in group 0.
    return 0;
  }
  return static_cast<uint32_t>(group);
}

bool CheckPageGroupType(uint32_t type, uint32_t pages_per_block, std::string* reason) {
  if (type == 0) return true;
  const TableHandle table(type);
  if (table.get() == nullptr) {
    *reason = "[nand] group_page_type = " + std::to_string(type) + ": no such group page type";
    return false;
  }
  const int pages = PLM_GetPagesPerBlock(table.get());
  if (pages != static_cast<int>(pages_per_block)) {
    *reason = "[nand] group_page_type = " + std::to_string(type) + ": its blocks have " +
              std::to_string(pages) + " pages, the flash's " + std::to_string(pages_per_block);
    return false;
  }
  return true;
}

}  // namespace sim
