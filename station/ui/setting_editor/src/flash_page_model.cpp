/*
 * Keeps the flash page's lists, ticks and enable flags in step with a production record. The
 * constructor builds the lists that do not change, Fill selects the record's values in them, and
 * the On... handlers redo whatever depends on a choice: the sorting levels follow the scan type,
 * the parts follow the vendor. Apply checks the entries and then writes the selections back. A
 * list with selection -1 has no choice, and Apply then leaves that field of the record as it was.
 */
#include "station/ui/setting_editor/flash_page_model.h"

#include "station/ui/dialogs/megabytes.h"

#include <cstdio>

#include "hollin.h"

namespace station::ui {
namespace {

// Fill matches these names exactly against forcedFlashVendor, and Apply stores the chosen one as
// text, so renaming an entry would stop existing records from selecting it.
constexpr const char* kVendors[] = {"Samsung", "Micron", "Intel", "Toshiba",
                                    "SanDisk", "Hynix",  "PSC"};
// Each count shifted right by one gives its position in this table (1 to 0, 2 to 1, 4 to 2), which
// is how Fill finds it; another count would have to keep that relation.
constexpr int32_t kWayCounts[] = {1, 2, 4};
constexpr int kTimingModes = 16;
constexpr int kEccItems = 9;
constexpr int kRealEccItems = 70;
// Sorting-level positions that sort by block, which "Normal Scan" cannot do.
constexpr int kFirstBlockSortingLevel = 3;
constexpr int kNormalScanPosition = 1;

// A position outside the list becomes -1 rather than an invalid index. The parameter is 64 bits
// wide so that a caller can subtract 1 from any 32-bit field without overflow.
void Select(DropList& list, int64_t position) {
  list.selection = position >= 0 && position < static_cast<int64_t>(list.items.size())
                       ? static_cast<int>(position)
                       : -1;
}

// Stores the position itself, so it suits lists whose position is the stored value; lists with
// separate data go through SelectedData.
int SelectionOr(const DropList& list, int32_t fallback) {
  return list.selection >= 0 ? list.selection : fallback;
}

DropList WayList() {
  DropList list;
  for (int32_t ways : kWayCounts) list.items.push_back({std::to_string(ways), ways});
  return list;
}

int EnumPart(int /*index*/, const char* part_text, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(part_text);
  return 1;
}

}  // namespace

// On false `data` is left untouched. Apply counts on this when it passes a record field directly:
// no selection keeps the old value.
bool DropList::SelectedData(int32_t& data) const {
  if (selection < 0 || selection >= static_cast<int>(items.size())) return false;
  data = items[static_cast<size_t>(selection)].data;
  return true;
}

// Takes the first exact match; a text that is not in the list leaves nothing selected.
void DropList::SelectText(const std::string& text) {
  selection = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].text == text) {
      selection = static_cast<int>(i);
      return;
    }
  }
}

// The lister keeps its own copy of the folder, so it may outlive the argument. The file names are
// appended directly, so the folder must already end with a separator.
FlashPartLister DatabasePartLister(const std::string& program_folder) {
  return [program_folder](const std::string& vendor) {
    std::vector<std::string> parts;
    HLN_HANDLE handle = HLN_Initialize((program_folder + "FlashDatabase.ini").c_str(),
                                       (program_folder + "PNIndex.ini").c_str());
    // A database that cannot be opened gives an empty part list, not an error.
    if (handle == nullptr) return parts;
    HLN_EnumFlashByVendor(handle, vendor.c_str(), EnumPart, &parts);
    HLN_Destroy(handle);
    return parts;
  };
}

// "AB-12-98D7" splits into "AB-12" and "98D7"; an item without a dash is all part number and
// clears the ID.
void SplitPartItem(const std::string& item, std::string& part_number, std::string& flash_id) {
  // Flash IDs are hexadecimal, so the last dash ends a part number that holds dashes itself.
  const size_t dash = item.rfind('-');
  if (dash == std::string::npos) {
    part_number = item;
    flash_id.clear();
    return;
  }
  part_number = item.substr(0, dash);
  flash_id = item.substr(dash + 1);
}

CFlashPageModel::CFlashPageModel(const CStringTable& strings, int level, int32_t real_ecc,
                                 FlashPartLister parts)
    : strings_(strings), level_(level), real_ecc_(real_ecc), parts_(std::move(parts)) {
  FlashControls& c = controls_;
  for (const char* vendor : kVendors) c.vendor.items.push_back({vendor, 0});
  c.channel = WayList();
  c.ce = WayList();
  for (int i = 0; i < kTimingModes; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%d", i == 0 ? ' ' : '+', i);
    c.timing_mode.items.push_back({text, i});
  }
  c.scan_type.items = {{strings.Load(IDS_HIGH_LEVEL_FORMAT), 0},
                       {strings.Load(IDS_LOW_LEVEL_FORMAT), 1}};
  // "Half Scan" and "Sector" both carry data 2, so the data alone cannot tell which was chosen;
  // Apply therefore stores the position as well.
  c.sorting_mode.items = {{strings.Load(IDS_HALF_SCAN), 2},
                          {strings.Load(IDS_NORMAL_SCAN), 1},
                          {strings.Load(IDS_PAGE), 0},
                          {strings.Load(IDS_SECTOR), 2}};
  // This adds position 4 at level 2. At other levels a record that holds it shows no selection,
  // and Apply keeps its stored mode.
  if (level == 2) c.sorting_mode.items.push_back({strings.Load(IDS_SECTOR_DEBUG), 3});
  c.optimum.items = {{strings.Load(IDS_CAPACITY), 0}, {strings.Load(IDS_PERFORMANCE), 1}};
  // In both cases the data of an item is its position plus 1, which matters to how the threshold
  // is read back.
  const int ecc_items = real_ecc == 1 ? kRealEccItems : kEccItems;
  for (int i = 1; i <= ecc_items; ++i) c.ecc.items.push_back({std::to_string(i), i});
  for (int i = 0; i < 5; ++i) c.ecc_tuning.items.push_back({std::string(1, char('A' + i)), i});
}

// Rebuilding drops the selection, so callers select a level afterwards. The low-level list has
// five entries and the other has four.
void CFlashPageModel::FillSortingLevels(bool low_level) {
  DropList& list = controls_.sorting_level;
  list.items.clear();
  list.selection = -1;
  if (low_level) {
    for (int i = 0; i < 5; ++i) {
      list.items.push_back({strings_.Load(IDS_LOW_LEVEL) + std::to_string(i + 1), i});
    }
    return;
  }
  const StringId levels[] = {IDS_PRODUCTED, IDS_NEW, IDS_CLEAN, IDS_CLEAN_NEW};
  for (int i = 0; i < 4; ++i) list.items.push_back({strings_.Load(levels[i]), i});
}

void CFlashPageModel::Fill(const CProductionSetting& record) {
  FlashControls& c = controls_;
  c.force_id = record.ForceID != 0;
  OnForceIdClicked(c.force_id);

  // The upper four bits hold the list position: 50 (0x32) gives 3, "Sector".
  Select(c.sorting_mode, (record.SortingMode >> 4) & 15);
  Select(c.channel, record.channels >> 1);
  Select(c.ce, record.banks >> 1);
  Select(c.timing_mode, record.timingMode);

  const int32_t setting = record.CapacitySetting;
  // An unknown capacity setting selects no radio button, and Apply then keeps the stored one.
  c.capacity_setting = setting >= 0 && setting <= 2 ? setting : -1;
  enables_.fix_size = setting == 2;
  c.smart_capacity = record.SmartCapacityCalculate != 0;
  c.fix_size_mb = MegabytesText(record.CapacityFixSize);

  const bool low_level = record.LowLevelFormat != 0;
  Select(c.scan_type, low_level ? 1 : 0);
  FillSortingLevels(low_level);
  enables_.ecc = enables_.ecc_tuning = low_level;
  // Each scan type has its own level field; the list must have been rebuilt for the type before
  // this selection.
  Select(c.sorting_level, low_level ? record.SortingLevel : record.FormatLevel);

  // With real_ecc_ at 1 the threshold is the number shown, so 40 sits at position 39. Otherwise
  // the threshold is the position itself, so 3 selects the item reading "4".
  Select(c.ecc, real_ecc_ == 1 ? int64_t{record.ECCThreshold} - 1 : record.ECCThreshold);
  Select(c.ecc_tuning, record.ECCTuning);
  Select(c.optimum, record.SortingOptimum);
  enables_.smart_capacity = record.SortingOptimum == 1;

  // Filling is not a choice by the user. With this flag down, Apply leaves the stored part number
  // and ID alone, even if the part is not in the vendor's list.
  part_chosen_ = false;
  c.vendor.SelectText(record.forcedFlashVendor);
  c.part.items.clear();
  c.part.selection = -1;
  // An unknown vendor gives -1 here and returns early, which is why the part list was emptied
  // beforehand.
  OnVendorChanged(c.vendor.selection);
  c.part.SelectText(record.forcedFlashPartNumber + "-" + record.forcedFlashID);
}

void CFlashPageModel::OnForceIdClicked(bool checked) {
  controls_.force_id = checked;
  enables_.vendor = enables_.part = enables_.channel = enables_.ce = checked;
}

void CFlashPageModel::OnCapacityRadio(int setting) {
  controls_.capacity_setting = setting;
  enables_.fix_size = setting == 2;
}

// The level, threshold and tuning come from the record, not from the controls, so choices not yet
// applied are replaced when the scan type changes.
void CFlashPageModel::OnScanTypeChanged(int selection, const CProductionSetting& record) {
  FlashControls& c = controls_;
  Select(c.scan_type, selection);
  const bool low_level = c.scan_type.selection == 1;
  FillSortingLevels(low_level);
  enables_.ecc = enables_.ecc_tuning = low_level;
  if (!low_level) {
    Select(c.sorting_level, record.FormatLevel);
    return;
  }
  const int32_t threshold = record.ECCThreshold;
  if (real_ecc_ == 1) {
    Select(c.ecc, int64_t{threshold} - 1);
  } else {
    // Unlike Fill, which leaves an unlisted threshold unselected, switching to low level falls
    // back to position 3.
    Select(c.ecc, threshold < 0 || threshold > 8 ? 3 : threshold);
  }
  Select(c.ecc_tuning, record.ECCTuning >= 0 && record.ECCTuning <= 4 ? record.ECCTuning : 0);
  Select(c.sorting_level, record.SortingLevel);
}

void CFlashPageModel::OnOptimumChanged(int selection) {
  Select(controls_.optimum, selection);
  enables_.smart_capacity = controls_.optimum.selection == 1;
}

void CFlashPageModel::OnVendorChanged(int selection) {
  FlashControls& c = controls_;
  Select(c.vendor, selection);
  // Losing the selection keeps the parts already listed.
  if (c.vendor.selection < 0) return;
  c.part.items.clear();
  c.part.selection = -1;
  if (!parts_) return;
  for (std::string& item : parts_(c.vendor.items[static_cast<size_t>(c.vendor.selection)].text)) {
    c.part.items.push_back({std::move(item), 0});
  }
}

void CFlashPageModel::OnPartChanged(int selection) {
  Select(controls_.part, selection);
  // Clearing the selection does not withdraw a part chosen earlier; its split number and ID stay
  // ready for Apply.
  if (controls_.part.selection < 0) return;
  SplitPartItem(controls_.part.items[static_cast<size_t>(controls_.part.selection)].text,
                chosen_part_number_, chosen_flash_id_);
  part_chosen_ = true;
}

// Both refusals come before any change, and the edits are made on a copy, so a refused page leaves
// the record exactly as it was.
ApplyResult CFlashPageModel::Apply(CProductionSetting& record) const {
  const FlashControls& c = controls_;
  unsigned long megabytes = 0;
  if (auto refusal = ParseMegabytes(c.fix_size_mb, "Fix Capacity (MB)", megabytes)) {
    return refusal;
  }
  const int level = c.sorting_level.selection;
  if ((level == kFirstBlockSortingLevel || level == kFirstBlockSortingLevel + 1) &&
      c.sorting_mode.selection == kNormalScanPosition) {
    return PageRefusal{kSortingRefusal, "Error"};
  }

  CProductionSetting next = record;
  next.ForceID = c.force_id ? 1 : 0;
  c.channel.SelectedData(next.channels);
  c.ce.SelectedData(next.banks);
  if (c.vendor.selection >= 0) {
    next.forcedFlashVendor = c.vendor.items[static_cast<size_t>(c.vendor.selection)].text;
  }
  if (part_chosen_) {
    next.forcedFlashPartNumber = chosen_part_number_;
    next.forcedFlashID = chosen_flash_id_;
  }
  next.timingMode = SelectionOr(c.timing_mode, next.timingMode);
  next.SortingOptimum = SelectionOr(c.optimum, next.SortingOptimum);
  if (c.capacity_setting >= 0) next.CapacitySetting = c.capacity_setting;
  next.CapacityFixSize = SectorsOf(static_cast<uint32_t>(megabytes));
  next.LowLevelFormat = SelectionOr(c.scan_type, next.LowLevelFormat);
  // The scan type must already be in `next`, since it decides which of the two level fields
  // receives the position; the other keeps its value.
  if (level >= 0) (next.LowLevelFormat != 0 ? next.SortingLevel : next.FormatLevel) = level;
  int32_t mode_data = 0;
  if (c.sorting_mode.SelectedData(mode_data)) {
    // Position 3 with data 2 stores (3 << 4) | 2 = 50, which Fill turns back into position 3.
    next.SortingMode = (c.sorting_mode.selection << 4) | mode_data;
  }
  // The mirror of Fill: the item's data, position plus 1, is stored in the first case and the bare
  // position in the second.
  if (real_ecc_ == 1) {
    c.ecc.SelectedData(next.ECCThreshold);
  } else {
    next.ECCThreshold = SelectionOr(c.ecc, next.ECCThreshold);
  }
  next.ECCTuning = SelectionOr(c.ecc_tuning, next.ECCTuning);
  next.SmartCapacityCalculate = c.smart_capacity ? 1 : 0;
  record = next;
  return std::nullopt;
}

}  // namespace station::ui
