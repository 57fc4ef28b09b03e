// The system page list: which pages of a system block the controller may use, read from the
// table build's PMT information page and kept to the page group the firmware writes in.
#include <cstring>
#include <string>
#include <vector>

#include "device/production_devices.h"
#include "flash/group_page_table.h"
#include "platform/byte_order.h"
#include "preformat_api.h"
#include "production/mp_errors.h"
#include "tablebuild/pmt_page.h"

namespace ze {

namespace {

// The PMT page is read through the controller's ECC.
constexpr uint8_t kOptionEcc = 8;
constexpr uint8_t kOptionEccPaged = 24;
// Fewer group pages than this leave the list of every usable page in place.
constexpr size_t kMinGroupPages = 16;

}  // namespace

int CZe210DowngradeDevice::BuildSystemPageList(uint8_t group, uint16_t* list, uint16_t* count,
                                               uint32_t entries) {
  const ZeMpParameters& p = run_.parameters;
  if (list == nullptr || count == nullptr || group >= PREFORMAT_MAX_PAGE_GROUPS) {
    set_last_error(mp_error::kSystemPageList);
    return 0;
  }
  // 1. The PMT page: the second system block, at the group's page.
  const uint16_t block = platform::GetBe16(run_.nftl_state.data() +
                                           offsetof(ReadNftlStateInfo, planeEraseSystemBlock) + 2);
  const uint16_t page = platform::GetBe16(run_.nftl_state.data() +
                                          offsetof(ReadNftlStateInfo, pageGroupWord) + 2 * group);
  std::vector<uint8_t> data(pmt_page::kReadBytes, 0);
  if (!ReadPage(pmt_page::kReadBytes, data.data(), 0, 0, pmt_page::kReadSectors, block, page, 0,
                page_option_switch() ? kOptionEccPaged : kOptionEcc)) {
    RunLog(CMpLog::kHeading, "the PMT page (block %d, page %d) cannot be read", block, page);
    return 0;
  }
  // 2. and 3. Every page no bitmap marks.
  const size_t offset =
      run_.page_groups != 0 ? pmt_page::kGroupBitmapOffset : pmt_page::kBitmapOffset;
  std::vector<uint16_t> usable;
  std::string reason;
  if (!UsablePagesOfPmtPage(data, offset, entries, p.pages_per_block, &usable, &reason)) {
    RunLog(CMpLog::kHeading, "no system page list from block %d, page %d: %s", block, page,
           reason.c_str());
    set_last_error(mp_error::kSystemPageList);
    return 0;
  }
  if (mp_log_ != nullptr && mp_log_->supervisor_mode()) {
    RunLog(CMpLog::kDetail, p.tlc_type != 0 ? "ORG SLC PMT:" : "ORG PG0 PMT:");
    mp_log_->WriteTable(data.data() + offset, p.pages_per_block / 8, CMpLog::kDetail);
  }
  const std::span<uint16_t> out(list, p.pages_per_block);
  FillSystemPageList(usable, out, count);

  // 4. The firmware writes its system pages in group A (group B on flash with the 'X' mark):
  // with enough of them left, the list holds only those. List and count always agree.
  CGroupPageTable groups(p.group_page_type);
  groups.SelectGroup(run_.idbt.x_mark ? 1 : 0);
  std::vector<uint8_t> group_bitmap((size_t{p.pages_per_block} + 7) / 8, 0xFF);
  int listed = 0;
  if (!groups.BadBlockBitmap(group_bitmap, p.pages_per_block, &listed)) {
    RunLog(CMpLog::kHeading, "the group page table of type %d cannot be read", p.group_page_type);
    set_last_error(mp_error::kSystemPageList);
    return 0;
  }
  const std::vector<uint16_t> in_group = PagesInGroup(usable, group_bitmap);
  if (in_group.size() > kMinGroupPages) FillSystemPageList(in_group, out, count);
  return 1;
}

}  // namespace ze
