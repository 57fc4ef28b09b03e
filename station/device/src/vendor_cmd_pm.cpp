/*
 * Turns partition manager requests into command blocks and sends them through the transport. Each
 * public method has StartCommand prepare a Block with the tag and a function code, adds its own
 * fields and passes the block with the caller's buffer to SendOut or SendIn; if the preparation
 * fails, it returns false without reaching the send. The two sector transfers share StartPmSectors
 * and keep the tunnel variant raised during their send, while the other commands go out without
 * touching it.
 */
#include <array>

#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"
#include "vendor_cmd_fields.h"
#include "vendor_functions.h"

// The partition manager: sector transfers into its areas, its table and its entries.
namespace station {

using vendor_cmd::kPmTag;
using vendor_cmd::PutBytesLength;
using vendor_cmd::PutSectorsLength;

namespace {

// Byte 10 of the sector commands tells the firmware that the request comes through a hub.
constexpr uint8_t kHubTunnelMark = 0x20;

// The sector commands are the only ones that raise the transport's tunnel variant, and only for
// their own send: it is lowered again whether the send succeeded or not.
class RaisedTunnelVariant {
 public:
  explicit RaisedTunnelVariant(CDriveTransport& transport) : transport_(transport) {
    transport_.SetTunnelVariant(1);
  }
  // The variant goes back to 0, not to the value found before, so two guards must not nest on one
  // transport: the end of the inner one would lower it for the outer.
  ~RaisedTunnelVariant() { transport_.SetTunnelVariant(0); }
  RaisedTunnelVariant(const RaisedTunnelVariant&) = delete;
  RaisedTunnelVariant& operator=(const RaisedTunnelVariant&) = delete;

 private:
  CDriveTransport& transport_;
};

}  // namespace

bool CVendorCmdDevice::StartPmSectors(uint8_t function, uint8_t area, uint32_t lba, uint32_t length,
                                      Block* block) const {
  if (!StartCommand(kPmTag, function, block)) return false;
  Block& b = *block;
  b[3] = area;
  vendor::PutBlockBe32(b, 4, lba);
  PutSectorsLength(b, length);
  // The mark depends on the transport alone: with a known port index byte 10 is 0x20, with
  // kNoPortIndex it is 0.
  b[10] = transport_->GetPortIndex() != kNoPortIndex ? kHubTunnelMark : 0;
  return true;
}

bool CVendorCmdDevice::PmWriteSectors(const void* data, uint32_t length, uint8_t area,
                                      uint32_t lba) {
  Block block;
  if (!StartPmSectors(vendor::pm::kWriteSectors, area, lba, length, &block)) return false;
  // Raised only once the block is ready, so a failed set-up leaves the variant alone. The guard
  // lives until SendOut has returned, which keeps the variant at 1 for the whole send.
  RaisedTunnelVariant raised(*transport_);
  return SendOut(block, data, length);
}

bool CVendorCmdDevice::PmReadSectors(void* buffer, uint32_t length, uint8_t area, uint32_t lba) {
  Block block;
  if (!StartPmSectors(vendor::pm::kReadSectors, area, lba, length, &block)) return false;
  RaisedTunnelVariant raised(*transport_);
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::PmReadTable(std::array<uint8_t, kPmTableReplyLength>& reply) {
  Block block;
  if (!StartCommand(kPmTag, vendor::pm::kReadTable, &block)) return false;
  return SendIn(block, reply.data(), kPmTableReplyLength);
}

bool CVendorCmdDevice::PmWriteEntries(std::span<const uint8_t> entries, uint32_t count) {
  // Multiplied in 64 bits: in 32 bits a large count could wrap to a small length and pass the size
  // check below.
  const uint64_t length = uint64_t{count} * kPmEntryLength;
  // Entries beyond count are allowed and not sent; too few make the call fail before a block is
  // built.
  if (length > entries.size()) return false;
  Block block;
  if (!StartCommand(kPmTag, vendor::pm::kWriteEntries, &block)) return false;
  PutBytesLength(block, static_cast<uint32_t>(length));
  return SendOut(block, entries.data(), static_cast<uint32_t>(length));
}

bool CVendorCmdDevice::PmFn4Write(const void* data, uint32_t length) {
  Block block;
  if (!StartCommand(kPmTag, vendor::pm::kFunction4, &block)) return false;
  PutBytesLength(block, length);
  return SendOut(block, data, length);
}

bool CVendorCmdDevice::PmFn5Read(std::array<uint8_t, kPmFn5ReplyLength>& reply) {
  Block block;
  if (!StartCommand(kPmTag, vendor::pm::kFunction5, &block)) return false;
  return SendIn(block, reply.data(), kPmFn5ReplyLength);
}

bool CVendorCmdDevice::PmFn6Write(const void* data, uint32_t length, uint8_t p, uint8_t q) {
  Block block;
  if (!StartCommand(kPmTag, vendor::pm::kFunction6, &block)) return false;
  block[3] = p;
  PutBytesLength(block, length);
  block[10] = q;
  return SendOut(block, data, length);
}

bool CVendorCmdDevice::PmFn7Read(std::array<uint8_t, kPmFn7ReplyLength>& reply) {
  Block block;
  if (!StartCommand(kPmTag, vendor::pm::kFunction7, &block)) return false;
  return SendIn(block, reply.data(), kPmFn7ReplyLength);
}

bool CVendorCmdDevice::PmFn8Read(std::array<uint8_t, kPmFn8ReplyLength>& reply) {
  Block block;
  if (!StartCommand(kPmTag, vendor::pm::kFunction8, &block)) return false;
  // Unlike PmFn5Read and PmFn7Read, this command also carries the length of its reply in the
  // block.
  PutBytesLength(block, kPmFn8ReplyLength);
  return SendIn(block, reply.data(), kPmFn8ReplyLength);
}

bool CVendorCmdDevice::PmFnFFWrite(const void* data, uint32_t length, uint8_t p) {
  Block block;
  if (!StartCommand(kPmTag, vendor::pm::kFunction255, &block)) return false;
  block[3] = p;
  PutBytesLength(block, length);
  return SendOut(block, data, length);
}

}  // namespace station
