#include "platform/byte_order.h"
#include "platform/hub_request.h"
#include "station/device/drive_transport.h"
#include "utf16_text.h"

// Queries of a host controller or hub handle, from which the port manager builds its view of the
// hubs.
namespace station {

namespace {

constexpr const char* kDevicePrefix = "\\\\.\\";

// Name replies of the hub driver: a fixed head (4 bytes for the root hub name, 8 with the port for
// the others), then the name in UTF-16 with its terminating zero.
constexpr size_t kRootHubNameHead = 4;
constexpr size_t kConnectionNameHead = 8;
// A connection name reply must hold more than its head and terminator: an empty name is none.
constexpr size_t kMinConnectionNameLength = 10;

size_t ReplyLength(size_t head, const std::string& name) {
  return head + 2 * (name.size() + 1);
}

// String descriptors: language list first (index 0), then the string in the first language.
constexpr uint16_t kStringDescriptorValue = 0x0300;
constexpr uint16_t kLanguageListLength = 4;
constexpr uint16_t kStringLength = 255;
constexpr uint8_t kStringDescriptorType = 3;
constexpr size_t kDescriptorHead = 2;

}  // namespace

bool CDriveTransport::GetRootHubName(std::string* name) {
  if (handle_ == nullptr || name == nullptr) return false;
  std::string reported;
  if (!platform::GetRootHubName(handle_, reported)) return false;
  // The reply goes through the work buffer, which does not grow for it.
  if (reported.empty() || ReplyLength(kRootHubNameHead, reported) > work_buffer_.size()) {
    return false;
  }
  *name = reported;
  return true;
}

bool CDriveTransport::GetRootHubPath(std::string* path) {
  std::string name;
  if (path == nullptr || !GetRootHubName(&name)) return false;
  *path = kDevicePrefix + name;
  return true;
}

bool CDriveTransport::GetNodeInformation(platform::UsbNodeInformation* information) {
  if (handle_ == nullptr || information == nullptr) return false;
  platform::UsbNodeInformation reply;
  if (!platform::GetNodeInformation(handle_, reply)) return false;
  *information = reply;
  return true;
}

bool CDriveTransport::GetConnectionInformation(
    uint32_t port, platform::UsbNodeConnectionInformation* information) {
  if (handle_ == nullptr || information == nullptr) return false;
  platform::UsbNodeConnectionInformation reply;
  if (!platform::GetNodeConnectionInformation(handle_, port, reply)) return false;
  *information = reply;
  return true;
}

bool CDriveTransport::GetDriverKeyName(uint32_t port, std::string* name) {
  if (handle_ == nullptr || name == nullptr) return false;
  std::string reported;
  if (!platform::GetNodeConnectionDriverKeyName(handle_, port, reported) ||
      ReplyLength(kConnectionNameHead, reported) <= kMinConnectionNameLength) {
    return false;
  }
  *name = reported;
  return true;
}

bool CDriveTransport::GetExternalHubName(uint32_t port, std::string* name) {
  if (handle_ == nullptr || name == nullptr) return false;
  std::string reported;
  if (!platform::GetNodeConnectionName(handle_, port, reported) ||
      ReplyLength(kConnectionNameHead, reported) <= kMinConnectionNameLength) {
    return false;
  }
  *name = reported;
  return true;
}

bool CDriveTransport::GetExternalHubPath(uint32_t port, std::string* path) {
  std::string name;
  if (path == nullptr || !GetExternalHubName(port, &name)) return false;
  *path = kDevicePrefix + name;
  return true;
}

bool CDriveTransport::GetStringDescriptor(uint32_t port, uint8_t string_index, std::string* text) {
  if (handle_ == nullptr || text == nullptr) return false;
  platform::UsbDescriptorRequest request;
  request.set_connection_index(port);
  request.set_request_type(platform::kUsbRequestTypeStandardIn);
  request.set_request(platform::kUsbGetDescriptor);
  request.set_value(kStringDescriptorValue);
  request.set_index(0);
  request.set_length(kLanguageListLength);
  uint32_t returned = 0;
  if (!platform::GetDescriptorFromNodeConnection(handle_, request, &returned) ||
      returned < kLanguageListLength) {
    return false;
  }
  uint16_t language = platform::GetLe16(request.data() + kDescriptorHead);

  request.Clear();
  request.set_connection_index(port);
  request.set_request_type(platform::kUsbRequestTypeStandardIn);
  request.set_request(platform::kUsbGetDescriptor);
  request.set_value(static_cast<uint16_t>(kStringDescriptorValue | string_index));
  request.set_index(language);
  request.set_length(kStringLength);
  if (!platform::GetDescriptorFromNodeConnection(handle_, request, &returned)) return false;
  // The descriptor's own length counts only as far as the device returned bytes.
  const uint8_t* descriptor = request.data();
  size_t length = descriptor[0];
  if (returned < kDescriptorHead || length < kDescriptorHead || length > returned ||
      descriptor[1] != kStringDescriptorType) {
    return false;
  }
  *text = Utf16LeToText(descriptor + kDescriptorHead, (length - kDescriptorHead) / 2);
  return true;
}

}  // namespace station
