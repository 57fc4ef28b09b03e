#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "brisa/fifobuffer.h"
#include "brisa/file_log.h"
#include "hollin.h"
#include "station/port/port_record.h"
#include "station/settings/production_setting.h"
#include "win_types.h"
#include "ze_api.h"

// One port's production object: it owns the drive's device-library handle and drive handle,
// holds the port's state, stop flags and last error, and forwards the device-library calls the
// operator window needs.
namespace station::port {

class CSerialNumberLink;

// The window's status callback: (status or message code, data, the port's record, context).
using PortStatusCallback = int (*)(uint32_t code, void* data, CPortRecord* port, void* context);

// The 103-byte flash identification of the flash-part database.
using FlashInfoRecord = HLN_FLASH_INFO;

// The program's 256-byte record that each started port writes into the drive's production
// information area (the window fills it; the device adds the format kind).
inline constexpr uint32_t kStationRunInfoSize = 256;
inline constexpr uint32_t kStationRunInfoFormatKind = 128;  // 1 low-level, 0 high-level format
struct StationRunInfo {
  uint8_t bytes[kStationRunInfoSize];
};
static_assert(sizeof(StationRunInfo) == kStationRunInfoSize);

// The exchange buffer travels to the device library, which copies it into the PINF page at the
// descriptor's offset; the run information sits at bytes 256..511 of it.
inline constexpr uint32_t kExchangeBufferSize = 1024;
inline constexpr uint16_t kExchangePinfOffset = 1024;
inline constexpr uint32_t kExchangeRunInfoOffset = 256;

// A block bitmap the run collects when the capacity is computed from the good blocks: one bit per
// block of a chip (block 8n + b at bit b of byte n), set for a bad block.
struct BlockBitmap {
  uint8_t channel = 0;
  uint8_t chip = 0;
  std::vector<uint8_t> bits;
};

// The cause beside a run's failure when the operator stopped it.
inline constexpr const char* kStoppedByOperator = "stopped by the operator";

enum class PortState : uint8_t {
  kIdle = 0,
  kRunning = 1,
  kPassed = 2,
  kFailed = 3,
  kUnsupported = 4,  // the drive's controller reports no flash
};

// What the window's callback gets with the copy test's progress codes (0x10000004, 0x10000005).
struct CopyTestProgress {
  uint32_t done;   // sectors
  uint32_t total;  // sectors
};

// Flash vendor codes of FlashVendorName.
inline constexpr uint32_t kVendorCodeSamsung = 0;
inline constexpr uint32_t kVendorCodeMicron = 1;  // also Intel and SpecTek
inline constexpr uint32_t kVendorCodeHynix = 2;
inline constexpr uint32_t kVendorCodeToshiba = 3;
inline constexpr uint32_t kVendorCodeSanDisk = 4;
inline constexpr uint32_t kVendorCodeMicronSecond = 5;  // Intel or Micron with variant byte 5
inline constexpr uint8_t kVendorVariantMicronSecond = 5;

class CMPDevice {
 public:
  CMPDevice();
  // Closes first.
  ~CMPDevice();
  CMPDevice(const CMPDevice&) = delete;
  CMPDevice& operator=(const CMPDevice&) = delete;

  // Keeps the drive handle (the device owns it from now on) and opens the device library on it:
  // the current controllers when `current`, else the downgrade classes. True when a library
  // handle came back; the drive handle stays stored either way. Handles held from an earlier
  // open are closed first.
  bool Open(HANDLE drive, bool current);
  // Closes the library handle (kept when the library refuses the close) and the drive handle.
  void Close();

  // The device-library forwards. Only SetCERouter checks for an open handle; the others pass the
  // handle as it is, and the library refuses a null one.
  int SetCERouter(int channel, uint32_t routing);
  int Inquiry(ZeInquiryInfo* out);
  int GetDeviceMap();
  int GetDeviceMapEx(ZeDeviceMapCallback callback, void* context);
  void SetFirmwareFilePath(const char* path);
  void ExecuteFileDisable(BOOL disable);
  int IsONFIDDRFlash(const char* vendor_name);
  int GetNFTLVersion(uint32_t* out);

  // READ CAPACITY on the drive handle: last LBA + 1 sectors, 0 without a drive handle or when the
  // command fails.
  uint32_t GetCapacity();

  // The vendor code of a vendor name (exact names), Intel and Micron giving 5 when the flash
  // identification's vendor variant byte is 5; false for a null or unknown name.
  bool FlashVendorName(const char* vendor_name, uint32_t* code) const;

  void RequestStop();
  uint8_t IsStopRequested() const { return stop_byte_.load(); }
  // The word the device library polls; its address travels in the production parameters.
  std::atomic<uint32_t>* StopWord() { return &stop_word_; }

  bool SetPortRecord(const CPortRecord* record);
  bool SetFlashInfo(const FlashInfoRecord* record);
  FlashInfoRecord* GetFlashInfo() { return &flash_info_; }
  bool SetRunSettings(const CProductionSetting* settings);
  const CProductionSetting& GetRunSettings() const { return run_settings_; }

  void SetStatusCallback(PortStatusCallback callback, void* context);
  PortStatusCallback GetStatusCallback() const { return status_callback_; }
  void* GetCallbackContext() const { return callback_context_; }

  void SetSerialCounter(std::string* counter) { serial_counter_ = counter; }
  void SetRealEcc(uint32_t value) { real_ecc_ = value; }
  void SetSaveLog(uint32_t value) { save_log_ = value; }
  void SetGroupPageTest(uint32_t value) { group_page_test_ = value; }
  void SetPreformatMode(uint32_t value) { preformat_mode_.store(value); }
  void SetOverlapTest(uint32_t value) { overlap_test_ = value; }
  void SetSerialNumberLink(CSerialNumberLink* link) { serial_number_link_ = link; }
  void SetCheckDqs(uint8_t value) { check_dqs_ = value; }
  void SetReadRetryDisable(uint8_t value) { read_retry_disable_ = value; }
  // Keeps at most 258 characters, as the start-up configuration's field holds.
  void SetAdvancedSettings(const char* text);
  void SetLanguage(uint32_t language) { language_ = language; }
  void SetVendorIndex(uint32_t value) { vendor_index_ = value; }
  void SetOrgCapacity(uint32_t value) { org_capacity_ = value; }
  void SetDialogByte(uint8_t value) { dialog_byte_ = value; }
  // The controller model text; a null text or the current one changes nothing.
  void SetTitle(const char* text);

  // Copies the record into bytes 256..511 of the exchange buffer, its format-kind byte set from
  // the run settings' LowLevelFormat (1 gives 1, anything else 0).
  void SetStationRunInfo(StationRunInfo info);
  // The whole file into the control register table; false for a null path (table untouched), a
  // file that cannot be read (table empty) or an empty one.
  bool LoadRegisterFile(const char* path);

  // Flag 1 turns the report log on with "<port>_Report_" files in the folder "MPLog"; any other
  // flag only stores it, which stops the lines.
  void EnableLog(uint32_t port_number, uint8_t flag);
  void LogText(const char* text);

  // The state is read by the window while the worker writes it. The worker stores the last error
  // before the state; a reader that reads the state first and then the last error never sees a
  // failed port with the error of before.
  bool IsIdle() const { return GetState() == PortState::kIdle; }
  bool IsRunning() const { return GetState() == PortState::kRunning; }
  bool IsPassed() const { return GetState() == PortState::kPassed; }
  bool IsFailed() const { return GetState() == PortState::kFailed; }
  bool IsUnsupported() const { return GetState() == PortState::kUnsupported; }
  void SetRunning() { SetState(PortState::kRunning); }
  void MarkUnsupported() { SetState(PortState::kUnsupported); }
  // The worker's end of a run.
  void SetState(PortState state) { state_.store(state, std::memory_order_release); }
  PortState GetState() const { return state_.load(std::memory_order_acquire); }

  void SetHandlerSelected(uint8_t value) { handler_selected_ = value; }
  uint8_t IsHandlerSelected() const { return handler_selected_; }
  uint32_t GetPlmValue() const { return preformat_mode_.load(); }

  // 1 when the four bytes at the pointer are "_BCT", else 0 (also for null).
  static int IsBCTSignature(const uint8_t* block);

  // --- Partition step and firmware-side tests -------------------------------------------------
  // Each opens its own transport on the port record's device path and closes it before it
  // returns; each fails when the stop byte is set while it works.
  // Lays out the drive's partition manager areas for the run settings' media mode, builds the
  // protected area's file system in-band, writes the configuration record and copies the CD-ROM
  // image into area 1 (partition_step.cpp).
  BOOL SetPartition();
  // Finds the flash's true group page type with the test firmware on every chip and may put it
  // into params' group page type; 1 passed or not applicable, 0 failed (group_page_test.cpp).
  int RunGroupPageTest(ZeMpParameters& params);
  // Finds how many blocks the first chip really has above the last multiple of 1024 and stores
  // the count in the flash record; 1 passed or not applicable, 0 failed (overlap_block_test.cpp).
  int RunOverlapBlockTest();

  // --- Volume steps of the run: format, file-system check, preload copy ---------------------
  // Formats the port's volume with the run's file system (a partition sector first with
  // MediaType 1), sized by the capacity the drive reports now; sends MP_STATUS_FORMAT, and on a
  // failure state 3 and MP_STATUS_FAIL with MP_ERR_FORMAT.
  bool FormatVolume();
  // With Check_FAT32 set, checks the fresh file system of the volume: FAT32 uses exactly the
  // cluster its size calls for, FAT16 nothing, NTFS and exFAT carry their name and answer a
  // free-space query. True at once when Check_FAT32 is 0.
  bool CheckFat();
  // Copies the run's preload folder (chosen by MediaType, the second partition and the write
  // protections) onto the volume and checks that every file arrived; true when there is none.
  bool PreloadCopy();
  // Where the format driver's named semaphores live; empty: the machine's shared folder.
  void SetSemaphoreFolder(std::string folder) { semaphore_folder_ = std::move(folder); }
  // ---------------------------------------------------------------------------------------------

  // --- The production run (mp_thread.cpp and the step files beside it) ----------------------
  // The thread procedure of one port's run; `device` is the port's CMPDevice. 0xFFFFFFFF for a
  // null device, 0 when the run failed, 1 when it passed. The outcome also stays in the state
  // byte and the last error. It never blocks a stop longer than the command in flight plus one
  // wait slice.
  static uint32_t MPThread(void* device);
  // The firmware's ECC table: the highest ECC level whose spare need fits the flash's spare per
  // ECC sector into *ecc_level (0 when none fits). False when the drive cannot be opened or does
  // not answer the table.
  bool ReadEccTable(uint8_t* ecc_level);
  // Wakes the drive and waits for its volume's letter, under the station-wide drive-letter lock;
  // the letter goes into the port record. False when the drive cannot be opened, no letter came
  // or a stop ended the wait.
  bool WaitDriveLetter();
  // Whether the run settings' media mode asks for the partition step, and for the volume steps
  // (format, check, preload).
  bool NeedsPartitionStep() const;
  bool NeedsVolumeStep() const;
  // The drive's LED through the image package's "NAND" module: fail 0,0,0, pass 1,1,2.
  bool ShowFailLed();
  bool ShowPassLed();
  void SetImagePackagePath(std::string path) { image_package_path_ = std::move(path); }
  // Waits `ms` on the process clock in slices; false when a stop ended the wait early.
  bool WaitUnlessStopped(uint32_t ms) const;
  // ---------------------------------------------------------------------------------------------

  const CPortRecord& GetPortRecord() const { return port_record_; }
  CPortRecord& GetPortRecord() { return port_record_; }
  CSerialNumberLink* GetSerialNumberLink() const { return serial_number_link_; }
  const std::string& GetRunCard() const { return run_card_; }
  uint8_t IsLogEnabled() const { return log_flag_; }
  uint32_t GetLastError() const { return last_error_.load(std::memory_order_acquire); }
  void SetLastError(uint32_t code) { last_error_.store(code, std::memory_order_release); }
  // Why the last run failed, where the station knows it, to go beside the error's text (which
  // stays the run's own): the drive's fault as the host met it first ("the drive left its
  // port", "the drive stopped answering (time-out)", a simulated drive's files the host's disk
  // failed), else "stopped by the operator" after a stop. Empty for a run that passed and where
  // nothing is known.
  std::string GetFailureCause() const;
  // 0 unless the device failed; else the last error's display number.
  uint32_t GetErrorNumber() const;

  // Further fields the run reads.
  ZE_HANDLE library_handle() const { return library_handle_; }
  HANDLE drive_handle() const { return drive_handle_; }
  std::string* serial_counter() const { return serial_counter_; }
  uint32_t real_ecc() const { return real_ecc_; }
  uint32_t save_log() const { return save_log_; }
  uint32_t group_page_test() const { return group_page_test_; }
  uint32_t overlap_test() const { return overlap_test_; }
  const std::string& image_package_path() const { return image_package_path_; }
  const std::string& adapter_address() const { return adapter_address_; }
  uint8_t check_dqs() const { return check_dqs_; }
  uint8_t read_retry_disable() const { return read_retry_disable_; }
  const char* advanced_settings() const { return advanced_settings_; }
  uint32_t vendor_index() const { return vendor_index_; }
  const std::string& title() const { return title_; }
  const std::vector<uint8_t>& control_registers() const { return control_registers_; }
  uint32_t language() const { return language_; }
  uint32_t org_capacity() const { return org_capacity_; }
  uint8_t dialog_byte() const { return dialog_byte_; }
  const brisa::fifobuffer& exchange_buffer() const { return exchange_buffer_; }
  const ZePinfExtraData& exchange_descriptor() const { return exchange_descriptor_; }
  std::list<BlockBitmap>& block_bitmaps() { return block_bitmaps_; }
  uint32_t link_table_size = 0;
  uint32_t link_table_spare = 0;
  brisa::FileLog& report_log() { return report_log_; }

  // ---- Production parameters, library messages, serial numbers, link table ----
  // (mp_device_params.cpp, mp_device_messages.cpp, serial_number_issue.cpp,
  // mp_device_link_table.cpp)

  // Fills the device library's records (zeroed by the caller; `sorting` byte 9 holds the ECC level
  // the ECC table step found) from the flash identification, the run settings and the start-up
  // values, empties the block bitmaps and registers OnLibraryMessage with the library handle.
  void BuildPreformatParams(ZeDeviceInfo* info, ZeMpParameters* parameters,
                            ZeSortingOptions* sorting, ZeUsbSettings* usb,
                            ZeControlRegisterTable* registers);
  // The library's message handler; `device` is the CMPDevice. The copy test calls it too, with
  // the sectors done as the payload's value and the total as the size (codes 0x10000004/5).
  static int OnLibraryMessage(int code, const void* payload, int size, void* device);
  int HandleLibraryMessage(uint32_t code, void* payload, uint32_t size);
  // A new serial into the port record's serial number, under the station's serial-number lock.
  // A serial that advances the shared counter is given only once the advanced counter is in the
  // setting file it came from.
  bool MakeSerialNumber();
  // The capacity (sectors) of the drive's good-block link table, from the collected bitmaps.
  bool BuildBlockLinkTable(uint32_t* capacity);
  // Sets link_table_size and link_table_spare from the flash identification; false without
  // blocks.
  bool ComputeLinkTableSize();
  // Decodes the read-retry table the library read from the flash (by the flash's read-retry type)
  // into register values followed by their inverses.
  bool MarkBlockBitmap(uint16_t input_length, const uint8_t* input, uint8_t* count,
                       uint8_t* registers, uint16_t output_capacity, uint8_t* output) const;
  // The serial-number server's request text, and the station's adapter address (the prefix of
  // serials "MAC + Increase"), both set at each start.
  void SetRunCard(const char* text) { run_card_ = text != nullptr ? text : ""; }
  void SetAdapterAddress(const char* text) { adapter_address_ = text != nullptr ? text : ""; }

 private:
  std::string* serial_counter_ = nullptr;
  uint32_t real_ecc_ = 0;
  brisa::FileLog report_log_;
  uint32_t save_log_ = 0;
  uint32_t group_page_test_ = 0;
  std::atomic<uint32_t> preformat_mode_{0};
  uint32_t overlap_test_ = 0;
  CSerialNumberLink* serial_number_link_ = nullptr;
  std::string run_card_;
  std::string image_package_path_;
  std::string adapter_address_;
  uint8_t check_dqs_ = 0;
  ZE_HANDLE library_handle_ = nullptr;
  HANDLE drive_handle_ = nullptr;
  FlashInfoRecord flash_info_{};
  CProductionSetting run_settings_;
  CPortRecord port_record_;
  std::atomic<PortState> state_{PortState::kIdle};
  uint8_t dialog_byte_ = 0;
  uint8_t read_retry_disable_ = 0;
  char advanced_settings_[259] = {};
  PortStatusCallback status_callback_ = nullptr;
  void* callback_context_ = nullptr;
  // Read by the worker and the device library's polls on other threads while the window writes.
  std::atomic<uint32_t> stop_word_{0};
  std::atomic<uint8_t> stop_byte_{0};
  std::atomic<uint32_t> last_error_{0};
  uint8_t handler_selected_ = 1;
  uint8_t log_flag_ = 0;
  brisa::fifobuffer exchange_buffer_;
  ZePinfExtraData exchange_descriptor_{};
  uint32_t vendor_index_ = 0;
  std::string title_;
  std::vector<uint8_t> control_registers_;
  uint32_t language_ = 0;
  uint32_t org_capacity_ = 0;
  std::list<BlockBitmap> block_bitmaps_;
  std::string semaphore_folder_;
  mutable std::mutex failure_cause_lock_;
  std::string failure_cause_;

  // The run's ending after a failed step. `error_first`: the last error before the message (the
  // firmware-side steps and the device library's run); else the message first. The last error
  // is always stored before the state turns failed. `led`: the fail LED is shown last.
  uint32_t FailRun(uint32_t code, bool error_first, bool led);
  void SendStatus(uint32_t code, void* data);
  bool ShowLed(uint8_t a, uint8_t b, uint8_t c);
  uint32_t RunSteps();
  uint32_t RunHostSteps();
  // Opens the volume and runs the copy test on it; false when either fails or a stop came.
  bool CopyTestStep();
  uint32_t LibraryRunError() const;
};

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the stop word keeps the size of a plain word and is polled without a lock");
static_assert(sizeof(std::atomic<uint8_t>) == 1 && std::atomic<uint8_t>::is_always_lock_free);
static_assert(std::atomic<PortState>::is_always_lock_free);

}  // namespace station::port
