// An exFAT or NTFS volume on a loop device over the file of its blocks, mounted by exfat-fuse or
// ntfs-3g in a folder of its own for the session only.
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "platform/file_system_maker.h"
#include "platform/program_run.h"
#include "volume_sessions.h"

namespace platform {

namespace {

// How long the loop device may take to let go of its file once the mount is gone.
constexpr uint32_t kDetachPolls = 100;
constexpr uint32_t kDetachPollMs = 20;

class FuseVolumeFiles final : public FolderVolumeFiles {
 public:
  FuseVolumeFiles(std::unique_ptr<LetterBlocks> blocks, std::string folder, std::string loop)
      : FolderVolumeFiles(folder, std::move(blocks)), loop_(std::move(loop)) {}

  ~FuseVolumeFiles() override {
    // A FUSE block-device mount is taken off synchronously: its daemon has written everything
    // when the unmount returns.
    if (umount2(root_.c_str(), 0) != 0) RunProgram({"fusermount", "-u", root_}, kVolumeToolLimitMs);
    Detach(loop_);
    std::error_code ignored;
    std::filesystem::remove(root_, ignored);
  }

  static void Detach(const std::string& loop) {
    RunProgram({"losetup", "-d", loop}, kVolumeToolLimitMs);
    // The device lets go of its file once nothing holds it open any more.
    const std::string backing =
        "/sys/block/" + std::filesystem::path(loop).filename().string() + "/loop/backing_file";
    for (uint32_t poll = 0; poll < kDetachPolls && std::filesystem::exists(backing); ++poll) {
      usleep(kDetachPollMs * 1000);
    }
  }

 private:
  std::string loop_;
};

}  // namespace

std::unique_ptr<VolumeFiles> OpenFuseVolumeFiles(std::unique_ptr<LetterBlocks> blocks,
                                                 const std::string& image, uint64_t offset,
                                                 std::string* error) {
  if (geteuid() != 0) {
    *error = "an exFAT or NTFS volume that is not mounted needs root for its loop device";
    return nullptr;
  }
  const bool ntfs = blocks->file_system() == FileSystemName::kNtfs;
  const std::string mounter = ntfs ? "ntfs-3g" : "mount.exfat-fuse";
  if (FindProgram(mounter).empty() || FindProgram("losetup").empty()) {
    *error = mounter + " or losetup is not installed";
    return nullptr;
  }
  const ProgramResult loop =
      RunProgram({"losetup", "--find", "--show", "--offset", std::to_string(offset), "--sizelimit",
                  std::to_string(blocks->sectors() * 512), image},
                 kVolumeToolLimitMs);
  std::string device;
  std::istringstream(loop.output) >> device;
  if (!loop.Succeeded() || device.rfind("/dev/", 0) != 0) {
    *error = "no loop device over " + image + ": " + loop.output;
    return nullptr;
  }
  const std::string folder = MakeScratchFolder("station-volume");
  if (folder.empty()) {
    FuseVolumeFiles::Detach(device);
    *error = "no folder to mount the volume in";
    return nullptr;
  }
  const ProgramResult mounted = RunProgram({mounter, device, folder}, kVolumeToolLimitMs);
  if (!mounted.Succeeded()) {
    FuseVolumeFiles::Detach(device);
    std::error_code ignored;
    std::filesystem::remove(folder, ignored);
    *error = mounter + " cannot mount the volume: " + mounted.output;
    return nullptr;
  }
  return std::make_unique<FuseVolumeFiles>(std::move(blocks), folder, device);
}

}  // namespace platform
