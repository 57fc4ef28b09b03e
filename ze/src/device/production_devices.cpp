/*
 * Sets up the production controller kinds as a chain of classes in which each constructor runs
 * after its base's and overwrites only what differs. From the second class on, one zero-filled
 * 32-byte block serves the default, current and chosen-code sends, which differ only in the code
 * passed with it. The ECC block is built fresh from the run's state on each call, so its contents
 * depend on how far the run has come.
 */
#include "device/production_devices.h"

#include "platform/byte_order.h"

namespace ze {

CZe210DowngradeDevice::CZe210DowngradeDevice(HANDLE drive) : CZeDevice(drive) {
  default_parameter_code_ = kParameterCode;
  section_mask_ = kSectionMask;
  scramble_seed_ = kScrambleSeed;
  sorting_status_switch_ = 1;
}

CZe260DowngradeDevice::CZe260DowngradeDevice(HANDLE drive) : CZe210DowngradeDevice(drive) {
  default_parameter_code_ = kParameterCode;
  wide_parameter_block_[1] = kWideParameterBlockSize;
}

int CZe260DowngradeDevice::SendDefaultParameterBlock() {
  return SendParameterBlock(wide_parameter_block_.data(), wide_parameter_block_.size(),
                            default_parameter_code_.value_or(0));
}

int CZe260DowngradeDevice::SendCurrentParameterBlock() {
  return SendParameterBlock(wide_parameter_block_.data(), wide_parameter_block_.size(),
                            current_parameter_code_);
}

std::vector<uint8_t> CZe260DowngradeDevice::BuildEccBlock() const {
  // {0, 32, code, 25, ECC base, 0, pages word, capacity, three table values, strength, fill}:
  // the pages word, capacity and table values come from the table build and are 0 before it.
  const ZeMpParameters& p = run_.parameters;
  std::vector<uint8_t> block(kWideParameterBlockSize, 0);
  block[1] = kWideParameterBlockSize;
  block[3] = 25;
  // The result is cut to one byte: with the switch at 0 a base of 168 becomes 40, with any other
  // switch value 168 goes in unchanged.
  block[4] = run_.info.ecc_block_switch == 0 ? static_cast<uint8_t>(p.ecc_base - 128) : p.ecc_base;
  // This word and the capacity below are big-endian whatever big_endian_values() says.
  platform::PutBe16(&block[6], run_.ecc_pages_word);
  platform::PutBe32(&block[8], run_.device_capacity);
  block[24] = run_.run_ecc_bits;
  block[25] = 0xAA;
  return block;
}

uint8_t CZe260DowngradeDevice::EccBlockCode() const {
  // Zero means no code has been chosen yet, so the class default applies: 60 here, 43 or 70 where
  // a derived constructor replaced it.
  return current_parameter_code_ != 0 ? current_parameter_code_
                                      : default_parameter_code_.value_or(0);
}

CZe230DowngradeDevice::CZe230DowngradeDevice(HANDLE drive) : CZe260DowngradeDevice(drive) {
  default_parameter_code_ = kParameterCode;
  firmware_buffer_size_ = kFirmwareBufferSize;
}

CZe260EnDowngradeDevice::CZe260EnDowngradeDevice(HANDLE drive) : CZe260DowngradeDevice(drive) {
  default_parameter_code_ = kParameterCode;
  firmware_buffer_size_ = kFirmwareBufferSize;
}

int CZe260EnDowngradeDevice::RunProductionFlow(const ZeMpParameters* parameters,
                                               const ZeDeviceInfo* info) {
  // These kinds run their production flow in the NFTL firmware.
  SelectModule("NFTL");
  set_module_switch(true);
  // The qualified call reaches the inherited flow directly; a virtual call would enter this
  // override again.
  return CZe210DowngradeDevice::RunProductionFlow(parameters, info);
}

int CZe260EnDowngradeDevice::SetParameterCodeAndSend(uint8_t code) {
  const uint8_t tlc_type = run_.parameters.tlc_type;
  if (code == kTlcCode && tlc_type != 0 && tlc_type != 2 && tlc_type != 3) {
    code = kTlcReplacementCode;
  }
  // Stored after the replacement and before the send: asking for 67 with TLC type 1 keeps and
  // sends 60, and EccBlockCode answers 60 afterwards even if the send failed.
  current_parameter_code_ = code;
  return SendParameterBlock(wide_parameter_block_.data(), wide_parameter_block_.size(), code);
}

CZe170DowngradeDevice::CZe170DowngradeDevice(HANDLE drive) : CZe260EnDowngradeDevice(drive) {
  // The parameter code stays 70, as the base constructor left it.
  firmware_buffer_size_ = kFirmwareBufferSize;
  register_table_flag_ = 1;
}

CZe270DowngradeDevice::CZe270DowngradeDevice(HANDLE drive) : CZe170DowngradeDevice(drive) {
  firmware_buffer_size_ = kFirmwareBufferSize;
  register_table_flag_ = 0;
}

}  // namespace ze
