/*
 * Moves page data to and from the flash, asks for the status and plays raw command, address and
 * data cycles. The page calls take their address and chip from the device object, so those must be
 * set first. Their length goes into the block in sectors, in bytes or as a single byte, depending
 * on the function, while SendIn and SendOut get it in bytes. Buffered writes and cycle sequences
 * build their payload here, where the other transfers use the caller's memory directly. A status
 * query tells success by its return value and readiness through its output.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "station/device/vendor_cmd_device.h"
#include "vendor_cmd_fields.h"
#include "vendor_functions.h"

// The NAND module's page transfers, status queries and raw cycle sequences.
namespace station {

using vendor_cmd::kNandTag;
using vendor_cmd::Low8;
using vendor_cmd::PutBytesLength;
using vendor_cmd::PutSectorsLength;

namespace {

constexpr uint8_t kStatusBusy = 0x80;
// Fills the part of a buffered write that the caller's data does not reach.
constexpr uint8_t kBufferedWriteFill = 0x5A;
// The command and address counts have one byte each in the block and the data count has two, hence
// these limits.
constexpr size_t kMaxSequenceCycles = UINT8_MAX;
constexpr size_t kMaxSequenceData = UINT16_MAX;

}  // namespace

// Sends a four-byte query for any tag and function. The reply is overwritten before the command
// starts, so even after a failure it reads as busy and holds nothing from an earlier query.
bool CVendorCmdDevice::SendStatusQuery(std::string_view tag, uint8_t function,
                                       std::array<uint8_t, 4>* reply) {
  // Busy until the drive says otherwise: a reply that leaves byte 0 alone is not "ready".
  *reply = {kStatusBusy, 0, 0, 0};
  Block block;
  if (!StartCommand(tag, function, &block)) return false;
  return SendIn(block, reply->data(), static_cast<uint32_t>(reply->size()));
}

// True means only that the query went through; a busy drive also returns true, with ready false. A
// reply of 00 00 12 34 gives ready and the value 0x1234. Both outputs stay untouched on failure.
bool CVendorCmdDevice::NandGetStatus(bool* ready, uint16_t* value) {
  if (ready == nullptr || value == nullptr) return false;
  std::array<uint8_t, 4> reply;
  if (!SendStatusQuery(kNandTag, vendor::nand::kStatus, &reply)) return false;
  *ready = reply[0] == 0;
  *value = platform::GetBe16(reply.data() + 2);
  return true;
}

// The same query as NandGetStatus for callers that need no value.
bool CVendorCmdDevice::NandIsReady(bool* ready) {
  if (ready == nullptr) return false;
  std::array<uint8_t, 4> reply;
  if (!SendStatusQuery(kNandTag, vendor::nand::kStatus, &reply)) return false;
  *ready = reply[0] == 0;
  return true;
}

// Sends the status function with the caller's own length and without the busy preset, so the
// buffer's earlier content stays where the drive writes nothing.
bool CVendorCmdDevice::NandFn8Read(void* buffer, uint32_t length) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kStatus, &block)) return false;
  PutBytesLength(block, length);
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::NandRead(void* buffer, uint32_t length, uint8_t option) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kPageRead, &block)) return false;
  PutPageAddress(block);
  block[7] = extra_address_;
  // The block counts sectors while SendIn below takes bytes; both come from the same length and
  // have to agree.
  PutSectorsLength(block, length);
  block[10] = ChipSelect();
  block[11] = option;
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::NandWrite(const void* data, uint32_t length, uint8_t option) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kPageWrite, &block)) return false;
  PutPageAddress(block);
  block[7] = extra_address_;
  PutSectorsLength(block, length);
  block[10] = ChipSelect();
  block[11] = option;
  return SendOut(block, data, length);
}

// Sends the whole transfer buffer whatever the length, so a short write is padded with the fill
// byte and length 0 sends nothing but fill. The buffer belongs to the device object and is
// overwritten by each call that gets this far.
bool CVendorCmdDevice::NandWriteBuffered(const void* data, uint32_t length, uint8_t option) {
  // Keeps the copy inside the transfer buffer, which must hold at least transfer_buffer_size_
  // bytes, since that many are sent. A null pointer passes only with length 0.
  if (length > transfer_buffer_size_ || (data == nullptr && length != 0)) return false;
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kPageWrite, &block)) return false;
  PutPageAddress(block);
  // The block names the full buffer size, not the caller's length, to match what SendOut sends.
  PutSectorsLength(block, transfer_buffer_size_);
  block[10] = ChipSelect();
  block[11] = option;
  // Filled before the copy: the other order would wipe the data, and no fill would send bytes left
  // from an earlier write.
  std::fill(transfer_buffer_.begin(), transfer_buffer_.end(), kBufferedWriteFill);
  if (length != 0) std::memcpy(transfer_buffer_.data(), data, length);
  return SendOut(block, transfer_buffer_.data(), transfer_buffer_size_);
}

bool CVendorCmdDevice::NandFn11Read(void* buffer, uint32_t length, uint16_t w) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kFunction11, &block)) return false;
  PutPageAddress(block);
  vendor::PutBlockBe16(block, 7, w);
  // The length is in bytes here, not sectors, and has a single byte, so the block can name at most
  // 255.
  block[9] = Low8(length);
  block[10] = ChipSelect();
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::NandFn12Write(const void* data, uint32_t length, uint16_t w, uint8_t p) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kFunction12, &block)) return false;
  PutPageAddress(block);
  vendor::PutBlockBe16(block, 7, w);
  block[9] = Low8(length);
  block[10] = ChipSelect();
  block[11] = p;
  return SendOut(block, data, length);
}

bool CVendorCmdDevice::NandReadParam(void* buffer, uint32_t length, uint8_t option) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kParameterPage, &block)) return false;
  PutPageAddress(block);
  PutSectorsLength(block, length);
  block[10] = ChipSelect();
  block[11] = option;
  return SendIn(block, buffer, length);
}

bool CVendorCmdDevice::NandFn15Read(void* buffer, uint32_t length) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kConfigurationRead, &block)) return false;
  PutSectorsLength(block, length);
  return SendIn(block, buffer, length);
}

// Sends the three parts as one payload, commands first, then addresses, then data. With 2
// commands, 5 addresses and 16 data bytes, bytes 6 and 7 hold 2 and 5, bytes 8 and 9 hold 16, and
// 24 bytes go out with the closing zero. Empty parts are allowed and count as 0.
bool CVendorCmdDevice::NandSendSequence(std::span<const uint8_t> commands,
                                        std::span<const uint8_t> addresses,
                                        std::span<const uint8_t> data, bool flag) {
  // The counts tell the firmware where each part ends: a count cut to its field would shift them.
  if (commands.size() > kMaxSequenceCycles || addresses.size() > kMaxSequenceCycles ||
      data.size() > kMaxSequenceData) {
    return false;
  }
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kSendSequence, &block)) return false;
  block[6] = static_cast<uint8_t>(commands.size());
  block[7] = static_cast<uint8_t>(addresses.size());
  vendor::PutBlockBe16(block, 8, static_cast<uint32_t>(data.size()));
  block[10] = ChipSelect();
  block[11] = flag ? 0x80 : 0x00;
  std::vector<uint8_t> payload;
  // The extra one is for the closing zero, so the vector grows only once.
  payload.reserve(commands.size() + addresses.size() + data.size() + 1);
  payload.insert(payload.end(), commands.begin(), commands.end());
  payload.insert(payload.end(), addresses.begin(), addresses.end());
  payload.insert(payload.end(), data.begin(), data.end());
  // The firmware takes one byte more than the three parts; it is always zero.
  payload.push_back(0);
  return SendOut(block, payload.data(), static_cast<uint32_t>(payload.size()));
}

// Has no address or chip select of its own; the block carries just the length.
bool CVendorCmdDevice::NandReadSequenceData(void* buffer, uint32_t length) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kReadSequenceData, &block)) return false;
  PutBytesLength(block, length);
  return SendIn(block, buffer, length);
}

// Byte 10 takes p from the caller, where the page transfers put the chip select.
bool CVendorCmdDevice::NandFn32Write(const void* data, uint32_t length, uint8_t p) {
  Block block;
  if (!StartCommand(kNandTag, vendor::nand::kTableUpload, &block)) return false;
  PutSectorsLength(block, length);
  block[10] = p;
  return SendOut(block, data, length);
}

}  // namespace station
