#pragma once

#include <functional>
#include <string>
#include <vector>

#include "station/settings/production_setting.h"
#include "station/settings/string_table.h"
#include "station/ui/setting_editor/page_refusal.h"

namespace station::ui {

// Control ids of the memory-setting page.
enum FlashPageId : int {
  IDC_FL_FIX_SIZE = 1078,
  IDC_FL_CAPACITY_AUTO = 1079,
  IDC_FL_CAPACITY_BIN = 1080,
  IDC_FL_CAPACITY_FIX = 1081,
  IDC_FL_SORTING_LEVEL = 1066,
  IDC_FL_FORCE_ID = 1094,
  IDC_FL_PART = 1096,
  IDC_FL_CHANNEL = 1099,
  IDC_FL_CE = 1100,
  IDC_FL_CAPACITY_GROUP = 1161,
  IDC_FL_TIMING_MODE = 1184,
  IDC_FL_SCAN_TYPE = 1369,
  IDC_FL_ECC = 1371,
  IDC_FL_ECC_TUNING = 1373,
  IDC_FL_OPTIMUM = 1419,
  IDC_FL_SMART_CAPACITY = 1420,
  IDC_FL_SORTING_MODE = 1423,
  IDC_FL_VENDOR = 1433,
};

// A drop list item: its text and the number it stands for.
struct ListItem {
  std::string text;
  int32_t data = 0;
};

// A drop list: its items and the selected position (-1: none).
struct DropList {
  std::vector<ListItem> items;
  int selection = -1;

  // The selected item's data; false without a selection.
  bool SelectedData(int32_t& data) const;
  // Selects the first item whose text is `text`; none when no item has it.
  void SelectText(const std::string& text);
};

// The capacity radios: 0 auto, 1 bin, 2 fixed; -1 none checked.
struct FlashControls {
  bool force_id = false;
  DropList vendor;
  DropList part;
  DropList channel;
  DropList ce;
  DropList timing_mode;
  DropList scan_type;  // 0 high level, 1 low level
  DropList sorting_mode;
  DropList sorting_level;
  DropList ecc;
  DropList ecc_tuning;
  DropList optimum;
  bool smart_capacity = false;
  int capacity_setting = -1;
  std::string fix_size_mb;
};

struct FlashEnables {
  bool vendor = true;
  bool part = true;
  bool channel = true;
  bool ce = true;
  bool ecc = true;
  bool ecc_tuning = true;
  bool fix_size = true;
  bool smart_capacity = true;
};

// The items "<part>-<flash ID>" a vendor has in the part database.
using FlashPartLister = std::function<std::vector<std::string>(const std::string& vendor)>;

// The part lister over the database files of a program folder (FlashDatabase.ini, PNIndex.ini).
FlashPartLister DatabasePartLister(const std::string& program_folder);

// Splits a part item at its last "-": the part number before, the flash ID after. An item
// without "-" is all part number.
void SplitPartItem(const std::string& item, std::string& part_number, std::string& flash_id);

// The memory-setting page apart from any window: forced flash part, organisation, scan and
// sorting, ECC and the capacity choice.
class CFlashPageModel {
 public:
  // level: the editor's access level (2 adds "Sector(Debug)"); real_ecc: SETTING.SET's RealECC.
  CFlashPageModel(const CStringTable& strings, int level, int32_t real_ecc, FlashPartLister parts);

  void Fill(const CProductionSetting& record);

  // Handlers of the page's controls.
  void OnForceIdClicked(bool checked);
  void OnCapacityRadio(int setting);  // 0, 1 or 2; the view opens the bin dialog for 1
  void OnScanTypeChanged(int selection, const CProductionSetting& record);
  void OnOptimumChanged(int selection);
  void OnVendorChanged(int selection);
  // The chosen part's number and ID, as the part selection stores them.
  void OnPartChanged(int selection);

  // Controls into the record, all or nothing. Refused: a fixed size that is not a number of
  // megabytes in 0..2,097,151, and sorting-level position 3 or 4 with "Normal Scan".
  ApplyResult Apply(CProductionSetting& record) const;

  FlashControls& Controls() { return controls_; }
  const FlashControls& Controls() const { return controls_; }
  const FlashEnables& Enables() const { return enables_; }

  static constexpr const char* kSortingRefusal = "sorting level 5 can't use block sorting mode!";

 private:
  void FillSortingLevels(bool low_level);
  void ShowEcc(int32_t threshold, int32_t tuning, bool low_level_switch);

  CStringTable strings_;
  int level_;
  int32_t real_ecc_;
  FlashPartLister parts_;
  FlashControls controls_;
  FlashEnables enables_;
  // The part chosen in the part list since the last fill, applied with the page.
  bool part_chosen_ = false;
  std::string chosen_part_number_;
  std::string chosen_flash_id_;
};

}  // namespace station::ui
