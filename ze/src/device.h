#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_module.h"
#include "inquiry.h"
#include "nand_module.h"
#include "ze_api.h"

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
  static constexpr size_t kRegisterTableSize = 16 * 1024;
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
  // Slot 16: a setting derived from the controller's attribute table.
  virtual int DeriveAttributeSetting(int amount);
  // Slots 17 to 26: controller operations of the production flow.
  virtual int SwitchToCurrentModule();
  virtual int ReadControllerConfiguration();
  virtual int SendFlashParameterBlock();
  virtual int SendControllerParameters();
  virtual int ResetDevice();
  virtual int EraseStep();
  virtual int EraseWithProgress();
  virtual int ExtraStep() { return 1; }
  virtual int WriteInformationPages();
  virtual int QueryDeviceMapStep();
  // Slots 27 to 30: controller tables.
  virtual int UploadRetryTable(uint8_t scramble_flag, uint16_t seed);
  virtual int ReadRegisterTable();
  virtual int WriteRegisterTable();
  virtual int UploadReadRetryTable();
  // Slots 31 to 49 and 57 to 59: descriptor providers, by slot; a slot no class fills gives
  // length 0.
  virtual bool Descriptor(uint8_t slot, DescriptorOut* out);
  // Slots 50 to 53: the information page's PROG block and the page writers of the short flow.
  virtual int BuildProgBlock(uint8_t* block);
  virtual int WriteLinfPage() { return 1; }
  virtual int WritePinfPage() { return 1; }
  virtual int WriteFirmwarePages() { return 1; }
  // Slots 54 to 60: steps that only the production classes carry.
  virtual int PreformatStep() { return 0; }
  virtual int ScanInitialDefectStep() { return 0; }
  virtual int FindIdbtStep() { return 0; }
  virtual int NftlQueryStep() { return 0; }

  // Members the exports use besides the operation table.
  void SetExecuteFile(bool enabled) { execute_file_ = enabled; }
  bool execute_file() const { return execute_file_; }
  void SetMessageHandler(ZeMessageHandler handler, void* context);
  int SendMessage(int code, const void* payload);
  bool SetFirmwarePath(const char* path);
  const std::string& firmware_path() const { return firmware_path_; }
  bool SetChipEnableRouting(int channel, uint32_t routing);
  uint32_t chip_enable_routing(int channel) const { return ce_routing_.at(channel); }
  // The map query of module NAND; calls fn once with what the device reported.
  bool QueryDeviceMap(ZeDeviceMapCallback fn, void* user);
  bool GetDeviceMap(ZeDeviceMapCallback fn, void* user);
  bool BootFirmware();
  bool IsOnfiDdrFlash(int flash_type);
  bool GetNftlVersion(uint32_t* out);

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
  // Where each module answers, to tell one module list from another.
  std::array<uint8_t, 5> ModuleIndexes() const;
  // Sends a NAND parameter block with `code` in byte 2; failure leaves the parameter-block error.
  int SendParameterBlock(uint8_t* block, size_t size, uint8_t code);

  uint32_t firmware_buffer_size_ = kDefaultFirmwareBufferSize;
  uint16_t section_mask_ = 0;
  std::optional<uint16_t> scramble_seed_;
  uint8_t register_table_flag_ = 0;
  std::optional<uint8_t> default_parameter_code_;
  uint8_t current_parameter_code_ = 0;
  std::vector<uint8_t> register_table_;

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
  std::array<uint32_t, 2> ce_routing_{kDefaultRouting, kDefaultRouting};
};

}  // namespace ze
