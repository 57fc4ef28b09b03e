// The table build of the production flow: the system page list read from a PMT page on a
// simulated drive, the preformat step around a builder of the test's own (its failures, the
// capacity exchange, the ECC block), the table builder's events against the simulator, and whole
// production runs that go through the real table build.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/device_factory.h"
#include "device/production_devices.h"
#include "flash/group_page_table.h"
#include "flash_parameters.h"
#include "formats/soft_ecc_pages.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "preformat_api.h"
#include "production/mp_errors.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/testing/flow_test.h"
#include "sorting_firmware_image.h"
#include "sorting_production_fixture.h"
#include "tablebuild/capacity_message.h"
#include "tablebuild/preformat_events.h"
#include "tablebuild/preformat_info.h"
#include "tablebuild/preformat_library.h"
#include "ze_api.h"
#include "ze_mp_records.h"

namespace ze {
namespace {

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageSize = 8192;
constexpr uint8_t kEccOption = 8;
constexpr uint16_t kPmtBlock = 9;
constexpr uint16_t kPmtPage = 3;

sim::FlashGeometry SmallFlash() {
  return sim::FlashGeometry{1, 2, 1, 2, 32, kPages, kPageSize, 900};
}

// A PMT information page as the table builder writes it: 0xFF, the marker at 512 and 1024, and
// the bitmaps given (offset, bytes).
struct Bitmap {
  size_t offset;
  std::vector<uint8_t> bytes;
};
std::vector<uint8_t> PmtPage(const std::vector<Bitmap>& bitmaps, bool marker = true) {
  std::vector<uint8_t> page(kPageSize, 0xFF);
  if (marker) {
    page[512] = 0xC3;
    page[513] = 0x3C;
  }
  page[1024] = 0xC3;
  page[1025] = 0x3C;
  for (const Bitmap& b : bitmaps)
    std::copy(b.bytes.begin(), b.bytes.end(), page.begin() + b.offset);
  return page;
}

// A bitmap of kPages bits with the given pages set (unusable).
std::vector<uint8_t> Marked(const std::vector<uint16_t>& pages) {
  std::vector<uint8_t> bitmap(kPages / 8, 0);
  for (uint16_t p : pages) bitmap[p / 8] = static_cast<uint8_t>(bitmap[p / 8] | 1 << (p % 8));
  return bitmap;
}

std::vector<uint16_t> AllBut(const std::vector<uint16_t>& out, uint32_t pages = kPages) {
  std::vector<uint16_t> kept;
  for (uint16_t p = 0; p < pages; ++p)
    if (std::find(out.begin(), out.end(), p) == out.end()) kept.push_back(p);
  return kept;
}

// The list as the step leaves it: `pages`, then 0xFFFF up to a block's pages.
std::vector<uint16_t> ListOf(const std::vector<uint16_t>& pages) {
  std::vector<uint16_t> list(pages);
  list.resize(kPages, 0xFFFF);
  return list;
}

// The group A pages of a group page type (the group page table library's answer).
std::vector<uint16_t> GroupPages(int type, bool group_b = false) {
  CGroupPageTable table(type);
  table.SelectGroup(group_b ? 1 : 0);
  std::vector<uint8_t> bitmap(kPages / 8, 0xFF);
  int count = 0;
  EXPECT_TRUE(table.BadBlockBitmap(bitmap, kPages, &count));
  std::vector<uint16_t> pages;
  for (uint16_t p = 0; p < kPages; ++p)
    if ((bitmap[p / 8] >> (p % 8) & 1) == 0) pages.push_back(p);
  return pages;
}

// What the host says to the capacity messages and what it heard.
struct CapacityHost {
  bool refuse = false;
  uint32_t answer = 0;    // left in the answer of the step's message
  bool set_flag = false;  // the builder's request: bit 0 with a big-endian answer
  uint32_t builder_answer = 0;
  std::vector<uint32_t> offered;  // the capacities the step's message carried
  int preformat_messages = 0;

  static int Listen(int code, const void* payload, int, void* context) {
    auto* host = static_cast<CapacityHost*>(context);
    if (code == ZE_MSG_PREFORMAT) ++host->preformat_messages;
    if (code != ZE_MSG_CAPACITY) return 1;
    if (host->refuse) return 0;
    auto* message = static_cast<CapacityMessage*>(const_cast<void*>(payload));
    if (message->value == nullptr || message->answer == nullptr) return 0;
    if (host->set_flag) {  // the builder's request comes first
      host->set_flag = false;
      message->flags |= kCapacityAnswerSet;
      uint8_t bytes[4];
      platform::PutBe32(bytes, host->builder_answer);
      std::memcpy(message->answer, bytes, 4);
      return 1;
    }
    uint32_t offered = 0;
    std::memcpy(&offered, message->value, 4);
    host->offered.push_back(offered);
    *message->answer = host->answer;
    return 1;
  }
};

// A table builder of the test's own behind the step's library table: it records the records it
// was given, fills the state as told and may ask the host for the capacity through the event
// function, as the real builder does.
struct FakeBuilder {
  bool succeed = true;
  uint32_t error = 0;
  uint16_t system_block = 12;  // 0xFFFF: none reserved
  uint32_t capacity = 0x12340;
  uint16_t group_pages = kPages;
  uint8_t sectors_per_page = 16;
  uint8_t two_plane = 1;
  bool ask_capacity = false;
  int destroyed = 0;
  PreFormatInfo info{};
  ReadNftlStateInfo state_in{};
  PreformatEventFunction event = nullptr;
  void* event_context = nullptr;
};
thread_local FakeBuilder* current_builder = nullptr;

const PreformatFunctions kFakeLibrary = {
    [] { return static_cast<PF_CONTEXT>(current_builder); },
    [](PF_CONTEXT c, PreformatEventFunction fn, void* context) {
      static_cast<FakeBuilder*>(c)->event = fn;
      static_cast<FakeBuilder*>(c)->event_context = context;
      return 1;
    },
    [](PF_CONTEXT c, PreFormatInfo* info, ReadNftlStateInfo* state) {
      FakeBuilder& b = *static_cast<FakeBuilder*>(c);
      b.info = *info;
      b.state_in = *state;
      if (!b.succeed) return 0;
      auto* bytes = reinterpret_cast<uint8_t*>(state);
      platform::PutBe32(bytes + offsetof(ReadNftlStateInfo, Capacity), b.capacity);
      platform::PutBe16(bytes + offsetof(ReadNftlStateInfo, fwPINFBlockNo) + 1, b.system_block);
      platform::PutBe16(bytes + offsetof(ReadNftlStateInfo, planeEraseSystemBlock) + 2, kPmtBlock);
      platform::PutBe16(bytes + offsetof(ReadNftlStateInfo, pageGroupWord), kPmtPage);
      const size_t g0 = offsetof(ReadNftlStateInfo, pageGroup);
      platform::PutBe16(bytes + g0 + offsetof(NftlPageGroup, pagesPerBlock), b.group_pages);
      bytes[g0 + offsetof(NftlPageGroup, sectorsPerPage)] = b.sectors_per_page;
      bytes[g0 + offsetof(NftlPageGroup, Is2pPG)] = b.two_plane;
      if (b.ask_capacity) {
        PreformatEventRecord record{};
        record.hostValue = b.capacity;
        if (!b.event(PF_EVENT_HOST_VALUE, &record, b.event_context)) return 0;
      }
      return 1;
    },
    [](PF_CONTEXT c) { return static_cast<FakeBuilder*>(c)->error; },
    [](PF_CONTEXT c) {
      ++static_cast<FakeBuilder*>(c)->destroyed;
      return 1;
    },
};

class TableBuildTest : public sim::testing::FlowTest {
 protected:
  void CloseDrives() override {
    current_builder = nullptr;
    device_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
    drive_ = nullptr;
  }

  void Open(const char* model = "ZE210") {
    CloseDrives();
    std::filesystem::create_directories(files_.path());
    sim::DriveConfig config;
    config.model = model;
    config.flash = SmallFlash();
    folder_ = CreateDrive(config);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    CZeInquiry probe(drive_);
    probe.InquireOnce();
    std::unique_ptr<CZeDevice> device = MakeProductionDevice(probe.kind(), drive_);
    ASSERT_NE(device, nullptr);
    device_.reset(static_cast<CZe210DowngradeDevice*>(device.release()));
    device_->InquireOnce();
    device_->SetMessageHandler(&CapacityHost::Listen, &host_);
    ASSERT_TRUE(device_->SetFirmwarePath(
        testing::WriteSortingFirmwareImage(files_.File("fw.bin")).c_str()));
    ASSERT_TRUE(device_->SwitchToModuleFirmware());
    device_->set_run_parameters(testing::FlashParameters(SmallFlash()));
    MpRunState& run = device_->run_state();
    run.system_page_list.assign(kPages, 0xFFFF);
    platform::PutBe16(
        run.nftl_state.data() + offsetof(ReadNftlStateInfo, planeEraseSystemBlock) + 2, kPmtBlock);
    platform::PutBe16(run.nftl_state.data() + offsetof(ReadNftlStateInfo, pageGroupWord), kPmtPage);
    run.idbt.chip_enables_found = 2;
    run.idbt.locations[0] = {20, 1};
    run.idbt.locations[1] = {21, 2};
  }

  void WritePmtPage(const std::vector<uint8_t>& page) {
    ASSERT_EQ(device_->WritePage(kPageSize, page.data(), 0, 0, kPageSize / 512, kPmtBlock, kPmtPage,
                                 0, kEccOption),
              1);
  }

  // The step's list and count after BuildSystemPageList of group 0 over `entries` entries.
  int Build(uint32_t entries = 1) {
    MpRunState& run = device_->run_state();
    return device_->BuildSystemPageList(0, run.system_page_list.data(), &run.system_page_count,
                                        entries);
  }

  void UseFakeBuilder() {
    current_builder = &builder_;
    device_->run_state().preformat_library = &kFakeLibrary;
  }

  platform::testing::InstalledFakeClock clock_;
  platform::testing::TempFolder files_;
  std::string folder_;
  HANDLE drive_ = nullptr;
  std::unique_ptr<CZe210DowngradeDevice> device_;
  CapacityHost host_;
  FakeBuilder builder_;
};

// --- BuildSystemPageList ------------------------------------------------------------------------

struct PageListCase {
  const char* name;
  std::vector<Bitmap> bitmaps;
  uint32_t entries;
  uint32_t page_groups;  // the table build kept its page groups (TLC): the bitmap at 1026
  std::vector<uint16_t> expected;
};

TEST_F(TableBuildTest, SystemPageListTakesTheClearBitsOfTheBitmapsTheBuildWrote) {
  const std::vector<uint8_t> all_bad(kPages / 8, 0xFF);
  const PageListCase cases[] = {
      {"CE 0's map at 0", {{0, Marked({0, 1, 5, 63})}}, 1, 0, AllBut({0, 1, 5, 63})},
      {"two entries are ORed (128 bytes apart)",
       {{0, Marked({2})}, {128, Marked({3, 40})}},
       2,
       0,
       AllBut({2, 3, 40})},
      {"one entry leaves CE 1's map out",
       {{0, Marked({2})}, {128, Marked({3})}},
       1,
       0,
       AllBut({2})},
      {"page groups: the group A bitmap at 1026, not the map at 0",
       {{0, all_bad}, {1026, Marked({7, 8})}},
       1,
       1,
       AllBut({7, 8})},
      {"no page groups: the map at 0, not 1026",
       {{0, Marked({9})}, {1026, all_bad}},
       1,
       0,
       AllBut({9})},
  };
  for (const PageListCase& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    WritePmtPage(PmtPage(c.bitmaps));
    device_->run_state().page_groups = c.page_groups;
    ASSERT_EQ(Build(c.entries), 1) << std::hex << device_->last_error();
    EXPECT_EQ(device_->run_state().system_page_list, ListOf(c.expected));
    EXPECT_EQ(device_->run_state().system_page_count, c.expected.size());
  }
}

TEST_F(TableBuildTest, SystemPageListNeedsThePmtMarker) {
  Open();
  WritePmtPage(PmtPage({{0, Marked({1})}}, /*marker=*/false));
  EXPECT_EQ(Build(), 0);
  EXPECT_EQ(device_->last_error(), mp_error::kSystemPageList);
  // More chip enable maps than lie before the marker.
  Open();
  WritePmtPage(PmtPage({}));
  EXPECT_EQ(Build(5), 0);
  EXPECT_EQ(device_->last_error(), mp_error::kSystemPageList);
}

TEST_F(TableBuildTest, SystemPageListKeepsToGroupAWhenMoreThanSixteenPagesOfItAreLeft) {
  // Sequential MLC: the lower pages form group A, the upper ones group B.
  constexpr uint8_t kMlc = 4;
  const std::vector<uint16_t> group_a = GroupPages(kMlc);
  const std::vector<uint16_t> group_b = GroupPages(kMlc, true);
  ASSERT_GT(group_a.size(), 17u);
  ASSERT_LT(group_a.size(), kPages);

  // Many usable pages: the list is the usable pages of group A, ascending, and the count says so.
  Open();
  ZeMpParameters p = testing::FlashParameters(SmallFlash());
  p.group_page_type = kMlc;
  device_->set_run_parameters(p);
  WritePmtPage(PmtPage({{0, Marked({group_a[0]})}}));
  ASSERT_EQ(Build(), 1);
  const std::vector<uint16_t> kept(group_a.begin() + 1, group_a.end());
  EXPECT_EQ(device_->run_state().system_page_list, ListOf(kept));
  EXPECT_EQ(device_->run_state().system_page_count, kept.size());

  // The 'X' mark: group B.
  Open();
  device_->set_run_parameters(p);
  device_->run_state().idbt.x_mark = true;
  WritePmtPage(PmtPage({{0, Marked({})}}));
  ASSERT_EQ(Build(), 1);
  ASSERT_GT(group_b.size(), 16u);
  EXPECT_EQ(device_->run_state().system_page_list, ListOf(group_b));
  EXPECT_EQ(device_->run_state().system_page_count, group_b.size());

  // Only sixteen group A pages usable: every usable page stays listed, and the count is theirs.
  Open();
  device_->set_run_parameters(p);
  std::vector<uint16_t> marked(group_a.begin() + 16, group_a.end());
  WritePmtPage(PmtPage({{0, Marked(marked)}}));
  ASSERT_EQ(Build(), 1);
  const std::vector<uint16_t> usable = AllBut(marked);
  ASSERT_GT(usable.size(), 16u);
  EXPECT_EQ(device_->run_state().system_page_list, ListOf(usable));
  EXPECT_EQ(device_->run_state().system_page_count, usable.size());
}

// --- PreformatStep around a builder of the test's own -------------------------------------------

TEST_F(TableBuildTest, BuildFailureFoldsTheBuildersCode) {
  Open();
  UseFakeBuilder();
  builder_.succeed = false;
  builder_.error = 5;
  EXPECT_EQ(device_->PreformatStep(), 0);
  EXPECT_EQ(device_->last_error(), 0x20001405u);
  EXPECT_EQ(builder_.destroyed, 1);
  EXPECT_EQ(host_.preformat_messages, 1);
  EXPECT_TRUE(host_.offered.empty()) << "no capacity is offered after a failed build";
}

TEST_F(TableBuildTest, NoSystemBlockAndNoPmtPageFail) {
  Open();
  UseFakeBuilder();
  builder_.system_block = 0xFFFF;
  EXPECT_EQ(device_->PreformatStep(), 0);
  EXPECT_EQ(device_->last_error(), mp_error::kNoSystemBlock);

  Open();
  builder_ = FakeBuilder{};
  UseFakeBuilder();
  WritePmtPage(PmtPage({}, /*marker=*/false));
  EXPECT_EQ(device_->PreformatStep(), 0);
  EXPECT_EQ(device_->last_error(), mp_error::kSystemPageList);
}

TEST_F(TableBuildTest, TheBuilderGetsTheRunsRecordAndAPresetState) {
  Open();
  UseFakeBuilder();
  ZeMpParameters p = testing::FlashParameters(SmallFlash());
  p.port = 6;
  p.drive_letter = 'K';
  p.group_page_type = 1;
  p.tlc_type = 1;
  p.force_one_plane = 1;
  p.option_bits_a = ZE_MP_OPTION_A_LONG_ERASE;
  device_->set_run_parameters(p);
  MpRunState& run = device_->run_state();
  platform::PutBe16(run.flash_parameter_block.data() + 32, 1000);
  run.idbt.pseudo_switch = 1;
  run.idbt.x_mark = true;
  run.nftl_state.fill(0x11);
  WritePmtPage(PmtPage({{1026, Marked({})}}));
  ASSERT_EQ(device_->PreformatStep(), 1) << std::hex << device_->last_error();

  const PreFormatInfo& info = builder_.info;
  EXPECT_EQ(+info.structureLength, PREFORMAT_INFO_SIZE);
  EXPECT_EQ(+info.structureVersion, 16);
  EXPECT_EQ(+info.numberOfChannels, 1);
  EXPECT_EQ(+info.numberOfBanks, 2);
  EXPECT_EQ(+info.hostValues[0], 0);
  EXPECT_EQ(+info.hostValues[1], 0);
  EXPECT_EQ(+info.hostValues[2], 7);
  EXPECT_EQ(+info.hostValues[3], 'K');
  EXPECT_EQ(+info.cellType, 1);
  EXPECT_EQ(+info.numberOfPlanes, 2);
  EXPECT_EQ(+info.isTlc, 1);
  EXPECT_EQ(+info.pageSize, kPageSize);
  EXPECT_EQ(+info.pagesPerBlock, kPages);
  EXPECT_EQ(+info.blocksPerZone, 1000);
  EXPECT_EQ(+info.freeBlocksPerPG, 10);  // reserve mode
  EXPECT_EQ(+info.slcBlocksPerPG, 30);   // with one plane
  EXPECT_EQ(+info.multiPageGroup, 1u);
  EXPECT_EQ(+info.forceOnePG, 1u);
  EXPECT_EQ(+info.forceOnePlane, 1u);
  EXPECT_EQ(+info.scrambleRemap, 1u);
  EXPECT_EQ(+info.returnEraseFailMap, 1u);
  EXPECT_EQ(+info.eraseFailWord, 1u);
  EXPECT_EQ(+info.smartCapacity, 0u);
  EXPECT_EQ(+info.seedTableKind, static_cast<uint8_t>(ControllerKind::kZe210));
  ASSERT_NE(+info.logObject, nullptr);
  EXPECT_EQ(+info.options, PREFORMAT_OPTION_GROUP_B_MAPPING);
  EXPECT_EQ(+info.reserved56, 0);
  EXPECT_EQ(+info.IDBTAddress.numberOfDevices, 2);
  EXPECT_EQ(+info.IDBTAddress.entry[0].block, 20);
  EXPECT_EQ(+info.IDBTAddress.entry[0].page, 1);
  EXPECT_EQ(+info.IDBTAddress.entry[1].block, 21);
  EXPECT_EQ(+info.IDBTAddress.entry[1].page, 2);
  EXPECT_EQ(+info.IDBTAddress.entry[2].block, 0);
  // The state goes in as the run had it, its information-block list all 0xFF.
  const auto* state = reinterpret_cast<const uint8_t*>(&builder_.state_in);
  for (size_t i = 0; i < sizeof(ReadNftlStateInfo); ++i) {
    const bool list = i >= 18 && i < 66;
    EXPECT_EQ(state[i], list ? 0xFF : 0x11) << "state byte " << i;
  }
  // The group A bitmap at 1026: the build kept its page groups.
  EXPECT_EQ(run.page_groups, 1u);
}

TEST_F(TableBuildTest, OtherFlashHasNoReserves) {
  Open();
  UseFakeBuilder();
  ZeMpParameters p = testing::FlashParameters(SmallFlash());
  ZeSortingOptions options{};
  options.plane_option = 1;
  p.sorting_options = &options;
  p.option_bits_b = 0x01;
  device_->set_run_parameters(p);
  WritePmtPage(PmtPage({{0, Marked({})}}));
  ASSERT_EQ(device_->PreformatStep(), 1) << std::hex << device_->last_error();
  EXPECT_EQ(+builder_.info.freeBlocksPerPG, 30);
  EXPECT_EQ(+builder_.info.slcBlocksPerPG, 0);
  EXPECT_EQ(+builder_.info.multiPageGroup, 0u);
  EXPECT_EQ(+builder_.info.forceOnePG, 0u);
  EXPECT_EQ(+builder_.info.returnEraseFailMap, 0u);
  EXPECT_EQ(+builder_.info.smartCapacity, 1u);
  EXPECT_EQ(+builder_.info.options, 0);
  EXPECT_EQ(device_->run_state().page_groups, 0u);
}

// The zone the flash parameter block states for a unit: the unit's blocks while a zone of them
// fits the zone table (5,632 bytes, 16 bits a block of every chip enable), else as many as fit.
TEST(ParameterUnitBlocksTest, AZoneOfTheUnitFitsTheZoneTable) {
  struct Case {
    uint32_t unit_blocks, chip_enables;
    uint16_t expected;
  } cases[] = {
      {2092, 1, 2092},         // 4,184 bytes
      {2816, 1, 2816},         // the whole table
      {4152, 1, 2816},         // 8,304 bytes would not fit an 8 KiB page either
      {4096 + 2076, 1, 2816},  // two dies of 2,076 blocks, the second from block 4,096
      {2092, 2, 1408},        {4096, 4, 704}, {128, 1, 128}, {70000, 1, 2816},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParameterUnitBlocks(c.unit_blocks, c.chip_enables), c.expected)
        << c.chip_enables << " chip enables of units of " << c.unit_blocks << " blocks";
  }
}

TEST_F(TableBuildTest, CapacityAndPagesWordReachTheRunAndTheEccBlock) {
  struct Case {
    const char* name;
    const char* model;
    uint32_t host_answer;
    uint32_t expected;
  };
  const Case cases[] = {
      {"a zero answer keeps the computed capacity (ZE210)", "ZE210", 0, 0x12340},
      {"a host value replaces it (ZE210)", "ZE210", 0x5000, 0x5000},
      {"a zero answer keeps the computed capacity (ZE260)", "ZE260", 0, 0x12340},
      {"a host value replaces it (ZE270)", "ZE270", 0x7777, 0x7777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.model);
    UseFakeBuilder();
    host_ = CapacityHost{};
    host_.answer = c.host_answer;
    WritePmtPage(PmtPage({{0, Marked({})}}));
    ASSERT_EQ(device_->PreformatStep(), 1) << std::hex << device_->last_error();
    const MpRunState& run = device_->run_state();
    EXPECT_EQ(host_.offered, std::vector<uint32_t>{0x12340u});
    EXPECT_EQ(run.device_capacity, c.expected);
    EXPECT_EQ(platform::GetBe32(run.nftl_state.data() + 10), c.expected);
    EXPECT_EQ(run.ecc_pages_word, kPages * 16);
    EXPECT_EQ(run.preformat_flag, 2);
    EXPECT_EQ(run.system_page_count, kPages);
    const std::vector<uint8_t> block = device_->BuildEccBlock();
    ASSERT_GE(block.size(), 12u);
    EXPECT_EQ(platform::GetBe16(&block[6]), kPages * 16);
    EXPECT_EQ(platform::GetBe32(&block[8]), c.expected);
  }
}

TEST_F(TableBuildTest, RefusedCapacityMessageFails) {
  Open();
  UseFakeBuilder();
  host_.refuse = true;
  WritePmtPage(PmtPage({{0, Marked({})}}));
  EXPECT_EQ(device_->PreformatStep(), 0);
  EXPECT_EQ(device_->last_error(), mp_error::kCapacityRefused);

  // The builder's own capacity request, refused.
  Open();
  UseFakeBuilder();
  host_ = CapacityHost{};
  host_.refuse = true;
  builder_.ask_capacity = true;
  EXPECT_EQ(device_->PreformatStep(), 0);
  EXPECT_EQ(device_->last_error(), mp_error::PreformatErrorCode(0));
}

TEST_F(TableBuildTest, HostCapacityDuringTheBuildBecomesTheDeviceCapacity) {
  Open();
  UseFakeBuilder();
  builder_.ask_capacity = true;
  builder_.two_plane = 0;
  host_.set_flag = true;
  host_.builder_answer = 0x4321;
  WritePmtPage(PmtPage({{0, Marked({})}}));
  ASSERT_EQ(device_->PreformatStep(), 1) << std::hex << device_->last_error();
  EXPECT_EQ(device_->run_state().device_capacity, 0x4321u);
  EXPECT_EQ(device_->run_state().preformat_flag, 1);
}

// --- The table builder's events against the simulator -------------------------------------------

PreformatEventRecord PageRecord(uint8_t bank, uint16_t block, uint16_t page, uint16_t length,
                                uint8_t mode, void* data, uint8_t flags = 0) {
  PreformatEventRecord r{};
  r.page.channel = 0;
  r.page.bank = bank;
  r.page.block = block;
  r.page.page = page;
  r.page.sectorCount = static_cast<uint8_t>(length / 512);
  r.page.length = length;
  r.page.mode = mode;
  r.page.flags = flags;
  r.page.data = data;
  return r;
}

std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

class PreformatEventsTest : public TableBuildTest {
 protected:
  int Event(int code, PreformatEventRecord* record) {
    return OnPreformatEvent(code, record, device_.get());
  }
  PreformatEccStatus Status(uint8_t scope) {
    PreformatEventRecord r{};
    r.eccStatus.scope = scope;
    EXPECT_EQ(Event(PF_EVENT_ECC_STATUS, &r), 1);
    return r.eccStatus;
  }
  std::vector<uint8_t> DriveFile(const std::string& name) const {
    std::ifstream in(std::filesystem::path(folder_) / sim::choice::kNandFolderName / name,
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(PreformatEventsTest, PagesWithTheirSpareEraseAndReadBack) {
  Open();
  const std::vector<uint8_t> data = Pattern(kPageSize, 3);
  std::vector<uint8_t> spare(512, 0);
  spare[0] = 0xCF;
  std::memcpy(&spare[1], "LDBT", 4);
  spare[7] = 1;
  // Code 2: the spare buffer, then the page that takes it.
  PreformatEventRecord set = PageRecord(0, 0, 0, 512, PF_MODE_SPARE, spare.data());
  ASSERT_EQ(Event(PF_EVENT_WRITE_PAGE, &set), 1);
  std::vector<uint8_t> page(data);
  PreformatEventRecord write = PageRecord(1, 5, 2, kPageSize, 0, page.data());
  ASSERT_EQ(Event(PF_EVENT_WRITE_PAGE, &write), 1);
  // Code 3 through the ECC, then code 12: the data, a clean verdict, and the page's spare.
  std::vector<uint8_t> read(kPageSize, 0);
  PreformatEventRecord r = PageRecord(1, 5, 2, kPageSize, 0, read.data());
  ASSERT_EQ(Event(PF_EVENT_READ_PAGE, &r), 1);
  EXPECT_EQ(read, data);
  const PreformatEccStatus clean = Status(PF_ECC_SCOPE_DATA);
  EXPECT_EQ(clean.any | clean.dataFail | clean.dataFailHigh | clean.spareFail, 0);
  std::vector<uint8_t> read_spare(512, 0);
  PreformatEventRecord rs = PageRecord(0, 0, 0, 512, PF_MODE_SPARE, read_spare.data());
  ASSERT_EQ(Event(PF_EVENT_READ_PAGE, &rs), 1);
  EXPECT_EQ(read_spare, spare);
  // A page written without a spare has an erased spare.
  std::vector<uint8_t> other(data);
  PreformatEventRecord w2 = PageRecord(1, 5, 3, kPageSize, 0, other.data());
  ASSERT_EQ(Event(PF_EVENT_WRITE_PAGE, &w2), 1);
  PreformatEventRecord r2 = PageRecord(1, 5, 3, kPageSize, 0, read.data());
  ASSERT_EQ(Event(PF_EVENT_READ_PAGE, &r2), 1);
  ASSERT_EQ(Event(PF_EVENT_READ_PAGE, &rs), 1);
  EXPECT_EQ(read_spare, std::vector<uint8_t>(512, 0xFF));
  // A zone page names the firmware's sector count, not the transfer's: the length decides.
  std::vector<uint8_t> zone = Pattern(kPageSize, 9);
  PreformatEventRecord zw = PageRecord(1, 5, 4, kPageSize, 0, zone.data());
  zw.page.sectorCount = 12;
  ASSERT_EQ(Event(PF_EVENT_WRITE_PAGE, &zw), 1);
  PreformatEventRecord zr = PageRecord(1, 5, 4, kPageSize, 0, read.data());
  zr.page.sectorCount = 12;
  ASSERT_EQ(Event(PF_EVENT_READ_PAGE, &zr), 1);
  EXPECT_EQ(read, zone);
  // Code 1: the block erased, and the page written again.
  PreformatEventRecord erase{};
  erase.erase.channel = 0;
  erase.erase.bank = 1;
  erase.erase.block = 5;
  ASSERT_EQ(Event(PF_EVENT_ERASE_BLOCK, &erase), 1);
  ASSERT_EQ(Event(PF_EVENT_READ_PAGE, &r), 1);
  EXPECT_EQ(read, std::vector<uint8_t>(kPageSize, 0xFF));
  ASSERT_EQ(Event(PF_EVENT_WRITE_PAGE, &write), 1);
}

TEST_F(PreformatEventsTest, DefectTableReadsDecodeTheSortingRunsPagesAndReportThroughTheStatus) {
  Open();
  // A soft-ECC page as the sorting run leaves it in the IDBT block, and a page that is none.
  const std::vector<uint8_t> table = Pattern(4096, 11);
  SoftEccPageRequest request;
  request.page_size = kPageSize;
  request.spare_size = 900;
  request.seed = device_->scramble_seed().value_or(0);
  request.page = 4;
  request.data = table.data();
  request.data_length = 4096;
  std::vector<uint8_t> raw;
  std::string reason;
  ASSERT_TRUE(BuildSoftEccPage(request, &raw, &reason)) << reason;
  ASSERT_EQ(device_->WritePage(static_cast<uint32_t>(raw.size()), raw.data(), 0, 1,
                               static_cast<uint16_t>(raw.size() / 512), 7, 4, 0, 1),
            1);
  std::vector<uint8_t> read(4096, 0);
  PreformatEventRecord r =
      PageRecord(1, 7, 4, 4096, PF_MODE_DEFECT_TABLE, read.data(), PF_READ_DEFECT_TABLE_PATH);
  ASSERT_EQ(Event(PF_EVENT_READ_PAGE, &r), 1);
  EXPECT_EQ(read, table);
  PreformatEccStatus status = Status(PF_ECC_SCOPE_SPARE);
  EXPECT_EQ(status.any | status.dataFail | status.dataFailHigh | status.spareFail, 0);

  // An erased page: the read answers 1, the next status says it failed, and only that one.
  PreformatEventRecord erased =
      PageRecord(1, 7, 9, 4096, PF_MODE_DEFECT_TABLE, read.data(), PF_READ_DEFECT_TABLE_PATH);
  ASSERT_EQ(Event(PF_EVENT_READ_PAGE, &erased), 1);
  status = Status(PF_ECC_SCOPE_SPARE);
  EXPECT_EQ(status.any, 0xFF);
  EXPECT_EQ(status.dataFail, 0xFF);
  EXPECT_EQ(status.dataFailHigh, 0xFF);
  EXPECT_EQ(status.spareFail, 0xFF);
  status = Status(PF_ECC_SCOPE_SPARE);
  EXPECT_EQ(status.spareFail, 0);
}

TEST_F(PreformatEventsTest, ReservedAndUnknownCodes) {
  Open();
  PreformatEventRecord r{};
  for (int code : {4, 5, 7}) EXPECT_EQ(Event(code, &r), 1) << code;
  for (int code : {0, 11, 16, 99}) EXPECT_EQ(Event(code, &r), 0) << code;
  // The controller keeps no erase-fail list this library can read.
  EXPECT_EQ(Event(PF_EVENT_READ_BLOCK_STATUS, &r), 0);
  EXPECT_EQ(OnPreformatEvent(PF_EVENT_ERASE_BLOCK, nullptr, device_.get()), 0);
}

TEST_F(PreformatEventsTest, BadColumnListsGoToTheStoreOfTheKindsThatKeepOne) {
  const std::vector<uint8_t> list = {0, 2, 0, 5, 0, 9};  // count 2, columns 5 and 9
  // Without the bad-column switch nothing is stored and the answer is 1.
  Open("ZE210");
  ASSERT_FALSE(device_->register_table_flag());
  PreformatEventRecord r{};
  r.badColumn.bank = 1;
  r.badColumn.plane = 1;
  r.badColumn.words = 3;
  r.badColumn.list = list.data();
  const std::vector<uint8_t> before(device_->register_table().begin(),
                                    device_->register_table().end());
  EXPECT_EQ(Event(PF_EVENT_SET_BAD_COLUMN, &r), 1);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), device_->register_table().begin()));

  Open("ZE170");
  ASSERT_TRUE(device_->register_table_flag());
  EXPECT_EQ(Event(PF_EVENT_SET_BAD_COLUMN, &r), 1);
  const size_t at = 1 * 4096 + 1 * 1024;  // die 0, chip enable 1, plane 1
  EXPECT_TRUE(std::equal(list.begin(), list.end(), device_->register_table().begin() + at));
  r.badColumn.words = 513;
  EXPECT_EQ(Event(PF_EVENT_SET_BAD_COLUMN, &r), 0);
  // Enable: the register table goes to the controller.
  PreformatEventRecord enable{};
  enable.badColumn.enable = 1;
  EXPECT_EQ(Event(PF_EVENT_SET_BAD_COLUMN, &enable), 1) << std::hex << device_->last_error();
}

TEST_F(PreformatEventsTest, EccLayoutAndSetting) {
  Open("ZE270");
  ASSERT_EQ(device_->ReadAttributeTable(), 1);
  PreformatEventRecord r{};
  r.eccLayout.largestBadColumnCount = 0;
  ASSERT_EQ(Event(PF_EVENT_CALC_ECC, &r), 1);
  uint16_t parity = 0;
  uint8_t kib = 0;
  uint8_t bits = 0;
  ASSERT_EQ(device_->DeriveAttributeSetting(0, &parity, &kib, &bits), 1);
  EXPECT_EQ(r.eccLayout.spareColumnCount, parity);
  EXPECT_EQ(r.eccLayout.unitFlag, kib);
  EXPECT_EQ(r.eccLayout.eccSetting, bits);
  EXPECT_NE(bits, 0);
  PreformatEventRecord config{};
  config.eccConfig = 60;
  EXPECT_EQ(Event(PF_EVENT_CONFIG_ECC, &config), 1);
  EXPECT_EQ(device_->current_parameter_code(), 60);
}

TEST_F(PreformatEventsTest, CapacityPlaneSwitchAndSeedTable) {
  Open();
  // 13: the host's big-endian answer with bit 0 of the flags.
  host_.set_flag = true;
  host_.builder_answer = 0x00ABCDEF;
  PreformatEventRecord capacity{};
  capacity.hostValue = 0x1000;
  ASSERT_EQ(Event(PF_EVENT_HOST_VALUE, &capacity), 1);
  EXPECT_EQ(device_->run_state().device_capacity, 0x00ABCDEFu);
  host_.refuse = true;
  EXPECT_EQ(Event(PF_EVENT_HOST_VALUE, &capacity), 0);
  EXPECT_EQ(device_->last_error(), mp_error::kCapacityRefused);

  // 14: tables for one plane force one plane in the run.
  PreformatEventRecord planes{};
  planes.autoSwitch.chosenPlanes = 2;
  planes.autoSwitch.tablePlanes = 2;
  ASSERT_EQ(Event(PF_EVENT_AUTO_SWITCH, &planes), 1);
  EXPECT_EQ(+device_->run_parameters().force_one_plane, 0u);
  planes.autoSwitch.tablePlanes = 1;
  ASSERT_EQ(Event(PF_EVENT_AUTO_SWITCH, &planes), 1);
  EXPECT_EQ(+device_->run_parameters().force_one_plane, 1u);

  // 15: the table padded with zeros to 2,048 bytes; a longer one is refused unsent.
  const std::vector<uint8_t> seeds = Pattern(100, 5);
  PreformatEventRecord seed{};
  seed.seedTable.table = seeds.data();
  seed.seedTable.length = 100;
  ASSERT_EQ(Event(PF_EVENT_WRITE_SEED_TABLE, &seed), 1);
  std::vector<uint8_t> expected(2048, 0);
  std::copy(seeds.begin(), seeds.end(), expected.begin());
  EXPECT_EQ(DriveFile("table-4.bin"), expected);
  const std::vector<uint8_t> long_table(2049, 1);
  seed.seedTable.table = long_table.data();
  seed.seedTable.length = 2049;
  EXPECT_EQ(Event(PF_EVENT_WRITE_SEED_TABLE, &seed), 0);
  EXPECT_EQ(DriveFile("table-4.bin"), expected);
}

// --- Production runs through the real table build ----------------------------------------------

// A production run on a simulated drive, SORT on or off, through the table build and the system
// block writer to the boot.
struct RunCase {
  testing::SortingDriveCase drive;
  bool sort;
  uint8_t plane_option = 1;
  std::string Name() const {
    return drive.Name() + (sort ? "_sort" : "_nosort") + (plane_option == 1 ? "" : "_oneplane");
  }
};

class TableBuildRunTest : public testing::SortingProductionFixture,
                          public ::testing::WithParamInterface<RunCase> {};

TEST_P(TableBuildRunTest, RunBuildsTheTablesAndReachesTheSystemBlockWriter) {
  const RunCase& c = GetParam();
  Open(c.drive);
  // Two-plane operation kept: the tables are built for the plane count their capacity was
  // figured for.
  records_->options.plane_option = c.plane_option;
  if (!c.sort) {
    // A run without sorting needs the IDBT a sorting run left on the flash: a first run that
    // only sorts (MP off, so the drive is not booted) lays it down, the run under test follows
    // on the same drive.
    records_->parameters.mp_switch = 0;
    Run();
    outcomes_.clear();
    records_->parameters.mp_switch = 1;
    records_->parameters.sorting_switch = 0;
  }
  Run();
  const std::string log = LogText();
  ASSERT_FALSE(outcomes_.empty());
  const auto preformat = std::find_if(outcomes_.begin(), outcomes_.end(), [](const auto& o) {
    return o.step == MpStep::kRunPreformat;
  });
  ASSERT_NE(preformat, outcomes_.end()) << log;
  EXPECT_EQ(preformat->result, 1) << std::hex << device_->last_error() << "\n" << log;
  EXPECT_EQ(outcomes_.back().step, MpStep::kWriteSystemBlocks) << log;
  EXPECT_EQ(outcomes_.back().result, 1) << std::hex << device_->last_error() << "\n" << log;
  EXPECT_NE(log.find("[ Preformat ]"), std::string::npos);
  EXPECT_NE(log.find("NFTL Capacity"), std::string::npos);
  const MpRunState& run = device_->run_state();
  EXPECT_GT(run.system_page_count, 16u);
  EXPECT_GT(run.device_capacity, 0u);
  EXPECT_EQ(platform::GetBe32(run.nftl_state.data() + offsetof(ReadNftlStateInfo, Capacity)),
            run.device_capacity);
  EXPECT_EQ(run.preformat_flag, c.plane_option == 1 ? 2u : 1u);
  // The firmware's page geometry of page group 0 and the ECC block's pages word made of it.
  const auto& group0 = run.nftl_state.data() + offsetof(ReadNftlStateInfo, pageGroup);
  const uint16_t pages = platform::GetBe16(group0 + offsetof(NftlPageGroup, pagesPerBlock));
  const uint8_t sectors = group0[offsetof(NftlPageGroup, sectorsPerPage)];
  EXPECT_EQ(pages, testing::kSortingPages);
  EXPECT_EQ(sectors, testing::kSortingPageSize / 512 * (c.plane_option == 1 ? 2 : 1));
  EXPECT_EQ(run.ecc_pages_word, pages * sectors);
}

const RunCase kRuns[] = {
    {{"ZE210", 1, 2, 0, 0}, true},
    {{"ZE210", 2, 2, 1, 0}, true},
    {{"ZE260", 1, 2, 1, 0}, true},
    {{"ZE270", 2, 2, 0, 0}, true},
    {{"ZE170", 1, 2, 1, 0}, true},
    {{"ZE210", 1, 2, 0, 0}, false},
    {{"ZE270", 2, 1, 1, 0}, false},
    // One plane forced (the sorting options leave two-plane operation off).
    {{"ZE210", 1, 2, 0, 0}, true, 0},
    {{"ZE270", 2, 2, 1, 0}, true, 0},
    {{"ZE210", 1, 2, 0, 0}, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Drives, TableBuildRunTest, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return info.param.Name();
                         });

}  // namespace
}  // namespace ze
