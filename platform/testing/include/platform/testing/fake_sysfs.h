/*
 * Builds a USB device tree from real folders, files and symbolic links, for code that reads sysfs
 * below a chosen root. A root hub comes first, then devices on its ports, then SCSI units or peer
 * links on those. Both kinds of device go through AddDeviceAt, which records by name where the
 * device, its ports and its interface lie. Later calls look names up in these maps with at(), so a
 * name that was not added throws std::out_of_range.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace platform::testing {

// A folder laid out like the kernel's sysfs for USB: PCI host controllers with their root hubs
// (devices/pci0000:00/<controller>/usbN), hubs and devices nested by port (N-P, N-P.Q, ...) with
// their attribute files, hub ports with peer links, SCSI units with their scsi_generic and block
// children, and the links of bus/usb/devices.
class FakeSysfs {
 public:
  struct Device {
    uint16_t vendor_id = 0x1234;
    uint16_t product_id = 0x5678;
    // Binary-coded decimal: 0x0200 is USB 2.00.
    uint16_t bcd_usb = 0x0200;
    uint8_t device_class = 0;
    uint32_t ports = 0;  // maxchild: hubs only
    std::string serial;
    std::string product;
    bool descriptors_file = true;  // else only the single attributes describe it
  };

  explicit FakeSysfs(std::string root) : root_(std::move(root)) {
    // The folder for the links must exist before the first device, since making a link creates no
    // parent folders.
    std::filesystem::create_directories(Devices());
  }

  const std::string& root() const { return root_; }

  // Root hub usb<bus> of a PCI controller.
  std::string AddRootHub(uint32_t bus, uint16_t bcd_usb, uint32_t ports,
                         const std::string& controller = "0000:00:14.0") {
    std::string controller_dir = root_ + "/devices/pci0000:00/" + controller;
    std::filesystem::create_directories(controller_dir);
    Write(controller_dir, "vendor", "0x8086");
    Write(controller_dir, "device", "0xa36d");
    std::string name = "usb" + std::to_string(bus);
    Device hub;
    hub.vendor_id = 0x1D6B;
    hub.product_id = bcd_usb >= 0x0300 ? 3 : 2;
    hub.bcd_usb = bcd_usb;
    hub.device_class = 9;
    hub.ports = ports;
    hub.product = "xHCI Host Controller";
    std::string dir = controller_dir + "/" + name;
    // A root hub has address 1 and its own naming: bus 1 gives interface "1-0:1.0" and ports
    // "usb1-port1" onwards.
    AddDeviceAt(name, dir, hub, 1, std::to_string(bus) + "-0:1.0", name + "-port");
    return dir;
  }

  // A device on a port of a hub (a root hub "usbN" or a device name); returns its name.
  std::string AddDevice(const std::string& hub, uint32_t port, const Device& device) {
    // Port 2 of "usb1" is "1-2"; port 3 of that hub is "1-2.3".
    std::string name = hub.starts_with("usb") ? hub.substr(3) + "-" + std::to_string(port)
                                              : hub + "." + std::to_string(port);
    std::string dir = dirs_.at(hub) + "/" + name;
    // The counter starts at 1 and is raised first, so the first device gets address 2. All buses
    // share it, and addresses are not reused after Remove.
    AddDeviceAt(name, dir, device, ++next_address_, name + ":1.0", name + "-port");
    return name;
  }

  // A SCSI unit H:0:0:L of a storage device, with its generic node and block device.
  std::string AddScsiUnit(const std::string& device, uint32_t host, uint32_t lun, uint32_t type,
                          const std::string& sg, const std::string& block,
                          const std::vector<std::string>& partitions = {}) {
    std::string h = std::to_string(host);
    // The unit lies below the interface folder that AddDevice made, so `device` is a name it
    // returned, not a root hub.
    std::string host_dir = dirs_.at(device) + "/" + device + ":1.0/host" + h;
    std::filesystem::create_directories(host_dir + "/scsi_host/host" + h);
    Write(host_dir + "/scsi_host/host" + h, "scan", "");
    // Host 5 and lun 1 give "target5:0:0/5:0:0:1".
    std::string unit = host_dir + "/target" + h + ":0:0/" + h + ":0:0:" + std::to_string(lun);
    std::filesystem::create_directories(unit);
    Write(unit, "type", std::to_string(type));
    Write(unit, "vendor", "Kestrova");
    Write(unit, "model", "ZE260 Flash     ");
    // In the kernel's sysfs a write to "delete", "rescan" or the host's "scan" starts an action;
    // here they are plain files, so a test can read back what was written.
    Write(unit, "delete", "");
    Write(unit, "rescan", "");
    // An empty `sg` or `block` leaves that child out, as for a unit with no driver bound.
    // Partitions lie inside the block folder, so they need a `block` name.
    if (!sg.empty()) std::filesystem::create_directories(unit + "/scsi_generic/" + sg);
    if (!block.empty()) std::filesystem::create_directories(unit + "/block/" + block);
    for (const std::string& part : partitions) {
      std::filesystem::create_directories(unit + "/block/" + block + "/" + part);
    }
    return unit;
  }

  // Port a of hub A and port b of hub B are the two lanes of one socket.
  void LinkPeers(const std::string& a, uint32_t port_a, const std::string& b, uint32_t port_b) {
    std::string pa = PortDir(a, port_a);
    std::string pb = PortDir(b, port_b);
    // Each port links to the other, so the pair can be followed from either side. Both port
    // folders must exist, and a port takes one peer: making a second link throws.
    std::filesystem::create_directory_symlink(pb, pa + "/peer");
    std::filesystem::create_directory_symlink(pa, pb + "/peer");
  }

  // Takes a device and everything below it away, as an unplug does.
  void Remove(const std::string& name) {
    // remove_all does not follow links, so a peer link inside the tree goes without touching the
    // port it names.
    std::filesystem::remove_all(dirs_.at(name));
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      // The dot keeps siblings apart: removing "1-2" takes "1-2.3" along but not "1-20".
      if (it->first == name || it->first.starts_with(name + ".")) {
        // remove acts on the link itself, so it works although the target folder is already gone.
        std::filesystem::remove(Devices() + "/" + it->first);
        std::filesystem::remove(Devices() + "/" + interfaces_.at(it->first));
        // erase returns the next entry, which keeps the loop valid while the map shrinks.
        it = dirs_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::string DeviceDir(const std::string& name) const { return dirs_.at(name); }
  void SetAttribute(const std::string& name, const std::string& attribute,
                    const std::string& value) {
    Write(dirs_.at(name), attribute, value);
  }

  // The text includes the newline that Write adds; a file that cannot be opened gives an empty
  // string.
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string Devices() const { return root_ + "/bus/usb/devices"; }

  std::string PortDir(const std::string& hub, uint32_t port) const {
    // The stored value is a path prefix that lacks only the port number.
    return ports_.at(hub) + std::to_string(port);
  }

  static void Write(const std::string& dir, const std::string& name, const std::string& value) {
    // Replaces the old content and ends the value with a newline, as kernel attributes do.
    std::ofstream(dir + "/" + name) << value << '\n';
  }

  static std::string Hex4(uint16_t value) {
    char text[8];
    // Four lower-case digits with leading zeros: 0x1D6B becomes "1d6b".
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
  }

  void AddDeviceAt(const std::string& name, const std::string& dir, const Device& device,
                   uint32_t address, const std::string& interface, const std::string& port_name) {
    std::filesystem::create_directories(dir + "/" + interface);
    Write(dir, "idVendor", Hex4(device.vendor_id));
    Write(dir, "idProduct", Hex4(device.product_id));
    char version[16];
    // The major number is padded with a space to two places: 0x0200 becomes " 2.00".
    std::snprintf(version, sizeof version, "%2x.%02x", device.bcd_usb >> 8, device.bcd_usb & 0xFF);
    Write(dir, "version", version);
    char device_class[8];
    std::snprintf(device_class, sizeof device_class, "%02x", device.device_class);
    Write(dir, "bDeviceClass", device_class);
    Write(dir, "bMaxPacketSize0", "64");
    Write(dir, "bcdDevice", "0100");
    Write(dir, "bNumConfigurations", "1");
    Write(dir, "bConfigurationValue", "1");
    Write(dir, "devnum", std::to_string(address));
    // Only two speeds are told apart, so every device below 3.0 reports 480.
    Write(dir, "speed", device.bcd_usb >= 0x0300 ? "5000" : "480");
    Write(dir, "authorized", "1");
    Write(dir, "maxchild", std::to_string(device.ports));
    if (!device.serial.empty()) Write(dir, "serial", device.serial);
    if (!device.product.empty()) Write(dir, "product", device.product);
    if (device.descriptors_file) {
      // The standard 18-byte USB device descriptor. Its two-byte fields start as zeros and are
      // filled below, low byte first: vendor 0x1234 is stored as 34 12. A serial string index of 0
      // says there is no serial number.
      uint8_t bytes[18] = {18,
                           1,
                           0,
                           0,
                           device.device_class,
                           0,
                           0,
                           64,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           1,
                           2,
                           static_cast<uint8_t>(device.serial.empty() ? 0 : 3),
                           1};
      PutLe16(&bytes[2], device.bcd_usb);
      PutLe16(&bytes[8], device.vendor_id);
      PutLe16(&bytes[10], device.product_id);
      PutLe16(&bytes[12], 0x0100);
      std::ofstream(dir + "/descriptors", std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    // Ports are numbered from 1; a device with none gets no port folders.
    for (uint32_t p = 1; p <= device.ports; ++p) {
      std::filesystem::create_directories(dir + "/" + interface + "/" + port_name +
                                          std::to_string(p));
    }
    ports_[name] = dir + "/" + interface + "/" + port_name;
    dirs_[name] = dir;
    // The link holds `dir` as it stands, so the root should be an absolute path; a relative one
    // would be resolved from the links' folder.
    std::filesystem::create_directory_symlink(dir, Devices() + "/" + name);
    std::filesystem::create_directory_symlink(dir + "/" + interface, Devices() + "/" + interface);
    // Remove needs the stored name because a root hub's interface does not follow the name +
    // ":1.0" pattern.
    interfaces_[name] = interface;
  }

  std::string root_;
  std::map<std::string, std::string> dirs_;
  std::map<std::string, std::string> ports_;
  std::map<std::string, std::string> interfaces_;
  uint32_t next_address_ = 1;
};

}  // namespace platform::testing
