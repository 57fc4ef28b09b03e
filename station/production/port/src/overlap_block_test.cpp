#include <vector>

#include "port_reports.h"
#include "station/port/mp_device.h"
#include "station/texts/mp_status_code.h"
#include "station/port/mpsv_test_firmware.h"
#include "test_firmware_checks.h"

// The overlap block test: whether the blocks the part database lists above the last multiple of
// 1024 exist on the first chip, or are lower blocks seen again through wrapped address lines.
namespace station::port {

namespace {

constexpr uint32_t kOverlapStep = 1024;

// Block k of the first chip tried: erased, page 0 programmed with zeros, read back and compared
// with page 0 of block k mod 1024, then erased again. Null when all went through, with
// `*overlaps` set; else the report line of the step that failed.
const char* TryBlock(CVendorCmdDevice& device, uint32_t k, uint32_t length, bool* overlaps) {
  const uint16_t block = static_cast<uint16_t>(k);
  std::vector<uint8_t> a(length, 0);
  const std::vector<uint8_t> written(length, 0);
  std::vector<uint8_t> c(length, 0);
  device.SetChipTarget(0, 0);
  device.SetAddressFormat(block, 0);
  if (!device.MpsvFn17Read(0, 0, block)) return "Erase Fail 1";
  if (!device.MpsvReadBlock(a.data(), length)) return "Read Fail 1";
  if (!device.MpsvWriteBlock(written.data(), length)) return "Write Fail 1";
  device.SetAddressFormat(block, 0);
  if (!device.MpsvReadBlock(a.data(), length)) return "Read Fail 1";
  device.SetAddressFormat(static_cast<uint16_t>(k % kOverlapStep), 0);
  if (!device.MpsvReadBlock(c.data(), length)) return "Read Fail 2";
  *overlaps = PagesOverlap(a, c);
  device.SetAddressFormat(block, 0);
  if (!device.MpsvFn17Read(0, 0, block)) return "Erase Fail 2";
  return nullptr;
}

}  // namespace

int CMPDevice::RunOverlapBlockTest() {
  SendPortStatus(status_callback_, &run_settings_, &port_record_, callback_context_,
                 texts::MP_STATUS_OVERLAP_TEST);
  std::string firmware;
  if (const std::optional<int> result =
          CheckTestable(*this, "TLC not support OverLap Block test", &firmware)) {
    return *result;
  }
  HLN_FLASH_INFO& flash = flash_info_;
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
  CTestFirmwareSession session;
  if (!session.Open(port_record_.device_path) || !session.RefreshModules()) return 0;
  if (const char* failed = session.Start(
          firmware, BuildTestParameterBlock(flash, run_settings_.channels, run_settings_.banks))) {
    ReportLine(*this, "%s", failed);
    return 0;
  }
  const FactoryMarkRule marks = FactoryMarkRuleOf(flash);
  uint32_t real = listed;
  for (uint32_t k = listed - 1; k >= listed - tested; --k) {
    if (IsStopRequested() != 0) {
      ReportLine(*this, "OverLap Block test stopped");
      return 0;
    }
    bool marked = false;
    if (!session.ReadFactoryMark(0, 0, static_cast<uint16_t>(k), marks, flash, &marked)) {
      ReportLine(*this, "Read Bad Block Mark Fail");
      return 0;
    }
    // A factory bad block keeps its marks for the sorting run: neither erased nor counted.
    if (marked) continue;
    bool overlaps = false;
    if (const char* failed = TryBlock(session.device(), k, flash.pageSize, &overlaps)) {
      ReportLine(*this, "%s", failed);
      return 0;
    }
    if (overlaps) --real;
  }
  ReportLine(*this, "ENBRealBlock :%u ", overlap_test_);
  ReportLine(*this, "TestRealBlock :%u , DBBlocks : %u", real, listed);
  ReportLine(*this, " ");
  flash.blocks = static_cast<uint16_t>(real);
  return 1;
}

}  // namespace station::port
