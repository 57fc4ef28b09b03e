#include <vector>

#include "port_reports.h"
#include "station/port/mp_device.h"
#include "station/port/mp_status_code.h"
#include "station/port/mpsv_test_firmware.h"
#include "test_firmware_checks.h"

// The overlap block test: whether the blocks the part database lists above the last multiple of
// 1024 exist on the first chip, or are lower blocks seen again through wrapped address lines.
namespace station::port {

namespace {

constexpr uint32_t kOverlapStep = 1024;

}  // namespace

int CMPDevice::RunOverlapBlockTest() {
  SendPortStatus(status_callback_, &run_settings_, &port_record_, callback_context_,
                 MP_STATUS_OVERLAP_TEST);
  std::string firmware;
  if (const std::optional<int> result =
          CheckTestable(*this, "TLC not support OverLap Block test", &firmware)) {
    return *result;
  }
  HLN_FLASH_INFO& flash = flash_info_;
  const auto parameters =
      BuildTestParameterBlock(flash, run_settings_.channels, run_settings_.banks);
  const uint32_t listed = flash.blocks;
  const uint32_t tested = listed % kOverlapStep;
  if (tested == 0) {
    ReportLine(*this, "Match 1024");
    return 1;
  }
  // Below 1024 blocks no block has a lower one 1024 positions down to overlap.
  if (listed < kOverlapStep) {
    ReportLine(*this, "Below 1024 blocks, nothing to overlap");
    return 1;
  }
  const FactoryMarkRule marks = FactoryMarkRuleOf(flash);

  CTestFirmwareSession session;
  if (!session.Open(port_record_.device_path) || !session.RefreshModules()) return 0;
  if (const char* failed = session.Start(firmware, parameters)) {
    ReportLine(*this, "%s", failed);
    return 0;
  }
  CVendorCmdDevice& device = session.device();
  std::vector<uint8_t> a(flash.pageSize, 0);
  const std::vector<uint8_t> written(flash.pageSize, 0);
  std::vector<uint8_t> c(flash.pageSize, 0);
  const uint32_t length = flash.pageSize;
  uint32_t real = listed;
  for (uint32_t k = listed - 1; k >= listed - tested; --k) {
    if (IsStopRequested() != 0) {
      ReportLine(*this, "OverLap Block test stopped");
      return 0;
    }
    const uint16_t block = static_cast<uint16_t>(k);
    bool marked = false;
    if (!session.ReadFactoryMark(0, 0, block, marks, flash, &marked)) {
      ReportLine(*this, "Read Bad Block Mark Fail");
      return 0;
    }
    // A factory bad block keeps its marks for the sorting run: neither erased nor counted.
    if (marked) continue;
    device.SetChipTarget(0, 0);
    device.SetAddressFormat(block, 0);
    if (!device.MpsvFn17Read(0, 0, block)) {
      ReportLine(*this, "Erase Fail 1");
      return 0;
    }
    if (!device.MpsvReadBlock(a.data(), length)) {
      ReportLine(*this, "Read Fail 1");
      return 0;
    }
    if (!device.MpsvWriteBlock(written.data(), length)) {
      ReportLine(*this, "Write Fail 1");
      return 0;
    }
    device.SetAddressFormat(block, 0);
    if (!device.MpsvReadBlock(a.data(), length)) {
      ReportLine(*this, "Read Fail 1");
      return 0;
    }
    device.SetAddressFormat(static_cast<uint16_t>(k % kOverlapStep), 0);
    if (!device.MpsvReadBlock(c.data(), length)) {
      ReportLine(*this, "Read Fail 2");
      return 0;
    }
    if (PagesOverlap(a, c)) --real;
    device.SetAddressFormat(block, 0);
    if (!device.MpsvFn17Read(0, 0, block)) {
      ReportLine(*this, "Erase Fail 2");
      return 0;
    }
  }
  ReportLine(*this, "ENBRealBlock :%u ", overlap_test_);
  ReportLine(*this, "TestRealBlock :%u , DBBlocks : %u", real, listed);
  ReportLine(*this, " ");
  flash.blocks = static_cast<uint16_t>(real);
  return 1;
}

}  // namespace station::port
