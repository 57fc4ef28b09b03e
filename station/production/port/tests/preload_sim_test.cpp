// The preload copy onto FAT, exFAT and NTFS volumes of booted simulated drives, read back by the
// outside tools: mtools, ntfscat and a read-only exfat-fuse mount.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "station/format/directory_copier.h"
#include "station/format/format_driver.h"
#include "volume_test_support.h"

namespace station::port {
namespace {

using testing::Tool;

// The preload folder: long names, nested folders, a file and a folder whose names begin with
// '.', and a link that points back up the tree.
std::map<std::string, std::string> MakeSource(const std::string& root) {
  const std::map<std::string, std::string> files = {
      {"A long file name with spaces.txt", "first file\n"},
      {".hidden settings", "copied although its name begins with a dot\n"},
      {"Docs/Manual for the drive.pdf", std::string(70000, 'M')},
      {"Docs/Deeper/Nested/readme.txt", "three folders down\n"},
  };
  for (const auto& [path, contents] : files) {
    std::filesystem::create_directories(std::filesystem::path(root + path).parent_path());
    std::ofstream(root + path, std::ios::binary) << contents;
  }
  std::filesystem::create_directories(root + ".git/objects");
  std::ofstream(root + ".git/objects/pack") << "never copied\n";
  std::filesystem::create_directory_symlink("..", root + "Docs/Up");
  return files;
}

class PreloadTest : public testing::VolumeTest, public ::testing::WithParamInterface<int> {
 protected:
  void FormatDrive(int file_system) {
    MakeDrive(1000000);
    CProductionSetting settings;
    settings.PartitionSetting.FormatType = file_system;
    settings.PartitionSetting.MediaType = 0;
    settings.PartitionSetting.bCopyFile = 1;
    settings.PartitionSetting.FilePath = source_;
    settings.LabelName = "PRELOAD";
    SetSettings(settings);
    ASSERT_TRUE(device_->FormatVolume());
  }

  // A file of the volume as the outside tool for its file system reads it; "(missing)" when the
  // tool finds no such file.
  std::string ReadBack(int file_system, const std::string& path) {
    const std::string image = folder_ + "/lba.img";
    const std::string copy = NewFolder() + ".read";
    copies_.push_back(copy);
    std::string contents = "(missing)";
    switch (file_system) {
      case 3: {
        const platform::ProgramResult cat = Tool({"ntfscat", "-f", image, path});
        if (cat.Succeeded()) contents = cat.output;
        break;
      }
      case 4: {
        const std::string mount = NewFolder();
        std::filesystem::create_directories(mount);
        const std::string loop = Tool({"losetup", "--find", "--show", "--read-only", image}).output;
        const std::string device = loop.substr(0, loop.find('\n'));
        EXPECT_TRUE(Tool({"mount.exfat-fuse", "-o", "ro", device, mount}).Succeeded());
        if (std::filesystem::is_regular_file(mount + "/" + path)) {
          std::ifstream in(mount + "/" + path, std::ios::binary);
          contents.assign(std::istreambuf_iterator<char>(in), {});
        }
        umount2(mount.c_str(), 0);
        Tool({"losetup", "-d", device});
        break;
      }
      default:
        if (Tool({"mcopy", "-n", "-i", image + "@@0", "::/" + path, copy}).Succeeded()) {
          std::ifstream in(copy, std::ios::binary);
          contents.assign(std::istreambuf_iterator<char>(in), {});
        }
        break;
    }
    return contents;
  }

  std::string source_ = NewFolder() + "/preload/";
};

TEST_P(PreloadTest, CopiesTheTreeAndEveryFileArrives) {
  const std::map<std::string, std::string> files = MakeSource(source_);
  FormatDrive(GetParam());
  ASSERT_TRUE(device_->PreloadCopy());
  for (const auto& [path, contents] : files) {
    const std::string read = ReadBack(GetParam(), path);
    EXPECT_EQ(read.size(), contents.size()) << path;
    EXPECT_TRUE(read == contents) << path;
  }
  // The dotted folder was left out, and the link was not followed.
  EXPECT_EQ(ReadBack(GetParam(), ".git/objects/pack"), "(missing)");
  EXPECT_EQ(ReadBack(GetParam(), "Docs/Up/Docs/Deeper/Nested/readme.txt"), "(missing)");

  // A second copy meets every name at the destination and fails.
  EXPECT_FALSE(device_->PreloadCopy());
}

std::string FileSystemName(const ::testing::TestParamInfo<int>& info) {
  return info.param == 2 ? "Fat32" : info.param == 3 ? "Ntfs" : "Exfat";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, PreloadTest, ::testing::Values(2, 3, 4), FileSystemName);

class PreloadWalkTest : public testing::VolumeTest {};

TEST_F(PreloadWalkTest, CountsTheFilesAndStops) {
  const std::string source = NewFolder() + "/";
  MakeSource(source);
  MakeDrive(1000000);
  CProductionSetting settings;
  settings.PartitionSetting.FormatType = 2;
  SetSettings(settings);
  ASSERT_TRUE(device_->FormatVolume());

  CDirectoryCopier copier;
  ASSERT_TRUE(copier.CopyDirectoryTree(source, "E:\\")) << copier.error();
  EXPECT_EQ(copier.source_files(), 4u);
  ASSERT_TRUE(copier.MeasureCopy(source, "E:\\")) << copier.error();
  EXPECT_EQ(copier.destination_files(), 4u);
  EXPECT_TRUE(copier.IsComplete());
  EXPECT_FALSE(copier.CopyDirectoryTree(source, "E:"));  // no trailing separator
  EXPECT_FALSE(copier.CopyDirectoryTree(source.substr(0, source.size() - 1), "E:\\"));

  // A stop ends the walk at the next file: one file copied, the second never.
  copier.Finish();
  ASSERT_TRUE(device_->FormatVolume());
  CDirectoryCopier stopped;
  int files = 0;
  stopped.stop_requested = [&files] { return ++files > 1; };
  EXPECT_FALSE(stopped.CopyDirectoryTree(source, "E:\\"));
  EXPECT_EQ(stopped.source_files(), 1u);
  EXPECT_EQ(stopped.error(), "stopped");
}

TEST_F(PreloadWalkTest, NoSourceCopiesNothing) {
  MakeDrive(1000000);
  CProductionSetting settings;
  settings.PartitionSetting.MediaType = 2;
  settings.PartitionSetting.bEnableSecondPatition = 0;
  settings.PartitionSetting.bCopyFile = 1;
  settings.PartitionSetting.FilePath = "/no/such/folder";
  SetSettings(settings);
  EXPECT_TRUE(device_->PreloadCopy());
}

}  // namespace
}  // namespace station::port
