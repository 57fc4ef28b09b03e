/*
 * Builds the textual ids, interface paths and driver keys of device nodes from their numbers and
 * names. An id joins its parts with backslashes, and InterfacePath turns such an id into a path by
 * swapping these for '#' and appending the interface class.
 */
#include "platform/backend/device_ids.h"

#include <cctype>
#include <cstdio>

namespace platform::ids {

namespace {

std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

// Drops '\' and '#' because they separate the parts of ids and paths, along with control and
// non-ASCII characters; spaces become '_'. "Usb Disk#1" gives "USB_DISK1".
std::string IdText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ') {
      out += '_';
    } else if (c > ' ' && c < 0x7F && c != '\\' && c != '#') {
      // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

std::string_view SetupClassOf(NodeKind kind) {
  switch (kind) {
    case NodeKind::kDisk:
      return "{4d36e967-e325-11ce-bfc1-08002be10318}";
    case NodeKind::kCdrom:
      return "{4d36e965-e325-11ce-bfc1-08002be10318}";
    case NodeKind::kRoot:
      return "{4d36e97d-e325-11ce-bfc1-08002be10318}";
    case NodeKind::kHostController:
    case NodeKind::kRootHub:
    case NodeKind::kHub:
    case NodeKind::kUsbDevice:
      // Controllers, hubs and plain USB devices share the class returned below.
      break;
  }
  return "{36fc9e60-c465-11cf-8056-444553540000}";
}

}  // namespace

std::string RootHubId(uint16_t bcd_usb, std::string_view instance) {
  // Compares ranges, not exact versions: 0x0310 gives ROOT_HUB30, 0x0210 ROOT_HUB20 and 0x0110
  // ROOT_HUB.
  std::string_view name = bcd_usb >= 0x0300   ? "ROOT_HUB30"
                          : bcd_usb >= 0x0200 ? "ROOT_HUB20"
                                              : "ROOT_HUB";
  return "USB\\" + std::string(name) + "\\" + std::string(instance);
}

std::string UsbDeviceId(uint16_t vendor_id, uint16_t product_id, std::string_view instance) {
  return "USB\\VID_" + Hex4(vendor_id) + "&PID_" + Hex4(product_id) + "\\" + std::string(instance);
}

std::string StorageId(bool cdrom, std::string_view vendor, std::string_view product,
                      std::string_view instance) {
  return std::string("USBSTOR\\") + (cdrom ? "CDROM" : "DISK") + "&VEN_" + IdText(vendor) +
         "&PROD_" + IdText(product) + "\\" + std::string(instance);
}

std::string HostControllerId(std::string_view name, std::string_view instance) {
  return "PCI\\" + IdText(name) + "\\" + std::string(instance);
}

std::string PathFormOfId(std::string_view id) {
  std::string out(id);
  for (char& c : out) {
    if (c == '\\') c = '#';
  }
  return out;
}

// The id "USB\ROOT_HUB30\4" becomes "\\.\USB#ROOT_HUB30#4#" followed by the GUID.
std::string InterfacePath(std::string_view id, std::string_view interface_guid) {
  return "\\\\.\\" + PathFormOfId(id) + "#" + std::string(interface_guid);
}

std::string DriverKey(NodeKind kind, DevNode node) {
  char number[16];
  // Four digits are a minimum, not a limit: node 7 gives "0007" and 12345 stays whole. The largest
  // 32-bit number has ten digits and fits the buffer.
  std::snprintf(number, sizeof number, "%04u", node);
  return std::string(SetupClassOf(kind)) + "\\" + number;
}

// Accepts 1 to 64 letters and digits; a space, '&' or '\' anywhere rejects the whole serial.
bool IsPlainSerial(std::string_view serial) {
  if (serial.empty() || serial.size() > 64) return false;
  for (char c : serial) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

}  // namespace platform::ids
