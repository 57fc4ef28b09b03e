/*
 * Provides the state and the common steps on which the vendor commands are built. A command starts
 * its block with StartCommand, adds its own fields and hands it to SendIn or SendOut, which report
 * success only if the device accepted it. The setters merely store values; helpers pack them into
 * block bytes when a command is built, so targets and addresses must be set beforehand. Commands
 * for modules other than INQU also depend on FindModule knowing their tag.
 */
#include "station/device/vendor_cmd_device.h"

#include <array>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "station/device/drive_transport.h"
#include "vendor_cmd_fields.h"

namespace station {

using vendor_cmd::kInquTag;

namespace {

// A vendor command is done only when the device accepted it: one it refused (any status but
// GOOD) fails, with kIoDevice as the last error, whatever route carried it.
bool Accepted(const CDriveTransport& transport, bool sent) {
  // A command that was not sent leaves the last error as it stands.
  if (!sent) return false;
  // Reads the outcome of the latest command, so nothing else may go through this transport between
  // sending and this check.
  if (transport.LastScsiOutcome().Accepted()) return true;
  platform::SetLastError(platform::error::kIoDevice);
  return false;
}

}  // namespace

CVendorCmdDevice::CVendorCmdDevice() {
  Init(nullptr);
}

CVendorCmdDevice::CVendorCmdDevice(CDriveTransport* transport) {
  Init(transport);
}

CVendorCmdDevice::~CVendorCmdDevice() = default;

void CVendorCmdDevice::Init(CDriveTransport* transport) {
  // The pointer is kept but not owned: the transport must outlive its use here. With null the
  // setters still work, while sending a command fails.
  transport_ = transport;
  transfer_buffer_size_ = kDefaultTransferBufferSize;
  transfer_buffer_.assign(kDefaultTransferBufferSize, 0);
  channel_ = 0;
  chip_enable_ = 0;
  address_a_ = 0;
  address_b_ = 0;
  column_group_ = 0;
  column_unit_ = 0;
  extra_address_ = 0;
  channel_count_ = 0;
  chip_enable_count_ = 0;
  block_map_option_ = 0;
  saved_registers_.fill(0);
  register_set_kind_ = 0;
  register_bank_flag_ = 0;
  // Module positions belong to one device, so they are forgotten along with the rest when the
  // transport changes.
  module_list_.clear();
  module_tag_count_ = 0;
  inquiry_status_ = 0;
}

void CVendorCmdDevice::SetChipTarget(uint8_t channel, uint8_t chip_enable) {
  channel_ = channel;
  chip_enable_ = chip_enable;
}

void CVendorCmdDevice::SetAddressFormat(uint16_t address_a, uint16_t address_b) {
  address_a_ = address_a;
  address_b_ = address_b;
}

void CVendorCmdDevice::SetChipCounts(uint8_t channel_count, uint8_t chip_enable_count) {
  channel_count_ = channel_count;
  chip_enable_count_ = chip_enable_count;
}

void CVendorCmdDevice::SetBlockMapOption(uint8_t /*ignored*/, uint8_t option) {
  block_map_option_ = option;
}

void CVendorCmdDevice::SetBadColumnTarget(uint8_t group, uint8_t unit) {
  column_group_ = group;
  column_unit_ = unit;
}

void CVendorCmdDevice::SetExtraAddress(uint8_t value) {
  extra_address_ = value;
}

bool CVendorCmdDevice::SetTransferBufferSize(uint32_t size) {
  // A refused size leaves the buffer and the stored size as they were.
  if (size == 0 || size > kMaxTransferBufferSize) return false;
  // The buffer always holds the size that NandWriteBuffered sends.
  transfer_buffer_.resize(size);
  transfer_buffer_size_ = size;
  return true;
}

uint8_t CVendorCmdDevice::ChipSelect() const {
  // Each value is cut to four bits: chip enable 2 and channel 3 give 0x23.
  return static_cast<uint8_t>(((chip_enable_ << 4) & 0xF0) | (channel_ & 0x0F));
}

uint8_t CVendorCmdDevice::ChipSelectUnmasked() const {
  // The channel is added uncut, so its upper bits spill into the chip enable: chip enable 1 and
  // channel 0x12 give 0x22, where ChipSelect gives 0x12.
  return vendor_cmd::Low8((uint32_t{chip_enable_} << 4) + channel_);
}

bool CVendorCmdDevice::StartCommand(std::string_view tag, uint8_t function, Block* block) const {
  if (transport_ == nullptr) return false;
  int index = 0;
  // INQU skips the lookup and uses index 0, so it can be sent before any module is known.
  if (tag != kInquTag) {
    index = FindModule(tag);
    if (index < 0) return false;
  }
  std::array<uint8_t, kModuleTagLength> tag_bytes{};
  // A shorter tag is padded with zeros and a longer one is cut off.
  for (size_t i = 0; i < tag_bytes.size() && i < tag.size(); ++i) {
    tag_bytes[i] = static_cast<uint8_t>(tag[i]);
  }
  *block = vendor::MakeVendorBlock(vendor_cmd::Low8(static_cast<uint32_t>(index)), function,
                                   tag_bytes.data());
  return true;
}

bool CVendorCmdDevice::SendIn(const Block& block, void* buffer, uint32_t length) {
  // A null buffer is accepted only with length 0, as commands without data pass it.
  if (transport_ == nullptr || (buffer == nullptr && length != 0)) return false;
  return Accepted(*transport_, transport_->SendDataIn(block.data(), buffer, length));
}

bool CVendorCmdDevice::SendOut(const Block& block, const void* data, uint32_t length) {
  if (transport_ == nullptr || (data == nullptr && length != 0)) return false;
  return Accepted(*transport_, transport_->SendDataOut(block.data(), data, length));
}

void CVendorCmdDevice::PutPageAddress(Block& block) const {
  // The two addresses fill bytes 3 to 6, so a command that uses them must put its other fields
  // elsewhere.
  vendor::PutBlockBe16(block, 3, address_a_);
  vendor::PutBlockBe16(block, 5, address_b_);
}

uint8_t CVendorCmdDevice::BadColumnByte() const {
  // The group keeps three bits and the unit four, which leaves the top bit 0: group 9 and unit 2
  // give 0x12.
  return static_cast<uint8_t>(((column_group_ << 4) & 0x70) + (column_unit_ & 0x0F));
}

uint8_t CVendorCmdDevice::EffectiveChannelCount() const {
  // A count of 0, as Init leaves it, is taken as one channel.
  return channel_count_ == 0 ? 1 : channel_count_;
}

uint8_t CVendorCmdDevice::EffectiveChipEnableCount() const {
  return chip_enable_count_ == 0 ? 1 : chip_enable_count_;
}

}  // namespace station
