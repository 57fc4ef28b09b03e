/*
 * Checks the partition page model: what Refresh shows for a stored record, how clicks change the
 * enabling and the format lists, and what Apply writes back. Clicks act on the state left by
 * Refresh and by earlier clicks, so their order within a test matters. Values without a matching
 * control position stay as they were in the record, while some others are saved as the nearest
 * position shown. CheckTwoPublicPartitions is tested apart from the page, because it works on a
 * record and a station title.
 */
#include "station/ui/setting_editor/partition_page_model.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_folder.h"
#include "saved_keys.h"

namespace station::ui {
namespace {

using testing::ChangedKeys;

// A stored media type with the radio and the visible group it must lead to. The image and password
// groups exclude each other, and the unknown type 9 falls back to the "Removable" radio.
struct MediaCase {
  int32_t media;
  int checked;
  bool image_shown;
  bool password_shown;
};

TEST(PartitionPageModel, MediaTypeChecksItsRadioAndShowsImageOrPassword) {
  const MediaCase cases[] = {
      {0, kMediaRemovable, true, false},  {1, kMediaFix, true, false},
      {2, kMediaEncryption, false, true}, {3, kMediaAutoRun, true, false},
      {9, kMediaRemovable, true, false},
  };
  for (const MediaCase& c : cases) {
    SCOPED_TRACE(c.media);
    CProductionSetting record;
    record.PartitionSetting.MediaType = c.media;
    CPartitionPageModel page;
    page.Refresh(record);
    EXPECT_EQ(page.Controls().media, c.checked);
    EXPECT_EQ(page.Enables().image_shown, c.image_shown);
    EXPECT_EQ(page.Enables().password_shown, c.password_shown);
  }
}

// The enabling expected after a media radio is clicked, with the second partition off or on. For
// example, "AutoRun" with a second partition leaves image picking and the second write protection
// enabled, but not the first write protection or the file copy.
struct MediaClickCase {
  int media;
  bool second_partition;
  bool pick_image;
  bool write_protect;
  bool copy_file;
  bool write_protect2;
  bool password_shown;
};

// The second partition takes the first write protection away from "Removable" and "Fix" and offers
// its own instead. "Encryption" keeps both write protections disabled in either state.
TEST(PartitionPageModel, MediaRadioRules) {
  const MediaClickCase cases[] = {
      {kMediaRemovable, false, false, true, true, false, false},
      {kMediaRemovable, true, false, false, true, true, false},
      {kMediaFix, false, false, false, true, false, false},
      {kMediaFix, true, false, false, true, true, false},
      {kMediaEncryption, false, false, false, false, false, true},
      {kMediaEncryption, true, false, false, false, false, true},
      {kMediaAutoRun, false, true, false, false, false, false},
      {kMediaAutoRun, true, true, false, false, true, false},
  };
  for (const MediaClickCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.media << " second " << c.second_partition);
    CProductionSetting record;
    record.PartitionSetting.bEnableSecondPatition = c.second_partition ? 1 : 0;
    CPartitionPageModel page;
    // Refresh must come before the click, since the radio rules depend on the second partition
    // state it reads from the record.
    page.Refresh(record);
    page.OnMediaRadio(c.media);
    EXPECT_EQ(page.Controls().media, c.media);
    EXPECT_EQ(page.Enables().pick_image, c.pick_image);
    EXPECT_EQ(page.Enables().write_protect, c.write_protect);
    EXPECT_EQ(page.Enables().copy_file, c.copy_file);
    EXPECT_EQ(page.Enables().write_protect2, c.write_protect2);
    EXPECT_EQ(page.Enables().password_shown, c.password_shown);
    EXPECT_EQ(page.Enables().image_shown, !c.password_shown);
    ASSERT_FALSE(page.Apply(record));
    EXPECT_EQ(record.PartitionSetting.MediaType, c.media);
  }
}

// A protected partition offers three formats instead of five. "NTFS" at position 3 is no longer in
// the shorter list, so the selection moves to position 0.
TEST(PartitionPageModel, WriteProtectTrimsTheFormatListAndSelectsAuto) {
  CProductionSetting record;
  record.PartitionSetting.FormatType = 3;  // "NTFS"
  CPartitionPageModel page;
  page.Refresh(record);
  page.OnWriteProtectClicked(true);
  const std::vector<std::string> trimmed{"Auto", "FAT", "FAT32"};
  EXPECT_EQ(page.Controls().first.formats, trimmed);
  EXPECT_EQ(page.Controls().first.format, 0);
  EXPECT_FALSE(page.Enables().copy_file);
  page.OnWriteProtectClicked(false);
  EXPECT_EQ(page.Controls().first.formats.size(), 5u);
  // Taking the protection away restores the list but not the earlier choice. Apply therefore
  // stores 0, and the original 3 is lost.
  EXPECT_EQ(page.Controls().first.format, 0);
  EXPECT_TRUE(page.Enables().copy_file);
  ASSERT_FALSE(page.Apply(record));
  EXPECT_EQ(record.PartitionSetting.FormatType, 0);

  // The second partition has its own list and its own copy setting, which follow its own write
  // protection.
  page.OnWriteProtect2Clicked(true);
  EXPECT_EQ(page.Controls().second.formats, trimmed);
  EXPECT_FALSE(page.Enables().copy_file2);

  // Filled again (after a load), the lists show every file system again.
  record.PartitionSetting.FormatType2 = 4;
  // Position 4 exists only in the full list of five, so the selection below also proves that the
  // trimmed list was replaced.
  page.Refresh(record);
  EXPECT_EQ(page.Controls().second.format, 4);
}

// Both LED fields get the same stored number, but their lists are ordered differently and need
// separate mappings. Stored 3 shows idle position 2 and is saved as 2, while the read/write list
// shows position 3 and keeps 3. Position -1 means nothing is selected, and Apply then leaves the
// field alone.
TEST(PartitionPageModel, LedStatesMapBothWays) {
  struct Case {
    int32_t stored;
    int idle_position;
    int32_t idle_saved;
    int rw_position;
    int32_t rw_saved;
  };
  const Case cases[] = {
      {0, 1, 0, 1, 0}, {1, 0, 1, 2, 1},  {2, 2, 2, 2, 1},    // rw 2 shows "Slow", saves 1
      {3, 2, 2, 3, 3}, {4, -1, 4, 0, 4}, {7, -1, 7, -1, 7},  // no position: left as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    CProductionSetting record;
    record.PartitionSetting.LEDIdleState = c.stored;
    record.PartitionSetting.LEDRWState = c.stored;
    CPartitionPageModel page;
    page.Refresh(record);
    EXPECT_EQ(page.Controls().led_idle, c.idle_position);
    EXPECT_EQ(page.Controls().led_rw, c.rw_position);
    ASSERT_FALSE(page.Apply(record));
    EXPECT_EQ(record.PartitionSetting.LEDIdleState, c.idle_saved);
    EXPECT_EQ(record.PartitionSetting.LEDRWState, c.rw_saved);
  }
  // The way back from position to stored state. Idle positions 2 and 3 both give 2, so the idle
  // mapping cannot be reversed one to one.
  const int32_t idle[] = {1, 0, 2, 2};
  const int32_t rw[] = {4, 0, 1, 3};
  for (int position = 0; position < 4; ++position) {
    EXPECT_EQ(CPartitionPageModel::IdleStateOf(position), idle[position]);
    EXPECT_EQ(CPartitionPageModel::RwStateOf(position), rw[position]);
  }
}

// Walks one page through a chain of states, each building on the one before: second partition on,
// off, on by click, then combined with "Encryption" and "Removable".
TEST(PartitionPageModel, SecondPartitionRules) {
  CProductionSetting record;
  record.PartitionSetting.bEnableSecondPatition = 1;
  record.PartitionSetting.bWriteProtect2 = 1;
  CPartitionPageModel page;
  page.Refresh(record);
  // An enabled second partition blocks write protection of the first, and the stored protection of
  // the second blocks its file copy.
  EXPECT_FALSE(page.Enables().write_protect);
  EXPECT_FALSE(page.Enables().copy_file2);
  EXPECT_TRUE(page.Enables().slider);

  record.PartitionSetting.bEnableSecondPatition = 0;
  page.Refresh(record);
  EXPECT_FALSE(page.Enables().slider || page.Enables().label2 || page.Enables().format2 ||
               page.Enables().write_protect2 || page.Enables().copy_file2);
  EXPECT_TRUE(page.Enables().write_protect);

  page.OnSecondPartitionClicked(true);
  EXPECT_TRUE(page.Enables().slider && page.Enables().label2 && page.Enables().format2 &&
              page.Enables().copy_file2 && page.Enables().write_protect2);
  EXPECT_FALSE(page.Enables().write_protect);
  // Under "Encryption", switching the second partition on must not bring back its write
  // protection, which the same click enabled a few steps earlier.
  page.OnMediaRadio(kMediaEncryption);
  page.OnSecondPartitionClicked(true);
  EXPECT_FALSE(page.Enables().write_protect2);

  page.OnSecondPartitionClicked(false);
  EXPECT_FALSE(page.Enables().slider);
  EXPECT_FALSE(page.Enables().write_protect);  // only "Removable" frees it
  // The media type has to change first: the second-partition click looks at the current media type
  // when it decides whether to free the first write protection.
  page.OnMediaRadio(kMediaRemovable);
  page.OnSecondPartitionClicked(false);
  EXPECT_TRUE(page.Enables().write_protect);
  ASSERT_FALSE(page.Apply(record));
  EXPECT_EQ(record.PartitionSetting.bEnableSecondPatition, 0);
}

// A position outside 0 to 100 is pulled to the nearer end, in the text as well as in the saved
// share: -5 gives 0 and 150 gives 100.
TEST(PartitionPageModel, SliderClampedAndShownAsPercent) {
  struct Case {
    int position;
    int32_t saved;
    const char* text;
  };
  const Case cases[] = {{-5, 0, "0%"}, {40, 40, "40%"}, {100, 100, "100%"}, {150, 100, "100%"}};
  for (const Case& c : cases) {
    CProductionSetting record;
    CPartitionPageModel page;
    page.Refresh(record);
    page.OnSlider(c.position);
    EXPECT_EQ(page.PercentText(), c.text);
    ASSERT_FALSE(page.Apply(record));
    EXPECT_EQ(record.PartitionSetting.SecurityRatio, c.saved);
  }
}

// Neither 7 nor -1 is a position in the list of five formats. Apply must treat the missing
// selection as "keep the field" and not write -1 over the 7.
TEST(PartitionPageModel, FormatWithoutSelectionLeavesItsField) {
  CProductionSetting record;
  record.PartitionSetting.FormatType = 7;
  record.PartitionSetting.FormatType2 = -1;
  CPartitionPageModel page;
  page.Refresh(record);
  EXPECT_EQ(page.Controls().first.format, -1);
  const CProductionSetting before = record;
  ASSERT_FALSE(page.Apply(record));
  EXPECT_TRUE(ChangedKeys(before, record).empty());
}

TEST(PartitionPageModel, ImageMustOpenForWriting) {
  platform::testing::TempFolder folder;
  // The folder has to exist before the image is written, because an ofstream creates files but no
  // folders.
  std::filesystem::create_directories(folder.path());
  const std::string image = folder.File("cd.iso");
  std::ofstream(image) << "image";
  CProductionSetting record;
  record.PartitionSetting.ImagePath = "old.iso";
  CPartitionPageModel page;
  page.Refresh(record);
  // Two ways to fail: a path with no file behind it, which must not be accepted as a new image,
  // and a folder, which cannot be opened as a file. The earlier path stays on the page after each
  // refusal.
  for (const std::string& bad : {folder.File("missing.iso"), folder.path()}) {
    const ApplyResult refusal = page.ChooseImage(bad);
    ASSERT_TRUE(refusal) << bad;
    EXPECT_EQ(refusal->message, "Open Image file Fail!");
    EXPECT_EQ(page.Controls().image_path, "old.iso");
  }
  EXPECT_FALSE(page.ChooseImage(image));
  ASSERT_FALSE(page.Apply(record));
  EXPECT_EQ(record.PartitionSetting.ImagePath, image);
}

// A refusal needs four things together: a title containing 170, media type 0 or 1, a second
// partition, and no write protection on it. Each accepted row breaks one of them; {"170", 1, 1, 1}
// passes because of the protection alone.
TEST(PartitionPageModel, TwoPublicPartitionsRefusedOnlyOnA170Station) {
  struct Case {
    const char* title;
    int32_t media;
    int32_t second;
    int32_t protect2;
    bool refused;
  };
  const Case cases[] = {
      {"170", 0, 1, 0, true},  {"UT170", 1, 1, 0, true}, {"170", 2, 1, 0, false},
      {"170", 3, 1, 0, false}, {"170", 1, 0, 0, false},  {"170", 1, 1, 1, false},
      {"270", 1, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.title << " " << c.media << c.second << c.protect2);
    CProductionSetting record;
    record.PartitionSetting.MediaType = c.media;
    record.PartitionSetting.bEnableSecondPatition = c.second;
    record.PartitionSetting.bWriteProtect2 = c.protect2;
    const ApplyResult refusal = CheckTwoPublicPartitions(record, c.title);
    ASSERT_EQ(refusal.has_value(), c.refused);
    if (c.refused) {
      EXPECT_EQ(refusal->message, "170 not support two public!");
    }
  }
}

}  // namespace
}  // namespace station::ui
