#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "vendor_cmd_test_support.h"

namespace station::testing {
namespace {

using ModuleListTest = VendorDeviceTest;

TEST_F(ModuleListTest, InquiryAsksFor262BytesWithItsFixedBlock) {
  std::array<uint8_t, kInquiryReplyLength> reply{};
  ASSERT_TRUE(device_.Inquire(reply));
  const RecordedRequest& request = OnlyRequest();
  EXPECT_EQ(Hex(request.cdb), "FC 00 00 00 00 00 00 00 01 00 00 00 49 4E 51 55 ");
  EXPECT_EQ(request.direction, DataDirection::kIn);
  EXPECT_EQ(request.transfer_length, 262u);
}

TEST_F(ModuleListTest, InquiryRefusesABufferItCannotFill) {
  std::array<uint8_t, kInquiryReplyLength - 1> short_reply{};
  EXPECT_FALSE(device_.Inquire(std::span<uint8_t>()));
  EXPECT_FALSE(device_.Inquire(short_reply));
  EXPECT_TRUE(requests().empty());
}

TEST_F(ModuleListTest, RefreshKeepsTheTagsAndMakerTextAndTheStatusByte) {
  AnswerNextRequest(InquiryReplyListing({"INQU", "NAND", "EXEC"}, "Kestrova", 0x42));
  ASSERT_TRUE(device_.RefreshModules());
  // The tags, the maker text, then the model text behind its length byte up to the first zero.
  EXPECT_EQ(device_.module_list(), std::string("INQUNANDEXECKestrova\x05ZE260"));
  EXPECT_EQ(device_.inquiry_status(), 0x42);
}

TEST_F(ModuleListTest, ReadModuleListFillsTheCallersTextAndTheModuleList) {
  AnswerNextRequest(InquiryReplyListing({"INQU", "TEPF"}, "Kestrova", 0x07));
  std::string text = "old";
  uint8_t status = 0;
  ASSERT_TRUE(device_.ReadModuleList(&text, &status));
  EXPECT_EQ(text.substr(0, 16), "INQUTEPFKestrova");
  EXPECT_EQ(device_.module_list(), text);
  EXPECT_EQ(status, 0x07);
  EXPECT_EQ(device_.FindModule("TEPF"), 1);

  AnswerNextRequest(InquiryReplyListing({"INQU", "NFTL"}));
  ASSERT_TRUE(device_.ReadModuleList(&text));
  EXPECT_EQ(device_.FindModule("TEPF"), -1) << "the list is replaced whole";
  EXPECT_EQ(device_.FindModule("NFTL"), 1);
}

TEST_F(ModuleListTest, AFailedInquiryKeepsTheListAndTheCallersText) {
  LearnModules(std::vector<std::string>{"INQU", "NAND"});
  const std::string before = device_.module_list();
  FailNextRequest(platform::error::kSemTimeout);
  std::string text = "untouched";
  EXPECT_FALSE(device_.ReadModuleList(&text));
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(device_.module_list(), before);
  EXPECT_EQ(device_.FindModule("NAND"), 1);
}

TEST_F(ModuleListTest, ReadModuleListWithoutATextSendsNothing) {
  EXPECT_FALSE(device_.ReadModuleList(nullptr));
  EXPECT_TRUE(requests().empty());
}

// A drive that answers fewer bytes than asked for: what follows its reply is zero, never what the
// buffer held before.
TEST_F(ModuleListTest, AShortReplyEndsTheText) {
  AnswerNextRequest({0x00, 0, 0, 0, 0, 1, 'I', 'N', 'Q', 'U'});
  ASSERT_TRUE(device_.RefreshModules());
  EXPECT_EQ(device_.module_list(), "INQU");
}

// A reply with no zero byte at all: the text stops at the end of the reply.
TEST_F(ModuleListTest, AReplyWithoutZeroByteEndsAtItsOwnEnd) {
  std::vector<uint8_t> reply(kInquiryReplyLength, 'A');
  reply[0] = 1;
  reply[kModuleCountOffset] = 2;
  AnswerNextRequest(reply);
  ASSERT_TRUE(device_.RefreshModules());
  EXPECT_EQ(device_.module_list(), std::string(kInquiryReplyLength - kModuleListOffset, 'A'));
  EXPECT_EQ(device_.FindModule("AAAA"), 0);
}

struct FindCase {
  const char* tag;
  int index;
};

// The drive lists INQU, NAND and EXEC; the maker text "Kestrova" and the model follow.
TEST_F(ModuleListTest, FindsWholeTagsOnly) {
  LearnModules(std::vector<std::string>{"INQU", "NAND", "EXEC"});
  const FindCase cases[] = {
      {"INQU", 0},  {"NAND", 1},   {"EXEC", 2}, {"NFTL", -1}, {"QUNA", -1},  // across INQU and NAND
      {"ANDE", -1},                                                          // across NAND and EXEC
      {"Kest", -1},  // the maker text, on a tag boundary
      {"rova", -1},  // the maker text, on the next boundary
      {"NAN", -1},  {"NANDX", -1}, {"", -1},
  };
  for (const FindCase& c : cases) EXPECT_EQ(device_.FindModule(c.tag), c.index) << c.tag;
}

TEST_F(ModuleListTest, ATagInsideTheMakerTextIsNoModule) {
  LearnModules(InquiryReplyListing({"INQU", "EXEC"}, "NANDMPSV"));
  EXPECT_EQ(device_.FindModule("NAND"), -1);
  EXPECT_EQ(device_.FindModule("MPSV"), -1);
  EXPECT_FALSE(device_.NandFn15Read(nullptr, 0));
  EXPECT_TRUE(requests().empty());
}

TEST_F(ModuleListTest, ATagAcrossTwoTagsSendsNothing) {
  LearnModules(std::vector<std::string>{"INQU", "XXNA", "NDYY"});
  std::vector<uint8_t> page(512);
  EXPECT_FALSE(device_.NandRead(page.data(), 512, 0));
  EXPECT_TRUE(requests().empty());
}

// The tag count comes from the drive: a count beyond the text believes only the tags there.
TEST_F(ModuleListTest, ACountBeyondTheTextIsCutToTheTagsPresent) {
  AnswerNextRequest(
      {0x00, 0, 0, 0, 0, 9, 'I', 'N', 'Q', 'U', 'N', 'A', 'N', 'D', 'E', 'X', 'E', 'C'});
  ASSERT_TRUE(device_.RefreshModules());
  EXPECT_EQ(device_.FindModule("NAND"), 1);
  EXPECT_EQ(device_.FindModule("EXEC"), 2);
  EXPECT_EQ(device_.FindModule("NFTL"), -1);
}

TEST_F(ModuleListTest, TheInquiryModuleNeedsNoList) {
  std::vector<uint8_t> extended = {1, 2, 3};
  ASSERT_TRUE(device_.InquireExtended(&extended));
  EXPECT_EQ(extended, std::vector<uint8_t>(kExtendedInquiryLength, 0)) << "resized and cleared";
  ASSERT_TRUE(device_.InquFn1Set());
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(requests()[0].cdb[1], 0);
  EXPECT_EQ(requests()[1].cdb[1], 0);
  EXPECT_FALSE(device_.InquireExtended(nullptr));
}

TEST(ModuleListWithoutTransport, FailsWithoutSending) {
  CVendorCmdDevice device;
  std::array<uint8_t, kInquiryReplyLength> reply{};
  std::string text;
  std::vector<uint8_t> extended;
  EXPECT_FALSE(device.Inquire(reply));
  EXPECT_FALSE(device.ReadModuleList(&text));
  EXPECT_FALSE(device.RefreshModules());
  EXPECT_FALSE(device.InquireExtended(&extended));
  EXPECT_FALSE(device.InquFn1Clear());
  EXPECT_EQ(device.FindModule("INQU"), -1);
}

// Init attaches another drive: nothing learnt from the previous one is kept.
TEST_F(ModuleListTest, InitForgetsTheListAndTheTargets) {
  LearnModules(AllModules());
  device_.SetChipTarget(3, 2);
  device_.SetAddressFormat(0x1111, 0x2222);
  device_.SetExtraAddress(9);
  ASSERT_TRUE(device_.SetTransferBufferSize(16384));
  device_.Init(&transport_);
  EXPECT_TRUE(device_.module_list().empty());
  EXPECT_EQ(device_.FindModule("NAND"), -1);
  EXPECT_EQ(device_.ChipSelect(), 0);
  EXPECT_EQ(device_.transfer_buffer_size(), kDefaultTransferBufferSize);

  LearnModules(AllModules());
  std::vector<uint8_t> page(512);
  ASSERT_TRUE(device_.NandRead(page.data(), 512, 0));
  EXPECT_EQ(Hex(OnlyRequest().cdb), Hex(VendorCdb(kNandIndex, 9, "NAND", {{9, 1}})));
}

}  // namespace
}  // namespace station::testing
