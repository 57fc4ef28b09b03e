#pragma once

#include <string>
#include <vector>

#include "station/settings/production_setting.h"
#include "station/ui/setting_editor/page_refusal.h"

namespace station::ui {

// Control ids of the partition page.
enum PartitionPageId : int {
  IDC_PT_REMOVABLE = 1383,
  IDC_PT_FIX = 1384,
  IDC_PT_ENCRYPTION = 1385,
  IDC_PT_AUTORUN = 1386,
  IDC_PT_LABEL = 1387,
  IDC_PT_FORMAT = 1389,
  IDC_PT_COPY_FILE = 1390,
  IDC_PT_FILE_PATH = 1391,
  IDC_PT_WRITE_PROTECT = 1392,
  IDC_PT_PICK_FOLDER = 1393,
  IDC_PT_IMAGE_PATH = 1394,
  IDC_PT_LABEL2 = 1395,
  IDC_PT_FORMAT2 = 1397,
  IDC_PT_COPY_FILE2 = 1398,
  IDC_PT_FILE_PATH2 = 1399,
  IDC_PT_WRITE_PROTECT2 = 1400,
  IDC_PT_PICK_FOLDER2 = 1401,
  IDC_PT_PICK_IMAGE = 1402,
  IDC_PT_LED_IDLE = 1403,
  IDC_PT_LED_RW = 1404,
  IDC_PT_SECOND_PARTITION = 1405,
  IDC_PT_SLIDER = 1407,
  IDC_PT_PERCENT = 1408,
  IDC_PT_GROUP_MODE = 1409,
  IDC_PT_GROUP_FIRST = 1410,
  IDC_PT_GROUP_SECOND = 1411,
  IDC_PT_GROUP_LED = 1412,
  IDC_PT_IMAGE_LABEL = 1415,
  IDC_PT_PASSWORD_LABEL = 1429,
  IDC_PT_PASSWORD = 1430,
  IDC_PT_HINT_LABEL = 1431,
  IDC_PT_HINT = 1432,
};

// Media kinds, as MediaType stores them and the radios stand for them.
enum MediaKind : int {
  kMediaRemovable = 0,
  kMediaFix = 1,
  kMediaEncryption = 2,
  kMediaAutoRun = 3
};

// One partition's controls.
struct PartitionControlsOne {
  std::string label;
  std::vector<std::string> formats;  // "Auto", "FAT", "FAT32"[, "NTFS", "exFAT"]
  int format = 0;                    // -1: none selected
  bool copy_file = false;
  std::string file_path;
  bool write_protect = false;
};

struct PartitionControls {
  int media = -1;  // the checked radio (MediaKind); -1 none
  PartitionControlsOne first;
  PartitionControlsOne second;
  bool second_partition = false;
  std::string image_path;
  int led_idle = -1;  // list positions of "OFF", "ON", "Slow", "Fast"
  int led_rw = -1;
  int slider = 0;  // 0..100
  std::string password;
  std::string hint;
};

// Which controls are usable and which are shown.
struct PartitionEnables {
  bool write_protect = true;   // 1392
  bool copy_file = true;       // 1390 and its folder button 1393
  bool write_protect2 = true;  // 1400
  bool copy_file2 = true;      // 1398 and its folder button 1401
  bool label2 = true;          // 1395
  bool format2 = true;         // 1397
  bool slider = true;
  bool pick_image = true;       // 1402
  bool image_shown = true;      // 1415, 1394, 1402
  bool password_shown = false;  // 1429, 1430
};

// The partition page apart from any window: media kind, the two partitions, CD image, password,
// LED states and the second partition's share.
class CPartitionPageModel {
 public:
  CPartitionPageModel();

  // Controls from the record (the page's Refresh): enabling and the file-system lists start over,
  // then the media display rule and the second-partition rule.
  void Refresh(const CProductionSetting& record);

  // Handlers of the page's controls.
  void OnMediaRadio(int media);
  void OnSecondPartitionClicked(bool checked);
  void OnWriteProtectClicked(bool checked);
  void OnWriteProtect2Clicked(bool checked);
  void OnSlider(int position);
  // The image chosen in the file dialog: refused with "Open Image file Fail!" when the file
  // cannot be opened for reading and writing; the path stays as it was then.
  ApplyResult ChooseImage(const std::string& path);

  // Controls into the record. A list with no selection leaves its field.
  ApplyResult Apply(CProductionSetting& record) const;

  PartitionControls& Controls() { return controls_; }
  const PartitionControls& Controls() const { return controls_; }
  const PartitionEnables& Enables() const { return enables_; }

  // The percentage text beside the slider.
  std::string PercentText() const;

  // The LED mappings between list positions and stored states; -1 for a state with no position.
  static int IdlePositionOf(int32_t state);
  static int RwPositionOf(int32_t state);
  static int32_t IdleStateOf(int position);
  static int32_t RwStateOf(int position);

  static constexpr const char* kImageRefusal = "Open Image file Fail!";

 private:
  void MediaDisplayRule(int media);
  void SecondPartitionSideOfMedia();

  PartitionControls controls_;
  PartitionEnables enables_;
};

// The editor's Save check for a "170" station: both partitions public (removable or fixed media,
// second partition on and writable) is refused with "170 not support two public!". Save As does
// not make it.
ApplyResult CheckTwoPublicPartitions(const CProductionSetting& record, const std::string& title);

}  // namespace station::ui
