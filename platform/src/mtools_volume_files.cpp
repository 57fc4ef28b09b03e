// A FAT volume through mtools, on the file of its blocks at the volume's offset: no mount and no
// root. The tools' texts are read line by line; paths reach them as single arguments.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/file_system_maker.h"
#include "platform/last_error.h"
#include "platform/program_run.h"
#include "volume_sessions.h"

namespace platform {

namespace {

// Most operations first ask blocks_ whether the drive is ready, then run one tool on image_. Paths
// are relative to the volume's root, with '/' between names and the empty path for the root
// itself. A failed step leaves its text in error_.
class MtoolsVolumeFiles final : public VolumeFiles {
 public:
  MtoolsVolumeFiles(std::unique_ptr<LetterBlocks> blocks, std::string image)
      : blocks_(std::move(blocks)), image_(std::move(image)) {}

  bool List(const std::string& folder, std::vector<VolumeEntry>& entries) override {
    return ListAs(folder, entries, "list");
  }

  bool MakeFolder(const std::string& path) override {
    // Exists is false for a failed lookup as well; that case goes on to Ready and mmd, whose
    // results then decide.
    if (Exists(path, nullptr)) {
      error_ = path + ": exists already";
      return false;
    }
    return Ready("mkdir") && Tool({"mmd", "-i", image_, Drive(path)}, nullptr);
  }

  bool CopyIn(const std::string& host_file, const std::string& path) override {
    if (Exists(path, nullptr)) {
      error_ = path + ": exists already";
      return false;
    }
    return Ready("copy") && Tool({"mcopy", "-i", image_, host_file, Drive(path)}, nullptr);
  }

  bool Exists(const std::string& path, bool* directory) override {
    // The root has no entry in a parent folder to look for, so readiness alone answers.
    if (path.empty()) {
      if (directory != nullptr) *directory = true;
      return Ready("stat");
    }
    // "logs/day1.txt" is looked up as "day1.txt" in "logs"; a path without a slash is looked up in
    // the root.
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<VolumeEntry> entries;
    if (!ListAs(parent, entries, "stat")) return false;
    // FAT names do not tell case apart.
    for (const VolumeEntry& entry : entries) {
      if (SameName(entry.name, name)) {
        if (directory != nullptr) *directory = entry.directory;
        return true;
      }
    }
    return false;
  }

  bool IsReadOnly(const std::string& path) override {
    std::string output;
    if (!Ready("stat") || !Tool({"mattrib", "-i", image_, Drive(path)}, &output)) return false;
    // mattrib prints the attribute letters before the path, as in "A R ::/README.TXT". Cutting at
    // "::/" keeps an R in the name from counting. A failed query also gives false.
    const size_t at = output.find("::/");
    return output.substr(0, at).find('R') != std::string::npos;
  }

  bool SetNormal(const std::string& path) override {
    // Clears read-only, archive, system and hidden in one run.
    return Ready("attr") &&
           Tool({"mattrib", "-i", image_, "-r", "-a", "-s", "-h", Drive(path)}, nullptr);
  }

  // The image's directory entry is what an open finds; the data stays unread.
  bool OpenForReading(const std::string& path) override {
    if (!Ready("read")) return false;
    bool directory = false;
    if (!Exists(path, &directory) || directory) {
      error_ = path + ": no file";
      return false;
    }
    return true;
  }

  bool ReadFile(const std::string& path, std::string& contents) override {
    bool directory = false;
    if (!Exists(path, &directory) || directory) {
      error_ = path + ": no file";
      return false;
    }
    // Through a file of the host's: a tool's text output is cut at its limit.
    const std::string folder = MakeScratchFolder("station-read");
    if (folder.empty()) {
      error_ = "no scratch folder to read " + path + " into";
      return false;
    }
    const std::string copy = folder + "/file";
    // -n keeps mcopy from asking before it overwrites a host file.
    bool read = Ready("read") && Tool({"mcopy", "-n", "-i", image_, Drive(path), copy}, nullptr);
    if (read) {
      std::ifstream in(copy, std::ios::binary);
      contents.assign(std::istreambuf_iterator<char>(in), {});
      read = !in.bad();
    }
    std::error_code ignored;
    // Runs after a failed copy too, and a failed removal does not change the result.
    std::filesystem::remove_all(folder, ignored);
    return read;
  }

  bool FreeSpace(uint64_t& total_bytes, uint64_t& free_bytes) override {
    if (!Ready("free")) return false;
    if (FatFreeSpaceOf(*blocks_, total_bytes, free_bytes)) return true;
    error_ = "the first FAT cannot be read (error " + std::to_string(GetLastError()) + ")";
    return false;
  }

 private:
  // A folder's entries, told to the drive as `operation` (a lookup of one name lists its folder).
  bool ListAs(const std::string& folder, std::vector<VolumeEntry>& entries,
              std::string_view operation) {
    // Cleared first, so a failed listing leaves no entries of an earlier call.
    entries.clear();
    std::string output;
    if (!Ready(operation) || !Tool({"mdir", "-a", "-b", "-i", image_, Drive(folder)}, &output)) {
      return false;
    }
    // One full path a line; a folder ends in '/'. A file path lists itself: no folder.
    const std::string prefix = Drive(folder) + (folder.empty() ? "" : "/");
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      // Skips lines outside the folder and the line of the folder itself.
      if (line.rfind(prefix, 0) != 0 || line.size() == prefix.size()) continue;
      VolumeEntry entry;
      // For folder "logs" the line "::/logs/old/" leaves "old/", which becomes the directory
      // "old".
      entry.name = line.substr(prefix.size());
      if (!entry.name.empty() && entry.name.back() == '/') {
        entry.directory = true;
        entry.name.pop_back();
      }
      // A slash left inside the name means the line is no direct child; the whole listing is then
      // dropped, not returned in part.
      if (entry.name.empty() || entry.name.find('/') != std::string::npos) {
        error_ = folder + ": no folder";
        entries.clear();
        return false;
      }
      if (entry.name != "." && entry.name != "..") entries.push_back(entry);
    }
    // Byte order puts "B" before "a", although lookups ignore case.
    std::sort(entries.begin(), entries.end(),
              [](const VolumeEntry& a, const VolumeEntry& b) { return a.name < b.name; });
    return true;
  }

  // "::" is the drive that mtools binds to the -i image; the empty path gives "::/", its root.
  static std::string Drive(const std::string& path) { return "::/" + path; }

  static bool SameName(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  }

  bool Ready(std::string_view operation) {
    if (blocks_->Ready(operation)) return true;
    error_ = "the drive is not there or not ready (error " + std::to_string(GetLastError()) + ")";
    return false;
  }

  // Runs one tool within the time limit. output is written on success alone; on failure the tool's
  // own text goes into error_. MTOOLS_SKIP_CHECK makes mtools skip most of its sanity checks of
  // the volume.
  bool Tool(std::vector<std::string> argv, std::string* output) {
    const std::string name = argv[0];
    const ProgramResult result = RunProgram(argv, kVolumeToolLimitMs, {"MTOOLS_SKIP_CHECK=1"});
    if (!result.Succeeded()) {
      error_ = name + " failed: " + result.output;
      return false;
    }
    if (output != nullptr) *output = result.output;
    return true;
  }

  std::unique_ptr<LetterBlocks> blocks_;
  std::string image_;
};

}  // namespace

// The offset is in bytes and joins the image name in mtools' own form: "disk.img" at 1048576
// becomes "disk.img@@1048576". The result owns blocks.
std::unique_ptr<VolumeFiles> OpenMtoolsVolumeFiles(std::unique_ptr<LetterBlocks> blocks,
                                                   const std::string& image, uint64_t offset) {
  return std::make_unique<MtoolsVolumeFiles>(std::move(blocks),
                                             image + "@@" + std::to_string(offset));
}

}  // namespace platform
