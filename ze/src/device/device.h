#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/command_module.h"
#include "commands/nand_module.h"
#include "device/inquiry.h"
#include "device/register_access.h"
#include "flash/enhance_program_table.h"
#include "formats/firmware_image.h"
#include "normal/step_record.h"
#include "production/mp_log.h"
#include "production/mp_run_state.h"
#include "tables/attribute_table.h"
#include "ze_api.h"
#include "ze_mp_records.h"

namespace ze {

// A descriptor handed out by a provider: its length and where it lies inside the device object.
struct DescriptorOut {
  uint8_t length = 0;
  const uint8_t* address = nullptr;
};

// The device object behind a handle: the command modules, the firmware and production state and
// the operations every controller kind shares. The classes of the kinds override what differs.
class CZeDevice : public CZeInquiry {
 public:
  static constexpr uint32_t kDefaultRouting = 0x76543210;
  static constexpr uint32_t kDefaultFirmwareBufferSize = 0x4000;
  static constexpr size_t kMaxFirmwarePath = 259;
  // The register table: 16 KB for each of two dies.
  static constexpr size_t kRegisterTableDies = 2;
  static constexpr size_t kRegisterTableSize = kRegisterTableDies * 16 * 1024;
  static constexpr size_t kParameterBlockSize = 30;

  explicit CZeDevice(HANDLE drive);
  ~CZeDevice() override;

  // Slots 1, 2 and 5 over the four module holders besides INQU.
  void ResetModuleIndexes() override;
  bool SetModuleIndex(const uint8_t* tag, uint8_t index) override;
  bool GetModuleIndex(const uint8_t* tag, uint8_t* index = nullptr) const override;

  // Slots 6 to 10: reserved.
  virtual int Reserved6() { return 0; }
  virtual int Reserved7(int, int, int) { return 0; }
  virtual int Reserved8(int, int, int) { return 0; }
  virtual int Reserved9() { return 0; }
  virtual int Reserved10(int, int, int, int) { return 0; }

  // Slot 11: the production flow of the class (ZE_Preformat).
  virtual int RunProductionFlow(const ZeMpParameters* parameters, const ZeDeviceInfo* info);
  // Slot 12: the erase run (ZE_EraseDevice).
  virtual int Erase(const ZeMpParameters* parameters, int mode);
  // Slots 13 to 15: the NAND parameter block with the class default, the current or a new code.
  virtual int SendDefaultParameterBlock();
  virtual int SendCurrentParameterBlock();
  virtual int SetParameterCodeAndSend(uint8_t code);
  // Slot 16: the ECC mode the attribute table gives for the run's page when `amount` spare bytes
  // are taken (attribute_setting.cpp): the parity bytes it needs per ECC sector, the ECC sector
  // in KiB and its correctable bits, through the pointers given. 0 only when there is nothing to
  // look up: no page size in the run, or no spare left after `amount`.
  virtual int DeriveAttributeSetting(int amount, uint16_t* parity_bytes = nullptr,
                                     uint8_t* sector_kib = nullptr, uint8_t* ecc_bits = nullptr);
  // Slots 17 to 26: controller operations of the production flow (base_operations.cpp).
  virtual int SwitchToModuleFirmware();
  virtual int ConfigureEcc();
  virtual int SendFlashParameterBlock();
  virtual int SendControllerParameters();
  virtual int ResetDevice();
  virtual int EraseAllBlocks();
  virtual int FullErase();
  virtual int ExtraStep() { return 1; }
  virtual int WriteInfoPages();
  virtual int QueryDeviceMap();
  // Slots 27 to 30: controller tables. Slot 27 sends the scramble seed table of type `table`
  // and the scramble command.
  virtual int SendScrambleSetting(uint8_t mode, uint16_t seed, int table);
  virtual int ReadRegisterTable();
  virtual int WriteRegisterTable();
  virtual int SendReadRetryTable();
  // The read-retry table of the run's mode that slot 30 sends.
  virtual bool BuildReadRetryTable(std::vector<uint8_t>* table);
  // The production flow's conversion of an ECC strength found in the attribute table.
  virtual uint8_t ConvertEccStrength(uint8_t bits) const;
  // Slots 31 to 49 and 57 to 59: descriptor providers, by slot; a slot no class fills gives
  // length 0.
  virtual bool Descriptor(uint8_t slot, DescriptorOut* out);
  // Slots 50 to 53: the information page's PROG block (40 bytes at `block`) and the page writers
  // of the short flow. Slot 25 (WriteInfoPages) builds the PINF page into pinf_buffer() from the
  // descriptor lists and the PROG block, then runs slots 51 to 53 and boots.
  static constexpr size_t kPinfBufferSize = 512;
  virtual int BuildProgBlock(uint8_t* block);
  virtual int WriteLinfPage() { return 1; }
  virtual int WritePinfPage() { return 1; }
  virtual int WriteFirmwarePages() { return 1; }
  // Slots 54 to 60: steps that only the production classes carry. Slot 56 is the IDBT search
  // over `start_count` blocks per chip enable: 1 found on every chip enable, -1 not, 0 error.
  virtual int PreformatStep() { return 0; }
  virtual int ScanInitialDefectStep() { return 0; }
  virtual int FindIdbtStep(uint32_t /*start_count*/) { return 0; }
  virtual int ReadNftlState();

  // Members the exports use besides the operation table.
  void SetExecuteFile(bool enabled) { execute_file_ = enabled; }
  bool execute_file() const { return execute_file_; }
  void SetMessageHandler(ZeMessageHandler handler, void* context);
  int SendMessage(int code, const void* payload);
  // Stores the path and loads the image file; true when it was read and parsed.
  bool SetFirmwarePath(const char* path);
  const std::string& firmware_path() const { return firmware_path_; }
  const CFirmwareImage& firmware_image() const { return firmware_image_; }
  bool SetChipEnableRouting(int channel, uint32_t routing);
  uint32_t chip_enable_routing(int channel) const { return ce_routing_.at(channel); }
  // The map query of module NAND; calls fn once with what the device reported.
  bool QueryNandMap(ZeDeviceMapCallback fn, void* user);
  bool GetDeviceMap(ZeDeviceMapCallback fn, void* user);
  bool BootFirmware();
  bool IsOnfiDdrFlash(int flash_type);
  bool GetNftlVersion(uint32_t* out);

  // Flash page primitives (page_primitives.cpp): one NAND command each; 1 on success, 0 with the
  // last error set. Channel and chip enable are 4-bit; a transfer is `sectors` x 512 bytes and
  // `length` must say so.
  int EraseBlock(uint8_t selector, uint16_t block, bool first_flag, bool second_flag,
                 uint8_t parameter_1, uint8_t parameter_2);
  int ReadPage(uint32_t length, void* buffer, uint8_t channel, uint8_t chip_enable,
               uint16_t sectors, uint16_t block, uint16_t page, uint8_t column, uint8_t mode);
  int WritePage(uint32_t length, const void* buffer, uint8_t channel, uint8_t chip_enable,
                uint16_t sectors, uint16_t block, uint16_t page, uint8_t column, uint8_t mode);
  // Reads one inverted, scrambled ECC code word of 4096 data bytes and gives `length` (at most
  // 4096) of them; 1 only when the code word decoded. A page that does not decode still gives
  // the decoder's bytes, with the result 0.
  int ReadEccPage(uint8_t channel, uint8_t chip_enable, uint16_t block, uint16_t page,
                  void* destination, uint32_t length);
  int RawAccess(const ZeNandRawAccessRecord& record);
  // The enhanced program of the run's read-retry mode: raise the table's registers by their
  // deltas, and put the saved values back. 1 when every command went through (or the mode has
  // no table); 0 when one failed, writing nothing after a failed read.
  int EnableEnhanceProgram(uint8_t channel, uint8_t chip_enable);
  int DisableEnhanceProgram(uint8_t channel, uint8_t chip_enable);
  // What slots 27 and 30 send, with the table given (controller_tables.cpp). The scramble seed
  // table goes out from a zeroed 2,048-byte buffer, whatever its own length.
  int SendScrambleTable(std::span<const uint8_t> table, uint8_t scramble_flag, uint16_t seed);
  int UploadReadRetryTable(std::span<const uint8_t> table);

  // Base operations of the production steps (base_operations.cpp).
  // Skipped (1) with the execute file off; else the firmware of `tag` from the image goes to
  // module EXEC.
  int DownloadModuleFirmware(const uint8_t* tag);
  // The TEPF switch: 0 runs the downloaded module, 1 boots the firmware on the flash. Skipped
  // with the execute file off or without module TEPF.
  int RunTepf(uint8_t value);
  // Polls the NAND status every 300 ms until its first byte is 0. `code` 0x1006 reports erase
  // progress at each poll, -1 nothing, any other code is sent without payload. Gives up after
  // kReadyTimeoutMs on the process clock (error 0x20001018 and a log line).
  static constexpr uint32_t kReadyPollMs = 300;
  static constexpr uint64_t kReadyTimeoutMs = 30ull * 60 * 1000;
  static constexpr size_t kStatusSize = 64;
  int WaitDeviceReady(int code, uint8_t* second_byte = nullptr,
                      std::array<uint8_t, kStatusSize>* reply = nullptr);
  // The flash parameter block (slot 35) of the run.
  void BuildFlashParameterBlock();
  // The ECC block that ConfigureEcc sends, and the code its byte 2 carries.
  virtual std::vector<uint8_t> BuildEccBlock() const;
  virtual uint8_t EccBlockCode() const { return run_.run_ecc_bits; }
  // Sends that block with the run's strength as it stands (0x20001010 on refusal).
  int SendEccBlock();
  // The total blocks an erase pass reports.
  uint16_t EraseBlockCount() const;
  // The configuration read: the controller's attribute table into attribute_table().
  int ReadAttributeTable();
  // The sorting engine's register commands and its switch to module NAND
  // (sorting_commands.cpp); a null record gives 1.
  int ReadSortingRegister(const ZeRegisterAccess* record);
  int WriteSortingRegister(const ZeRegisterAccess* record);
  int SwitchToNandForSorting();

  // The sorting step (sorting/): whether the sorting library's status reports go on to the host
  // (the production classes switch it on), and whether a host handler is there to take them.
  uint32_t sorting_status_switch() const { return sorting_status_switch_; }
  void set_sorting_status_switch(uint32_t value) { sorting_status_switch_ = value; }
  bool has_message_handler() const { return handler_ != nullptr; }

  // What the sorting events ask of the device besides the page primitives
  // (sorting/sorting_event_device.cpp).
  // One inquiry that finds where module `tag` answers; 0 when the module list does not name it.
  int FindModuleIndex(const char* tag, uint8_t* index);
  // The chip's raw-mode byte in the controller's memory (raw access at kRawModeBase + the chip's
  // target byte): 1 while the engine's soft-ECC pages go to the chip, 0 otherwise.
  static constexpr uint16_t kRawModeBase = 0xFF00;
  int SetChipRawMode(uint8_t channel, uint8_t chip_enable, bool raw);
  // The newer production classes' page-option switch: page writes and reads with the
  // controller's ECC take option 24 in place of 8 while it is set.
  bool page_option_switch() const { return page_option_switch_; }
  void set_page_option_switch(bool on) { page_option_switch_ = on; }

  // The short flow's step list, the descriptor slots of the PINF page's lists A and B, and the
  // PINF page slot 25 builds (normal/step_record.h).
  const std::vector<StepRecord>& step_list() const { return step_list_; }
  const std::vector<uint8_t>& descriptor_list_a() const { return descriptor_list_a_; }
  const std::vector<uint8_t>& descriptor_list_b() const { return descriptor_list_b_; }
  const std::array<uint8_t, kPinfBufferSize>& pinf_buffer() const { return pinf_buffer_; }

  // The run's copy of the production parameters; tests set it directly.
  const ZeMpParameters& run_parameters() const { return run_.parameters; }
  void set_run_parameters(const ZeMpParameters& parameters) { run_.parameters = parameters; }
  MpRunState& run_state() { return run_; }
  const MpRunState& run_state() const { return run_; }
  // The run's MP log, null when the run opened none.
  CMpLog* mp_log() { return mp_log_.get(); }
  void set_mp_log(std::unique_ptr<CMpLog> log) { mp_log_ = std::move(log); }
  // The register table goes out with byte 3 = 0x40 when the run asks for it.
  void set_register_write_flag(bool on) { register_write_flag_ = on; }
  // Where the run's log takes the local time from.
  void set_local_time_source(LocalTimeSource source) { local_time_ = std::move(source); }
  // The folder of the run's log files; empty: the "log" folder beside the library.
  void set_log_folder(std::string folder) { log_folder_ = std::move(folder); }
  const AttributeTable& attribute_table() const { return attribute_table_; }
  const EnhanceProgramTable& enhance_program_table() const { return enhance_program_table_; }
  std::span<uint8_t> register_table() { return {register_table_.data(), register_table_.size()}; }

  void SelectModule(const char* tag);
  const std::array<uint8_t, 4>& current_module() const { return current_module_; }
  bool module_switch() const { return module_switch_ != 0; }
  void set_module_switch(bool on) { module_switch_ = on ? 1 : 0; }

  uint32_t firmware_buffer_size() const { return firmware_buffer_size_; }
  uint16_t section_mask() const { return section_mask_; }
  std::optional<uint16_t> scramble_seed() const { return scramble_seed_; }
  bool register_table_flag() const { return register_table_flag_ != 0; }
  std::optional<uint8_t> default_parameter_code() const { return default_parameter_code_; }
  uint8_t current_parameter_code() const { return current_parameter_code_; }

  CZeTepfModule& tepf() { return tepf_; }
  CZeNandModule& nand() { return nand_; }
  CZeNftlModule& nftl() { return nftl_; }
  CZeExecModule& exec() { return exec_; }

 protected:
  // Fails an operation this build does not carry yet: a clear error code and a log line.
  int NotAvailable(const char* operation);
  // A detail line of the run's log, written in engineer mode only.
  void EngineerLog(const std::string& text) {
    if (mp_log_ != nullptr && mp_log_->engineer_mode()) mp_log_->WriteLine(text.c_str(), 1);
  }
  // A line of the run's log (nothing without one).
  void RunLog(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Where each module answers, to tell one module list from another.
  std::array<uint8_t, 5> ModuleIndexes() const;
  // The descriptors of `slots`, each copied as its provider hands it out; false when a provider
  // fails (its error is set).
  bool CollectDescriptors(const std::vector<uint8_t>& slots,
                          std::vector<std::vector<uint8_t>>* descriptors);
  // Hands the descriptor area out with `length` (descriptors.cpp).
  bool HandOut(size_t length, DescriptorOut* out);
  bool UsbSettingsDescriptor(DescriptorOut* out);
  // The system block descriptors (descriptors.cpp): {10, type, block, page, byte 6, CE, value}
  // of the system block being written; the table locations take the page from a SystemPageList
  // position and byte 6 from the next system block entry.
  bool BlockPageDescriptor(uint8_t type, uint16_t page, uint8_t byte_6, uint16_t value,
                           DescriptorOut* out);
  bool TableLocationDescriptor(uint8_t type, size_t position, uint16_t value, DescriptorOut* out);
  // Lays the descriptor just built {type, length}, as list B holds every descriptor.
  bool TypeFirst(DescriptorOut* out);
  uint16_t SystemPage(size_t position) const;
  uint16_t PageSize() const;
  // Sends a NAND parameter block with `code` in byte 2; failure leaves the parameter-block error.
  int SendParameterBlock(uint8_t* block, size_t size, uint8_t code);

  uint32_t firmware_buffer_size_ = kDefaultFirmwareBufferSize;
  uint16_t section_mask_ = 0;
  std::optional<uint16_t> scramble_seed_;
  uint8_t register_table_flag_ = 0;
  std::optional<uint8_t> default_parameter_code_;
  uint8_t current_parameter_code_ = 0;
  std::vector<uint8_t> register_table_;
  AttributeTable attribute_table_;
  EnhanceProgramTable enhance_program_table_;
  MpRunState run_;
  std::array<uint8_t, 64> descriptor_area_{};
  std::vector<StepRecord> step_list_;
  std::vector<uint8_t> descriptor_list_a_;
  std::vector<uint8_t> descriptor_list_b_;
  std::array<uint8_t, kPinfBufferSize> pinf_buffer_{};
  std::unique_ptr<CMpLog> mp_log_;  // the production flow's log, when it opened one
  bool register_write_flag_ = false;
  LocalTimeSource local_time_ = SystemLocalTime;
  std::string log_folder_;
  // The sorting step's switches (see sorting_status_switch()).
  uint32_t sorting_status_switch_ = 0;
  bool page_option_switch_ = false;

 private:
  CZeTepfModule tepf_;
  CZeNandModule nand_;
  CZeNftlModule nftl_;
  CZeExecModule exec_;
  std::array<uint8_t, kParameterBlockSize> parameter_block_{};
  ZeMessageHandler handler_ = nullptr;
  void* handler_context_ = nullptr;
  std::array<uint8_t, 4> current_module_{'N', 'A', 'N', 'D'};
  uint8_t module_switch_ = 0;
  bool execute_file_ = true;
  std::string firmware_path_;
  CFirmwareImage firmware_image_;
  std::array<uint32_t, 2> ce_routing_{kDefaultRouting, kDefaultRouting};
};

}  // namespace ze
