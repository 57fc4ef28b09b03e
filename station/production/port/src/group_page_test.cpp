#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/byte_order.h"
#include "port_reports.h"
#include "station/port/group_page_match.h"
#include "station/port/mp_device.h"
#include "station/port/mp_status_code.h"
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

// The program times of one chip's blocks, as the test walks them.
struct ChipWalk {
  uint32_t maximum = 0;
  uint32_t minimum = kMinimumStart;
  uint64_t total = 0;           // over every block tried on the chip, for the log
  std::vector<uint16_t> times;  // of the last block programmed
  bool block_used = false;
  uint16_t block = 0;  // the last block programmed
};

}  // namespace

int CMPDevice::RunGroupPageTest(ZeMpParameters& params) {
  SendPortStatus(status_callback_, &run_settings_, &port_record_, callback_context_,
                 MP_STATUS_PLM_TEST);
  std::string firmware;
  if (const std::optional<int> result =
          CheckTestable(*this, "TLC not support PLM test", &firmware)) {
    return *result;
  }
  const HLN_FLASH_INFO& flash = flash_info_;
  const auto parameters =
      BuildTestParameterBlock(flash, run_settings_.channels, run_settings_.banks);
  const std::vector<uint32_t> candidates = GroupPageCandidates(flash.pagesPerBlock);
  const FactoryMarkRule marks = FactoryMarkRuleOf(flash);

  CTestFirmwareSession session;
  if (!session.Open(port_record_.device_path)) {
    ReportLine(*this, "Open Device Fail");
    return 0;
  }
  if (!session.RefreshModules()) {
    ReportLine(*this, "MPSV Prepare Select Fail");
    return 0;
  }
  if (const char* failed = session.Start(firmware, parameters)) {
    ReportLine(*this, "%s", failed);
    return 0;
  }
  CVendorCmdDevice& device = session.device();
  std::vector<uint8_t> page(flash.pageSize);
  for (uint8_t& byte : page) byte = static_cast<uint8_t>(std::rand());
  std::array<uint8_t, kTestTimingRecordSize> record{};

  const uint32_t blocks = flash.blocks;
  const uint32_t pages = flash.pagesPerBlock;
  const uint32_t channels = static_cast<uint32_t>(std::max(run_settings_.channels, 0));
  const uint32_t banks = static_cast<uint32_t>(std::max(run_settings_.banks, 0));
  uint32_t first_result = 0;
  uint32_t last_block = 0;
  for (uint32_t c = 0; c < channels; ++c) {
    for (uint32_t b = 0; b < banks; ++b) {
      const uint8_t channel = static_cast<uint8_t>(c);
      const uint8_t bank = static_cast<uint8_t>(b);
      ChipWalk walk;
      uint32_t block = blocks <= kSmallChipBlocks ? 0 : kLargeChipBaseBlock;
      for (uint32_t j = 0; j < kBlocksTried; ++j) {
        block += j;
        // The walk spreads out fast: it ends at the chip's last block.
        if (block >= blocks) break;
        if (IsStopRequested() != 0) {
          ReportLine(*this, "PLM test stopped");
          return 0;
        }
        bool marked = false;
        if (!session.ReadFactoryMark(channel, bank, static_cast<uint16_t>(block), marks, flash,
                                     &marked)) {
          ReportLine(*this, "Read Bad Block Mark Fail");
          return 0;
        }
        // A factory bad block keeps its marks for the sorting run: it is not erased.
        if (marked) continue;
        device.SetChipTarget(channel, bank);
        if (!device.MpsvFn17Read(bank, channel, static_cast<uint16_t>(block))) {
          ReportLine(*this, "Erase Fail 1");
          return 0;
        }
        walk.times.clear();
        for (uint32_t p = 0; p < pages; ++p) {
          device.SetAddressFormat(static_cast<uint16_t>(block), static_cast<uint16_t>(p));
          if (!device.MpsvWriteBlock(page.data(), static_cast<uint32_t>(page.size()))) {
            ReportLine(*this, "Write Page Fail");
            return 0;
          }
          if (!device.MpsvFn0Read(record.data(), static_cast<uint32_t>(record.size()))) {
            ReportLine(*this, "Get Response Time Fail");
            return 0;
          }
          const uint16_t program = ProgramTimeOf(record);
          walk.times.push_back(program);
          walk.total += program;
          walk.maximum = std::max<uint32_t>(walk.maximum, program);
          walk.minimum = std::min<uint32_t>(walk.minimum, program);
          ReportLine(*this,
                     "Page :%u , tReset : %u , tErase : %u , tProgram : %u , tRead : %u , "
                     "tProgramAvg : %llu ",
                     p, platform::GetBe16(&record[0]), platform::GetBe16(&record[2]), program,
                     platform::GetBe16(&record[6]), static_cast<unsigned long long>(walk.total));
        }
        walk.block_used = true;
        walk.block = static_cast<uint16_t>(block);
        if (walk.maximum != walk.minimum) break;
      }
      if (walk.block_used) {
        device.SetChipTarget(channel, bank);
        if (!device.MpsvFn17Read(bank, channel, walk.block)) {
          ReportLine(*this, "Erase Fail 2");
          return 0;
        }
        last_block = walk.block;
      }
      // The block compared is the last one programmed: its own times make the average.
      const uint32_t result = MatchGroupPageType(walk.times, candidates);
      ReportLine(*this, "nChennel : %u,nBank : %u,Block test :%u, PLM Number Result :%u \n ", c, b,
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
