// The execute-module download (EXEC 0) and its start (TEPF 0) on the simulated controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "platform/byte_order.h"
#include "sim/drive_config.h"
#include "sim/drive_power.h"
#include "sim/drive_state.h"
#include "sim/module_image.h"
#include "sim_test_support.h"

namespace sim {
namespace {

using platform::DataDirection;
using testing::TempFolder;

using Tags = std::vector<std::string>;

// Indexes are positions in the module list in force, counted from 0. These two fit the boot code;
// once a downloaded module runs, its own tag list decides and callers pass the index themselves.
constexpr uint8_t kExecIndex = 1;  // boot code: INQU, EXEC, TEPF
constexpr uint8_t kTepfIndex = 2;

// Writes the byte count big-endian into bytes 6 to 9. It is a parameter of its own so that a test
// can announce a length that differs from the data it sends.
testing::Block ExecDownloadBlock(uint8_t index, uint32_t length) {
  testing::Block block = testing::VendorBlock(index, 0, "EXEC");
  platform::PutBe32(&block[6], length);
  return block;
}

// A failed build is recorded with EXPECT because a fatal ASSERT can only be used in a function
// that returns void.
std::vector<uint8_t> Module(const Tags& tags, uint16_t version = 1, uint32_t length = 1024) {
  std::vector<uint8_t> image;
  std::string reason;
  EXPECT_TRUE(MakeModuleImage(tags, version, length, &image, &reason)) << reason;
  return image;
}

// The sense bytes a refusal carries: ASC and, for a field in the block, the field pointer.
struct Refusal {
  uint8_t asc;
  std::optional<uint16_t> field;
};

// The sense is fixed format: 0x70 for a current error, key 5 for ILLEGAL REQUEST. The size is
// asserted before the byte checks, which would read past the end of a shorter sense. A failed
// ASSERT leaves this helper only.
void ExpectRefused(const Answer& answer, const Refusal& refusal, const std::string& what) {
  ASSERT_EQ(answer.kind, AnswerKind::kDone) << what;
  EXPECT_EQ(answer.scsi_status, 0x02) << what;
  ASSERT_EQ(answer.sense.size(), 18u) << what;
  EXPECT_EQ(answer.sense[0], 0x70) << what;
  EXPECT_EQ(answer.sense[2], 0x05) << what;
  EXPECT_EQ(answer.sense[12], refusal.asc) << what;
  if (refusal.field) {
    // 0xC0 sets two bits: the field pointer is valid, and it points into the command block rather
    // than the data. Bytes 16 and 17 then hold the offset of the field.
    EXPECT_EQ(answer.sense[15], 0xC0) << what;
    EXPECT_EQ(platform::GetBe16(&answer.sense[16]), *refusal.field) << what;
  } else {
    EXPECT_EQ(answer.sense[15], 0x00) << what;
  }
}

// Every test holds to the refusal rule: what the drive refuses must be declared on Refused().
class ExecDownloadTest : public testing::DriveFolderTest {
 protected:
  // Each test begins with a drive made from the default config_. One that needs other settings
  // drops the drive, removes the folder, changes config_ and calls Open again, in that order.
  void SetUp() override { Open(); }
  testing::RefusalRecord& Refused() { return Refusals(drive_path_); }

  void Open() { ASSERT_NE(Make(config_), nullptr); }

  Answer Download(std::vector<uint8_t> image, uint8_t index = kExecIndex) {
    return testing::Run(*drive_, ExecDownloadBlock(index, static_cast<uint32_t>(image.size())),
                        DataDirection::kOut, image);
  }
  Answer Start(uint8_t index = kTepfIndex) {
    return testing::Run(*drive_, testing::TepfSwitchBlock(index, 0), DataDirection::kIn);
  }

  DriveConfig config_;
};

TEST_F(ExecDownloadTest, DownloadStartsTheModuleAtOnceWithItsModuleList) {
  const Tags offered = {"INQU", "NAND", "EXEC", "TEPF"};
  const std::vector<uint8_t> image = Module(offered, 0x0203, 2000);
  // Both host sides switch before they download: with nothing downloaded the boot code stays.
  ASSERT_EQ(Start().scsi_status, 0);
  EXPECT_EQ(testing::ListedModules(*drive_), (Tags{"INQU", "EXEC", "TEPF"}));
  Answer answer = Download(image);
  ASSERT_EQ(answer.kind, AnswerKind::kDone);
  EXPECT_EQ(answer.scsi_status, 0);

  // No TEPF 0 follows the download here: EXEC 0 alone has changed the list and the controller
  // state.
  EXPECT_EQ(testing::ListedModules(*drive_), offered);
  EXPECT_EQ(Persisted().controller_state, ControllerState::kExecuteFirmware);
  ASSERT_TRUE(Persisted().execute.downloaded);
  EXPECT_EQ(Persisted().execute.downloaded->tags, offered);
  EXPECT_EQ(Persisted().execute.downloaded->version, 0x0203);
  EXPECT_EQ(Persisted().execute.downloaded->length, 2000u);
  EXPECT_EQ(Persisted().execute.started, Persisted().execute.downloaded);

  // The started module answers at its own indexes: TEPF is now at 3, EXEC at 2.
  EXPECT_EQ(Start(kTepfIndex).scsi_status, 0x02);
  // Index 2 now belongs to EXEC while the block names TEPF. The refusal goes on record under the
  // tag and number in the block, hence TEPF/0.
  Refused().Expect("TEPF/0", 1);
  // TEPF 0 while the module runs changes nothing.
  EXPECT_EQ(Start(3).scsi_status, 0);
  EXPECT_EQ(testing::ListedModules(*drive_), offered);
  // A new module downloaded in the execute state runs at once too.
  const Tags next = {"INQU", "NFTL", "EXEC", "TEPF"};
  EXPECT_EQ(Download(Module(next), 2).scsi_status, 0);
  EXPECT_EQ(testing::ListedModules(*drive_), next);
  EXPECT_EQ(Start(3).scsi_status, 0);
  EXPECT_EQ(testing::ListedModules(*drive_), next);
}

TEST_F(ExecDownloadTest, ExtraModulesFollowTheStartedModulesList) {
  drive_.reset();
  std::filesystem::remove_all(folder_.path());
  config_.extra_modules = {"SORT"};
  Open();
  ASSERT_EQ(Download(Module({"NAND", "TEPF"})).scsi_status, 0);
  EXPECT_EQ(testing::ListedModules(*drive_), (Tags{"NAND", "TEPF", "SORT"}));
}

TEST_F(ExecDownloadTest, AZeroPaddedModuleIsTheModule) {
  const Tags offered = {"INQU", "NAND", "EXEC", "TEPF"};
  std::vector<uint8_t> padded = Module(offered);
  const size_t length = padded.size();
  // The image of 1024 bytes grows to 0x6000, 24576, with zeros behind it. The header still says
  // 1024, and that is the length the drive has to keep.
  padded.resize(0x6000, 0);
  ASSERT_LT(length, padded.size());
  EXPECT_EQ(Download(padded).scsi_status, 0);
  EXPECT_EQ(testing::ListedModules(*drive_), offered);
  EXPECT_EQ(Persisted().execute.downloaded->length, length);
}

TEST_F(ExecDownloadTest, UnrecognisedContentIsRefusedAndLeavesNothingDownloaded) {
  // EXEC and TEPF at the boot code's indexes, so the module that runs after the good download
  // takes the next one at the same place.
  const std::vector<uint8_t> good = Module({"INQU", "EXEC", "TEPF", "NAND"});
  struct Case {
    std::string what;
    std::vector<uint8_t> data;
    std::optional<uint32_t> block_length;  // the length in bytes 6..9 when not the data's size
    Refusal refusal;
  };
  // The altered bytes follow the header layout: 0 to 3 hold SIMX, 4 the layout number 1 and 5 the
  // count of tags.
  std::vector<uint8_t> no_magic = good;
  no_magic[3] = 'Y';
  std::vector<uint8_t> flipped = good;
  // Byte 700 lies in the filler, which begins at 32 after 16 header bytes and four tags of 4. The
  // header stays intact, so it is the CRC that no longer agrees.
  flipped[700] ^= 0x01;
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<uint8_t> extended = good;
  // The first extra byte is a legal zero and the second is not, so a look at just the first byte
  // past the module would let this through.
  extended.push_back(0);
  extended.push_back(0x5A);  // padding must be zeros
  std::vector<uint8_t> layout = good;
  layout[4] = 2;
  std::vector<uint8_t> no_tags = good;
  no_tags[5] = 0;
  std::vector<uint8_t> too_many_tags = good;
  too_many_tags[5] = 17;
  // ASC 0x26 without a field blames the data that was sent. ASC 0x24 with field 6 blames the block
  // itself, where the length begins: 1023 is announced and 1024 bytes are sent.
  const std::vector<Case> cases = {
      {"no SIMX header", no_magic, {}, {0x26, {}}},
      {"a flipped filler bit", flipped, {}, {0x26, {}}},
      {"one byte short", truncated, {}, {0x26, {}}},
      {"padding that is not zero", extended, {}, {0x26, {}}},
      {"unknown header layout", layout, {}, {0x26, {}}},
      {"no tags", no_tags, {}, {0x26, {}}},
      {"17 tags", too_many_tags, {}, {0x26, {}}},
      {"plain text", testing::Bytes("just some bytes, no module"), {}, {0x26, {}}},
      {"no data", {}, {}, {0x26, {}}},
      {"block length other than the transfer", good, 1023, {0x24, 6}},
  };
  for (const Case& c : cases) {
    // A good module goes in before each bad one. Without it, the check for an empty downloaded
    // would hold even if the refusal had cleared nothing.
    ASSERT_EQ(Download(good).scsi_status, 0) << c.what;
    std::vector<uint8_t> data = c.data;
    const uint32_t length = c.block_length.value_or(static_cast<uint32_t>(data.size()));
    Answer answer =
        testing::Run(*drive_, ExecDownloadBlock(kExecIndex, length), DataDirection::kOut, data);
    ExpectRefused(answer, c.refusal, c.what);
    EXPECT_FALSE(Persisted().execute.downloaded) << c.what;
    // The good download before it is gone too: the switch finds nothing to run and goes back
    // to the boot code, where the next case downloads again.
    EXPECT_EQ(Start().scsi_status, 0) << c.what;
    EXPECT_EQ(Persisted().controller_state, ControllerState::kBootCode) << c.what;
    EXPECT_FALSE(Persisted().execute.started) << c.what;
  }
  // The good downloads and the switches pass, so each case adds one refusal, ten in total.
  Refused().Expect("EXEC/0", std::size(cases));
}

TEST_F(ExecDownloadTest, SwitchWithoutADownloadKeepsTheBootCode) {
  EXPECT_EQ(Start().scsi_status, 0);
  EXPECT_EQ(testing::ListedModules(*drive_), (Tags{"INQU", "EXEC", "TEPF"}));
  EXPECT_EQ(Persisted().controller_state, ControllerState::kBootCode);
  EXPECT_EQ(Persisted().execute, ExecuteModules{});
}

TEST_F(ExecDownloadTest, DownloadAndStartedModuleSurviveAReopen) {
  const Tags offered = {"INQU", "NAND", "EXEC", "TEPF"};
  ASSERT_EQ(Download(Module(offered, 7, 600)).scsi_status, 0);
  Reopen();
  ASSERT_EQ(Start(3).scsi_status, 0);
  Reopen();
  EXPECT_EQ(testing::ListedModules(*drive_), offered);
  const DriveState state = Persisted();
  EXPECT_EQ(state.controller_state, ControllerState::kExecuteFirmware);
  ASSERT_TRUE(state.execute.started);
  EXPECT_EQ(state.execute.started->version, 7);
  EXPECT_EQ(state.execute.started->length, 600u);
  // Building the image again gives the same CRC because equal tags, version and length yield equal
  // bytes. The temporary vector lives until the whole expression ends, so the pointer into it
  // stays valid for GetBe32.
  EXPECT_EQ(state.execute.started->crc,
            platform::GetBe32(&Module(offered, 7, 600)[module_image::kCrcOffset]));
}

TEST_F(ExecDownloadTest, APowerCycleLosesTheDownloadedModule) {
  ASSERT_EQ(Download(Module({"INQU", "NAND", "EXEC", "TEPF"})).scsi_status, 0);
  ASSERT_EQ(Start(3).scsi_status, 0);
  std::string reason;
  // The cycle works on the folder while drive_ is still open, and the same handle has to show the
  // boot code's list afterwards without a reopen.
  ASSERT_TRUE(PowerCycleDrive(folder_.path(), &reason)) << reason;
  EXPECT_EQ(testing::ListedModules(*drive_), (Tags{"INQU", "EXEC", "TEPF"}));
  EXPECT_EQ(Persisted().execute, ExecuteModules{});
  // Nothing is left to run.
  EXPECT_EQ(Start().scsi_status, 0);
  EXPECT_EQ(Persisted().controller_state, ControllerState::kBootCode);
}

TEST(ModuleImageTest, LaysOutTheHeaderByteForByte) {
  std::vector<uint8_t> image;
  std::string reason;
  ASSERT_TRUE(MakeModuleImage({"INQU", "NAND"}, 0x0102, 64, &image, &reason)) << reason;
  ASSERT_EQ(image.size(), 64u);
  const std::vector<uint8_t> head(image.begin(), image.begin() + 12);
  // After SIMX come layout 1, tag count 2, version 0x0102 and length 64, the last two big-endian.
  // Bytes 12 to 15 are left out because they hold the CRC, checked below.
  EXPECT_EQ(head, (std::vector<uint8_t>{'S', 'I', 'M', 'X', 1, 2, 0x01, 0x02, 0, 0, 0, 64}));
  EXPECT_EQ(std::string(image.begin() + 16, image.begin() + 24), "INQUNAND");
  std::vector<uint8_t> zeroed = image;
  // The CRC is computed with its own four bytes set to zero, so they have to be cleared before it
  // can be compared.
  std::fill_n(zeroed.begin() + 12, 4, 0);
  EXPECT_EQ(platform::GetBe32(&image[12]), ModuleImageCrc(zeroed));
  // The filler is not blank, and two modules differ in it.
  std::vector<uint8_t> other;
  ASSERT_TRUE(MakeModuleImage({"INQU", "NAND"}, 0x0103, 64, &other, &reason)) << reason;
  // The comparison starts at 24, behind the header and two tags, since version and CRC differ in
  // the header anyway and would hide equal filler.
  EXPECT_NE(std::vector<uint8_t>(image.begin() + 24, image.end()),
            std::vector<uint8_t>(other.begin() + 24, other.end()));

  ModuleImageInfo info;
  ASSERT_TRUE(RecogniseModuleImage(image, &info, &reason)) << reason;
  EXPECT_EQ(info.tags, (Tags{"INQU", "NAND"}));
  EXPECT_EQ(info.version, 0x0102);
  EXPECT_EQ(info.length, 64u);
}

TEST(ModuleImageTest, CrcIsTheStandardOneAndBadModulesAreNotMade) {
  const std::vector<uint8_t> check = testing::Bytes("123456789");
  EXPECT_EQ(ModuleImageCrc(check), 0xCBF43926u);

  std::vector<uint8_t> image;
  std::string reason;
  EXPECT_FALSE(MakeModuleImage({}, 1, 64, &image, &reason));
  EXPECT_FALSE(MakeModuleImage({"NAND", "NAND"}, 1, 64, &image, &reason));
  EXPECT_FALSE(MakeModuleImage({"NA D"}, 1, 64, &image, &reason));
  // Two tags need 16 + 2 * 4 = 24 bytes, so 23 is one too few.
  EXPECT_FALSE(MakeModuleImage({"INQU", "NAND"}, 1, 23, &image, &reason));
  EXPECT_TRUE(image.empty());
}

TEST(ExecuteModuleStateTest, MalformedSectionsOfStateIniAreRefused) {
  const std::string good =
      "[controller]\nstate = execute\n"
      "[execute.started]\ntags = INQU,NAND\nversion = 1\nlength = 64\ncrc = 0x12345678\n";
  struct Case {
    std::string what;
    std::string text;
    bool loads;
  };
  // Each case changes one spot of a text that loads. The text to replace has to occur in good, or
  // find returns npos and replace throws std::out_of_range.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::vector<Case> cases = {
      {"good", good, true},
      {"no crc", replaced("crc = 0x12345678\n", ""), false},
      {"bad tag", replaced("INQU,NAND", "INQU,NA"), false},
      {"tag twice", replaced("INQU,NAND", "NAND,NAND"), false},
      {"no tags", replaced("INQU,NAND", ""), false},
      {"version beyond 16 bits", replaced("version = 1", "version = 65536"), false},
      {"unknown key", replaced("length = 64", "size = 64"), false},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path());
    testing::WriteFile(folder.File("state.ini"), c.text);
    DriveState state;
    std::string reason;
    EXPECT_EQ(LoadDriveState(folder.path(), &state, &reason), c.loads) << c.what << ": " << reason;
    if (c.loads) {
      ASSERT_TRUE(state.execute.started) << c.what;
      EXPECT_EQ(state.execute.started->crc, 0x12345678u);
      EXPECT_EQ(state.execute.started->tags, (Tags{"INQU", "NAND"}));
    }
  }
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// The states a drive can be in after a production run list TEPF: its switch brings the boot
// code's download back (with nothing downloaded), and the LED module started by a download
// answers LEDC 0, whose values the drive keeps.
TEST_F(ExecDownloadTest, AfterARunTheSwitchBringsTheDownloadBackForTheLed) {
  for (ControllerState after : {ControllerState::kBooted, ControllerState::kSortingFirmware}) {
    SCOPED_TRACE(ControllerStateName(after));
    drive_.reset();
    std::filesystem::remove_all(folder_.path());
    config_.initial_state = after;
    Open();
    const Tags listed = testing::ListedModules(*drive_);
    const auto tepf = std::find(listed.begin(), listed.end(), "TEPF");
    ASSERT_NE(tepf, listed.end());
    ASSERT_EQ(Start(static_cast<uint8_t>(tepf - listed.begin())).scsi_status, 0);
    EXPECT_EQ(testing::ListedModules(*drive_), (Tags{"INQU", "EXEC", "TEPF"}));

    const Tags led = {"INQU", "NAND", "LEDC", "EXEC", "TEPF"};
    ASSERT_EQ(Download(Module(led)).scsi_status, 0);
    // LEDC stands at index 2 of the list just started. The drive keeps bytes 3, 10 and 11 of the
    // block in that order, here 1, 1 and 2.
    testing::Block block = testing::VendorBlock(2, 0, "LEDC");
    block[3] = 1;
    block[10] = 1;
    block[11] = 2;
    ASSERT_EQ(testing::Run(*drive_, block, DataDirection::kNone).scsi_status, 0);
    ASSERT_TRUE(Persisted().execute.led);
    EXPECT_EQ(*Persisted().execute.led, (std::array<uint8_t, 3>{1, 1, 2}));
  }
}

}  // namespace
}  // namespace sim
