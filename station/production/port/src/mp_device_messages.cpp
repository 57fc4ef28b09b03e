// CMPDevice's message handler: what the device library asks and tells the station during a run.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sorting_api.h"
#include "station/port/mp_device.h"
#include "station/port/serial_number_link.h"

namespace station::port {

namespace {

constexpr uint32_t kCopyTestWrite = 0x10000004;
constexpr uint32_t kCopyTestRead = 0x10000005;
// A table's block bitmap holds at most this many bytes.
constexpr size_t kMaxBitmapBytes = 2048;
constexpr size_t kMaxSerialLength = 31;
// The status records of codes 1 and 8: byte 0 the channel, byte 1 the chip, the pointer at 4.
constexpr size_t kStatusPointerOffset = offsetof(SortingStatusRecord, pointer);
static_assert(kStatusPointerOffset == 4, "the status record's pointer at 4");

const void* StatusPointer(const void* payload) {
  const void* pointer = nullptr;
  std::memcpy(&pointer, static_cast<const uint8_t*>(payload) + kStatusPointerOffset,
              sizeof(pointer));
  return pointer;
}

// Forwards to the window's callback; without one the library goes on.
int Forward(CMPDevice& device, uint32_t code, void* data) {
  PortStatusCallback callback = device.GetStatusCallback();
  if (callback == nullptr) return 1;
  return callback(code, data, &device.GetPortRecord(), device.GetCallbackContext());
}

// Code 8: keeps a copy of the unit's block bitmap when the capacity comes from the good blocks.
void KeepBlockBitmap(CMPDevice& device, const void* payload) {
  if (payload == nullptr || device.org_capacity() == 0) return;
  const auto* result = static_cast<const SortingIDBTResult*>(StatusPointer(payload));
  if (result == nullptr) return;
  const uint8_t* bits = result->blockList;
  if (bits == nullptr) return;
  const uint16_t blocks = result->totalBlocks;
  const size_t bytes = std::min<size_t>((size_t{blocks} + 7) / 8, kMaxBitmapBytes);
  const auto* head = static_cast<const uint8_t*>(payload);
  BlockBitmap bitmap;
  bitmap.channel = head[0];
  bitmap.chip = head[1];
  bitmap.bits.assign(bits, bits + bytes);
  device.block_bitmaps().push_back(std::move(bitmap));
}

// Code 1: the capacity the sorting found, replaced by the link table's when the capacity comes
// from the good blocks; with capacity bins, the bin it falls in. False refuses the message.
bool TakeSortingCapacity(CMPDevice& device, const void* payload) {
  if (payload == nullptr) return true;
  auto* result = static_cast<SortingResult*>(const_cast<void*>(StatusPointer(payload)));
  if (result == nullptr) return true;
  const CProductionSetting& s = device.GetRunSettings();
  const bool from_links = device.org_capacity() != 0;
  if (s.CapacitySetting == 1) {
    uint32_t capacity = result->capacity;
    if (from_links) {
      if (!device.BuildBlockLinkTable(&capacity)) return false;
      result->capacity = capacity;
    }
    uint32_t bin = device.GetPortRecord().capacity_bin;
    s.GetCapacityBin(capacity, &bin);
    device.GetPortRecord().capacity_bin = static_cast<uint8_t>(bin);
  } else if (from_links) {
    uint32_t capacity = 0;
    if (!device.BuildBlockLinkTable(&capacity)) return false;
    result->capacity = capacity;
  }
  return true;
}

// ZE_MSG_CAPACITY: the fixed capacity or the bin's, when it fits what the flash offers. The
// answer goes to both 32-bit values of the message, so it serves the table builder's request and
// the exchange after the build alike; a capacity of 0 is never answered.
int AnswerCapacity(CMPDevice& device, void* payload) {
  if (payload == nullptr) return 0;
  auto* message = static_cast<CapacityMessage*>(payload);
  auto* value = static_cast<uint32_t*>(message->value);
  if (value == nullptr) return 0;
  const CProductionSetting& s = device.GetRunSettings();
  const uint32_t offered = *value;
  uint32_t capacity = 0;
  if (s.CapacitySetting == 2) {
    capacity = static_cast<uint32_t>(s.CapacityFixSize);
  } else if (s.CapacitySetting == 1) {
    uint32_t bin = device.GetPortRecord().capacity_bin;
    capacity = s.GetCapacityBin(offered, &bin);
    device.GetPortRecord().capacity_bin = static_cast<uint8_t>(bin);
  } else {
    return 1;
  }
  if (capacity == 0 || capacity > offered) return 0;
  *value = capacity;
  if (message->answer != nullptr) *message->answer = capacity;
  return 1;
}

// ZE_MSG_SERIAL: the serial from the server, or one made here, into the library's buffer.
int AnswerSerial(CMPDevice& device, void* payload) {
  if (payload == nullptr) return 0;
  auto* message = static_cast<ZeSerialMessage*>(payload);
  if (message->text == nullptr) return 0;
  CPortRecord& port = device.GetPortRecord();
  if (CSerialNumberLink* link = device.GetSerialNumberLink()) {
    std::vector<char> reply(link->ReplyBufferSize(), '\0');
    if (link->Request(device.GetRunCard().c_str(), reply.data(), reply.size()) != 0) return 0;
    link->LogSerialNumber(port.port_index + 1, device.GetRunCard().c_str(), reply.data(), false);
    port.serial_number = reply.data();
  } else if (!device.MakeSerialNumber()) {
    return 0;
  }
  const size_t length = std::min(port.serial_number.size(), kMaxSerialLength);
  std::memcpy(message->text, port.serial_number.data(), length);
  message->text[length] = '\0';
  message->length = static_cast<uint8_t>(length);
  return 1;
}

// ZE_MSG_BLOCK_BITMAP: the Hynix read-retry table decoded; status 1 when it cannot be.
void DecodeRetryTable(const CMPDevice& device, ZeBlockBitmapMessage* message) {
  const bool decoded =
      message->raw_length != 0 && message->result_size != 0 &&
      device.MarkBlockBitmap(message->raw_length, message->raw, &message->sets, &message->registers,
                             message->result_size, message->result);
  if (!decoded) message->status = 1;
}

}  // namespace

int CMPDevice::OnLibraryMessage(int code, const void* payload, int size, void* device) {
  auto* self = static_cast<CMPDevice*>(device);
  if (self == nullptr) return 0;
  // The library hands its requests over to be filled in.
  return self->HandleLibraryMessage(static_cast<uint32_t>(code), const_cast<void*>(payload),
                                    static_cast<uint32_t>(size));
}

int CMPDevice::HandleLibraryMessage(uint32_t code, void* payload, uint32_t size) {
  if (IsStopRequested() != 0) return 0;
  switch (code) {
    case SORTING_STATUS_IDBT_RESULT:
      KeepBlockBitmap(*this, payload);
      return Forward(*this, code, payload);
    case SORTING_STATUS_RESULT:
      if (!TakeSortingCapacity(*this, payload)) return 0;
      return Forward(*this, code, payload);
    case ZE_MSG_CAPACITY:
      return AnswerCapacity(*this, payload);
    case ZE_MSG_SERIAL:
      return AnswerSerial(*this, payload);
    case ZE_MSG_BLOCK_BITMAP:
      if (payload == nullptr) return 0;
      DecodeRetryTable(*this, static_cast<ZeBlockBitmapMessage*>(payload));
      return Forward(*this, code, payload);
    case kCopyTestWrite:
    case kCopyTestRead: {
      // The copy test passes its numbers in place of a record.
      CopyTestProgress progress{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(payload)), size};
      return Forward(*this, code, &progress);
    }
    default:
      return Forward(*this, code, payload);
  }
}

}  // namespace station::port
