#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "device/production_devices.h"
#include "pages/table_pages.h"
#include "sysblock/firmware_placement.h"
#include "sysblock/system_page_plan.h"

// The system block writer of the production classes: for every block the table build reserved
// for the controller's system, the plan of its pages (LINF, PINF, FIRM, the table pages and the
// firmware code), the erase, the page writes in page order and the read-back checks. Lives for
// one WriteSystemBlocks step; the run state of the device carries what outlives it.
namespace ze {

// The ZE170 and ZE270 classes write their system area with this ECC strength; the other classes
// keep the run's.
inline constexpr uint8_t kWideSystemAreaEccBits = 70;
inline constexpr size_t kSystemInfoPageSize = 512;  // the PINF and FIRM buffers
inline constexpr uint32_t kLinfPageBytes = 3072;
inline constexpr uint32_t kLinfRecordStep = 128;
inline constexpr size_t kMaxSerialLength = 31;
// The LINF page's scramble set-up of ZE270: mode 192 with its own seed.
inline constexpr uint8_t kZe270LinfScrambleMode = 192;
inline constexpr uint16_t kZe270LinfScrambleSeed = 0xAAAA;
inline constexpr uint8_t kSeedTableScrambleMode = 3;
inline constexpr int kStoredSeedTableType = 1;
// SystemPageList positions.
inline constexpr size_t kPinfPosition = 1;
inline constexpr size_t kFirmPosition = 2;
inline constexpr size_t kFirstTablePosition = 3;
inline constexpr size_t kDowngradePosition = 7;
inline constexpr uint16_t kRemovedSystemPage = 63;
inline constexpr uint16_t kNoPage = 0xFFFF;

// The sectors of a page of page group 0 (NFTL state byte 131), which the PROG ranges and the
// FIRM page count in. A table build that leaves it 0 has the run's own: page size / 512.
inline constexpr size_t kNftlGroupSectorsByte = 131;
inline uint8_t SystemUnitSectors(const MpRunState& run) {
  const uint8_t stated = run.nftl_state[kNftlGroupSectorsByte];
  if (stated != 0) return stated;
  const uint32_t sectors = run.parameters.page_size / 512u;
  return static_cast<uint8_t>(sectors > 0xFF ? 0xFF : sectors);
}

class CSystemBlockWriter {
 public:
  // Where WriteGroupPages takes each group's pages from: the device's system page list builder
  // unless a test puts another in.
  using GroupPageSource =
      std::function<int(uint8_t group, uint16_t* list, uint16_t* count, uint32_t entries)>;

  explicit CSystemBlockWriter(CZe210DowngradeDevice& device);

  void set_group_page_source(GroupPageSource source) { group_pages_ = std::move(source); }

  // The step: the serial exchange, ZE_MSG_WRITE_LINF, then every block of the system block list.
  int WriteSystemBlocks();
  // ZE_MSG_SERIAL: the host may replace the serial text of the run's device information.
  int ExchangeSerial();
  // The PINF header of the current target into the PINF buffer.
  int BuildPinfHeader();
  int BuildSystemBlockPlan();
  int WriteSystemBlock();

  // The table writers (kind 3 of the plan).
  int WriteLinfPage(uint16_t block, uint16_t page);
  int WriteGroupPages(uint16_t block, uint16_t page);
  int WriteScrambleSeedTable(uint16_t block, uint16_t page);
  int WriteReadRetryTable(uint16_t block, uint16_t page);
  int WriteBadColumnTable(uint16_t block, uint16_t page);
  int WriteDowngradeInfoTable(uint16_t block, uint16_t page);
  int WriteLbctTable(uint16_t block, uint16_t page);
  int WriteCtrlRegisterTable(uint16_t block, uint16_t page);

  const SystemPagePlan& plan() const { return plan_; }
  const std::array<uint8_t, kSystemInfoPageSize>& pinf_page() const { return pinf_; }
  const std::array<uint8_t, kSystemInfoPageSize>& firm_page() const { return firm_; }
  uint16_t pinf_page_number() const { return pinf_page_number_; }
  uint8_t SystemAreaEccBits() const;
  // The filler of every page: page-size bytes of the C library's generator seeded with 0.
  static std::vector<uint8_t> FillerPage(size_t size);

 private:
  bool KindFromNine() const;
  uint8_t BufferOption() const;
  uint8_t TableOption() const;
  uint32_t PageSize() const;
  // Fails with the position code and the cause logged.
  int Unusable(const char* what, size_t position, uint16_t page);
  // Puts a page into the plan at a SystemPageList position, when the position is usable.
  int PlanPosition(size_t position, const char* what, SystemPagePlanEntry entry);
  int PlanFirmwareCode();
  void RemoveFirstSystemPage63();
  // One page of the block: written, then (check_length > 0) read back and compared.
  // The NAND status after an erase or program: 1 passed, 0 failed, -1 no status (error set).
  int LastOperationPassed();
  int WritePageBytes(uint16_t block, uint16_t page, const uint8_t* data, uint32_t length,
                     uint8_t option);
  int ReadBack(uint16_t block, uint16_t page, uint32_t length, uint8_t option,
               std::vector<uint8_t>* out);
  // A table page: the filler with `content` at its start, written with the table option and its
  // first `check_length` bytes read back and compared.
  int WriteTablePage(uint16_t block, uint16_t page, std::span<const uint8_t> content,
                     uint32_t check_length, const char* what);
  int WriteBufferPage(uint16_t block, uint16_t page, const SystemPagePlanEntry& entry);
  int WriteFillPage(uint16_t block, uint16_t page);
  int SendEccStrength(uint8_t bits);
  // Puts the run's scramble setting back after a page written with another one; a failed write
  // (`result` 0) keeps its own cause whatever the restore gives.
  int RestoreScrambleSetting(int result);
  int RefuseOverflow(const std::string& reason);
  void Log(int level, const std::string& text);
  bool ReadRetryTable(std::vector<uint8_t>* table);
  // The bad-column lists the table build left in the register table.
  void TakeBadColumns(std::vector<BadColumnUnit>* units);

  CZe210DowngradeDevice& device_;
  MpRunState& run_;
  GroupPageSource group_pages_;
  std::array<uint8_t, kSystemInfoPageSize> pinf_{};
  std::array<uint8_t, kSystemInfoPageSize> firm_{};
  std::vector<uint8_t> code_;
  std::vector<uint8_t> filler_;
  SystemPagePlan plan_;
  uint16_t pinf_page_number_ = kNoPage;
};

}  // namespace ze
