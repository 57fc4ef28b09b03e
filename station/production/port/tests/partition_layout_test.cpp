// The partition step's plan, from the partition manager's table and capability byte and the run's
// partition settings, without a drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "partition_settings.h"
#include "station/port/partition_layout.h"

namespace station::port {
namespace {

// The drive of the tests: C = 15,728,640 sectors of 512 bytes, a unit of 2048.
constexpr PmTableValues kTable{15728640 - 1, 512, 2048};

// Attribute bytes that are not given are zero, so an entry written with {0x80} also demands that
// the other six bytes of the plan's entry are zero.
PmPlannedEntry Entry(uint8_t type, uint32_t size, std::array<uint8_t, 7> attributes = {}) {
  return {type, size, attributes};
}

// The helper gives the two partitions different labels and format types, "FIRST" with 1 and
// "SECOND" with 2. The label and file system in a plan therefore tell which partition's settings
// it took.
CPartitionSetting Settings(int32_t media, int32_t second, int32_t ratio, int32_t protect,
                           int32_t protect2) {
  return testing::PartitionSettings(media, second, ratio, protect, protect2);
}

TEST(PartitionPlanTest, EntriesKeysAndLabelsOfTheMediaModes) {
  // The key, label and file system belong to the protected area, the entry of type 3. Where a
  // layout has none, the texts are expected empty and the file system 0.
  struct Case {
    const char* name;
    uint8_t capability;
    CPartitionSetting settings;
    uint64_t image_bytes;
    std::vector<PmPlannedEntry> entries;
    std::string key;
    std::string label;
    uint32_t file_system;
    bool copies_image;
    uint8_t media_byte;
  };
  CPartitionSetting encrypted = Settings(kMediaEncryption, 1, 30, 0, 0);
  // Differs from the case above it in the password alone, so the key text is the only expected
  // value that changes.
  CPartitionSetting with_password = encrypted;
  with_password.Password = "sesame";
  // Sizes start from C - R, where R is two units: 15,728,640 - 4096 = 15,724,544. Encryption at
  // ratio 30 protects 70 % of that, 11,007,180.8 cut to 11,007,180 and not rounded to units. In
  // fixed mode the ratio is the protected share itself: 25 % gives 3,931,136. Auto-run gives the
  // CD-ROM area what the ratio leaves, so 50 makes two halves of 7,862,272.
  const Case cases[] = {
      {"removable, write protected",
       0x09,
       Settings(kMediaRemovable, 0, 0, 1, 0),
       0,
       {Entry(0, 1), Entry(5, 2048), Entry(3, 15724544, {0x80})},
       kDefaultPmKeyText,
       "FIRST",
       1,
       false,
       0},
      {"encryption, 30 % kept out of the protected area",
       0x0B,
       encrypted,
       0,
       {Entry(0, 1), Entry(5, 2048), Entry(3, 11007180, {0})},
       kDefaultPmKeyText,
       "FIRST",
       1,
       false,
       0x46},
      {"encryption with a password of its own",
       0x0B,
       with_password,
       0,
       {Entry(0, 1), Entry(5, 2048), Entry(3, 11007180, {0})},
       "sesame",
       "FIRST",
       1,
       false,
       0x46},
      {"auto-run, the CD-ROM area takes half, the rest protected",
       0x0B,
       Settings(kMediaAutoRun, 1, 50, 0, 1),
       1000000,
       {Entry(0, 1), Entry(5, 2048), Entry(1, 7862272, {0x01, 0x1E}), Entry(3, 7862272, {0x80})},
       kDefaultPmKeyText,
       "SECOND",
       2,
       true,
       0x46},
      {"auto-run without a second partition: the CD-ROM area takes all",
       0x0B,
       Settings(kMediaAutoRun, 0, 50, 0, 1),
       0,
       {Entry(0, 1), Entry(5, 2048), Entry(1, 15724544, {0x01, 0x3C})},
       "",
       "",
       0,
       true,
       0x46},
      {"fixed with only the first write protection: no protected area",
       0x0B,
       Settings(kMediaFixed, 0, 0, 1, 0),
       0,
       {Entry(0, 1), Entry(5, 2048)},
       "",
       "",
       0,
       false,
       0},
      {"fixed with the second partition protected: its share of the rest",
       0x0B,
       Settings(kMediaFixed, 1, 25, 0, 1),
       0,
       {Entry(0, 1), Entry(5, 2048), Entry(3, 3931136, {0x80})},
       kDefaultPmKeyText,
       "SECOND",
       2,
       false,
       0},
      {"no protected area without capability bit 3",
       0x03,
       Settings(kMediaRemovable, 0, 0, 1, 0),
       0,
       {Entry(0, 1), Entry(5, 2048)},
       "",
       "",
       0,
       false,
       0},
  };
  for (const Case& c : cases) {
    PartitionPlan plan;
    // A refused plan ends the test at once, since the comparisons below mean something only for a
    // plan that was filled in.
    ASSERT_EQ(PlanPartitions(kTable, c.capability, c.settings, c.image_bytes, &plan),
              PlanRefusal::kNone)
        << c.name;
    EXPECT_EQ(plan.entries, c.entries) << c.name;
    EXPECT_EQ(plan.key_text, c.key) << c.name;
    EXPECT_EQ(plan.label, c.label) << c.name;
    EXPECT_EQ(plan.file_system, c.file_system) << c.name;
    EXPECT_EQ(plan.copies_image, c.copies_image) << c.name;
    EXPECT_EQ(plan.record_media_byte, c.media_byte) << c.name;
  }
}

// The CD-ROM share is compared in 64 bits: with 10 % kept for the protected area, the share of a
// 3,000,000,000-byte image's drive is 14,152,090 sectors, rounded up to whole units.
TEST(PartitionPlanTest, TheCdRomShareIsComparedWithoutWrapping) {
  PartitionPlan plan;
  // The share is 14,152,090 x 512 = 7,245,870,080 bytes. Cut to 32 bits it would be 2,950,902,784,
  // less than the image, and the area would wrongly get the image's size instead of the share.
  ASSERT_EQ(PlanPartitions(kTable, 0x0B, Settings(kMediaAutoRun, 1, 10, 0, 1), 3000000000u, &plan),
            PlanRefusal::kNone);
  // The CD-ROM area comes third, after the entries of type 0 and type 5, so the list must be long
  // enough before index 2 is read.
  ASSERT_GE(plan.entries.size(), 3u);
  EXPECT_EQ(plan.entries[2].type, kPmCdRomType);
  // 14,152,090 sectors are a little over 6910 units of 2048, so the area takes 6911 units, which
  // is 14,153,728.
  EXPECT_EQ(plan.entries[2].size, 14153728u);
  EXPECT_EQ(plan.cd_sectors, 14153728u);
  // An image larger than the share gets its own size, rounded up to the unit of 1 MiB.
  ASSERT_EQ(PlanPartitions(kTable, 0x0B, Settings(kMediaAutoRun, 1, 90, 0, 0), 2000000000u, &plan),
            PlanRefusal::kNone);
  // The plan object is the one filled above, so index 2 shows the new area only if planning
  // replaces the old entries instead of adding to them. 2,000,000,000 bytes are 1907.3 MiB, hence
  // 1908 units.
  EXPECT_EQ(plan.entries[2].size, 1908u * 2048);
  // This byte agrees with the area's size in steps of 128 MiB, a part step counted whole: 1908 /
  // 128 is 14.9, giving 15. The table above fits as well, with 0x3C, or 60, for 15,724,544
  // sectors.
  EXPECT_EQ(plan.entries[2].attributes[1], 15);
}

TEST(PartitionPlanTest, RefusesBeforeTheDriveIsTouched) {
  struct Case {
    const char* name;
    PmTableValues table;
    uint8_t capability;
    CPartitionSetting settings;
    uint64_t image_bytes;
    PlanRefusal refusal;
  };
  const CPartitionSetting protect = Settings(kMediaRemovable, 0, 0, 1, 0);
  // Used with a last sector of 6095: C is 6096, two units take 4096, and the 2000 sectors left are
  // too few for the FAT build.
  CPartitionSetting tiny_fat = protect;
  tiny_fat.FormatType = 1;
  // Each case should break one rule and satisfy those checked before it, so that its own refusal
  // is the one returned. The image that does not fit is a single byte larger than C - R; its size
  // is computed in 64 bits because 15,724,544 x 512 exceeds 32.
  const Case cases[] = {
      {"last sector 0", {0, 512, 2048}, 0x0B, protect, 0, PlanRefusal::kTableValueZero},
      {"sector bytes 0",
       {kTable.last_sector, 0, 2048},
       0x0B,
       protect,
       0,
       PlanRefusal::kTableValueZero},
      {"unit 0", {kTable.last_sector, 512, 0}, 0x0B, protect, 0, PlanRefusal::kTableValueZero},
      // Twice the unit leaves nothing: C - R would wrap.
      {"unit of half the drive", {4095, 512, 2048}, 0x0B, protect, 0, PlanRefusal::kTableTooSmall},
      // C itself wraps to 0 in 32 bits.
      {"last sector 0xFFFFFFFF",
       {0xFFFFFFFF, 512, 8},
       0x0B,
       protect,
       0,
       PlanRefusal::kTableTooSmall},
      // U x B is 4 GiB: 0 in 32 bits, a division by zero in the rounding.
      {"unit of 4 GiB",
       {0xFFFFFFF0, 0x200000, 0x800},
       0x0B,
       protect,
       0,
       PlanRefusal::kUnitTooLarge},
      {"capability without bit 0", kTable, 0x0A, protect, 0, PlanRefusal::kNotCapable},
      {"ratio above 100", kTable, 0x0B, Settings(kMediaEncryption, 1, 101, 0, 0), 0,
       PlanRefusal::kRatioOutOfRange},
      {"negative ratio", kTable, 0x0B, Settings(kMediaAutoRun, 1, -5, 0, 0), 0,
       PlanRefusal::kRatioOutOfRange},
      {"image larger than C - R", kTable, 0x0B, Settings(kMediaAutoRun, 1, 50, 0, 0),
       uint64_t{15724544} * 512 + 1, PlanRefusal::kImageDoesNotFit},
      // The image takes all but a few sectors: the FAT build cannot use what is left.
      {"protected area too small for FAT", kTable, 0x0B, Settings(kMediaAutoRun, 1, 0, 0, 1),
       uint64_t{15724544 - 2048} * 512, PlanRefusal::kProtectedTooSmall},
      {"drive too small for FAT",
       {4095 + 2000, 512, 2048},
       0x09,
       tiny_fat,
       0,
       PlanRefusal::kProtectedTooSmall},
  };
  for (const Case& c : cases) {
    PartitionPlan plan;
    EXPECT_EQ(PlanPartitions(c.table, c.capability, c.settings, c.image_bytes, &plan), c.refusal)
        << c.name;
  }
  // A ratio that the layout does not use is left alone.
  PartitionPlan plan;
  EXPECT_EQ(PlanPartitions(kTable, 0x0B, Settings(kMediaFixed, 0, 150, 1, 0), 0, &plan),
            PlanRefusal::kNone);
}

TEST(PartitionPlanTest, TheImageSizesTheCdRomAreaOnlyWithASecondPartition) {
  // The first line meets all three conditions, and each line after it drops one: capability bit 1,
  // the second partition, then the auto-run mode.
  EXPECT_TRUE(CdSizedFromImage(0x03, Settings(kMediaAutoRun, 1, 0, 0, 0)));
  EXPECT_FALSE(CdSizedFromImage(0x01, Settings(kMediaAutoRun, 1, 0, 0, 0)));
  EXPECT_FALSE(CdSizedFromImage(0x03, Settings(kMediaAutoRun, 0, 0, 0, 0)));
  EXPECT_FALSE(CdSizedFromImage(0x03, Settings(kMediaEncryption, 1, 0, 0, 0)));
}

TEST(PartitionPlanTest, ConfigurationRecordBytes) {
  const auto record = BuildPmConfigurationRecord(0x46);
  // The text takes bytes 2 to 12, which puts the media byte at index 13, the only byte that
  // depends on the argument here.
  const std::vector<uint8_t> head = {5,   0x0F, 'M', 'U', 'L', 'T', 'I',
                                     ' ', 'M',  'E', 'D', 'I', 'A', 0x46};
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 14), head);
  // Comparing whole vectors checks the length too: exactly 1010 zero bytes must follow the head,
  // making a record of 1024.
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 14, record.end()),
            std::vector<uint8_t>(1024 - 14, 0));
  EXPECT_EQ(BuildPmConfigurationRecord(0)[13], 0);
}

}  // namespace
}  // namespace station::port
