#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/byte_order.h"
#include "port_reports.h"
#include "station/port/group_page_match.h"
#include "station/port/mp_device.h"
#include "station/texts/mp_status_code.h"
#include "station/port/mpsv_test_firmware.h"
#include "test_firmware_checks.h"

// The group page test: the program time of every page of a block, on every chip, tells which
// group page table the flash follows.
namespace station::port {

namespace {

constexpr uint32_t kBlocksTried = 200;
constexpr uint32_t kSmallChipBlocks = 600;
constexpr uint32_t kLargeChipBaseBlock = 400;
constexpr uint32_t kMinimumStart = 999999;

// One chip's walk over its blocks: the extremes and the total over every block programmed, and
// the times of the last one.
struct ChipWalk {
  uint32_t maximum = 0;
  uint32_t minimum = kMinimumStart;
  uint64_t total = 0;           // for the log
  std::vector<uint16_t> times;  // of the last block programmed
  bool block_used = false;
  uint16_t block = 0;            // the last block programmed
  const char* failed = nullptr;  // the report line of the step that failed
};

// What the walk needs of the test and its drive.
struct WalkContext {
  CMPDevice& port;
  CTestFirmwareSession& session;
  const HLN_FLASH_INFO& flash;
  const FactoryMarkRule& marks;
  const std::vector<uint8_t>& page;  // the data every page is programmed with
};

// Erases the block and programs its pages one by one, each time with its program time; false
// with the failed step in the walk.
bool ProgramBlock(const WalkContext& test, uint8_t channel, uint8_t bank, uint16_t block,
                  ChipWalk* walk) {
  CVendorCmdDevice& device = test.session.device();
  device.SetChipTarget(channel, bank);
  if (!device.MpsvFn17Read(bank, channel, block)) {
    walk->failed = "Erase Fail 1";
    return false;
  }
  std::array<uint8_t, kTestTimingRecordSize> record{};
  walk->times.clear();
  for (uint32_t p = 0; p < test.flash.pagesPerBlock; ++p) {
    device.SetAddressFormat(block, static_cast<uint16_t>(p));
    if (!device.MpsvWriteBlock(test.page.data(), static_cast<uint32_t>(test.page.size()))) {
      walk->failed = "Write Page Fail";
      return false;
    }
    if (!device.MpsvFn0Read(record.data(), static_cast<uint32_t>(record.size()))) {
      walk->failed = "Get Response Time Fail";
      return false;
    }
    const uint16_t program = ProgramTimeOf(record);
    walk->times.push_back(program);
    walk->total += program;
    walk->maximum = std::max<uint32_t>(walk->maximum, program);
    walk->minimum = std::min<uint32_t>(walk->minimum, program);
    ReportLine(test.port,
               "Page :%u , tReset : %u , tErase : %u , tProgram : %u , tRead : %u , "
               "tProgramAvg : %llu ",
               p, platform::GetBe16(&record[0]), platform::GetBe16(&record[2]), program,
               platform::GetBe16(&record[6]), static_cast<unsigned long long>(walk->total));
  }
  walk->block_used = true;
  walk->block = block;
  return true;
}

// The blocks base, base + 1, base + 3, base + 6, ... until one shows two different program times
// on the chip, or the walk leaves the chip; a factory bad block is passed by, unerased. The last
// block programmed is erased again.
ChipWalk WalkChip(const WalkContext& test, uint8_t channel, uint8_t bank) {
  ChipWalk walk;
  const uint32_t blocks = test.flash.blocks;
  uint32_t block = blocks <= kSmallChipBlocks ? 0 : kLargeChipBaseBlock;
  for (uint32_t j = 0; j < kBlocksTried; ++j) {
    block += j;
    if (block >= blocks) break;
    if (test.port.IsStopRequested() != 0) {
      walk.failed = "PLM test stopped";
      return walk;
    }
    bool marked = false;
    if (!test.session.ReadFactoryMark(channel, bank, static_cast<uint16_t>(block), test.marks,
                                      test.flash, &marked)) {
      walk.failed = "Read Bad Block Mark Fail";
      return walk;
    }
    if (marked) continue;
    if (!ProgramBlock(test, channel, bank, static_cast<uint16_t>(block), &walk)) return walk;
    if (walk.maximum != walk.minimum) break;
  }
  if (walk.block_used) {
    CVendorCmdDevice& device = test.session.device();
    device.SetChipTarget(channel, bank);
    if (!device.MpsvFn17Read(bank, channel, walk.block)) walk.failed = "Erase Fail 2";
  }
  return walk;
}

}  // namespace

int CMPDevice::RunGroupPageTest(ZeMpParameters& params) {
  SendPortStatus(status_callback_, &run_settings_, &port_record_, callback_context_,
                 texts::MP_STATUS_PLM_TEST);
  std::string firmware;
  if (const std::optional<int> result =
          CheckTestable(*this, "TLC not support PLM test", &firmware)) {
    return *result;
  }
  const HLN_FLASH_INFO& flash = flash_info_;
  const std::vector<uint32_t> candidates = GroupPageCandidates(flash.pagesPerBlock);
  CTestFirmwareSession session;
  if (!session.Open(port_record_.device_path)) {
    ReportLine(*this, "Open Device Fail");
    return 0;
  }
  if (!session.RefreshModules()) {
    ReportLine(*this, "MPSV Prepare Select Fail");
    return 0;
  }
  if (const char* failed = session.Start(
          firmware, BuildTestParameterBlock(flash, run_settings_.channels, run_settings_.banks))) {
    ReportLine(*this, "%s", failed);
    return 0;
  }
  std::vector<uint8_t> page(flash.pageSize);
  for (uint8_t& byte : page) byte = static_cast<uint8_t>(std::rand());
  const FactoryMarkRule marks = FactoryMarkRuleOf(flash);
  const WalkContext test{*this, session, flash, marks, page};

  const int channels = std::max(run_settings_.channels, 0);
  const int banks = std::max(run_settings_.banks, 0);
  uint32_t first_result = 0;
  uint32_t last_block = 0;
  for (int c = 0; c < channels; ++c) {
    for (int b = 0; b < banks; ++b) {
      const ChipWalk walk = WalkChip(test, static_cast<uint8_t>(c), static_cast<uint8_t>(b));
      if (walk.failed != nullptr) {
        ReportLine(*this, "%s", walk.failed);
        return 0;
      }
      if (walk.block_used) last_block = walk.block;
      // The block compared is the last one programmed: its own times make the average.
      const uint32_t result = MatchGroupPageType(walk.times, candidates);
      ReportLine(*this, "nChennel : %d,nBank : %d,Block test :%u, PLM Number Result :%u \n ", c, b,
                 walk.block, result);
      if (c == 0 && b == 0) {
        first_result = result;
      } else if (result != first_result) {
        ReportLine(*this, "PLM Result not match , CH0-CE0 :%u , CHX-CEX : %u \n ", first_result,
                   result);
        return 0;
      }
    }
  }
  const uint32_t database_type = flash.groupPageType;
  if (first_result != database_type && TakesTestedGroupPageType(flash, group_page_test_)) {
    params.group_page_type = static_cast<uint8_t>(first_result);
  }
  ReportLine(*this, "Block test :%u ,DB PLM : %u , PLM Check Is %u , Parameter set is %u",
             last_block, database_type, first_result, params.group_page_type);
  return 1;
}

}  // namespace station::port
