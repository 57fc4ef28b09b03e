/*
 * Keeps the partition page's controls and enable flags consistent for one or two partitions under
 * four kinds of media. Refresh loads a record and derives the enables, the click handlers adjust
 * them as the media, the second partition or a write protection changes, and Apply copies the
 * controls into the record. The handlers depend on the current state of the other controls, so the
 * order of clicks can matter. CheckTwoPublicPartitions is a separate check on a filled record.
 */
#include "station/ui/setting_editor/partition_page_model.h"

#include <algorithm>
#include <cstdio>

namespace station::ui {
namespace {

// The position is the stored format value, so the order must not change; the first three must also
// stay in front, because trimming cuts the list from the end.
constexpr const char* kFormats[] = {"Auto", "FAT", "FAT32", "NTFS", "exFAT"};
constexpr size_t kProtectedFormats = 3;  // "Auto", "FAT", "FAT32": what a protected partition takes
constexpr int kSliderMax = 100;

// Stored LED states of the list positions "OFF", "ON", "Slow", "Fast".
constexpr int32_t kIdleStates[] = {1, 0, 2, 2};
// Position 2, "Slow", stores 1. RwPositionOf is the way back, so the two must be changed together.
constexpr int32_t kRwStates[] = {4, 0, 1, 3};

std::vector<std::string> FullFormats() {
  return {std::begin(kFormats), std::end(kFormats)};
}

// Trimming resets the choice to "Auto", even if "FAT32" was selected. A list that is already short
// is left alone and keeps its choice.
void TrimFormats(PartitionControlsOne& one) {
  if (one.formats.size() > kProtectedFormats) {
    one.formats.resize(kProtectedFormats);
    one.format = 0;
  }
}

void FullFormats(PartitionControlsOne& one) {
  // A trimmed list has three entries and a full one five. The selection needs no change, as the
  // first three positions mean the same in both.
  if (one.formats.size() < 4) one.formats = FullFormats();
}

int SelectFormat(const PartitionControlsOne& one, int32_t value) {
  return value >= 0 && value < static_cast<int32_t>(one.formats.size()) ? value : -1;
}

}  // namespace

CPartitionPageModel::CPartitionPageModel() {
  controls_.first.label = "UFD 1";
  controls_.second.label = "UFD 2";
  controls_.first.formats = FullFormats();
  controls_.second.formats = FullFormats();
}

// States 2 and 3 share the position "Slow"; a state outside 0 to 3 selects nothing, and Apply then
// keeps it.
int CPartitionPageModel::IdlePositionOf(int32_t state) {
  switch (state) {
    case 0:
      return 1;
    case 1:
      return 0;
    case 2:
    case 3:
      return 2;
    default:
      return -1;
  }
}

int CPartitionPageModel::RwPositionOf(int32_t state) {
  switch (state) {
    case 0:
      return 1;
    case 1:
    // Both states show as "Slow". RwStateOf gives 1 for that position, so a record holding 2 is
    // written back with 1.
    case 2:
      return 2;
    case 3:
      return 3;
    case 4:
      return 0;
    default:
      return -1;
  }
}

int32_t CPartitionPageModel::IdleStateOf(int position) {
  return position >= 0 && position < 4 ? kIdleStates[position] : -1;
}

int32_t CPartitionPageModel::RwStateOf(int position) {
  return position >= 0 && position < 4 ? kRwStates[position] : -1;
}

std::string CPartitionPageModel::PercentText() const {
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", controls_.slider);
  return text;
}

void CPartitionPageModel::MediaDisplayRule(int media) {
  // Callers set the media themselves before coming here. Refresh passes the raw stored value,
  // which may be out of range, so other values are not copied into the control.
  if (media == kMediaEncryption) controls_.media = kMediaEncryption;
  // The image and password groups exclude each other: encryption shows the password, everything
  // else the image.
  enables_.image_shown = media != kMediaEncryption;
  enables_.password_shown = media == kMediaEncryption;
}

void CPartitionPageModel::Refresh(const CProductionSetting& record) {
  const CPartitionSetting& p = record.PartitionSetting;
  PartitionControls& c = controls_;
  // Start from the defaults, since the steps below mostly switch flags off and would otherwise
  // inherit those of the previous record.
  enables_ = PartitionEnables{};
  // An unknown media type is shown as removable, and Apply will store it as such.
  c.media = p.MediaType >= 0 && p.MediaType <= 3 ? p.MediaType : kMediaRemovable;
  MediaDisplayRule(p.MediaType);

  // A list trimmed for a protected partition before would hide a loaded "NTFS" or "exFAT".
  c.first.formats = FullFormats();
  c.second.formats = FullFormats();
  c.led_idle = IdlePositionOf(p.LEDIdleState);
  c.led_rw = RwPositionOf(p.LEDRWState);
  c.first.format = SelectFormat(c.first, p.FormatType);
  c.second.format = SelectFormat(c.second, p.FormatType2);
  c.second_partition = p.bEnableSecondPatition != 0;
  c.first.copy_file = p.bCopyFile != 0;
  c.first.file_path = p.FilePath;
  c.second.copy_file = p.bCopyFile2 != 0;
  c.second.file_path = p.FilePath2;
  c.image_path = p.ImagePath;
  c.first.label = p.LabelName;
  c.second.label = p.LabelName2;
  c.first.write_protect = p.bWriteProtect != 0;
  c.second.write_protect = p.bWriteProtect2 != 0;
  // A stored ratio of 130 shows as 100 and a negative one as 0.
  c.slider = std::clamp(p.SecurityRatio, 0, kSliderMax);
  c.password = p.Password;
  c.hint = p.Hint;

  // Protection of the first partition is disabled once there is a second; without a second, the
  // controls that belong to it are disabled instead.
  if (c.second_partition) {
    enables_.write_protect = false;
    if (c.second.write_protect) enables_.copy_file2 = false;
  } else {
    enables_.slider = enables_.label2 = enables_.format2 = false;
    enables_.write_protect2 = enables_.copy_file2 = false;
  }
}

// The second partition's protection and copy controls under the removable, fixed and auto-run
// media.
void CPartitionPageModel::SecondPartitionSideOfMedia() {
  enables_.write_protect2 = true;
  // A protected partition gets the short format list and no file copy; an unprotected one gets
  // both back.
  if (controls_.second.write_protect) {
    TrimFormats(controls_.second);
    enables_.copy_file2 = false;
  } else {
    FullFormats(controls_.second);
    enables_.copy_file2 = true;
  }
}

void CPartitionPageModel::OnMediaRadio(int media) {
  PartitionControls& c = controls_;
  c.media = media;
  switch (media) {
    case kMediaRemovable:
      enables_.pick_image = false;
      if (c.second_partition) {
        enables_.write_protect = false;
        SecondPartitionSideOfMedia();
      } else {
        enables_.write_protect = true;
        // Replays the tick as a click, so the format list and the copy box match it again after
        // another media type changed them.
        OnWriteProtectClicked(c.first.write_protect);
      }
      break;
    case kMediaFix:
      enables_.pick_image = false;
      enables_.write_protect = false;
      if (c.second_partition) SecondPartitionSideOfMedia();
      break;
    case kMediaEncryption:
      enables_.pick_image = false;
      enables_.copy_file = false;
      if (c.second_partition) {
        // Protection is unavailable under encryption, so the limits it put on the second partition
        // are lifted, whatever its tick says.
        enables_.copy_file2 = true;
        FullFormats(c.second);
      }
      enables_.write_protect = false;
      enables_.write_protect2 = false;
      break;
    case kMediaAutoRun:
      enables_.pick_image = true;
      enables_.copy_file = false;
      enables_.write_protect = false;
      // The second partition's format list is left as it is here, and its copy box is switched off
      // if protected but not switched back on.
      if (c.second_partition) {
        enables_.write_protect2 = true;
        if (c.second.write_protect) enables_.copy_file2 = false;
      }
      break;
    default:
      return;
  }
  MediaDisplayRule(media);
}

void CPartitionPageModel::OnSecondPartitionClicked(bool checked) {
  PartitionControls& c = controls_;
  c.second_partition = checked;
  if (checked) {
    enables_.slider = enables_.label2 = enables_.format2 = enables_.copy_file2 = true;
    // Encryption media offers no write protection, for the second partition either.
    enables_.write_protect2 = c.media != kMediaEncryption;
    enables_.write_protect = false;
    return;
  }
  enables_.slider = enables_.label2 = enables_.format2 = false;
  enables_.write_protect2 = enables_.copy_file2 = false;
  // With a single partition, write protection is offered for removable media alone, as in
  // OnMediaRadio.
  enables_.write_protect = c.media == kMediaRemovable;
}

// Protection and file copy exclude each other: ticking shortens the format list and disables the
// copy box, and clearing undoes both. The copy tick itself is not changed.
void CPartitionPageModel::OnWriteProtectClicked(bool checked) {
  controls_.first.write_protect = checked;
  if (checked) {
    TrimFormats(controls_.first);
  } else {
    FullFormats(controls_.first);
  }
  enables_.copy_file = !checked;
}

void CPartitionPageModel::OnWriteProtect2Clicked(bool checked) {
  controls_.second.write_protect = checked;
  if (checked) {
    TrimFormats(controls_.second);
  } else {
    FullFormats(controls_.second);
  }
  enables_.copy_file2 = !checked;
}

void CPartitionPageModel::OnSlider(int position) {
  controls_.slider = std::clamp(position, 0, kSliderMax);
}

ApplyResult CPartitionPageModel::ChooseImage(const std::string& path) {
  // The image is written in place later, so one that cannot be opened for writing is no use.
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  // Mode "r+b" needs an existing file and does not truncate it, so this test leaves the image's
  // contents alone. A refusal keeps the path chosen before.
  if (file == nullptr) return PageRefusal{kImageRefusal, "Error"};
  std::fclose(file);
  controls_.image_path = path;
  return std::nullopt;
}

// Writes straight into the record and has no refusal of its own. A list at -1 keeps the stored
// value, so states and formats the page cannot show survive.
ApplyResult CPartitionPageModel::Apply(CProductionSetting& record) const {
  const PartitionControls& c = controls_;
  CPartitionSetting& p = record.PartitionSetting;
  if (c.media >= 0 && c.media <= 3) p.MediaType = c.media;
  if (c.led_idle >= 0) p.LEDIdleState = IdleStateOf(c.led_idle);
  if (c.led_rw >= 0) p.LEDRWState = RwStateOf(c.led_rw);
  if (c.first.format >= 0) p.FormatType = c.first.format;
  if (c.second.format >= 0) p.FormatType2 = c.second.format;
  p.bEnableSecondPatition = c.second_partition ? 1 : 0;
  p.bCopyFile = c.first.copy_file ? 1 : 0;
  p.FilePath = c.first.file_path;
  p.bCopyFile2 = c.second.copy_file ? 1 : 0;
  p.FilePath2 = c.second.file_path;
  p.ImagePath = c.image_path;
  p.LabelName = c.first.label;
  p.LabelName2 = c.second.label;
  p.bWriteProtect = c.first.write_protect ? 1 : 0;
  p.bWriteProtect2 = c.second.write_protect ? 1 : 0;
  p.SecurityRatio = std::clamp(c.slider, 0, kSliderMax);
  p.Password = c.password;
  p.Hint = c.hint;
  return std::nullopt;
}

// Reads the record and not the controls, so it must run after Apply has filled that record. Any
// title containing "170" is held to the rule: removable or fixed media with a second partition
// passes if that partition is write-protected and is refused if not.
ApplyResult CheckTwoPublicPartitions(const CProductionSetting& record, const std::string& title) {
  const CPartitionSetting& p = record.PartitionSetting;
  if (title.find("170") != std::string::npos &&
      (p.MediaType == kMediaRemovable || p.MediaType == kMediaFix) &&
      p.bEnableSecondPatition != 0 && p.bWriteProtect2 == 0) {
    return PageRefusal{"170 not support two public!", "Error"};
  }
  return std::nullopt;
}

}  // namespace station::ui
