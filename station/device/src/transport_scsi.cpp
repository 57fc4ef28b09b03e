#include <algorithm>
#include <array>

#include "brisa/timer_win.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "station/device/drive_transport.h"

// The standard SCSI commands the station sends itself, and sector transfer.
namespace station {

namespace {

using Cdb = std::array<uint8_t, 16>;

constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kStartStopUnit = 0x1B;
constexpr uint8_t kReadCapacity10 = 0x25;
constexpr uint8_t kSynchronizeCache = 0x35;

constexpr uint8_t kInquiryAllocation = 0xFF;
constexpr uint32_t kTestUnitReadyLength = 8;
constexpr uint32_t kCapacityReplyLength = 8;
constexpr uint32_t kSynchronizeCacheLength = 128;
constexpr uint32_t kIdentityInquiryLength = 512;

// Standard INQUIRY data: byte 4 counts the bytes after it; vendor and product identification.
constexpr size_t kAdditionalLengthOffset = 4;
constexpr size_t kHeaderBeforeAdditional = 5;
constexpr size_t kVendorIdOffset = 8;
constexpr size_t kVendorIdLength = 8;
constexpr size_t kProductIdOffset = 16;
constexpr size_t kProductIdLength = 16;

constexpr size_t kLbaOffset = 2;
constexpr size_t kTransferLengthOffset = 7;
constexpr uint32_t kSectorsPerPiece = kSectorPiece / kSectorSize;
static_assert(kSectorsPerPiece == 128);

Cdb CommandOf(uint8_t operation) {
  Cdb cdb{};
  cdb[0] = operation;
  return cdb;
}

// Text of a fixed-width identification field: up to its first zero byte.
std::string FieldText(const uint8_t* field, size_t width) {
  const uint8_t* end = std::find(field, field + width, uint8_t{0});
  return std::string(field, end);
}

// A transfer of whole sectors that ends within 32-bit LBAs.
bool IsSectorTransfer(uint32_t byte_count, uint32_t first_lba) {
  if (byte_count % kSectorSize != 0) return false;
  uint64_t sectors = byte_count / kSectorSize;
  return sectors == 0 || uint64_t{first_lba} + sectors - 1 <= UINT32_MAX;
}

Cdb SectorCommand(uint8_t operation, uint32_t lba, uint32_t bytes) {
  Cdb cdb = CommandOf(operation);
  platform::PutBe32(&cdb[kLbaOffset], lba);
  platform::PutBe16(&cdb[kTransferLengthOffset], static_cast<uint16_t>(bytes / kSectorSize));
  return cdb;
}

// Whether the device accepted the last command and sent at least `needed` bytes of a reply of
// `length`: a command that went through but was refused, or a reply cut short, is no result.
bool Carried(const ScsiOutcome& outcome, uint32_t length, uint32_t needed) {
  return outcome.Accepted() && length - std::min(outcome.residual, length) >= needed;
}

}  // namespace

bool CDriveTransport::IsUnitReady() {
  Cdb cdb = CommandOf(kTestUnitReady);
  std::array<uint8_t, kTestUnitReadyLength> reply{};
  // TEST UNIT READY sends no data: a not-ready unit says so by its status alone.
  return PassThroughIn(cdb.data(), reply.data(), kTestUnitReadyLength) &&
         Carried(last_outcome_, kTestUnitReadyLength, 0);
}

bool CDriveTransport::WaitUnitReady(uint32_t milliseconds) {
  if (handle_ == nullptr) return false;
  brisa::Timer_Win timer(milliseconds);
  timer.Start();
  for (;;) {
    if (IsUnitReady()) return true;
    if (timer.IsTimeout()) return false;
    platform::Sleep(kUnitReadyPollMs);
  }
}

bool CDriveTransport::Inquiry(uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr) return false;
  Cdb cdb = CommandOf(kInquiry);
  cdb[4] = kInquiryAllocation;
  // INQUIRY data is as long as the device makes it; the reply's own length byte says how much.
  return PassThroughIn(cdb.data(), buffer, length) && Carried(last_outcome_, length, 0);
}

bool CDriveTransport::GetProductId(uint8_t* product_id) {
  if (product_id == nullptr || handle_ == nullptr) return false;
  std::fill_n(work_buffer_.begin(), kIdentityInquiryLength, uint8_t{0});
  if (!Inquiry(work_buffer_.data(), kIdentityInquiryLength)) return false;
  size_t reply_length = work_buffer_[kAdditionalLengthOffset] + kHeaderBeforeAdditional;
  if (reply_length < kProductIdOffset + kProductIdLength) return false;
  std::copy_n(&work_buffer_[kProductIdOffset], kProductIdLength, product_id);
  return true;
}

bool CDriveTransport::GetProductId(std::string* product_id) {
  std::array<uint8_t, kProductIdLength> field{};
  if (product_id == nullptr || !GetProductId(field.data())) return false;
  *product_id = FieldText(field.data(), field.size());
  return true;
}

bool CDriveTransport::GetVendorId(std::string* vendor_id) {
  if (vendor_id == nullptr || handle_ == nullptr) return false;
  std::fill_n(work_buffer_.begin(), kIdentityInquiryLength, uint8_t{0});
  if (!Inquiry(work_buffer_.data(), kIdentityInquiryLength)) return false;
  size_t reply_length = work_buffer_[kAdditionalLengthOffset] + kHeaderBeforeAdditional;
  if (reply_length < kVendorIdOffset + kVendorIdLength) return false;
  *vendor_id = FieldText(&work_buffer_[kVendorIdOffset], kVendorIdLength);
  return true;
}

bool CDriveTransport::StartStopUnit(uint8_t value) {
  Cdb cdb = CommandOf(kStartStopUnit);
  cdb[4] = value;
  return PassThroughIn(cdb.data(), nullptr, 0) && Carried(last_outcome_, 0, 0);
}

uint32_t CDriveTransport::GetCapacity() {
  Cdb cdb = CommandOf(kReadCapacity10);
  std::array<uint8_t, kCapacityReplyLength> reply{};
  if (!PassThroughIn(cdb.data(), reply.data(), kCapacityReplyLength) ||
      !Carried(last_outcome_, kCapacityReplyLength, kCapacityReplyLength)) {
    return 0;
  }
  // A last LBA of 0xFFFFFFFF (a disk too large for the command) gives 0, read as failure.
  return platform::GetBe32(reply.data()) + 1;
}

bool CDriveTransport::SynchronizeCache() {
  Cdb cdb = CommandOf(kSynchronizeCache);
  std::array<uint8_t, kSynchronizeCacheLength> reply{};
  return PassThroughIn(cdb.data(), reply.data(), kSynchronizeCacheLength) &&
         Carried(last_outcome_, kSynchronizeCacheLength, 0);
}

bool CDriveTransport::ReadSectors(void* buffer, uint32_t byte_count, uint32_t first_lba) {
  if (handle_ == nullptr || buffer == nullptr || !IsSectorTransfer(byte_count, first_lba)) {
    return false;
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  // 64-bit offsets: a count near 4 GiB must not wrap back to the start.
  uint32_t piece = 0;
  for (uint64_t offset = 0; offset < byte_count; offset += kSectorPiece, ++piece) {
    uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(kSectorPiece, byte_count - offset));
    Cdb cdb = SectorCommand(kRead10, first_lba + kSectorsPerPiece * piece, size);
    if (!PassThroughDirectIn(cdb.data(), bytes + offset, size) ||
        !Carried(last_outcome_, size, size)) {
      return false;
    }
  }
  return true;
}

bool CDriveTransport::WriteSectors(const void* buffer, uint32_t byte_count, uint32_t first_lba) {
  if (handle_ == nullptr || buffer == nullptr || !IsSectorTransfer(byte_count, first_lba)) {
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  uint32_t piece = 0;
  for (uint64_t offset = 0; offset < byte_count; offset += kSectorPiece, ++piece) {
    uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(kSectorPiece, byte_count - offset));
    Cdb cdb = SectorCommand(kWrite10, first_lba + kSectorsPerPiece * piece, size);
    bool written = buffered_route_ != 0 ? PassThroughOut(cdb.data(), bytes + offset, size)
                                        : PassThroughDirectOut(cdb.data(), bytes + offset, size);
    if (!written || !Carried(last_outcome_, size, size)) return false;
  }
  return true;
}

}  // namespace station
