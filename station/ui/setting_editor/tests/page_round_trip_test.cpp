// Filling each page from a record and applying it back, with no control touched, keeps the record
// but for the few values the pages cannot show.
#include <gtest/gtest.h>

#include "page_records.h"
#include "saved_keys.h"
#include "station/ui/setting_editor/flash_page_model.h"
#include "station/ui/setting_editor/identity_page_model.h"
#include "station/ui/setting_editor/partition_page_model.h"

namespace station::ui {
// The file's names apart: other test files of the program, which may be compiled as one unit
// (STATION_UNITY_TESTS), give some of its helpers' names to helpers of their own.
namespace page_round_trip_test {
namespace {

using testing::ChangedKeys;
using testing::FakeParts;
using testing::FullRecord;

const CStringTable kEnglish(UiLanguage::kEnglish);

// Fills and applies the three pages in the editor's order of applying.
CProductionSetting FillAndApply(const CProductionSetting& record, int level, int32_t real_ecc) {
  CProductionSetting result = record;
  CPartitionPageModel partition;
  partition.Refresh(record);
  CFlashPageModel flash(kEnglish, level, real_ecc, FakeParts());
  flash.Fill(record);
  CIdentityPageModel identity("00-11-22-33-44-55");
  identity.Fill(record);
  EXPECT_FALSE(partition.Apply(result));
  EXPECT_FALSE(flash.Apply(result));
  EXPECT_FALSE(identity.Apply(result));
  return result;
}

TEST(PageRoundTrip, SampleSettingKeepsAllButItsScanTypeItemData) {
  CProductionSetting sample;
  std::string path = std::string(STATION_DATA_FOLDER) + "/setting_file/setting.dat";
  ASSERT_EQ(sample.Load(path), 1);
  const auto changed = ChangedKeys(sample, FillAndApply(sample, 2, 0));
  // SortingMode 16 is "Normal Scan", whose item data is 1.
  const std::map<std::string, std::string> expected{{"SortingMode", "16 -> 17"}};
  EXPECT_EQ(changed, expected);
}

TEST(PageRoundTrip, FullRecordKeepsEveryField) {
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    const CProductionSetting full = FullRecord();
    EXPECT_TRUE(ChangedKeys(full, FillAndApply(full, level, 0)).empty());
    CProductionSetting real = full;
    real.ECCThreshold = 40;
    EXPECT_TRUE(ChangedKeys(real, FillAndApply(real, level, 1)).empty());
  }
}

TEST(PageRoundTrip, LossyValuesChangeAsThePagesShowThem) {
  struct Case {
    const char* name;
    void (*set)(CProductionSetting&);
    const char* key;
    const char* change;
  };
  const Case cases[] = {
      {"scan type 0x12",
       [](CProductionSetting& r) {
         r.SortingMode = 0x12;
         r.SortingLevel = 2;  // level 5 cannot take "Normal Scan"
       },
       "SortingMode", "18 -> 17"},
      {"LED r/w 2", [](CProductionSetting& r) { r.PartitionSetting.LEDRWState = 2; }, "LEDRWState",
       "2 -> 1"},
      {"LED idle 3", [](CProductionSetting& r) { r.PartitionSetting.LEDIdleState = 3; },
       "LEDIdleState", "3 -> 2"},
      {"share 150", [](CProductionSetting& r) { r.PartitionSetting.SecurityRatio = 150; },
       "SecurityRatio", "150 -> 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CProductionSetting record = FullRecord();
    c.set(record);
    const std::map<std::string, std::string> expected{{c.key, c.change}};
    EXPECT_EQ(ChangedKeys(record, FillAndApply(record, 2, 0)), expected);
  }
}

TEST(PageRoundTrip, MacModeOnlyAfterApplyingMacIncrease) {
  CProductionSetting record = FullRecord();
  record.SNType = 6;
  const CProductionSetting applied = FillAndApply(record, 1, 0);
  EXPECT_EQ(applied.MacMode, 1);
  EXPECT_EQ(applied.MacText, "00-11-22-33-44-55");
  EXPECT_TRUE(ChangedKeys(record, applied).empty());  // never in the file
}

}  // namespace
}  // namespace page_round_trip_test
}  // namespace station::ui
