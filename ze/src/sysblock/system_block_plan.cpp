// The plan of a system block: which page carries what.
#include <algorithm>
#include <string>

#include "device/command_units.h"
#include "flash/group_page_table.h"
#include "pages/firm_page.h"
#include "platform/byte_order.h"
#include "production/mp_errors.h"
#include "sysblock/system_block_writer.h"

namespace ze {

namespace {

// Read-retry mode in which pages without content are written as fill pages, unless the group
// search asks otherwise.
constexpr uint8_t kRetryModeFillPages = 21;
// Threshold on the system page count: 16 or more entries make the group's unused pages dummies, 15
// or fewer leave them unwritten.
constexpr uint16_t kDummyPagesAbove = 15;
constexpr size_t kNftlSectorMask = 199;
// Upper limit for the firmware code, in multiples of the device's firmware buffer: a buffer of
// 65536 bytes allows 524288.
constexpr uint32_t kFirmwareBufferCopies = 8;

// One table page: its position in the system page list, its name for the log and the method that
// writes it.
struct TablePosition {
  size_t position;
  const char* name;
  SystemTableWriter writer;
};

}  // namespace

// Logs and sets the error, and returns 0 so that callers can hand the refusal straight on.
int CSystemBlockWriter::Unusable(const char* what, size_t position, uint16_t page) {
  Log(CMpLog::kHeading, std::string(what) + " page (position " + std::to_string(position) +
                            ", page " + std::to_string(page) + ") is not usable");
  device_.set_last_error(mp_error::kSystemPagePosition);
  return 0;
}

// Claims a page for one entry. The position is an index into the system page list, not a page
// number; the list turns it into the page. The list is read afresh on each call, so a change to it
// between calls moves the later positions.
int CSystemBlockWriter::PlanPosition(size_t position, const char* what, SystemPagePlanEntry entry) {
  const std::vector<uint16_t>& list = run_.system_page_list;
  const uint16_t page = position < list.size() ? list[position] : kNoPage;
  // Catches a position past the list and a listed page that is outside the block.
  if (page >= plan_.size()) return Unusable(what, position, page);
  const SystemPageKind kind = plan_[page].kind;
  // Only pages still empty or dummy may be claimed, so two contents cannot land on one page. A
  // fill page is refused too: in fill mode a listed page must belong to the selected group.
  if (kind != SystemPageKind::kNothing && kind != SystemPageKind::kDummy) {
    return Unusable(what, position, page);
  }
  plan_[page] = entry;
  return 1;
}

// Searches only the counted entries and takes out one occurrence. With a count of 20 and a hit at
// position 4, the entry at 5 moves to 4 and so on, and the count becomes 19. The run's own list is
// changed, so later users see the shifted positions.
void CSystemBlockWriter::RemoveFirstSystemPage63() {
  std::vector<uint16_t>& list = run_.system_page_list;
  const size_t count = std::min<size_t>(run_.system_page_count, list.size());
  const auto end = list.begin() + static_cast<std::ptrdiff_t>(count);
  const auto found = std::find(list.begin(), end, kRemovedSystemPage);
  if (found == end) return;
  // The entries after it move up; the list keeps its length and the count says one less.
  std::copy(found + 1, list.end(), found);
  // The last slot would otherwise repeat the entry that has just moved up.
  list.back() = kNoPage;
  --run_.system_page_count;
}

// Fills plan_ in a fixed order: blank pages, the group's pages, LINF, PINF, FIRM, the tables and
// the firmware code. The order matters, because later entries claim only pages still free and the
// page list is shortened on the way. Returns 0 with the last error set at the first page that
// cannot be placed.
int CSystemBlockWriter::BuildSystemBlockPlan() {
  const ZeMpParameters& p = run_.parameters;
  const MpRunState::IdbtSearch& search = run_.idbt;
  SystemPagePlanEntry blank;
  if (p.read_retry_mode == kRetryModeFillPages && !search.group_mode_fill) {
    blank.kind = SystemPageKind::kFill;
  }
  plan_.assign(p.pages_per_block, blank);

  // The pages of the group the flash is written in: dummy pages when the list is long enough to
  // spare them.
  {
    CGroupPageTable groups(p.group_page_type);
    if (search.x_mark) groups.SelectGroup(1);
    // At least one element, so the group table has room even when the block has no pages.
    std::vector<uint16_t> pages(std::max<size_t>(p.pages_per_block, 1), kNoPage);
    int count = 0;
    if (!groups.GroupPageTable(pages, &count)) {
      Log(CMpLog::kHeading,
          "the group page table of type " + std::to_string(p.group_page_type) + " cannot be read");
      device_.set_last_error(mp_error::kSystemPagePosition);
      return 0;
    }
    const SystemPageKind kind = run_.system_page_count > kDummyPagesAbove
                                    ? SystemPageKind::kDummy
                                    : SystemPageKind::kNothing;
    // The reported count is held between 0 and the table's size before it is used as a limit.
    const size_t listed = std::min<size_t>(static_cast<size_t>(std::max(count, 0)), pages.size());
    for (size_t i = 0; i < listed; ++i) {
      // Page numbers outside the block are passed over, not treated as errors. In fill mode this
      // step also turns the group's pages from fill into claimable ones.
      if (pages[i] < plan_.size()) plan_[pages[i]].kind = kind;
    }
  }

  SystemPagePlanEntry linf;
  linf.kind = SystemPageKind::kTableWriter;
  // This option makes WriteSystemBlock send the system area's ECC strength before the page and the
  // run's after it.
  linf.options = kPlanSystemAreaEcc;
  linf.object = this;
  linf.writer = &CSystemBlockWriter::WriteLinfPage;
  const uint16_t linf_page = run_.system_block.linf_page;
  if (linf_page >= plan_.size()) return Unusable("LINF", 0, linf_page);
  // Set directly, not by list position: LINF comes first, so it may take its page whatever the
  // blank kind was. From here on PlanPosition refuses that page.
  plan_[linf_page] = linf;

  const std::vector<uint16_t>& list = run_.system_page_list;
  // When the list names LINF's page at the usual PINF position, that page is already taken, and
  // PINF moves to position 0.
  const size_t pinf_position =
      list.size() > kPinfPosition && list[kPinfPosition] == linf_page ? 0 : kPinfPosition;
  SystemPagePlanEntry pinf;
  pinf.kind = SystemPageKind::kBuffer;
  pinf.options = kPlanSystemAreaEcc;
  const ZePinfExtraData* extra = p.pinf_extra;
  // Extra data counts only when it has both a length and a pointer; otherwise the page is written
  // without it.
  if (extra != nullptr && extra->length != 0 && extra->data != nullptr) {
    pinf.options |= kPlanPinfExtraData;
  }
  // The plan keeps a pointer, not a copy: what pinf_ holds when the block is written is what goes
  // out.
  pinf.buffer = pinf_.data();
  pinf.buffer_length = kSystemInfoPageSize;
  if (!PlanPosition(pinf_position, "PINF", pinf)) return 0;
  // Noted before the removal below, which can move the list's entries. The index is valid because
  // PlanPosition accepted it.
  pinf_page_number_ = list[pinf_position];

  // Must come before the FIRM page is built: that page names the code's pages from this list, and
  // the tables and the code are placed by the same shifted positions.
  RemoveFirstSystemPage63();

  FirmInputs firm_in;
  firm_in.sectors_per_unit =
      FirmSectorsPerUnit(SystemUnitSectors(run_), p.planes & ZE_MP_PLANES_COUNT_MASK,
                         p.force_one_plane != 0, device_.page_option_switch());
  firm_in.system_block = run_.system_block.block;
  firm_in.sector_mask = platform::GetBe16(&run_.nftl_state[kNftlSectorMask]);
  // The field is one byte wide, so larger pages are held at 255 instead of wrapping to a small
  // number.
  firm_in.sectors_per_page =
      static_cast<uint8_t>(std::min<uint32_t>(PageSize() / kSectorBytes, 0xFF));
  firm_in.system_page_list = list.data();
  // Positions past the count hold 0xFFFF: the FIRM page names them as they stand.
  firm_in.system_page_count = list.size();
  std::string reason;
  if (!BuildFirmPage(firm_in, firm_.data(), firm_.size(), &reason)) {
    Log(CMpLog::kHeading, reason);
    device_.set_last_error(mp_error::kFirmPage);
    return 0;
  }
  SystemPagePlanEntry firm;
  firm.kind = SystemPageKind::kBuffer;
  firm.buffer = firm_.data();
  firm.buffer_length = kSystemInfoPageSize;
  if (!PlanPosition(kFirmPosition, "FIRM", firm)) return 0;

  std::vector<TablePosition> tables = {
      {3, "group pages", &CSystemBlockWriter::WriteGroupPages},
      {4, "scramble seed table", &CSystemBlockWriter::WriteScrambleSeedTable},
      {5, "read-retry table", &CSystemBlockWriter::WriteReadRetryTable},
      {6, "bad column table", &CSystemBlockWriter::WriteBadColumnTable}};
  // These kinds carry further tables at positions 7 to 9; for other kinds those positions stay
  // unclaimed.
  if (KindFromNine()) {
    tables.push_back({7, "downgrade info table", &CSystemBlockWriter::WriteDowngradeInfoTable});
    tables.push_back({8, "LBCT table", &CSystemBlockWriter::WriteLbctTable});
  }
  for (const TablePosition& t : tables) {
    SystemPagePlanEntry entry;
    entry.kind = SystemPageKind::kTableWriter;
    entry.object = this;
    entry.writer = t.writer;
    if (!PlanPosition(t.position, t.name, entry)) return 0;
  }
  if (KindFromNine()) {
    const ZeControlRegisterTable* registers = p.control_registers;
    SystemPagePlanEntry entry;
    if (registers != nullptr && registers->length != 0 && registers->data != nullptr) {
      entry.kind = SystemPageKind::kTableWriter;
      entry.object = this;
      entry.writer = &CSystemBlockWriter::WriteCtrlRegisterTable;
    } else {
      // Without register data the position is still claimed, so its page gets filler written even
      // where the group's pages would be left empty.
      entry.kind = SystemPageKind::kDummy;
    }
    if (!PlanPosition(9, "control register table", entry)) return 0;
  }
  return PlanFirmwareCode();
}

// Loads the current module's code, cuts it along the PROG ranges and claims one page per piece.
// The buffer must outlive the plan's use, since the entries point into it.
int CSystemBlockWriter::PlanFirmwareCode() {
  const uint32_t capacity = device_.firmware_buffer_size() * kFirmwareBufferCopies;
  // Zeros give the sector padding after the code a defined content.
  code_.assign(capacity, 0);
  uint32_t length = 0;
  const std::array<uint8_t, 4>& tag = device_.current_module();
  if (!device_.firmware_image().loaded() ||
      !device_.firmware_image().ModuleByTag(device_.section_mask(), tag.data(), capacity,
                                            code_.data(), &length)) {
    Log(CMpLog::kHeading, "the firmware code of module " + std::string(tag.begin(), tag.end()) +
                              " is not in the firmware image (or longer than " +
                              std::to_string(capacity) + " bytes)");
    device_.set_last_error(mp_error::kFirmwareCode);
    return 0;
  }
  std::array<uint8_t, kProgDescriptorSize> prog{};
  // No error is set here; the last error is left to the call.
  if (!device_.BuildProgBlock(prog.data())) return 0;
  // The FIRM page names the code's pages: SystemPageList positions 10 to 41.
  const std::vector<uint16_t>& list = run_.system_page_list;
  std::vector<uint16_t> pages;
  for (size_t i = 0; i < kFirmPageEntries; ++i) {
    const size_t position = kFirmFirstListPosition + i;
    // Missing entries are kept as kNoPage, not skipped, so that index i here still matches list
    // position kFirmFirstListPosition + i.
    pages.push_back(position < list.size() ? list[position] : kNoPage);
  }
  std::vector<FirmwarePiece> pieces;
  std::string reason;
  if (!PlaceFirmwareCode(length, PageSize(), ProgRangesOf(prog), pages, &pieces, &reason)) {
    Log(CMpLog::kHeading, reason);
    device_.set_last_error(mp_error::kSystemPagePosition);
    return 0;
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    const FirmwarePiece& piece = pieces[i];
    // The last piece is rounded up to a sector and may reach past the buffer: 1300 bytes of code
    // end at 1536.
    if (piece.code_offset + piece.length > code_.size())
      code_.resize(piece.code_offset + piece.length, 0);
    SystemPagePlanEntry entry;
    entry.kind = SystemPageKind::kBuffer;
    entry.buffer_length = piece.length;
    // Piece i took entry i of the page list, so this position leads to the same page as
    // pieces[i].page, which the loop below relies on.
    if (!PlanPosition(kFirmFirstListPosition + i, "firmware code", entry)) return 0;
  }
  // The code buffer may have grown: the pointers are set once it stands.
  for (size_t i = 0; i < pieces.size(); ++i) {
    plan_[pieces[i].page].buffer = code_.data() + pieces[i].code_offset;
  }
  return 1;
}

}  // namespace ze
