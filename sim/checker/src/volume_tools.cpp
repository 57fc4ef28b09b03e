/*
 * Runs the host's file system programs on volume copies and turns their output into values, or
 * into a reason text when they fail. CopyRegion comes first: it cuts a volume out of the disk
 * image into a sparse file, whose path the probe, the check and the tree access then take. The
 * tree is reached by a read-only mount for NTFS and exFAT and by copying the files out for FAT,
 * and is handed to a callback because it is undone afterwards. The comparisons at the end read
 * files in chunks and answer with a byte offset, or -1 for no difference.
 */
#include "volume_tools.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/program_run.h"

namespace sim::check {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kToolLimitMs = 120000;

platform::ProgramResult Run(const std::vector<std::string>& argv) {
  // Mtools skips most of its sanity checks of the FAT header when this variable is 1; it is passed
  // to the other tools as well.
  return platform::RunProgram(argv, kToolLimitMs, {"MTOOLS_SKIP_CHECK=1"});
}

// Makes one line of a tool's result: exit code 1 with the output "a\nb\n" from fsck.fat gives
// "fsck.fat exit 1: a;b". The trailing newline is cut before the others become semicolons, so none
// is left at the end.
std::string Words(const platform::ProgramResult& result, const std::string& tool) {
  if (!result.started) return tool + " is not installed";
  if (result.timed_out) return tool + " did not end in time";
  std::string text = result.output;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  constexpr size_t kShown = 600;
  if (text.size() > kShown) text = text.substr(0, kShown) + " ...";
  for (char& c : text) {
    if (c == '\n') c = ';';
  }
  return tool + " exit " + std::to_string(result.exit_code) + ": " + text;
}

// Copies only the stretches that hold data, shifted down by `begin`: for a volume at LBA 128 (byte
// 65536), disk byte 70000 lands at 4464. Skipped holes read as zeros because the caller has
// already emptied `out` and set its full size.
bool CopyData(int in, int out, off_t begin, off_t end, std::string* reason) {
  std::vector<char> chunk(1 << 20);
  for (off_t at = begin; at < end;) {
    const off_t data = ::lseek(in, at, SEEK_DATA);
    // SEEK_DATA fails when only a hole is left, and data from `end` on is outside the volume; the
    // rest of the copy then stays a hole.
    if (data < 0 || data >= end) break;
    // The end of the file counts as a hole, so the last stretch ends there. The limit keeps a
    // stretch that runs on past the volume out of the copy.
    const off_t hole = std::min(::lseek(in, data, SEEK_HOLE), end);
    for (off_t from = data; from < hole;) {
      const size_t length = static_cast<size_t>(std::min<off_t>(hole - from, 1 << 20));
      // A short transfer fails the copy just as an error does.
      if (::pread(in, chunk.data(), length, from) != static_cast<ssize_t>(length) ||
          ::pwrite(out, chunk.data(), length, from - begin) != static_cast<ssize_t>(length)) {
        *reason = "cannot copy the disk's bytes at " + std::to_string(from) + ": " +
                  std::error_code(errno, std::generic_category()).message();
        return false;
      }
      from += static_cast<off_t>(length);
    }
    at = hole;
  }
  return true;
}

// A FUSE mount of the volume, read-only, undone when the object goes.
class ReadOnlyMount {
 public:
  // The mount goes before the loop device it reads from. MNT_DETACH takes the mount out of the
  // tree even while something still uses it.
  ~ReadOnlyMount() {
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
    if (!loop_.empty()) Run({"losetup", "-d", loop_});
  }
  bool Mount(const std::string& file_system, const std::string& volume, const std::string& point,
             std::string* reason) {
    point_ = point;
    std::error_code error;
    fs::create_directories(point, error);
    platform::ProgramResult result;
    if (file_system == "ntfs") {
      result = Run({"ntfs-3g", "-o", "ro", volume, point});
    } else {
      // exfat-fuse takes a block device: the volume behind a read-only loop device.
      const platform::ProgramResult loop =
          Run({"losetup", "--find", "--show", "--read-only", volume});
      if (!loop.Succeeded()) {
        *reason = "no loop device for the volume (" + Words(loop, "losetup") + ")";
        return false;
      }
      // Losetup prints the device's name and a newline, which is cut off. Kept before the mount is
      // tried, so the destructor frees the device even when mounting fails.
      loop_ = loop.output.substr(0, loop.output.find('\n'));
      result = Run({"mount.exfat-fuse", "-o", "ro", loop_, point});
    }
    if (!result.Succeeded()) {
      *reason = "cannot mount the volume (" + Words(result, file_system) + ")";
      return false;
    }
    mounted_ = true;
    return true;
  }

 private:
  std::string point_;
  std::string loop_;
  bool mounted_ = false;
};

}  // namespace

bool CopyRegion(const std::string& image, uint64_t first, uint64_t sectors, const std::string& path,
                std::string* reason) {
  const int in = ::open(image.c_str(), O_RDONLY);
  if (in < 0 && errno == ENOENT) {
    // A disk never written reads as zeros: the copy stays one hole.
    std::error_code error;
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    // Resizing needs an existing file, so a failure to create it just above shows up here as the
    // error.
    fs::resize_file(path, sectors * 512, error);
    if (error) *reason = "cannot make the volume copy " + path + ": " + error.message();
    return !error;
  }
  if (in < 0) {
    *reason = "cannot open the disk image " + image + ": " +
              std::error_code(errno, std::generic_category()).message();
    return false;
  }
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The full size is set before any copying: CopyData skips holes, so a volume ending in one would
  // otherwise come out short. O_TRUNC drops an earlier volume's bytes, which would show through
  // the holes.
  bool done = out >= 0 && ::ftruncate(out, static_cast<off_t>(sectors * 512)) == 0;
  if (!done) {
    *reason = "cannot make the volume copy " + path + ": " +
              std::error_code(errno, std::generic_category()).message();
  } else {
    done = CopyData(in, out, static_cast<off_t>(first * 512),
                    static_cast<off_t>((first + sectors) * 512), reason);
  }
  if (out >= 0) ::close(out);
  ::close(in);
  return done;
}

std::map<std::string, std::string> Probe(const std::string& path, uint64_t bytes) {
  // Low-level probing (-p) reads the file itself instead of blkid's cache, and -S gives the size
  // to assume. Output without KEY=value lines leaves the map empty.
  const platform::ProgramResult result =
      Run({"blkid", "-p", "-o", "export", "-S", std::to_string(bytes), path});
  std::map<std::string, std::string> values;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    // Split at the first equals sign; later ones belong to the value.
    const size_t equal = line.find('=');
    if (equal == std::string::npos) continue;
    // The export format escapes blanks and shell characters with a backslash.
    std::string value;
    for (size_t i = equal + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    values[line.substr(0, equal)] = value;
  }
  return values;
}

std::string FileSystemName(const std::map<std::string, std::string>& probe) {
  const auto type = probe.find("TYPE");
  if (type == probe.end()) return "";
  if (type->second == "ntfs" || type->second == "exfat") return type->second;
  if (type->second != "vfat") return "";
  const auto version = probe.find("VERSION");
  if (version == probe.end()) return "";
  // Blkid reports FAT as TYPE vfat and puts the width in VERSION, so "FAT32" becomes "fat32".
  std::string name = version->second;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

bool CheckFileSystem(const std::string& file_system, const std::string& volume,
                     std::string* complaint) {
  std::vector<std::string> argv;
  if (file_system == "ntfs") {
    argv = {"ntfsfix", "-n", volume};
  } else if (file_system == "exfat") {
    argv = {"fsck.exfat", "-n", volume};
  } else {
    // Takes any other name, so both "fat" and "fat32" come here. With -n the tools write nothing,
    // which keeps the volume as it was for later steps.
    argv = {"fsck.fat", "-n", volume};
  }
  const platform::ProgramResult result = Run(argv);
  if (result.Succeeded()) return true;
  *complaint = Words(result, argv[0]);
  return false;
}

bool WithVolumeTree(const std::string& file_system, const std::string& volume,
                    const std::string& work, const std::function<void(const std::string&)>& visit,
                    std::string* reason) {
  const std::string tree = work + "/tree";
  std::error_code error;
  // The path is the same for each volume, and leftovers would be taken for files of this one.
  fs::remove_all(tree, error);
  if (file_system == "ntfs" || file_system == "exfat") {
    // The destructor undoes the mount on leaving this block, after `visit` has returned or when
    // mounting fails.
    ReadOnlyMount mount;
    if (!mount.Mount(file_system, volume, tree, reason)) return false;
    visit(tree);
    return true;
  }
  // FAT: listed by mdir, then copied out whole by mcopy.
  fs::create_directories(tree, error);
  // Mtools reads what follows @@ as the byte offset of the file system in the image.
  const std::string image = volume + "@@0";
  const platform::ProgramResult list = Run({"mdir", "-/", "-b", "-i", image, "::"});
  // mdir ends with 1 on an empty root.
  if (!list.started || list.timed_out) {
    *reason = "cannot list the volume (" + Words(list, "mdir") + ")";
    return false;
  }
  // An empty listing means there is nothing to copy, and the wildcard would match no file. The
  // callback then gets an empty folder.
  if (!list.output.empty()) {
    const platform::ProgramResult copy =
        Run({"mcopy", "-s", "-n", "-i", image, "::/*", tree + "/"});
    if (!copy.Succeeded()) {
      *reason = "cannot copy the volume's files out (" + Words(copy, "mcopy") + ")";
      return false;
    }
  }
  visit(tree);
  fs::remove_all(tree, error);
  return true;
}

std::map<std::string, bool> TreeOf(const std::string& root, bool as_preload) {
  std::map<std::string, bool> tree;
  std::error_code error;
  // A root that cannot be opened sets the error and gives an empty map.
  fs::recursive_directory_iterator walk(root, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::directory_entry& entry = *walk;
    const std::string name = entry.path().filename().string();
    const bool folder = entry.is_directory(error);
    // is_directory follows links, so a link to a folder needs its own test. Files whose names
    // begin with a dot stay in.
    if (folder && as_preload && (name.front() == '.' || entry.is_symlink(error))) {
      // Without this the walk would still go into the skipped folder and list its contents.
      walk.disable_recursion_pending();
      continue;
    }
    // Keys are relative with forward slashes, so two trees can be matched by key: "docs/a.txt"
    // under either root.
    tree[fs::relative(entry.path(), root, error).generic_string()] = folder;
  }
  return tree;
}

int64_t FirstDifference(const std::string& a, const std::string& b, bool* unreadable) {
  std::ifstream left(a, std::ios::binary);
  std::ifstream right(b, std::ios::binary);
  *unreadable = !left || !right;
  if (*unreadable) return -1;
  std::vector<char> x(1 << 16);
  std::vector<char> y(1 << 16);
  int64_t offset = 0;
  while (true) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    const std::streamsize nx = left.gcount();
    const std::streamsize ny = right.gcount();
    const std::streamsize common = std::min(nx, ny);
    for (std::streamsize i = 0; i < common; ++i) {
      if (x[i] != y[i]) return offset + i;
    }
    // Unequal counts mean one file has ended. For 70,000 and 65,536 bytes with the same beginning,
    // the second round reads 4,464 and 0 and returns 65,536.
    if (nx != ny) return offset + common;
    if (nx == 0) return -1;
    offset += nx;
  }
}

int64_t FirstDifferenceFromImage(const std::string& image, const std::string& area) {
  std::ifstream want(image, std::ios::binary);
  std::ifstream have(area, std::ios::binary);
  if (!want || !have) return 0;
  int64_t offset = 0;
  std::vector<char> x(1 << 16);
  std::vector<char> y(1 << 16);
  while (true) {
    want.read(x.data(), static_cast<std::streamsize>(x.size()));
    const std::streamsize nx = want.gcount();
    // Pads the image with zeros, so what the area holds past its end must be zero: with an image
    // of 3 bytes, a nonzero area byte 5 returns 5.
    std::fill(x.begin() + nx, x.end(), '\0');
    have.read(y.data(), static_cast<std::streamsize>(y.size()));
    const std::streamsize ny = have.gcount();
    // The area has ended. It matches only if the image gave nothing in this round either;
    // otherwise the image is longer.
    if (ny == 0) return nx == 0 ? -1 : offset;
    for (std::streamsize i = 0; i < ny; ++i) {
      if (x[i] != y[i]) return offset + i;
    }
    // The area ended inside this chunk while the image goes on.
    if (ny < nx) return offset + ny;
    offset += ny;
  }
}

}  // namespace sim::check
