#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/device_folders.h"
#include "platform/testing/temp_folder.h"

// A fake machine for the block device and drive letter tests: a sysfs tree with one USB disk sdb
// (removable, partition sdb1 at sector 128) behind SCSI generic node sg2 and a fixed disk sdc,
// a mount table, a label folder and a volume folder, all in a temporary folder.
namespace platform::testing {

class FakeDeviceTree {
 public:
  FakeDeviceTree() {
    namespace fs = std::filesystem;
    fs::path sys = root_.File("sys");
    fs::path scsi = sys / "devices/pci0000:00/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0";
    Write(scsi / "block/sdb/dev", "8:16\n");
    Write(scsi / "block/sdb/removable", "1\n");
    Write(scsi / "block/sdb/size", "2048\n");
    Write(scsi / "block/sdb/sdb1/dev", "8:17\n");
    Write(scsi / "block/sdb/sdb1/partition", "1\n");
    Write(scsi / "block/sdb/sdb1/start", "128\n");
    Write(scsi / "block/sdb/sdb1/size", "1920\n");
    fs::create_directories(scsi / "scsi_generic/sg2");
    fs::path ata = sys / "devices/pci0000:00/ata1/host0/target0:0:0/0:0:0:0";
    Write(ata / "block/sdc/dev", "8:32\n");
    Write(ata / "block/sdc/removable", "0\n");
    Write(ata / "block/sdc/size", "4096\n");

    Link(sys / "dev/block/8:16", scsi / "block/sdb");
    Link(sys / "dev/block/8:17", scsi / "block/sdb/sdb1");
    Link(sys / "dev/block/8:32", ata / "block/sdc");
    Link(sys / "class/block/sdb", scsi / "block/sdb");
    Link(sys / "class/block/sdb1", scsi / "block/sdb/sdb1");
    Link(sys / "class/block/sdc", ata / "block/sdc");
    Link(sys / "class/scsi_generic/sg2", scsi / "scsi_generic/sg2");
    Link(scsi / "scsi_generic/sg2/device", scsi);

    fs::create_directories(root_.File("volumes"));
    fs::create_directories(root_.File("labels"));
    folders_.sysfs = sys.string();
    folders_.dev = "/dev";
    folders_.mountinfo = root_.File("mountinfo");
    folders_.labels = root_.File("labels");
    folders_.volumes = root_.File("volumes");
    Write(folders_.mountinfo, "");
  }

  const DeviceFolders& folders() const { return folders_; }
  std::string Volume(char letter) const { return folders_.volumes + "/" + letter; }

  void Mount(const std::string& device_number, const std::string& point,
             const std::string& source) {
    std::ofstream out(folders_.mountinfo, std::ios::app);
    out << "40 1 " << device_number << " / " << point << " rw,relatime shared:1 - vfat " << source
        << " rw\n";
  }

  static void Write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // A relative link, as sysfs makes them.
  static void Link(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target.lexically_relative(link.parent_path()), link);
  }

 private:
  TempFolder root_;
  DeviceFolders folders_;
};

}  // namespace platform::testing
