#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "brisa/file_log.h"
#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"
#include "viewer/exec_file_finder.h"
#include "viewer/flash_id_reply.h"
#include "viewer/pinf_reader.h"
#include "viewer/record_reader_error.h"
#include "viewer/sorting_lines.h"
#include "viewer/viewer_records.h"

// Reads back, from one finished drive, what its production run left on the flash: the product
// information block (PINF), the flash identity and every die's initial bad-block table (IDBT)
// with its sorting record. It downloads an execute firmware first, so that the controller answers
// raw flash commands, and hands the drive back to its own firmware with RunTepf.
namespace viewer {

// What Read fills for the report.
struct ReportValues {
  std::string firmware_version;
  std::string memory_cell;
  std::string interface_mode;
  std::string capacity;
  std::string flash_id;
  std::string serial_number;
  std::array<uint8_t, pinf::kAreaSize> production_info{};
  uint8_t bank = 0;
  uint8_t channel = 0;
  uint8_t plane = 0;
  bool rom_code = false;  // the drive answered only with its boot code
};

// Per die, in the order of the key text.
using SortingRecordList = std::map<std::string, SortingDataInfo>;

// Where the reader keeps its files: the dump and the failed-table marker, in the viewer's folder.
inline constexpr const char* kIdbtDumpFileName = "idbt_info.bin";
inline constexpr const char* kIdbtFailMarkerName = "idbtfail.txt";
inline constexpr const char* kFlashDatabaseFileName = "FlashDatabase.ini";
inline constexpr size_t kInfoBlockMinimum = 2048;
inline constexpr size_t kWorkBufferSize = 256;

class CMPRecordReader {
 public:
  // Told every message the reader has for the operator (the view shows them).
  using NoticeCallback = std::function<void(const std::string&)>;

  CMPRecordReader();
  ~CMPRecordReader();
  CMPRecordReader(const CMPRecordReader&) = delete;
  CMPRecordReader& operator=(const CMPRecordReader&) = delete;

  bool Open(const char* device_path);
  void Close();
  // The raw PINF block into `buffer` (at least 2048 bytes; at most `length` are written).
  bool ReadInfoBlock(uint8_t* buffer, size_t length);
  // `work` must hold kWorkBufferSize bytes. `encryption` and `soft_ecc` are taken and not used.
  bool Read(uint8_t* work, SortingRecordList* list, const char* encryption, bool soft_ecc,
            ReportValues* report);
  bool DumpIdbt(SortingRecordList* list);
  bool RunTepf();

  int error_code() const { return error_code_; }
  const std::string& error_text() const { return error_text_; }
  int controller_code() const { return controller_code_; }
  bool is_open() const { return open_; }
  bool rom_code() const { return rom_code_; }
  int channel_count() const { return channel_count_; }
  int chip_enable_count() const { return chip_enable_count_; }
  const std::string& chip_id() const { return chip_id_; }
  const std::string& exec_file_path() const { return exec_file_path_; }
  const CPinfReader& pinf() const { return pinf_; }

  void SetNoticeCallback(NoticeCallback callback) { notice_ = std::move(callback); }
  // The stop request, polled before each chip and between blocks; null: never stopped.
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
  void SetShowBadBlock(bool show) { show_bad_block_ = show; }
  // The per-die bad-block lists go to this log while ShowBadBlock is set.
  brisa::FileLog& log() { return log_; }
  // The folder of the dump, the marker and the part database (the program folder by default).
  void SetFolder(const std::string& folder) { folder_ = folder; }
  std::string FilePath(const char* name) const { return folder_ + name; }

 private:
  bool SetError(int code);
  void Notice(const std::string& text);
  bool Stopped() const;

  bool FindExecFile();
  bool DownloadExecFirmware();
  bool ReadFlashId();
  bool ReadFwVersion(std::string* text);
  bool ReadAt(uint8_t channel, uint8_t chip_enable, uint16_t block, uint16_t page, uint8_t* buffer,
              uint32_t length, uint8_t option);
  bool LocatePinf(uint8_t* buffer, size_t length);
  bool LocatePinfE210(uint8_t* buffer, size_t length);
  bool LocatePinfByLinf(uint8_t* buffer, size_t length);
  bool ConfigSearch();
  bool SetScrambleFromLinf(const uint8_t* linf);
  bool FindLinf(uint8_t* linf, uint8_t* channel, uint8_t* chip_enable, bool* first_option);
  bool ReadPinfPage(const uint8_t* linf, uint8_t channel, uint8_t chip_enable, bool first_option,
                    uint8_t* buffer, size_t length);
  bool PrepareDump();
  bool ConfigProjectSpec();
  bool ReadSegment();
  bool DumpDie(uint8_t channel, uint8_t chip_enable, uint32_t die, std::FILE* dump,
               SortingRecordList* list);
  // Appends one found table to the dump: its head, the decoded page and the pages it lists
  // (read raw into `raw`).
  void DumpTable(uint8_t channel, uint8_t chip_enable, uint32_t die, uint16_t block,
                 std::span<const uint8_t> table, std::FILE* dump, std::vector<uint8_t>* raw);
  void LogBadBlocks(std::span<const uint8_t> table);

  std::unique_ptr<station::CDriveTransport> transport_;
  station::CVendorCmdDevice device_;
  bool open_ = false;
  bool rom_code_ = false;
  bool exec_download_ = false;
  int controller_code_ = kCodeNone;
  int error_code_ = kErrorNone;
  std::string error_text_;
  std::string exec_file_path_;
  std::string chip_id_;
  std::string full_id_;
  std::string full_id_copy_;
  uint32_t block_state_length_ = 0;
  int channel_count_ = 0;
  int chip_enable_count_ = 0;
  IdGroup id_group_channel0_{};
  IdGroup id_group_channel1_{};
  PartGeometry part_{};
  uint32_t die_start_stride_ = 0;  // blocks from one die's first block to the next
  uint8_t segment_ = 0;
  CPinfReader pinf_;
  bool show_bad_block_ = false;
  brisa::FileLog log_;
  std::string folder_;
  NoticeCallback notice_;
  const std::atomic<bool>* stop_ = nullptr;
  SelectExecFile select_;
  ExecFileRequest request_;
};

// The report lines of a read (the RomCode line alone when the drive answered only with its boot
// code).
std::string ProductionInfoReport(const ReportValues& values);

// The capacity text of a sector count, computed in 64 bits.
std::string CapacityText(uint64_t sectors);

// The interface text of a flash-organisation entry and the flash-ID text built for it.
std::string InterfaceModeOf(const std::array<uint8_t, pinf::kFlashOrganisationSize>& org);
std::string MemoryCellOf(const std::array<uint8_t, pinf::kFlashOrganisationSize>& org,
                         int controller_code);
std::string FlashIdText(const std::string& digits, bool toggle);

// The controller code of an inquiry text; kCodeNone for one that names no model.
int ControllerCodeOf(const std::string& product_text);

}  // namespace viewer
