// The typed descriptors of the device classes (slots 31 to 49 and 57 to 59): each is built into
// the device's descriptor area and handed out as (length, address). Family A starts {type,
// length}, family B {length, type}; 16-bit fields of family B are big-endian. The descriptors of
// the PINF page's list B (slots 31, 32, 36, 58 and 59) start {type, length} whatever their
// family: the readers walk that list by {type, length}, so one descriptor laid length first
// would end the walk.
#include <algorithm>
#include <string>
#include <utility>

#include "device/device.h"
#include "device/production_devices.h"
#include "formats/seed_table.h"
#include "idbt/die_interleave.h"
#include "pages/controller_descriptor.h"
#include "pages/table_pages.h"
#include "platform/byte_order.h"
#include "production/mp_errors.h"
#include "sysblock/system_block_list.h"

namespace ze {

namespace {

constexpr uint8_t kFirstDescriptorSlot = 31;
constexpr uint8_t kLastBaseDescriptorSlot = 49;
constexpr uint8_t kRoutingDescriptorSlot = 36;
constexpr uint8_t kRoutingDescriptorLength = 18;
constexpr uint8_t kRoutingDescriptorType = 4;

// The table-location descriptors: {10, type, block, page, byte 6, CE, 16-bit value}, the page
// from a SystemPageList position.
constexpr uint8_t kLocationDescriptorLength = 10;
constexpr size_t kGroupPagesPosition = 3;
constexpr size_t kSeedTablePosition = 4;
constexpr size_t kReadRetryPosition = 5;
constexpr size_t kBadColumnPosition = 6;
constexpr size_t kDowngradePagePosition = 7;
constexpr size_t kLbctPagePosition = 8;
constexpr size_t kRegisterTablePosition = 9;
constexpr size_t kFirmPagePosition = 2;
// The controller loads the seed table of type 2 from the system block.
constexpr int kReportedSeedTableType = 2;
constexpr uint16_t kLinfDescriptorValue = 1024;
// The NFTL summary: 40 bytes, with the first 12 bytes of the system block list.
constexpr uint8_t kNftlSummaryType = 1;
constexpr uint8_t kNftlSummaryLength = 40;
constexpr size_t kSummaryListBytes = 12;

// The per-entry timings the controller takes for its table heads.
constexpr uint8_t kTimingEntry[] = {5, 10, 60, 24, 70, 50, 50, 50, 70, 64, 16, 16, 16};

}  // namespace

bool CZeDevice::HandOut(size_t length, DescriptorOut* out) {
  out->length = static_cast<uint8_t>(length);
  out->address = descriptor_area_.data();
  return true;
}

bool CZeDevice::Descriptor(uint8_t slot, DescriptorOut* out) {
  if (out == nullptr) return false;
  *out = DescriptorOut{};
  uint8_t* d = descriptor_area_.data();
  descriptor_area_.fill(0);
  const ZeMpParameters& p = run_.parameters;
  switch (slot) {
    case 37:  // A 5: table head of 8 two-byte entries with the cycle time
      d[0] = 5;
      d[1] = 28;
      d[2] = 16;
      d[4] = p.cycle_time;
      d[10] = 8;
      d[11] = 2;
      return HandOut(28, out);
    case 38:  // A 6: one entry of 13 timing bytes
      d[0] = 6;
      d[1] = 22;
      d[2] = 1;
      d[3] = sizeof(kTimingEntry);
      std::copy(std::begin(kTimingEntry), std::end(kTimingEntry), d + 4);
      return HandOut(22, out);
    case 39:  // A 7: 8 entries of 1 byte, zero
      d[0] = 7;
      d[1] = 12;
      d[2] = 8;
      d[3] = 1;
      return HandOut(12, out);
    case 40:  // A 8: 1 entry of 2 bytes, zero
      d[0] = 8;
      d[1] = 6;
      d[2] = 1;
      d[3] = 2;
      return HandOut(6, out);
    case 41: {  // B 1: the controller parameter descriptor
      std::array<uint8_t, kControllerDescriptorSize> descriptor{};
      std::string reason;
      if (!BuildControllerDescriptor(WithTablesBanks(run_), &descriptor, &reason)) {
        RunLog(CMpLog::kHeading, "%s", reason.c_str());
        set_last_error(mp_error::kControllerDescriptor);
        return false;
      }
      std::copy(descriptor.begin(), descriptor.end(), d);
      return HandOut(descriptor.size(), out);
    }
    case 42:  // B 2: the controller byte of the device information
      d[0] = 6;
      d[1] = 2;
      d[2] = run_.info.type2_controller_byte;
      return HandOut(6, out);
    case 46:
      return UsbSettingsDescriptor(out);
    case 47: {  // B 7: the twelve hexadecimal digits 0 to B
      d[0] = 14;
      d[1] = 7;
      const char digits[] = "0123456789AB";
      std::copy(digits, digits + 12, d + 2);
      return HandOut(14, out);
    }
    case 43:  // B 3: group pages
      return TableLocationDescriptor(3, kGroupPagesPosition, PageSize() / 8, out);
    case 44:  // B 4: scramble seed table, with the length of the type the controller loads
      return TableLocationDescriptor(
          4, kSeedTablePosition,
          static_cast<uint16_t>(ZeSeedTable(kReportedSeedTableType).length()), out);
    case 45: {  // B 5: read-retry table
      if (!run_.system_read_retry_table) {
        std::vector<uint8_t> table;
        if (!BuildReadRetryTable(&table)) {
          if (last_error() != ZE_ERROR_NOT_AVAILABLE) set_last_error(ZE_ERROR_READ_RETRY_TABLE);
          return false;
        }
        run_.system_read_retry_table = std::move(table);
      }
      return TableLocationDescriptor(
          5, kReadRetryPosition, static_cast<uint16_t>(run_.system_read_retry_table->size()), out);
    }
    case 48:  // B 8: bad column table, with the page size
      return TableLocationDescriptor(8, kBadColumnPosition, PageSize(), out);
    case 49: {  // B 10: control register table
      const ZeControlRegisterTable* registers = p.control_registers;
      return TableLocationDescriptor(10, kRegisterTablePosition,
                                     registers != nullptr ? registers->length : uint16_t{0}, out);
    }
    default:
      break;
  }
  return slot >= kFirstDescriptorSlot && slot <= kLastBaseDescriptorSlot;
}

uint16_t CZeDevice::SystemPage(size_t position) const {
  const std::vector<uint16_t>& list = run_.system_page_list;
  return position < list.size() ? list[position] : uint16_t{0xFFFF};
}

uint16_t CZeDevice::PageSize() const {
  return run_.parameters.page_size;
}

bool CZeDevice::BlockPageDescriptor(uint8_t type, uint16_t page, uint8_t byte_6, uint16_t value,
                                    DescriptorOut* out) {
  uint8_t* d = descriptor_area_.data();
  descriptor_area_.fill(0);
  d[0] = kLocationDescriptorLength;
  d[1] = type;
  platform::PutBe16(d + 2, run_.system_block.block);
  platform::PutBe16(d + 4, page);
  d[6] = byte_6;
  d[7] = run_.system_block.device;
  platform::PutBe16(d + 8, value);
  return HandOut(kLocationDescriptorLength, out);
}

bool CZeDevice::TypeFirst(DescriptorOut* out) {
  std::swap(descriptor_area_[0], descriptor_area_[1]);
  return out->address != nullptr;
}

bool CZeDevice::TableLocationDescriptor(uint8_t type, size_t position, uint16_t value,
                                        DescriptorOut* out) {
  return BlockPageDescriptor(type, SystemPage(position), run_.system_block.next_device, value, out);
}

bool CZeDevice::UsbSettingsDescriptor(DescriptorOut* out) {
  uint8_t* d = descriptor_area_.data();
  d[0] = 18;
  d[1] = 6;
  d[2] = 32;
  const ZeUsbSettings* usb = run_.parameters.usb_settings;
  if (usb == nullptr) return HandOut(18, out);
  const uint8_t bits[] = {0x08, 0x04, 0x02, 0x01};
  for (size_t i = 0; i < 4; ++i) {
    if (usb->switches[i] != 0) d[3] |= bits[i];
  }
  d[4] = usb->u2_max_power;
  d[5] = usb->u2_max_power;
  d[6] = usb->u3_max_power;
  d[7] = usb->u3_control;
  std::copy(std::begin(usb->u3_phy), std::end(usb->u3_phy), d + 8);
  d[11] = 1;
  d[12] = usb->phy_parameter_address;
  d[13] = usb->phy_parameter_data;
  std::copy(std::begin(usb->more), std::end(usb->more), d + 14);
  RunLog(CMpLog::kDetail, "USB Setting");
  RunLog(CMpLog::kDetail, "U2 maxPower:0x%02X", usb->u2_max_power);
  RunLog(CMpLog::kDetail, "U3 maxPower:0x%02X", usb->u3_max_power);
  RunLog(CMpLog::kDetail, "U3 control:0x%02X", usb->u3_control);
  RunLog(CMpLog::kDetail, "U3 usbPHYI:0x%02X", usb->u3_phy[0]);
  RunLog(CMpLog::kDetail, "U3 usbPHYII:0x%02X", usb->u3_phy[1]);
  RunLog(CMpLog::kDetail, "U3 usbPHYIII:0x%02X", usb->u3_phy[2]);
  RunLog(CMpLog::kDetail, "U3 phyParam1 phyAddress:0x%02X", usb->phy_parameter_address);
  RunLog(CMpLog::kDetail, "U3 phyParam1 phyData:0x%02X", usb->phy_parameter_data);
  return HandOut(18, out);
}

bool CZe210DowngradeDevice::Descriptor(uint8_t slot, DescriptorOut* out) {
  if (out == nullptr) return false;
  if (slot == kFirstDescriptorSlot) {
    // The ECC block of the class: 30 bytes for ZE210, the 32-byte parameter block from ZE260 on.
    *out = DescriptorOut{};
    descriptor_area_.fill(0);
    const std::vector<uint8_t> block = BuildEccBlock();
    std::copy(block.begin(), block.end(), descriptor_area_.begin());
    descriptor_area_[2] = EccBlockCode();
    return HandOut(block.size(), out);
  }
  *out = DescriptorOut{};
  uint8_t* d = descriptor_area_.data();
  const SystemBlockEntry& target = run_.system_block;
  const auto& state = run_.nftl_state;
  switch (slot) {
    case 32: {  // B 1: NFTL summary
      descriptor_area_.fill(0);
      d[0] = kNftlSummaryType;
      d[1] = kNftlSummaryLength;
      d[2] = state[4];
      d[3] = state[5];
      platform::PutBe32(d + 4, run_.device_capacity);
      d[8] = state[6];
      d[9] = state[9];
      d[10] = state[7];
      d[11] = state[8];
      platform::PutBe16(d + 12, target.block);
      platform::PutBe16(d + 14, SystemPage(kFirmPagePosition));
      std::copy_n(state.begin() + kSystemBlockListOffset, kSummaryListBytes, d + 16);
      return HandOut(kNftlSummaryLength, out);
    }
    case 33:  // B 2: nothing more
      descriptor_area_.fill(0);
      d[0] = 2;
      d[1] = 2;
      return HandOut(2, out);
    case 34: {  // B 3: (n + 2) x 2 bytes, n from state byte 3
      const size_t length = (size_t{state[3]} + 2) * 2;
      if (length > descriptor_area_.size()) {
        RunLog(CMpLog::kHeading, "descriptor type 3: %zu bytes (state byte 3 = %u) pass its area",
               length, state[3]);
        set_last_error(ZE_ERROR_PAGE_OVERFLOW);
        return false;
      }
      descriptor_area_.fill(0);
      d[0] = static_cast<uint8_t>(length);
      d[1] = 3;
      return HandOut(length, out);
    }
    case 35:  // A 4: the flash parameter block of the run
      BuildFlashParameterBlock();
      out->length = static_cast<uint8_t>(run_.flash_parameter_block.size());
      out->address = run_.flash_parameter_block.data();
      return true;
    case 57:  // B 128: the LINF page
      return BlockPageDescriptor(128, target.linf_page, 2, kLinfDescriptorValue, out);
    case 58:  // B 9 of list B, type first: downgrade table
      BlockPageDescriptor(9, SystemPage(kDowngradePagePosition), 0,
                          static_cast<uint16_t>(kDowngradeInfoSize), out);
      return TypeFirst(out);
    case 59:  // B 12 of list B, type first: LBCT table
      BlockPageDescriptor(12, SystemPage(kLbctPagePosition), 0, 0, out);
      return TypeFirst(out);
    default:
      break;
  }
  return CZeDevice::Descriptor(slot, out);
}

bool CZe170DowngradeDevice::Descriptor(uint8_t slot, DescriptorOut* out) {
  if (out == nullptr || slot != kRoutingDescriptorSlot) {
    return CZe260EnDowngradeDevice::Descriptor(slot, out);
  }
  // {type 4, 18, routing words of both channels (low byte first), blocks of a die, blocks of the
  // tables, pages per block (big-endian), flags, interleave factor}. Flags: 0x01 pseudo-plane
  // flash, 0x02 force-1-plane, 0x04 die interleave.
  *out = DescriptorOut{};
  descriptor_area_.fill(0);
  uint8_t* d = descriptor_area_.data();
  const ZeMpParameters& p = run_.parameters;
  d[0] = kRoutingDescriptorType;
  d[1] = kRoutingDescriptorLength;
  platform::PutLe32(d + 2, chip_enable_routing(0));
  platform::PutLe32(d + 6, chip_enable_routing(1));
  platform::PutBe16(d + 10, p.blocks_per_die);
  const DieInterleaveGeometry tables = TablesGeometry(run_);
  platform::PutBe16(d + 12, static_cast<uint16_t>(tables.blocks));
  platform::PutBe16(d + 14, p.pages_per_block);
  d[16] = static_cast<uint8_t>((run_.pseudo_plane ? 0x01 : 0) | (p.force_one_plane ? 0x02 : 0) |
                               (p.die_interleave ? 0x04 : 0));
  d[17] = static_cast<uint8_t>(tables.interleave_factor);
  return HandOut(kRoutingDescriptorLength, out);
}

}  // namespace ze
