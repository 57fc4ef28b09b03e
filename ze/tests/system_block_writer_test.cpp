// The system block writer: its plan, the serial exchange, the writes against simulated drives,
// the firmware code placement, the system block list and the system block descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "device/device_factory.h"
#include "device/production_devices.h"
#include "flash/group_page_table.h"
#include "nand_test_fixture.h"
#include "pages/linf_record.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "production/mp_errors.h"
#include "sim/drive_config.h"
#include "sim/testing/flow_test.h"
#include "sorting_firmware_image.h"
#include "sysblock/firmware_placement.h"
#include "sysblock/system_block_list.h"
#include "sysblock/system_block_writer.h"
#include "vendor_functions.h"
#include "ze_api.h"

namespace ze::testing {
namespace {

// Exercises the code that lays out, writes and verifies a system block. SystemBlockTest runs it on
// a simulated drive kept in a folder, so tests can look at block files and inject faults, while
// RecordedSystemBlockTest uses a scripted drive that also shows the order of requests. Both fill
// the run state through PrepareRunState, and a test changes lists, parameters or host answers
// between Open and the call under test. Plan stops once the pages are laid out; WriteSystemBlocks
// goes on through the serial exchange, erase, page writes and read-backs. The last tests call code
// placement, list reading and the filler page without a device.
constexpr uint32_t kBlocks = 32;
// With 64 pages to a block, kPages / 64 is 1, so the block address expected in the LINF record
// equals the block number.
constexpr uint32_t kPages = 64;
constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kSpare = 256;
constexpr uint16_t kSystemBlock = 5;
// Differs from the strength of 70 that the ZE270 sequence test expects around the LINF and PINF
// pages, so a missing switch back shows up.
constexpr uint8_t kRunEccBits = 40;

// The host of the serial exchange: answers with `serial` (or a null text pointer), or refuses.
struct SerialHost {
  // refuse_serial makes the listener return 0 for the serial request; keep_text accepts the
  // request but hands back a null text pointer. Refusal is tested first, so it wins when both are
  // set.
  bool refuse_serial = false;
  bool keep_text = false;
  std::string serial;
  std::vector<int> codes;

  // The context must be the SerialHost itself. Each message code is recorded before it is
  // answered, so a refused request still appears in codes; messages other than the serial request
  // are accepted with 1.
  static int Listen(int code, const void* payload, int, void* context) {
    auto* host = static_cast<SerialHost*>(context);
    host->codes.push_back(code);
    if (code != ZE_MSG_SERIAL) return 1;
    if (host->refuse_serial) return 0;
    // The answer goes back through the message itself, so the constness of the payload has to be
    // cast away.
    auto* message = static_cast<ZeSerialMessage*>(const_cast<void*>(payload));
    // Returns before the length is set, so the message keeps the length it came with and only the
    // null pointer tells that there is no new text.
    if (host->keep_text) {
      message->text = nullptr;
      return 1;
    }
    // The buffer offered holds 32 bytes; a longer answer goes through the host's own text.
    if (host->serial.size() < 32) {
      // Copies no terminating zero; the length set below tells where the text ends. An empty
      // serial copies nothing and answers with length 0.
      std::memcpy(message->text, host->serial.data(), host->serial.size());
    } else {
      // The message now points into the host's string, which must stay unchanged until the caller
      // has taken the text.
      message->text = host->serial.data();
    }
    // The length is a single byte, so a serial of 256 characters would be reported as 0. The tests
    // stay at 32 or below.
    message->length = static_cast<uint8_t>(host->serial.size());
    return 1;
  }
};

// The run state the table build leaves: one system block at block 5 with its LINF page 0, every
// page of a block usable, one page group.
void PrepareRunState(CZeDevice& device, ControllerKind kind, uint32_t pages) {
  MpRunState& run = device.run_state();
  ZeMpParameters& p = run.parameters;
  p.length = ZE_MP_PARAMETERS_LENGTH;
  p.version = ZE_MP_PARAMETERS_VERSION;
  p.flash_vendor = ZE_FLASH_VENDOR_HYNIX;
  p.channels = 1;
  p.banks = 1;
  p.dies = 1;
  p.planes = 2;
  p.ecc_base = 0x90;
  p.blocks_per_die = kBlocks;
  p.pages_per_block = static_cast<uint16_t>(pages);
  p.page_size = kPageSize;
  p.spare_size = kSpare;
  p.read_retry_mode = 2;  // no read-retry table
  p.scramble = 1;
  run.info.length = ZE_DEVICE_INFO_LENGTH;
  run.info.ecc_block_switch = 1;
  run.run_ecc_bits = kRunEccBits;
  run.scramble_mode = 0x80;
  // The lists decide which table positions are used: the ZE210 plan leaves positions 7 to 9 as
  // dummies, while ZE270 writes three more tables there.
  run.writer_lists = BuildSystemTableWriterLists(kind);
  run.nftl_state.fill(0);
  // The area holds eight entries of 6 bytes. Filling it with 0xFF puts the end marker after
  // whichever entries are set next, so the single entry written below ends the list.
  std::fill_n(run.nftl_state.begin() + kSystemBlockListOffset, 48, uint8_t{0xFF});
  uint8_t* entry = run.nftl_state.data() + kSystemBlockListOffset;
  entry[0] = 0;
  // An entry is the device byte, the block and the LINF page, both big-endian, and one more byte.
  // Block 5 with page 0 therefore reads 0, 0, 5, 0, 0.
  platform::PutBe16(entry + 1, kSystemBlock);
  platform::PutBe16(entry + 3, 0);
  run.nftl_state[118] = 1;  // one page group
  run.nftl_state[131] = 8;  // sectors of a unit
  run.device_capacity = 0x00012345;
  run.system_page_list.resize(pages);
  // Position n of the list holds page n, so a test may use positions and page numbers
  // interchangeably until it changes the list.
  std::iota(run.system_page_list.begin(), run.system_page_list.end(), uint16_t{0});
  run.system_page_count = static_cast<uint16_t>(pages);
}

class SystemBlockTest : public sim::testing::FlowTest {
 protected:
  // Order matters: the log and the writer were built on the device, and the device on the drive
  // handle, so they go first and the handle is closed last. Clearing drive_ makes a second call
  // harmless.
  void CloseDrives() override {
    log_.reset();
    writer_.reset();
    device_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
    drive_ = nullptr;
  }

  // The defaults give the plain ZE210 case; a test passes nand to inject faults and pages to get
  // larger blocks. The run state is prepared before the writer is made.
  void Open(const std::string& model = "ZE210", ControllerKind kind = ControllerKind::kZe210,
            const sim::NandConfig& nand = {}, uint32_t pages = kPages) {
    sim::DriveConfig config;
    config.model = model;
    config.initial_state = sim::ControllerState::kExecuteFirmware;
    // The number of pages goes both here and into PrepareRunState, so the simulated flash and the
    // run parameters agree on the block size.
    config.flash = sim::FlashGeometry{1, 1, 1, 2, kBlocks, pages, kPageSize, kSpare};
    config.nand = nand;
    folder_ = CreateDrive(config);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    device_ = MakeProductionDevice(kind, drive_);
    ASSERT_TRUE(device_->InquireWithRetry());
    // A second view of the object that device_ owns, never to be deleted on its own. The writer
    // needs this type, so a kind whose device does not derive from it fails here.
    production_ = dynamic_cast<CZe210DowngradeDevice*>(device_.get());
    ASSERT_NE(production_, nullptr);
    std::filesystem::create_directories(files_.path());
    ASSERT_TRUE(device_->SetFirmwarePath(WriteSortingFirmwareImage(files_.File("fw.bin")).c_str()));
    device_->SetMessageHandler(&SerialHost::Listen, &host_);
    log_ = std::make_unique<KeptLog>(*device_);

    PrepareRunState(*device_, kind, pages);
    writer_ = std::make_unique<CSystemBlockWriter>(*production_);
    // Stands in for reading a group's pages from the drive. Group 0 has all 64 pages of a default
    // block and other groups fail; the counter lets a test prove whether the writer asked at all.
    writer_->set_group_page_source(
        [this](uint8_t group, uint16_t* list, uint16_t* count, uint32_t) {
          ++group_page_reads_;
          if (group != 0) return 0;
          for (uint16_t i = 0; i < kPages; ++i) list[i] = i;
          *count = kPages;
          return 1;
        });
  }

  // Replaces entry n only and leaves its neighbours alone, so the 0xFF bytes behind the first
  // entry still end the list.
  void SetEntry(size_t n, uint8_t device, uint16_t block, uint16_t linf_page) {
    uint8_t* e = device_->run_state().nftl_state.data() + kSystemBlockListOffset + 6 * n;
    e[0] = device;
    platform::PutBe16(e + 1, block);
    platform::PutBe16(e + 3, linf_page);
    e[5] = 0;
  }

  // Takes the first entry as the writer's target and plans it.
  int Plan() {
    // Takes element 0 without a check, so the list must hold at least one entry. The PINF header
    // is built before the plan, and a failure of either step returns 0 with the device's last
    // error set for the test to read.
    device_->run_state().system_block = ReadSystemBlockList(device_->run_state().nftl_state.data(),
                                                            MpRunState::kNftlStateSize, nullptr)[0];
    if (!writer_->BuildPinfHeader()) return 0;
    return writer_->BuildSystemBlockPlan();
  }

  // The length must be a multiple of 512, since it is passed on as a count of sectors: 1,024 bytes
  // read 2. Mode 16 suits the tables; tests read the firmware code pages with mode 0.
  std::vector<uint8_t> ReadData(uint16_t block, uint16_t page, uint32_t length, uint8_t mode = 16) {
    std::vector<uint8_t> bytes(length, 0);
    EXPECT_EQ(device_->ReadPage(length, bytes.data(), 0, 0, static_cast<uint16_t>(length / 512),
                                block, page, 0, mode),
              1);
    return bytes;
  }

  // The module code the writer places: the current module's firmware from the image.
  std::vector<uint8_t> ModuleCode() const {
    // The buffer is sized generously and then cut to the length the image reports, so size() is
    // the true code length, 6,000 bytes for the test image.
    std::vector<uint8_t> code(device_->firmware_buffer_size() * 8, 0);
    uint32_t length = 0;
    EXPECT_TRUE(device_->firmware_image().ModuleByTag(
        device_->section_mask(), device_->current_module().data(),
        static_cast<uint32_t>(code.size()), code.data(), &length));
    code.resize(length);
    return code;
  }

  // The simulator keeps a block in a file of its own, so a missing file means that the block was
  // erased or never written.
  bool BlockFileExists(uint16_t block) const {
    return std::filesystem::exists(std::filesystem::path(folder_) / sim::choice::kNandFolderName /
                                   ("c0-e0-b" + std::to_string(block) + ".blk"));
  }

  std::vector<SystemPageKind> Kinds() const {
    std::vector<SystemPageKind> kinds;
    for (const SystemPagePlanEntry& e : writer_->plan()) kinds.push_back(e.kind);
    return kinds;
  }

  platform::testing::InstalledFakeClock clock_;
  platform::testing::TempFolder files_;
  std::string folder_;
  HANDLE drive_ = nullptr;
  std::unique_ptr<CZeDevice> device_;
  CZe210DowngradeDevice* production_ = nullptr;
  std::unique_ptr<KeptLog> log_;
  std::unique_ptr<CSystemBlockWriter> writer_;
  SerialHost host_;
  int group_page_reads_ = 0;
};

// --- The plan ---------------------------------------------------------------------------------

TEST_F(SystemBlockTest, PlanPutsLinfPinfFirmTablesAndCodeOnTheirPositions) {
  Open();
  ASSERT_EQ(Plan(), 1) << std::hex << device_->last_error();
  const SystemPagePlan& plan = writer_->plan();
  // The plan has one entry per page of the block and is indexed by page number, not by list
  // position; here the two agree.
  ASSERT_EQ(plan.size(), kPages);
  EXPECT_EQ(plan[0].kind, SystemPageKind::kTableWriter);
  EXPECT_EQ(plan[0].writer, &CSystemBlockWriter::WriteLinfPage);
  EXPECT_EQ(plan[0].options, kPlanSystemAreaEcc);
  EXPECT_EQ(plan[1].kind, SystemPageKind::kBuffer);
  EXPECT_EQ(plan[1].buffer, writer_->pinf_page().data());
  EXPECT_EQ(plan[1].buffer_length, 512u);
  EXPECT_EQ(plan[1].options, kPlanSystemAreaEcc);
  EXPECT_EQ(plan[2].buffer, writer_->firm_page().data());
  EXPECT_EQ(plan[2].options, 0);
  // Positions 3 to 6 in order. The member pointers are compared, so a table that moved to a
  // neighbouring page is caught without writing anything.
  const SystemTableWriter tables[] = {
      &CSystemBlockWriter::WriteGroupPages, &CSystemBlockWriter::WriteScrambleSeedTable,
      &CSystemBlockWriter::WriteReadRetryTable, &CSystemBlockWriter::WriteBadColumnTable};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(plan[3 + i].writer, tables[i]) << i;
  // ZE210 has no downgrade, LBCT or register pages: 7 to 9 are group pages left as dummies.
  for (size_t page : {7, 8, 9}) EXPECT_EQ(plan[page].kind, SystemPageKind::kDummy) << page;
  // 6,000 bytes of code: a whole page, then 4 sectors, in the first FIRM pages (10 and 11).
  EXPECT_EQ(plan[10].kind, SystemPageKind::kBuffer);
  // 6,000 bytes fill one page of 4,096 and leave 1,904, which round up to 4 sectors or 2,048
  // bytes. The second piece starts 4,096 bytes into the same code buffer.
  EXPECT_EQ(plan[10].buffer_length, 4096u);
  EXPECT_EQ(plan[11].buffer_length, 2048u);
  EXPECT_EQ(plan[11].buffer, plan[10].buffer + 4096);
  EXPECT_EQ(plan[12].kind, SystemPageKind::kDummy);
  EXPECT_EQ(writer_->pinf_page_number(), 1);
}

TEST_F(SystemBlockTest, PinfMovesToPositionZeroWhenPositionOneIsTheLinfPage) {
  Open();
  // The LINF page comes from the system block list while the PINF page normally takes position 1.
  // With both on page 1 the LINF page keeps its place and the PINF page gives way.
  SetEntry(0, 0, kSystemBlock, 1);
  ASSERT_EQ(Plan(), 1) << std::hex << device_->last_error();
  EXPECT_EQ(writer_->plan()[0].kind, SystemPageKind::kBuffer);
  EXPECT_EQ(writer_->plan()[0].buffer, writer_->pinf_page().data());
  EXPECT_EQ(writer_->plan()[1].writer, &CSystemBlockWriter::WriteLinfPage);
  EXPECT_EQ(writer_->pinf_page_number(), 0);
}

TEST_F(SystemBlockTest, TheFirst63LeavesTheListAndTheCountTogether) {
  Open();
  std::vector<uint16_t>& list = device_->run_state().system_page_list;
  // 63 early in the list: the table positions move up past it.
  list = {0, 1, 2, 3, 63};
  for (uint16_t page = 5; page <= 20; ++page) list.push_back(page);
  list.resize(kPages, kNoPage);
  device_->run_state().system_page_count = 21;
  ASSERT_EQ(Plan(), 1) << std::hex << device_->last_error();
  std::vector<uint16_t> expected = {0, 1, 2, 3};
  for (uint16_t page = 5; page <= 20; ++page) expected.push_back(page);
  expected.resize(kPages, kNoPage);
  EXPECT_EQ(list, expected);
  EXPECT_EQ(device_->run_state().system_page_count, 20);
  // Position 4 held 63 and holds page 5 once 63 is taken out, so the seed table of position 4 is
  // now planned on page 5.
  EXPECT_EQ(writer_->plan()[5].writer, &CSystemBlockWriter::WriteScrambleSeedTable);
  // A second plan finds no 63 and changes nothing.
  ASSERT_EQ(Plan(), 1);
  EXPECT_EQ(list, expected);
  EXPECT_EQ(device_->run_state().system_page_count, 20);
}

TEST_F(SystemBlockTest, A63PastTheCountStaysInTheList) {
  Open();
  std::vector<uint16_t>& list = device_->run_state().system_page_list;
  // The 63 sits at index 63, beyond the 50 entries that count, so the search must stop at the
  // count and not at the size of the list.
  device_->run_state().system_page_count = 50;
  ASSERT_EQ(Plan(), 1) << std::hex << device_->last_error();
  EXPECT_EQ(list[63], 63);
  EXPECT_EQ(device_->run_state().system_page_count, 50);
}

struct UnusableCase {
  const char* name;
  uint16_t linf_page;
  // Setting this to kPages leaves the list untouched, for the case where only the LINF page is
  // wrong.
  size_t position;  // SystemPageList position changed (none when past the list)
  uint16_t page;
};

class UnusablePositionTest : public SystemBlockTest,
                             public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusablePositionTest, FailsWithThePositionCode) {
  const UnusableCase& c = GetParam();
  Open();
  SetEntry(0, 0, kSystemBlock, c.linf_page);
  // Exactly one position is changed, so the failure can come only from that page or from its clash
  // with a page already planned.
  if (c.position < kPages) device_->run_state().system_page_list[c.position] = c.page;
  EXPECT_EQ(Plan(), 0);
  EXPECT_EQ(device_->last_error(), mp_error::kSystemPagePosition);
}

// Covers the three ways a page is unusable: no page at all (0xFFFF), a page past the block (64
// when the last is 63), and a page that another part of the plan already holds, such as the seed
// table on PINF page 1.
INSTANTIATE_TEST_SUITE_P(Positions, UnusablePositionTest,
                         ::testing::Values(UnusableCase{"LinfPageNone", 0xFFFF, kPages, 0},
                                           UnusableCase{"PinfPageNone", 0, 1, 0xFFFF},
                                           UnusableCase{"FirmPagePastTheBlock", 0, 2, kPages},
                                           UnusableCase{"SeedTableOnThePinfPage", 0, 4, 1},
                                           UnusableCase{"CodePageOnTheLinfPage", 0, 10, 0}),
                         [](const ::testing::TestParamInfo<UnusableCase>& info) {
                           return info.param.name;
                         });

TEST_F(SystemBlockTest, ReadRetryMode21FillsEveryPageOutsideTheGroup) {
  constexpr uint32_t kMlcPages = 128;
  Open("ZE210", ControllerKind::kZe210, {}, kMlcPages);
  ZeMpParameters& p = device_->run_state().parameters;
  p.read_retry_mode = 21;
  // A group page type of 128-page blocks whose group A leaves pages out; the system pages are
  // the group's pages, as the table build lists them.
  std::vector<uint16_t> group(kMlcPages, kNoPage);
  int count = 0;
  // Relies on group_page_type still being 0 after PrepareRunState. The loop stops at the first
  // type that fits, before group is refilled, so group and count still describe that type
  // afterwards.
  for (int type = 1; type < 20 && p.group_page_type == 0; ++type) {
    CGroupPageTable groups(type);
    std::fill(group.begin(), group.end(), kNoPage);
    // Group A of a two-level type spreads over the whole block: its last page is past the half.
    if (groups.GroupPageTable(group, &count) && count > 42 && count < static_cast<int>(kMlcPages) &&
        group[static_cast<size_t>(count) - 1] >= kMlcPages / 2) {
      p.group_page_type = static_cast<uint8_t>(type);
    }
  }
  ASSERT_NE(p.group_page_type, 0) << "no group page type of 128 pages leaves pages out";
  std::vector<uint16_t>& list = device_->run_state().system_page_list;
  list.assign(kMlcPages, kNoPage);
  // Only the first count entries are pages; the rest stay kNoPage, and system_page_count has to be
  // set to match.
  std::copy_n(group.begin(), count, list.begin());
  device_->run_state().system_page_count = static_cast<uint16_t>(count);
  SetEntry(0, 0, kSystemBlock, list[0]);
  // This test calls BuildSystemBlockPlan directly instead of Plan, so nothing copies the list
  // entry into system_block and the LINF page has to be set by hand as well.
  device_->run_state().system_block.linf_page = list[0];
  ASSERT_EQ(writer_->BuildSystemBlockPlan(), 1) << std::hex << device_->last_error();
  size_t fill_pages = 0;
  for (uint16_t page = 0; page < kMlcPages; ++page) {
    const auto listed = group.begin() + count;
    const bool in_group = std::find(group.begin(), listed, page) != listed;
    const bool fill = writer_->plan()[page].kind == SystemPageKind::kFill;
    // Checked in both directions: a page outside the group must be a fill page, and a page inside
    // it must never be one, even when it carries no table or code.
    EXPECT_EQ(fill, !in_group) << page;
    fill_pages += fill ? 1 : 0;
  }
  EXPECT_EQ(fill_pages, kMlcPages - static_cast<size_t>(count));
  // With the group-mode fill switch of the IDBT no page is a fill page.
  device_->run_state().idbt.group_mode_fill = true;
  ASSERT_EQ(writer_->BuildSystemBlockPlan(), 1);
  const std::vector<SystemPageKind> kinds = Kinds();
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), SystemPageKind::kFill), 0);
}

// --- The serial exchange -----------------------------------------------------------------------

TEST_F(SystemBlockTest, SerialOf31IsTakenAnd32IsRefused) {
  Open();
  host_.serial = std::string(31, 'S');
  ASSERT_EQ(writer_->ExchangeSerial(), 1);
  // A reference into the run state, so the checks after each later exchange see the current text
  // without fetching it again.
  const ZeText31& serial = device_->run_state().info.serial_text;
  EXPECT_EQ(serial.length, 31);
  EXPECT_EQ(std::string(serial.text, 31), host_.serial);

  // One character over the limit. The exchange fails with its own code and must not touch the
  // stored text, so the 31 characters of the earlier answer are still there.
  host_.serial = std::string(32, 'T');
  EXPECT_EQ(writer_->ExchangeSerial(), 0);
  EXPECT_EQ(device_->last_error(), mp_error::kSerialTooLong);
  EXPECT_EQ(std::string(serial.text, 31), std::string(31, 'S'));

  // An empty answer clears the text; a null text pointer keeps it.
  host_.serial = "AB";
  ASSERT_EQ(writer_->ExchangeSerial(), 1);
  host_.keep_text = true;
  // The host accepts but gives a null pointer, which means no change: the stored text is still AB.
  ASSERT_EQ(writer_->ExchangeSerial(), 1);
  EXPECT_EQ(std::string(serial.text, serial.length), "AB");
  host_.keep_text = false;
  host_.serial.clear();
  ASSERT_EQ(writer_->ExchangeSerial(), 1);
  EXPECT_EQ(serial.length, 0);
  // The first character is checked besides the length, so code that reads the text up to a zero
  // also finds it empty.
  EXPECT_EQ(serial.text[0], 0);
}

TEST_F(SystemBlockTest, ARefusedSerialRequestFailsTheStep) {
  Open();
  host_.refuse_serial = true;
  // The serial exchange comes before the LINF message, so a refusal ends the step before the host
  // is told that writing starts.
  EXPECT_EQ(writer_->WriteSystemBlocks(), 0);
  EXPECT_EQ(device_->last_error(), mp_error::kSerialRefused);
  EXPECT_EQ(std::count(host_.codes.begin(), host_.codes.end(), ZE_MSG_WRITE_LINF), 0);
}

// --- Writing against the simulator ---------------------------------------------------------------

TEST_F(SystemBlockTest, AnEmptySystemBlockListWritesNothing) {
  Open();
  // Putting the end marker in the device byte of entry 0 makes the list empty, whatever the rest
  // of the entry holds.
  device_->run_state().nftl_state[kSystemBlockListOffset] = kSystemBlockListEnd;
  ASSERT_EQ(writer_->WriteSystemBlocks(), 1);
  // An empty list is a success, not an error: both messages still go out in this order, but no
  // block file appears and the group pages are not requested.
  EXPECT_EQ(host_.codes, (std::vector<int>{ZE_MSG_SERIAL, ZE_MSG_WRITE_LINF}));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_) /
                                       sim::choice::kNandFolderName / "c0-e0-b5.blk"));
  EXPECT_EQ(group_page_reads_, 0);
}

TEST_F(SystemBlockTest, PagesLandWherePlannedAndReadBackEqual) {
  Open("ZE270", ControllerKind::kZe270);
  const std::vector<uint8_t> registers = {0x11, 0x22, 0x33, 0x44, 0x55};
  // The table holds only a pointer, so registers and table must both live until WriteSystemBlocks
  // has returned.
  ZeControlRegisterTable table{static_cast<uint16_t>(registers.size()), registers.data()};
  device_->run_state().parameters.control_registers = &table;
  host_.serial = "SERIAL-7";
  ASSERT_EQ(writer_->WriteSystemBlocks(), 1) << std::hex << device_->last_error();
  // There is one page group in the run state, so the group page source is asked once.
  EXPECT_EQ(group_page_reads_, 1);

  // PINF on page 1 and FIRM on page 2, as planned; the PINF page names the host's serial.
  const std::vector<uint8_t> pinf = ReadData(kSystemBlock, 1, 512);
  EXPECT_TRUE(std::equal(pinf.begin(), pinf.end(), writer_->pinf_page().begin()));
  EXPECT_EQ(std::memcmp(pinf.data(), "PINF", 4), 0);
  EXPECT_NE(std::search(pinf.begin(), pinf.end(), host_.serial.begin(), host_.serial.end()),
            pinf.end());
  const std::vector<uint8_t> firm = ReadData(kSystemBlock, 2, 512);
  EXPECT_TRUE(std::equal(firm.begin(), firm.end(), writer_->firm_page().begin()));
  EXPECT_EQ(platform::GetBe16(&firm[24]), kSystemBlock);

  // The LINF record at every 128-byte step of page 0, pointing at the PINF page.
  const std::vector<uint8_t> linf = ReadData(kSystemBlock, 0, kLinfPageBytes);
  // Checking every step, and not just the first, catches a page whose record was written once and
  // not repeated.
  for (uint32_t at = 0; at < kLinfPageBytes; at += kLinfRecordStep) {
    ASSERT_EQ(std::memcmp(&linf[at], "LINF", 4), 0) << at;
  }
  // Block 5 times 64 / 64, plus 0, gives 5. The next field is the PINF page number, so a reader
  // that finds the LINF record can go on to page 1.
  EXPECT_EQ(platform::GetBe16(&linf[5]), kSystemBlock * (kPages / 64) + 0);
  EXPECT_EQ(platform::GetBe16(&linf[7]), 1);

  // The tables: group record, "_BC_", "_WK_", "LBCT" and the host's register bytes.
  const std::vector<uint8_t> group = ReadData(kSystemBlock, 3, 1024);
  // The record starts with the page count, 64, followed by 64 / 8 = 8 bytes. The group contains
  // every page of the block, and all of those bytes are zero.
  EXPECT_EQ(platform::GetBe16(&group[0]), kPages);
  EXPECT_TRUE(std::all_of(group.begin() + 2, group.begin() + 2 + kPages / 8,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(std::memcmp(ReadData(kSystemBlock, 6, 512).data(), "_BC_", 4), 0);
  EXPECT_EQ(std::memcmp(ReadData(kSystemBlock, 7, 512).data(), "_WK_", 4), 0);
  EXPECT_EQ(std::memcmp(ReadData(kSystemBlock, 8, 512).data(), "LBCT", 4), 0);
  const std::vector<uint8_t> regs = ReadData(kSystemBlock, 9, 512);
  EXPECT_TRUE(std::equal(registers.begin(), registers.end(), regs.begin()));

  // The firmware code in the first FIRM page.
  const std::vector<uint8_t> code = ModuleCode();
  ASSERT_EQ(code.size(), 6000u);
  // The two pages give 4,096 + 2,048 = 6,144 bytes, and the first 6,000 are compared with the
  // module code; the 144 bytes that fill the last sector are not checked.
  std::vector<uint8_t> placed = ReadData(kSystemBlock, 10, 4096, 0);
  const std::vector<uint8_t> rest = ReadData(kSystemBlock, 11, 2048, 0);
  placed.insert(placed.end(), rest.begin(), rest.end());
  EXPECT_TRUE(std::equal(code.begin(), code.end(), placed.begin()));

  // The run's ECC strength is the controller's last: byte 24 of the 32-byte block ...
  std::ifstream in(std::filesystem::path(folder_) / sim::choice::kNandFolderName / "config-5.bin",
                   std::ios::binary);
  const std::vector<uint8_t> ecc((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(ecc.size(), 32u);
  // The simulator keeps the last block sent in this file, so the value proves that the run's
  // strength was restored after the system area pages were written.
  EXPECT_EQ(ecc[24], kRunEccBits);
  // ... and the run's capacity, which the booted drive presents.
  EXPECT_EQ(platform::GetBe32(&ecc[8]), 0x00012345u);

  // The log shows positions 7 to 9 in use on ZE270; with code on pages 10 and 11, page 12 is the
  // first dummy.
  const std::vector<std::string> lines = log_->lines();
  for (const char* expected :
       {"[ Write LINF/PINF Block:5 ]", "Write LINF - page0", "write buffer - page1",
        "Write Group Pages - page3", "Write Scramble Seed Table - page4",
        "Write Read Retry Table - page5", "Write Downgrade Info Table - page7",
        "Write LBCT Table - page8", "Write Ctrl Register Table - page9", "dummy write  - page12"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  }
}

TEST_F(SystemBlockTest, HostExtraDataPastThePageIsRefused) {
  Open();
  const uint8_t extra_bytes[4] = {1, 2, 3, 4};
  // Offset 4,094 plus 4 bytes ends at 4,098, two past the page of 4,096. The parameters keep a
  // pointer to extra, so the offset changed later in the test is seen by the second run.
  ZePinfExtraData extra{static_cast<uint16_t>(kPageSize - 2), 4, extra_bytes};
  device_->run_state().parameters.pinf_extra = &extra;
  EXPECT_EQ(writer_->WriteSystemBlocks(), 0);
  EXPECT_EQ(device_->last_error(), ZE_ERROR_PAGE_OVERFLOW);
  // Erased again: the LINF page written before it is gone.
  EXPECT_FALSE(BlockFileExists(kSystemBlock));

  // Inside the page the bytes land at their offset, past the header the read-back compares.
  extra.offset = 600;
  // The same writer is used again after a failed run, so a failure must leave nothing behind that
  // spoils the next one.
  ASSERT_EQ(writer_->WriteSystemBlocks(), 1) << std::hex << device_->last_error();
  const std::vector<uint8_t> page = ReadData(kSystemBlock, 1, 1024, 0);
  EXPECT_TRUE(std::equal(extra_bytes, extra_bytes + 4, page.begin() + 600));
}

// One fault of the simulated flash and the error code that the writer must report for it.
struct FaultCase {
  const char* name;
  sim::NandConfig nand;
  uint32_t error;
};

class SystemBlockFaultTest : public SystemBlockTest,
                             public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SystemBlockFaultTest, FailsWithItsCodeAndErasesTheBlockAgain) {
  Open("ZE210", ControllerKind::kZe210, GetParam().nand);
  // The code must name the original fault, even though the clean-up after it sends further
  // commands to the drive.
  EXPECT_EQ(writer_->WriteSystemBlocks(), 0);
  EXPECT_EQ(device_->last_error(), GetParam().error);
  EXPECT_FALSE(BlockFileExists(kSystemBlock));
}

sim::NandConfig ProgramFailureOnFirm() {
  sim::NandConfig nand;
  // Page 2 carries the FIRM page, so the LINF and PINF pages are already written when this program
  // operation fails, and the clean-up has something to erase.
  nand.program_failures.push_back({{0, 0, kSystemBlock}, 2});
  return nand;
}

sim::NandConfig UncorrectablePinf() {
  sim::NandConfig nand;
  // Page 1 is the PINF page of the default plan. Its 41 bit errors are one more than kRunEccBits,
  // and the write itself succeeds, so the fault shows only when the page is read back.
  nand.bit_errors.push_back({{{0, 0, kSystemBlock}, 1}, 0, 41});
  return nand;
}

sim::NandConfig EraseFailure() {
  sim::NandConfig nand;
  // The block cannot be erased, so the run ends with the erase error and no block file exists.
  nand.erase_failures.push_back({0, 0, kSystemBlock});
  return nand;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SystemBlockFaultTest,
    ::testing::Values(FaultCase{"WriteFails", ProgramFailureOnFirm(), mp_error::kSystemPageWrite},
                      FaultCase{"ReadBackFails", UncorrectablePinf(),
                                mp_error::kSystemPageReadBack},
                      FaultCase{"EraseFails", EraseFailure(), mp_error::kEraseCommand}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// --- The descriptors of the PINF page
// -------------------------------------------------------------

TEST_F(SystemBlockTest, SystemBlockDescriptorsByteForByte) {
  Open("ZE270", ControllerKind::kZe270);
  MpRunState& run = device_->run_state();
  // Device 2, block 0x0105, LINF page 7 and next device 3. The values all differ, so a field put
  // in the wrong byte shows in the comparison.
  run.system_block = {2, 0x0105, 0x0007, 0, 0x03};
  // Position n now holds page 10 + n, which tells a descriptor that stores the page from one that
  // stores the position: the table at position 3 must name page 13.
  run.system_page_list = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  const std::vector<uint8_t> registers(300, 0x5A);
  ZeControlRegisterTable table{300, registers.data()};
  run.parameters.control_registers = &table;
  run.system_read_retry_table = std::vector<uint8_t>(1027, 0);
  // Copies the descriptor out of the address the device returns, so the whole length is compared
  // and a descriptor one byte too long also fails.
  auto bytes = [&](uint8_t slot) {
    DescriptorOut out;
    EXPECT_TRUE(device_->Descriptor(slot, &out)) << int(slot);
    return std::vector<uint8_t>(out.address, out.address + out.length);
  };
  using V = std::vector<uint8_t>;
  // Reads as length 10, type 3, block 0x0105, page 13, next device 3, device 2 and table length
  // 0x0200. The big-endian lengths follow the tables: 1,027 bytes give 0x0403 and 300 register
  // bytes give 0x012C.
  EXPECT_EQ(bytes(43), (V{10, 3, 0x01, 0x05, 0, 13, 0x03, 2, 0x02, 0x00}));
  EXPECT_EQ(bytes(44), (V{10, 4, 0x01, 0x05, 0, 14, 0x03, 2, 0x00, 148}));
  EXPECT_EQ(bytes(45), (V{10, 5, 0x01, 0x05, 0, 15, 0x03, 2, 0x04, 0x03}));
  EXPECT_EQ(bytes(48), (V{10, 8, 0x01, 0x05, 0, 16, 0x03, 2, 0x10, 0x00}));
  EXPECT_EQ(bytes(49), (V{10, 10, 0x01, 0x05, 0, 19, 0x03, 2, 0x01, 0x2C}));
  // Names the LINF page 7 from system_block instead of a list position, and repeats the block's
  // own device where the others carry the next device.
  EXPECT_EQ(bytes(57), (V{10, 128, 0x01, 0x05, 0x00, 0x07, 2, 2, 0x04, 0x00}));
  // List B's descriptors are {type, length}.
  EXPECT_EQ(bytes(58), (V{9, 10, 0x01, 0x05, 0, 17, 0, 2, 0x00, 161}));
  EXPECT_EQ(bytes(59), (V{12, 10, 0x01, 0x05, 0, 18, 0, 2, 0, 0}));
  EXPECT_EQ(bytes(33), (V{2, 2}));

  std::array<uint8_t, MpRunState::kNftlStateSize>& state = run.nftl_state;
  // The length follows this byte as 4 + 2 * n: 3 gives the 10 bytes expected next, and 31 gives
  // 66.
  state[3] = 3;
  EXPECT_EQ(bytes(34), (V{10, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
  for (size_t i = 4; i <= 9; ++i) state[i] = static_cast<uint8_t>(0xA0 + i);
  // Overwrites the first two 6-byte entries of the system block list; the summary must carry these
  // 12 bytes unchanged.
  for (size_t i = 0; i < 12; ++i) state[18 + i] = static_cast<uint8_t>(0x30 + i);
  // The state bytes are not copied in order: the one from index 9 stands between those from 6 and
  // 7. The capacity 0x00012345 follows index 5, and zeros fill the rest up to 40 bytes.
  V summary = {1,    40,   0xA4, 0xA5, 0x00, 0x01, 0x23, 0x45,
               0xA6, 0xA9, 0xA7, 0xA8, 0x01, 0x05, 0,    12};
  for (size_t i = 0; i < 12; ++i) summary.push_back(static_cast<uint8_t>(0x30 + i));
  summary.resize(40, 0);
  EXPECT_EQ(bytes(32), summary);
}

TEST_F(SystemBlockTest, ADescriptorOfTypeThreePastItsAreaIsRefused) {
  Open("ZE270", ControllerKind::kZe270);
  // 4 + 2 * 31 makes 66 bytes. The call must fail with the overflow error instead of returning a
  // shortened descriptor.
  device_->run_state().nftl_state[3] = 31;  // 66 bytes
  DescriptorOut out;
  EXPECT_FALSE(device_->Descriptor(34, &out));
  EXPECT_EQ(device_->last_error(), ZE_ERROR_PAGE_OVERFLOW);
}

// --- Read-backs and the ECC switch on a recording drive ------------------------------------------

// A drive that keeps what is written to each page and answers reads with it; reads of
// `corrupt_page` come back with every byte inverted.
class RecordedSystemBlockTest : public NandCommandTest {
 protected:
  // Reads a big-endian field of the command block; the block number is at byte 3 and the page
  // number at byte 5.
  static uint16_t Be16(const RecordedRequest& r, size_t at) {
    return static_cast<uint16_t>(r.cdb[at] << 8 | r.cdb[at + 1]);
  }

  void Open(ControllerKind kind) {
    answer_ = [this](const RecordedRequest& r) -> ScriptedAnswer {
      // Block in the high half and page in the low half, so equal page numbers of different blocks
      // do not share data.
      const uint32_t key = uint32_t{Be16(r, 3)} << 16 | Be16(r, 5);
      if (IsNand(r, vendor::nand::kPageWrite)) {
        std::vector<uint8_t>& page = pages_[key];
        // A page only grows, and the bytes a shorter write does not cover keep what they had, or
        // 0xFF if they are new.
        page.resize(std::max(page.size(), r.data_out.size()), 0xFF);
        std::copy(r.data_out.begin(), r.data_out.end(), page.begin());
        return {};
      }
      if (IsNand(r, vendor::nand::kPageRead)) {
        // Works on a copy, so the inversion below does not alter the stored page. The lookup also
        // adds an empty entry for a page never written, so pages_.count tells of reads as well as
        // writes.
        std::vector<uint8_t> bytes = pages_[key];
        bytes.resize(r.transfer_length, 0xFF);
        // Compares the page number alone, in any block. The member is read when the request
        // arrives, so a test can set it after Open.
        if (Be16(r, 5) == corrupt_page) {
          for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
        }
        return {0, 0, bytes};
      }
      return {};
    };
    device_ = Device(kind);
    std::filesystem::create_directories(files_.path());
    ASSERT_TRUE(device_->SetFirmwarePath(WriteSortingFirmwareImage(files_.File("fw.bin")).c_str()));
    PrepareRunState(*device_, kind, kPages);
    // The kind must be one whose device derives from CZe210DowngradeDevice, since the result of
    // the cast is used without a check.
    writer_ =
        std::make_unique<CSystemBlockWriter>(*dynamic_cast<CZe210DowngradeDevice*>(device_.get()));
    writer_->set_group_page_source([](uint8_t, uint16_t* list, uint16_t* count, uint32_t) {
      for (uint16_t i = 0; i < kPages; ++i) list[i] = i;
      *count = kPages;
      return 1;
    });
  }

  // Counts the erase commands sent. A failed run shows 2, one before the writes and one to clear
  // the half-written block.
  size_t Erases() const {
    return static_cast<size_t>(
        std::count_if(requests().begin(), requests().end(),
                      [](const auto& r) { return IsNand(r, vendor::nand::kErase); }));
  }

  platform::testing::TempFolder files_;
  std::unique_ptr<CZeDevice> device_;
  std::unique_ptr<CSystemBlockWriter> writer_;
  std::map<uint32_t, std::vector<uint8_t>> pages_;
  // The default matches no page of a 64-page block, so reads come back unchanged.
  uint16_t corrupt_page = 0xFFFF;
};

TEST_F(RecordedSystemBlockTest, ABufferPageThatReadsBackOtherBytesFailsAndTheBlockIsErasedAgain) {
  Open(ControllerKind::kZe210);
  // The LINF page after the PINF page: the PINF page (1) is the first one read back.
  uint8_t* entry = device_->run_state().nftl_state.data() + kSystemBlockListOffset;
  // Page 50 holds neither a table nor code in this plan, so moving the LINF page there disturbs
  // nothing else.
  platform::PutBe16(entry + 3, 50);
  corrupt_page = 1;
  EXPECT_EQ(writer_->WriteSystemBlocks(), 0);
  EXPECT_EQ(device_->last_error(), mp_error::kSystemPageMismatch);
  EXPECT_EQ(Erases(), 2u);
}

TEST_F(RecordedSystemBlockTest, ALinfPageWithoutTheRecordFails) {
  Open(ControllerKind::kZe210);
  // Page 0 is the LINF page here. Inverted bytes cannot contain the record's mark, so the check
  // reports a missing record, not the plain mismatch of a buffer page.
  corrupt_page = 0;
  EXPECT_EQ(writer_->WriteSystemBlocks(), 0);
  EXPECT_EQ(device_->last_error(), mp_error::kLinfRecordMissing);
  EXPECT_EQ(Erases(), 2u);
}

TEST_F(RecordedSystemBlockTest, APageSmallerThanTheLinfPageIsRefused) {
  Open(ControllerKind::kZe210);
  // The simulated geometry does not matter here; the writer compares the LINF page size with this
  // parameter and must refuse before it sends the write.
  device_->run_state().parameters.page_size = 2048;
  EXPECT_EQ(writer_->WriteSystemBlocks(), 0);
  EXPECT_EQ(device_->last_error(), ZE_ERROR_PAGE_OVERFLOW);
  // Nothing was written to the LINF page, and the block is erased again.
  EXPECT_EQ(pages_.count(uint32_t{kSystemBlock} << 16), 0u);
  EXPECT_EQ(Erases(), 2u);
}

TEST_F(RecordedSystemBlockTest, SystemAreaStrengthBeforeThePinfPageAndTheRunStrengthAfter) {
  Open(ControllerKind::kZe270);
  ASSERT_EQ(writer_->WriteSystemBlocks(), 1) << std::hex << device_->last_error();
  // The 32-byte ECC blocks (configuration sub-code 5) carry the strength in byte 24.
  std::vector<std::pair<char, uint8_t>> sequence;  // 'E' ECC block strength, 'W' page written
  for (const RecordedRequest& r : requests()) {
    // Only configuration requests of this sub-code carry the ECC block, so other configuration
    // traffic does not enter the sequence.
    if (IsNand(r, vendor::nand::kConfiguration) &&
        r.cdb[3] == vendor::nand::kConfigParameterBlock) {
      ASSERT_EQ(r.data_out.size(), 32u);
      sequence.push_back({'E', r.data_out[24]});
    } else if (IsNand(r, vendor::nand::kPageWrite)) {
      // The page number fits one byte because the block has 64 pages.
      sequence.push_back({'W', static_cast<uint8_t>(Be16(r, 5))});
    }
  }
  using Step = std::pair<char, uint8_t>;
  // Takes at most 7 steps, so a shorter sequence fails the comparison below instead of running
  // past the end.
  const std::vector<Step> head(sequence.begin(),
                               sequence.begin() + std::min<size_t>(7, sequence.size()));
  // The strength goes to 70 before page 0 and back to 40 after it, and the same again around page
  // 1. Page 2 then follows with no switch, because the run's strength is already set.
  EXPECT_EQ(head, (std::vector<Step>{{'E', 70},
                                     {'W', 0},
                                     {'E', kRunEccBits},
                                     {'E', 70},
                                     {'W', 1},
                                     {'E', kRunEccBits},
                                     {'W', 2}}));
}

// --- Pure parts ----------------------------------------------------------------------------------

TEST(FirmwarePlacementTest, PiecesAreWholeSectorsWithinTheirRanges) {
  const std::vector<uint16_t> pages = {20, 21, 22, 23, 24};
  std::vector<FirmwarePiece> pieces;
  std::string reason;
  // Two ranges of 5,000 and 4,096 bytes, 2,048-byte pages, 9,000 bytes of code.
  ASSERT_TRUE(PlaceFirmwareCode(9000, 2048, {{4, 5000}, {20, 4096}}, pages, &pieces, &reason))
      << reason;
  // A piece is page, code offset and length. The first range takes 2,048 + 2,048 and its last 904
  // bytes, rounded up to 1,024, so the second starts at 5,120 on a new page. The remaining 3,880
  // bytes need 2,048 and 1,832, rounded up to 2,048.
  EXPECT_EQ(
      pieces,
      (std::vector<FirmwarePiece>{
          {20, 0, 2048}, {21, 2048, 2048}, {22, 4096, 1024}, {23, 5120, 2048}, {24, 7168, 2048}}));
  // The page list ends first.
  EXPECT_FALSE(
      PlaceFirmwareCode(9000, 2048, {{4, 5000}, {20, 8192}}, {20, 21, 22, 23}, &pieces, &reason));
  // The ranges would hold the code, but it needs five pieces, three in the first range and two in
  // the second, and only four pages are listed.
  EXPECT_NE(reason.find("FIRM page list"), std::string::npos);
  // The ranges cannot hold the code.
  EXPECT_FALSE(PlaceFirmwareCode(9000, 2048, {{4, 4096}}, pages, &pieces, &reason));
  // Five pages of 2,048 bytes would be enough, but the only range holds 4,096 of the 9,000 bytes,
  // so the reason names the ranges.
  EXPECT_NE(reason.find("PROG ranges"), std::string::npos);
}

TEST(SystemBlockListTest, EndsAtTheMarkerTheAreaOrABlockThatDoesNotFollow) {
  std::array<uint8_t, 243> state{};
  std::fill_n(state.begin() + 18, 48, uint8_t{0xFF});
  // Writes entry n at 18 + 6 * n. Its last byte is a fixed 7, so the test can see that this byte
  // is carried into the result.
  auto put = [&](size_t n, uint8_t device, uint16_t block, uint16_t page) {
    state[18 + 6 * n] = device;
    platform::PutBe16(&state[19 + 6 * n], block);
    platform::PutBe16(&state[21 + 6 * n], page);
    state[23 + 6 * n] = 7;
  };
  put(0, 0, 10, 1);
  put(1, 1, 12, 2);
  std::string end;
  std::vector<SystemBlockEntry> list = ReadSystemBlockList(state.data(), state.size(), &end);
  // The last field is the device byte of the entry that follows: 1 for the first, and 0xFF for the
  // second, where the end marker stands.
  EXPECT_EQ(list, (std::vector<SystemBlockEntry>{{0, 10, 1, 7, 1}, {1, 12, 2, 7, 0xFF}}));
  EXPECT_NE(end.find("end marker at entry 2"), std::string::npos);

  put(2, 0, 12, 3);  // the same block again: no entry of the list
  list = ReadSystemBlockList(state.data(), state.size(), &end);
  EXPECT_EQ(list.size(), 2u);
  // Entry 2 is not part of the list because block 12 does not come after block 12, yet its device
  // byte 0 is still what entry 1 reports as the next device.
  EXPECT_EQ(list[1].next_device, 0);
  EXPECT_NE(end.find("not after block 12"), std::string::npos);

  // Fills all eight entries, so no marker remains and the list has to end where the 48-byte area
  // ends.
  for (size_t n = 0; n < 8; ++n) put(n, 0, static_cast<uint16_t>(n + 1), 0);
  EXPECT_EQ(ReadSystemBlockList(state.data(), state.size(), &end).size(), 8u);
  // A state of 30 bytes has room for 30 - 18 = 12 bytes of the list, which is two entries.
  EXPECT_EQ(ReadSystemBlockList(state.data(), 30, &end).size(), 2u);
}

// The filler must be the same on every call, yet varied: more than 200 of the 256 byte values have
// to occur in 4,096 bytes, which rules out a constant or short repeating pattern.
TEST(FillerPageTest, TheSameBytesEveryTime) {
  const std::vector<uint8_t> a = CSystemBlockWriter::FillerPage(4096);
  EXPECT_EQ(a, CSystemBlockWriter::FillerPage(4096));
  EXPECT_GT(std::set<uint8_t>(a.begin(), a.end()).size(), 200u);
}

}  // namespace
}  // namespace ze::testing
