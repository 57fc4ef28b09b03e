#include <algorithm>

#include "checker.h"

// Every system block the controller may boot from, judged alike: the controller scans chip
// enable 0 block by block and boots from the first LINF page whose PINF and FIRM pages hold, so
// each LINF page there is a copy it may take. The copies are written from one record: apart from
// the bytes that name their own block, they are equal.
namespace sim::check {

namespace {

bool StartsWith(std::span<const uint8_t> bytes, const char (&magic)[5]) {
  return bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, magic);
}

std::string HexByte(uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0xF];
}

// The LINF record's bytes that depend on the block it lies in: the PINF page's unit (5, 6) and
// the two checksums (11, 15).
constexpr uint32_t kLinfOwnBytes[] = {5, 6, 11, 15};
constexpr uint32_t kPinfChecksum = 511;

}  // namespace

void Checker::FindSystemBlocks() {
  std::vector<uint8_t> page(std::min<size_t>(kLinfPageBytes, shape_.page_size));
  const Note quiet = [](uint32_t, const std::string&) {};
  for (uint32_t b = 0; b < shape_.blocks && !fault_; ++b) {
    if (!ArrayBlock(0, b)) continue;
    const BlockRef block = CeBlock(0, b);
    for (uint32_t p = 0; p < shape_.pages; ++p) {
      // A page the ECC cannot correct is no LINF page to the controller either.
      if (!Read(block, p, 0, page, "LINF")) {
        if (fault_) return;
        continue;
      }
      // Every page is read, as the controller's scan does: a fill page of 0xFF may come first.
      std::optional<LinfRecord> record;
      size_t slot = 0;
      bool noted = false;
      for (size_t at = 0; at + kLinfRecordBytes <= page.size() && !record; at += kLinfSlotStep) {
        const std::span<const uint8_t> bytes = std::span<const uint8_t>(page).subspan(at);
        if (!StartsWith(bytes, "LINF")) continue;
        // A damaged record is named once a page; the controller reads on to the next slot.
        record = ReadLinfRecord(bytes, static_cast<uint32_t>(at),
                                noted ? quiet : NoteFor("LINF", block, p));
        noted = true;
        slot = at;
      }
      if (!record) continue;
      CheckLinfSlots(page, slot, NoteFor("LINF", block, p));
      SystemBlockCopy copy;
      copy.block = b;
      copy.linf_page = p;
      copy.record = *record;
      copies_.push_back(copy);
    }
  }
  if (fault_) return;
  if (copies_.empty()) {
    Add("LINF", CeBlock(0, 0), 0, 0, "no LINF page on channel 0, chip enable 0");
    return;
  }
  for (SystemBlockCopy& copy : copies_) {
    JudgeSystemBlock(&copy);
    if (fault_) return;
    report_.system_blocks.push_back(PageName(CeBlock(0, copy.block), copy.linf_page));
  }
  for (const SystemBlockCopy& copy : copies_) {
    CheckLocations(copy);
    CheckSummary(copy);
  }
  for (size_t i = 1; i < copies_.size() && !fault_; ++i) {
    if (copies_[i].block != copies_.front().block) CompareCopies(copies_.front(), copies_[i]);
  }
}

void Checker::JudgeSystemBlock(SystemBlockCopy* copy) {
  const BlockRef block = CeBlock(0, copy->block);
  Hold(0, copy->block, "the LINF page " + PageName(block, copy->linf_page));
  if (const BadBlock* bad = BadOf(block)) {
    Add("LINF", block, copy->linf_page, 0, "the system block is a bad block (" + bad->why + ")");
  }
  if (!ReadPinf(copy)) return;
  ReadFirm(copy);
}

bool Checker::ReadPinf(SystemBlockCopy* copy) {
  const BlockRef block = CeBlock(0, copy->block);
  const LinfRecord& record = copy->record;
  const std::optional<BlockPage> at = PinfPlace(record, shape_.pages, shape_.blocks);
  if (!at) {
    Add("LINF", block, copy->linf_page, 5,
        "the LINF record names unit " + std::to_string(record.unit) + " page " +
            std::to_string(record.page_in_unit) + ", outside the flash");
    return false;
  }
  if (!ArrayBlock(0, at->block)) {
    Add("LINF", block, copy->linf_page, 5,
        "the LINF record names block " + std::to_string(at->block) +
            ", which lies between the dies of chip enable 0");
    return false;
  }
  // The writer places the PINF page in the block that carries the LINF page.
  if (at->block != copy->block) {
    Add("LINF", block, copy->linf_page, 5,
        "the LINF record names the PINF page " + PageName(CeBlock(0, at->block), at->page) +
            ", outside its own block");
    return false;
  }
  std::vector<uint8_t> page(std::max<size_t>(kPinfBytes, shape_.page_size));
  if (!Read(block, at->page, 0, page, "PINF")) {
    if (!fault_) Add("PINF", block, at->page, 0, "the PINF page cannot be read");
    return false;
  }
  copy->pinf_page = at->page;
  copy->pinf = ReadPinfPage(page, NoteFor("PINF", block, at->page));
  if (!copy->pinf) return false;
  if (report_.pinf_page.empty()) {
    // The whole page for the volume level: the run's information lies past the descriptor part.
    report_.serial = copy->pinf->serial;
    page.resize(shape_.page_size);
    report_.pinf_page = std::move(page);
  }
  return true;
}

void Checker::ReadFirm(SystemBlockCopy* copy) {
  const BlockRef block = CeBlock(0, copy->block);
  // The FIRM page: the first page of the block that starts "FIRM".
  std::vector<uint8_t> firm(kFirmBytes);
  for (uint32_t p = 0; p < shape_.pages; ++p) {
    if (!Read(block, p, 0, std::span<uint8_t>(firm).first(4), "FIRM")) {
      if (fault_) return;
      continue;
    }
    if (!StartsWith(firm, "FIRM")) continue;
    if (!Read(block, p, 0, firm, "FIRM")) return;
    copy->firm_page = p;
    const std::optional<FirmPage> entries =
        ReadFirmPage(firm, shape_.pages, NoteFor("FIRM", block, p));
    if (!entries) return;
    if (entries->block != copy->block) {
      Add("FIRM", block, p, kFirmBlock,
          "the FIRM page names block " + std::to_string(entries->block) + ", not its own " +
              std::to_string(copy->block));
    }
    const std::optional<bool> erased = Erased(block, entries->pages.front());
    if (!fault_ && erased.value_or(true)) {
      Add("FIRM", block, p, kFirmEntries,
          "the first firmware page " + std::to_string(entries->pages.front()) +
              (erased ? " is not programmed" : " cannot be read"));
    }
    return;
  }
  if (!fault_) {
    Add("FIRM", block, copy->pinf_page.value_or(0), 0, "no FIRM page in the PINF page's block");
  }
}

// The descriptors that locate a table of the system block name this block, device 0, and a
// programmed page of it; the downgrade table's page starts "_WK_", the LBCT's "LBCT".
void Checker::CheckLocations(const SystemBlockCopy& copy) {
  if (!copy.pinf) return;
  const BlockRef block = CeBlock(0, copy.block);
  const uint32_t pinf_page = *copy.pinf_page;
  // The next system block entry's device: the summary's list, else the copies found.
  std::optional<uint8_t> next;
  if (copy.pinf->summary) {
    const std::vector<SystemBlockEntry>& list = copy.pinf->summary->system_blocks;
    const auto own = std::find_if(list.begin(), list.end(), [&](const SystemBlockEntry& e) {
      return e.device == 0 && e.block == copy.block;
    });
    if (own != list.end()) next = own + 1 == list.end() ? uint8_t{0xFF} : (own + 1)->device;
  } else {
    const bool later = std::any_of(copies_.begin(), copies_.end(),
                                   [&](const SystemBlockCopy& c) { return c.block > copy.block; });
    next = later ? uint8_t{0} : uint8_t{0xFF};
  }
  for (const TableLocation& l : copy.pinf->locations) {
    const std::string what =
        std::string("the type ") + std::to_string(l.type) + " descriptor of list " + l.list;
    if (l.block != copy.block) {
      Add("PINF", block, pinf_page, l.at + kLocationBlock,
          what + " names block " + std::to_string(l.block) + ", not its own " +
              std::to_string(copy.block));
    }
    if (l.device != 0) {
      Add("PINF", block, pinf_page, l.at + kLocationDevice,
          what + " names device " + std::to_string(l.device) + ", not 0");
    }
    // The table locations of list A carry the next system block entry's first byte; the
    // downgrade and LBCT locations of list B a 0.
    const std::optional<uint8_t> expected = l.list == 'A' ? next : std::optional<uint8_t>(0);
    if (expected && l.next != *expected) {
      Add("PINF", block, pinf_page, l.at + kLocationNext,
          what + " holds " + HexByte(l.next) + " at its byte 6, not " + HexByte(*expected) +
              (l.list == 'A' ? " (the next system block's device)" : ""));
    }
    if (l.page >= shape_.pages) {
      Add("PINF", block, pinf_page, l.at + kLocationPage,
          what + " names page " + std::to_string(l.page) + ", past the block's " +
              std::to_string(shape_.pages));
      continue;
    }
    std::vector<uint8_t> head(4);
    if (!Read(block, l.page, 0, head, "PINF")) {
      if (fault_) return;
      Add("PINF", block, pinf_page, l.at + kLocationPage,
          what + " names page " + std::to_string(l.page) + ", which cannot be read");
      continue;
    }
    const char* magic = l.type == kDowngradeLocationType ? "_WK_"
                        : l.type == kLbctLocationType    ? "LBCT"
                                                         : nullptr;
    const std::optional<bool> erased = magic ? std::optional<bool>() : Erased(block, l.page);
    if (magic != nullptr && !std::equal(head.begin(), head.end(), magic)) {
      Add("PINF", block, pinf_page, l.at + kLocationPage,
          what + " names page " + std::to_string(l.page) + ", which does not start \"" + magic +
              "\"");
    } else if (erased.value_or(false)) {
      Add("PINF", block, pinf_page, l.at + kLocationPage,
          what + " names page " + std::to_string(l.page) + ", which is erased");
    }
  }
}

// The NFTL summary names its own block and FIRM page, and lists every system block the
// controller may boot from.
void Checker::CheckSummary(const SystemBlockCopy& copy) {
  if (!copy.pinf || !copy.pinf->summary) return;
  const NftlSummary& summary = *copy.pinf->summary;
  const BlockRef block = CeBlock(0, copy.block);
  const uint32_t pinf_page = *copy.pinf_page;
  if (summary.system_block != copy.block) {
    Add("PINF", block, pinf_page, summary.at + kSummarySystemBlock,
        "the NFTL summary names system block " + std::to_string(summary.system_block) +
            ", not its own " + std::to_string(copy.block));
  }
  if (copy.firm_page && summary.firm_page != *copy.firm_page) {
    Add("PINF", block, pinf_page, summary.at + kSummaryFirmPage,
        "the NFTL summary names FIRM page " + std::to_string(summary.firm_page) +
            ", the block's FIRM page is " + std::to_string(*copy.firm_page));
  }
  for (const SystemBlockCopy& other : copies_) {
    const bool listed = std::any_of(
        summary.system_blocks.begin(), summary.system_blocks.end(), [&](const SystemBlockEntry& e) {
          return e.device == 0 && e.block == other.block && e.linf_page == other.linf_page;
        });
    if (!listed) {
      Add("PINF", block, pinf_page, summary.at + kSummaryList,
          "the NFTL summary does not list the system block " +
              PageName(CeBlock(0, other.block), other.linf_page) + " the controller may boot from");
    }
  }
}

// Every system block of a summary's list carries its LINF page, and no table takes its block.
void Checker::CheckListedBlocks() {
  for (const SystemBlockCopy& copy : copies_) {
    if (!copy.pinf || !copy.pinf->summary) continue;
    const NftlSummary& summary = *copy.pinf->summary;
    for (size_t i = 0; i < summary.system_blocks.size(); ++i) {
      const SystemBlockEntry& entry = summary.system_blocks[i];
      const uint32_t byte = summary.at + kSummaryList + static_cast<uint32_t>(6 * i);
      const BlockRef pinf = CeBlock(0, copy.block);
      const BlockRef listed = CeBlock(entry.device, entry.block);
      if (entry.device >= shape_.ces() || !ArrayBlock(entry.device, entry.block) ||
          entry.linf_page >= shape_.pages) {
        Add("PINF", pinf, *copy.pinf_page, byte,
            "the NFTL summary lists a system block outside the flash");
        continue;
      }
      const bool found = std::any_of(copies_.begin(), copies_.end(), [&](const SystemBlockCopy& c) {
        return entry.device == 0 && c.block == entry.block && c.linf_page == entry.linf_page;
      });
      if (found) continue;
      if (const BadBlock* bad = BadOf(listed)) {
        Add("PINF", pinf, *copy.pinf_page, byte,
            "the NFTL summary lists the bad block " + BlockName(listed) + " (" + bad->why + ")");
      }
      Hold(entry.device, entry.block, "the system block of the NFTL summary " + BlockName(listed));
      Add("PINF", pinf, *copy.pinf_page, byte,
          "the NFTL summary lists the LINF page " + PageName(listed, entry.linf_page) +
              ", which holds no LINF record the controller reads");
    }
  }
}

// Bytes of `page` that may differ between the two copies: those naming the copy's own block.
std::vector<bool> Checker::MayDiffer(const SystemBlockCopy& first, const SystemBlockCopy& other,
                                     uint32_t page) const {
  std::vector<bool> may(shape_.page_size, false);
  auto allow = [&](uint32_t byte) {
    if (byte < may.size()) may[byte] = true;
  };
  for (const SystemBlockCopy* copy : {&first, &other}) {
    if (page == copy->linf_page) {
      for (size_t at = 0; at + kLinfRecordBytes <= kLinfPageBytes; at += kLinfSlotStep) {
        for (uint32_t byte : kLinfOwnBytes) allow(static_cast<uint32_t>(at) + byte);
      }
    }
    if (copy->pinf && page == copy->pinf_page) {
      allow(kPinfChecksum);
      for (const TableLocation& l : copy->pinf->locations) {
        allow(l.at + kLocationBlock);
        allow(l.at + kLocationBlock + 1);
        if (l.list == 'A') allow(l.at + kLocationNext);
      }
      if (copy->pinf->summary) {
        allow(copy->pinf->summary->at + kSummarySystemBlock);
        allow(copy->pinf->summary->at + kSummarySystemBlock + 1);
      }
    }
    if (page == copy->firm_page) {
      allow(kFirmBlock);
      allow(kFirmBlock + 1);
    }
  }
  return may;
}

void Checker::CompareCopies(const SystemBlockCopy& first, const SystemBlockCopy& other) {
  const BlockRef a = CeBlock(0, first.block);
  const BlockRef b = CeBlock(0, other.block);
  // The LBCT page carries one of two tables, chosen by the block number's parity.
  std::optional<uint32_t> lbct;
  if ((first.block ^ other.block) & 1) {
    for (const SystemBlockCopy* copy : {&first, &other}) {
      if (!copy->pinf) continue;
      for (const TableLocation& l : copy->pinf->locations) {
        if (l.type == kLbctLocationType) lbct = l.page;
      }
    }
  }
  std::vector<uint8_t> mine(shape_.page_size);
  std::vector<uint8_t> theirs(shape_.page_size);
  for (uint32_t p = 0; p < shape_.pages; ++p) {
    if (p == lbct) continue;
    const bool read_first = Read(a, p, 0, mine, "system block");
    if (fault_) return;
    const bool read_other = Read(b, p, 0, theirs, "system block");
    if (fault_) return;
    if (!read_first || !read_other) {
      if (read_first != read_other) {
        Add("system block", read_other ? a : b, p, 0,
            "the page cannot be read, its copy " + PageName(read_other ? b : a, p) + " can");
      }
      continue;
    }
    const std::vector<bool> may = MayDiffer(first, other, p);
    uint32_t count = 0;
    std::optional<uint32_t> at;
    for (uint32_t i = 0; i < shape_.page_size; ++i) {
      if (mine[i] == theirs[i] || may[i]) continue;
      if (!at) at = i;
      ++count;
    }
    if (!at) continue;
    const char* table = p == other.linf_page   ? "LINF"
                        : p == other.pinf_page ? "PINF"
                        : p == other.firm_page ? "FIRM"
                                               : "system block";
    Add(table, b, p, *at,
        "the page differs from its copy " + PageName(a, p) + " in " + std::to_string(count) +
            " bytes, the first holding " + HexByte(theirs[*at]) + " where the copy holds " +
            HexByte(mine[*at]));
  }
}

}  // namespace sim::check
