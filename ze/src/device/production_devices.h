#pragma once

#include <array>
#include <optional>
#include <vector>

#include "device/device.h"
#include "production/step_list.h"

namespace ze {

// The production classes, opened by ZE_OpenDowngradeDevice: the full production flow, with the
// constants of each controller kind.
class CZe210DowngradeDevice : public CZeDevice {
 public:
  static constexpr uint8_t kParameterCode = 27;
  static constexpr uint16_t kSectionMask = 0x40;
  static constexpr uint16_t kScrambleSeed = 0xAAAA;
  // The class's own descriptor lists (the single-page PINF form); the PINF page of the production
  // flow carries the writer lists of production/step_list.h instead.
  static constexpr uint8_t kDescriptorListA[] = {41, 42, 43, 44, 45, 46, 47, 48};
  static constexpr uint8_t kDescriptorListB[] = {31, 32, 33, 34, 35, 57};

  explicit CZe210DowngradeDevice(HANDLE drive);

  int RunProductionFlow(const ZeMpParameters* parameters, const ZeDeviceInfo* info) override;
  int Erase(const ZeMpParameters* parameters, int mode) override;
  bool Descriptor(uint8_t slot, DescriptorOut* out) override;
  int BuildProgBlock(uint8_t* block) override;
  int ResetDevice() override;
  int ExtraStep() override { return 1; }
  int PreformatStep() override;
  // The initial-defect scan (idbt/defect_scan_step.cpp): the IDBT search, the factory defect
  // scan where the flash allows it, else 0x20001017 with the cause logged.
  int ScanInitialDefectStep() override;
  int FindIdbtStep(uint32_t start_count) override;

  // Steps of the flow that are no virtual slots (mass_production.cpp).
  int ApplyDieInterleave();
  int RunSortingStep();
  // The IDBT search over every chip enable, each scanned downward over `start_count` blocks
  // (idbt/idbt_search.cpp): 1 found on every chip enable, -1 not on every one, 0 error.
  int FindIdbt(uint32_t start_count);
  int SendLdbtTable();
  int WriteSystemBlocks();
  // The usable system pages of page group `group` (tablebuild/system_page_list.cpp): the bitmaps
  // of the first `entries` mapping entries of the PMT page ORed together, the pages whose bit is
  // clear into `list` (pages-per-block entries, 0xFFFF after the last) and their number into
  // `count`. 0 with the last error set when the PMT page cannot be read or is no PMT page.
  int BuildSystemPageList(uint8_t group, uint16_t* list, uint16_t* count, uint32_t entries);
  // Runs one step of the list; tests of the list's order replace it.
  virtual int RunStep(MpStep step);

  // The IDBT search's parts (idbt/idbt_search.cpp, idbt/ldbt_table.cpp).
  static constexpr size_t kLdbtUploadSize = 8192;
  // Reads the table page at a chip enable's block and page (raw, 4,096 data bytes in whichever
  // form it was written); nothing when the page holds no IDBT or the read failed.
  std::optional<std::array<uint8_t, 4096>> ReadIdbtPage(uint8_t channel, uint8_t chip_enable,
                                                        uint16_t block, uint16_t page);
  // 8,192 table bytes to the controller as LDBT, then the ready wait; 0x201A2000 on refusal.
  int UploadLdbt(const uint8_t* table);
  // What one chip enable's IDBT page (found at `block`, `page`) sets in the run; 0 on failure.
  int TakeIdbtPage(uint8_t channel, uint8_t bank, uint16_t block, uint16_t page,
                   const std::array<uint8_t, 4096>& idbt);
  // ZE_MSG_FW_PATH: the host names the firmware the IDBT asks for (mode 1 SLC-only, 2 OBP MLC);
  // 0 when it refuses or the firmware cannot be loaded.
  int AskFirmwarePath(uint8_t mode);

 protected:
  // The checks, normalisation, log and messages before the step list; 0 ends the run.
  int PrepareRun(const ZeMpParameters* parameters, const ZeDeviceInfo* info);
  // Opens the MP log of the run (with its header when the options ask for a file).
  bool OpenMpLog();
  // The run's last part when every step passed: MP_DONE, BOOT and the firmware boot.
  int FinishRun();
  // The run from PrepareRun to FinishRun; `stage` names the part that was running when it ended.
  int RunFlowStages(const ZeMpParameters* parameters, const ZeDeviceInfo* info, std::string* stage);
  // The MP log's last line: the run passed, or where it failed with its code and what it means.
  void WriteVerdict(int result, const std::string& stage);
  // The factory defect scan of ScanInitialDefectStep: a sorting run of level 6 over the flash
  // as the caller described it, then the controller set up again for the geometry it leaves.
  int RunFactoryDefectScan();
  // The block numbers of one bank (TablesGeometry): how far the search looks.
  uint32_t ChipEnableBlocks() const;
};

// ZE260 and the kinds after it send a 32-byte NAND parameter block.
class CZe260DowngradeDevice : public CZe210DowngradeDevice {
 public:
  static constexpr uint8_t kParameterCode = 60;
  static constexpr size_t kWideParameterBlockSize = 32;

  explicit CZe260DowngradeDevice(HANDLE drive);

  int SendDefaultParameterBlock() override;
  int SendCurrentParameterBlock() override;
  // The kinds from ZE260 on send the 32-byte block with their parameter code.
  std::vector<uint8_t> BuildEccBlock() const override;
  uint8_t EccBlockCode() const override;

 protected:
  std::array<uint8_t, kWideParameterBlockSize> wide_parameter_block_{};
};

class CZe230DowngradeDevice : public CZe260DowngradeDevice {
 public:
  static constexpr uint8_t kParameterCode = 43;
  static constexpr uint32_t kFirmwareBufferSize = 0x6000;
  explicit CZe230DowngradeDevice(HANDLE drive);
};

class CZe260EnDowngradeDevice : public CZe260DowngradeDevice {
 public:
  static constexpr uint8_t kParameterCode = 70;
  static constexpr uint32_t kFirmwareBufferSize = 0x6000;
  // A TLC flash other than types 2 and 3 takes code 60 where 67 is asked for.
  static constexpr uint8_t kTlcCode = 67;
  static constexpr uint8_t kTlcReplacementCode = 60;

  explicit CZe260EnDowngradeDevice(HANDLE drive);

  int RunProductionFlow(const ZeMpParameters* parameters, const ZeDeviceInfo* info) override;
  int SetParameterCodeAndSend(uint8_t code) override;
};

class CZe170DowngradeDevice : public CZe260EnDowngradeDevice {
 public:
  static constexpr uint32_t kFirmwareBufferSize = 0x3000;
  explicit CZe170DowngradeDevice(HANDLE drive);

  // Slot 36 of kinds 10 and 11: the chip-enable routing descriptor.
  bool Descriptor(uint8_t slot, DescriptorOut* out) override;
};

class CZe270DowngradeDevice : public CZe170DowngradeDevice {
 public:
  static constexpr uint32_t kFirmwareBufferSize = 0x6000;
  explicit CZe270DowngradeDevice(HANDLE drive);
};

}  // namespace ze
