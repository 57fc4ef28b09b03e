/*
 * Compares a disk image with what a run was expected to leave on it and collects mismatches as
 * findings, going on after most of them. Sector 0 decides whether the disk is one volume or a set
 * of partitions. Each volume is then copied alone into the work folder, and the copy is probed,
 * checked and, when a preload folder is expected, compared with it file by file. The protected and
 * CD-ROM areas come last. The steps share one report whose volume list is filled before the volume
 * checks complete its entries in place. An expectation left unset skips its comparison.
 */
#include "sim/checker/volume_check.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "mbr_layout.h"
#include "volume_tools.h"

namespace sim::check {

namespace fs = std::filesystem;

namespace {

// Only the low eight bits are shown: 0x1AB gives "AB".
std::string Hex2(uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

std::string Lba(uint64_t lba) {
  return "LBA " + std::to_string(lba);
}

// Good for one Run, as report_ is never reset. The input and the expectation are held by reference
// and must outlive the checker.
class VolumeChecker {
 public:
  VolumeChecker(const VolumeInput& input, const VolumeExpectation& expect)
      : input_(input), expect_(expect) {}

  VolumeReport Run() {
    report_.sectors = input_.sectors;
    CheckRunInformation();
    if (expect_.capacity && *expect_.capacity != input_.sectors) {
      Add("disk", "READ CAPACITY", 0,
          "the drive presents " + std::to_string(input_.sectors) + " sectors, not the run's " +
              std::to_string(*expect_.capacity));
    }
    std::error_code error;
    fs::create_directories(input_.work_folder, error);
    // Without the folder no volume can be copied, so the run ends with the findings so far, an
    // empty volume list and the areas unchecked.
    if (error) {
      Add("disk", input_.work_folder, 0, "cannot make the work folder: " + error.message());
      return report_;
    }
    FindVolumes();
    // Taken by reference, so that CheckOne fills in the report's own entries.
    for (VolumeFound& volume : report_.volumes) CheckOne(volume);
    CheckAreas();
    // The whole folder goes, with anything else in it, so it must be one the caller can spare.
    fs::remove_all(input_.work_folder, error);
    return report_;
  }

 private:
  // The byte is an offset within the place named by `where`, or 0 when the finding concerns no
  // particular byte.
  void Add(const std::string& table, const std::string& where, uint32_t byte, std::string text) {
    report_.findings.push_back({table, where, byte, std::move(text)});
  }

  void CheckRunInformation() {
    report_.serial = input_.serial;
    // A page too short to hold the byte leaves the kind unset, which is reported below as unread
    // rather than wrong.
    if (input_.pinf_page.size() > kPinfFormatKindByte) {
      report_.format_kind = input_.pinf_page[kPinfFormatKindByte];
    }
    // An absent serial compares unequal to any expected text, so this catches a missing one too.
    if (expect_.serial && input_.serial != expect_.serial) {
      Add("PINF", "serial text", 0,
          "the serial is " + (input_.serial ? "\"" + *input_.serial + "\"" : "missing") +
              ", not \"" + *expect_.serial + "\"");
    }
    if (expect_.format_kind) {
      if (!report_.format_kind) {
        Add("PINF", "run information", kPinfFormatKindByte,
            "no PINF page of " + std::to_string(kPinfFormatKindByte + 1) + " bytes was read");
      } else if (*report_.format_kind != *expect_.format_kind) {
        Add("PINF", "run information", kPinfFormatKindByte,
            "the format kind is " + std::to_string(*report_.format_kind) + ", not " +
                std::to_string(*expect_.format_kind));
      }
    }
  }

  // The partition table, or one volume at LBA 0: a first sector with the 55 AA signature that
  // starts no file system holds a partition table.
  void FindVolumes() {
    // The signature alone cannot decide: FAT and NTFS boot sectors also end in 55 AA. The probe
    // tells whether a file system starts at LBA 0.
    const std::map<std::string, std::string> whole =
        Probe(input_.disk_image, input_.sectors * kSectorBytes);
    // Zeroed first, so a missing or empty image shows no signature and is taken as a disk without
    // partitions.
    std::array<uint8_t, kSectorBytes> sector{};
    std::ifstream(input_.disk_image, std::ios::binary)
        .read(reinterpret_cast<char*>(sector.data()), sector.size());
    const bool signed_sector =
        sector[kMbrSignatureAt] == 0x55 && sector[kMbrSignatureAt + 1] == 0xAA;
    const bool partitioned = signed_sector && whole.count("TYPE") == 0;
    const bool want_table = expect_.media_type && *expect_.media_type == 1;
    if (!partitioned) {
      if (want_table) Add("MBR", Lba(0), 0, "the disk has no partition table (MediaType 1)");
      VolumeFound volume;
      volume.sectors = input_.sectors;
      report_.volumes.push_back(volume);
      return;
    }
    // An unwanted table is noted, yet its partitions are still read and checked.
    if (expect_.media_type && !want_table) {
      Add("MBR", Lba(0), 0,
          "the disk has a partition table, not a file system at LBA 0 (MediaType " +
              std::to_string(*expect_.media_type) + ")");
    }
    const std::vector<MbrEntry> entries =
        ReadMbr(sector, input_.sectors,
                [&](uint32_t byte, const std::string& text) { Add("MBR", Lba(0), byte, text); });
    if (entries.empty()) Add("MBR", Lba(0), kMbrEntriesAt, "the partition table lists nothing");
    if (want_table) CheckStationLayout(entries);
    for (const MbrEntry& entry : entries) {
      // Entries that cannot be copied as a region of the disk are left out. The sum is taken in 64
      // bits: in 32 bits, 4294967000 + 1000 would wrap to 704 and pass.
      if (entry.first == 0 || uint64_t{entry.first} + entry.sectors > input_.sectors) continue;
      VolumeFound volume;
      volume.first = entry.first;
      volume.sectors = entry.sectors;
      volume.partition_type = entry.type;
      volume.bootable = entry.bootable();
      report_.volumes.push_back(volume);
    }
  }

  // MediaType 1: one bootable partition at 128 whose type fits its file system.
  void CheckStationLayout(const std::vector<MbrEntry>& entries) {
    constexpr uint32_t kStationStart = 128;
    // Further partitions are noted here, but the checks below look at the first listed one only.
    if (entries.size() > 1) {
      Add("MBR", Lba(0), kMbrEntriesAt,
          "the partition table lists " + std::to_string(entries.size()) + " partitions, not one");
    }
    // FindVolumes has already noted the empty table; front() needs an entry.
    if (entries.empty()) return;
    const MbrEntry& entry = entries.front();
    // Counted from the entry's own slot, not its place in the list: with MBR entries of 16 bytes
    // from 446, slot 2 begins at 478.
    const uint32_t at = static_cast<uint32_t>(kMbrEntriesAt + entry.slot * kMbrEntryBytes);
    if (!entry.bootable()) {
      Add("MBR", Lba(0), at,
          "the partition is not marked bootable (status " + Hex2(entry.status) + ")");
    }
    // The start LBA sits 8 bytes into an entry, at byte 454 for slot 0.
    if (entry.first != kStationStart) {
      Add("MBR", Lba(0), at + 8,
          "the partition starts at LBA " + std::to_string(entry.first) + ", not 128");
    }
  }

  void CheckOne(VolumeFound& volume) {
    const std::string where = "volume at " + Lba(volume.first);
    // The volumes share this one file name, so each must be fully checked before the next is
    // copied over it.
    const std::string copy = input_.work_folder + "/volume.img";
    std::string reason;
    if (!CopyRegion(input_.disk_image, volume.first, volume.sectors, copy, &reason)) {
      Add("volume", where, 0, reason);
      return;
    }
    const std::map<std::string, std::string> probe = Probe(copy, volume.sectors * kSectorBytes);
    volume.file_system = FileSystemName(probe);
    if (const auto label = probe.find("LABEL"); label != probe.end()) volume.label = label->second;
    // The steps below choose their tools by the file system's name, so an unknown one ends the
    // volume's checks.
    if (volume.file_system.empty()) {
      Add("volume", where, 0, "no FAT, NTFS or exFAT file system");
      return;
    }
    // Type 0, an unused entry in an MBR, is not compared.
    if (volume.partition_type != 0 &&
        PartitionTypeOf(volume.file_system) != volume.partition_type) {
      Add("MBR", Lba(0), 0,
          "partition type " + Hex2(volume.partition_type) + " does not fit its " +
              volume.file_system + " volume");
    }
    if (expect_.file_system && *expect_.file_system != volume.file_system) {
      Add("volume", where, 0,
          "the file system is " + volume.file_system + ", not " + *expect_.file_system);
    }
    std::string complaint;
    // A complaint does not end the checks: label and files are still compared.
    if (!CheckFileSystem(volume.file_system, copy, &complaint)) {
      Add("volume", where, 0, "the file system is not clean: " + complaint);
    }
    if (expect_.label && *expect_.label != volume.label) {
      Add("volume", where, 0,
          "the label is \"" + volume.label + "\", not \"" + *expect_.label + "\"");
    }
    // Without a preload folder the tree is not opened and the volume's files are not counted.
    if (!expect_.preload) return;
    // The tree exists only during the callback, so the whole comparison runs inside it.
    if (!WithVolumeTree(
            volume.file_system, copy, input_.work_folder,
            [&](const std::string& tree) { CompareTree(tree, where, &volume); }, &reason)) {
      Add("preload", where, 0, reason);
    }
  }

  // The partition manager's areas of the media modes that have them.
  void CheckAreas() {
    // The encrypted drive keeps its protected area beside the data space; any protected area the
    // drive has holds a FAT.
    const bool needs_protected = expect_.media_type && *expect_.media_type == 2;
    if (needs_protected && input_.protected_area.empty()) {
      Add("area", "protected area", 0, "the drive has no protected area (MediaType 2)");
    }
    std::string complaint;
    if (!input_.protected_area.empty() &&
        !CheckFileSystem("fat", input_.protected_area, &complaint)) {
      Add("area", "protected area", 0, "its FAT is not clean: " + complaint);
    }
    if (!expect_.cd_image) return;
    if (input_.cd_area.empty()) {
      Add("area", "CD-ROM area", 0, "the drive has no CD-ROM area");
      return;
    }
    // The finding's byte has 32 bits; the text gives the offset in full.
    const int64_t differs = FirstDifferenceFromImage(*expect_.cd_image, input_.cd_area);
    if (differs >= 0) {
      Add("area", "CD-ROM area", static_cast<uint32_t>(differs),
          "differs from the image " + *expect_.cd_image + " from byte " + std::to_string(differs));
    }
  }

  void CompareTree(const std::string& root, const std::string& where, VolumeFound* volume) {
    // Only the preload side leaves out dot folders: one there is not missed on the volume, but one
    // on the volume is reported as extra.
    const std::map<std::string, bool> want = TreeOf(*expect_.preload, true);
    const std::map<std::string, bool> have = TreeOf(root, false);
    for (const auto& [path, folder] : have) volume->files += folder ? 0 : 1;
    for (const auto& [path, folder] : want) {
      const auto found = have.find(path);
      if (found == have.end()) {
        Add("preload", path, 0,
            std::string(folder ? "the folder" : "the file") + " is missing on the " + where);
        continue;
      }
      if (found->second != folder) {
        Add("preload", path, 0,
            std::string("is a ") + (found->second ? "folder" : "file") + " on the " + where);
        continue;
      }
      // A folder needs only to exist; its contents are entries of their own.
      if (folder) continue;
      bool unreadable = false;
      const int64_t differs =
          FirstDifference(*expect_.preload + "/" + path, root + "/" + path, &unreadable);
      // Asked first, because FirstDifference returns -1 for unreadable files as well as for equal
      // ones.
      if (unreadable) {
        Add("preload", path, 0, "cannot be read on both sides");
      } else if (differs >= 0) {
        Add("preload", path, static_cast<uint32_t>(differs),
            "differs from the preload file from byte " + std::to_string(differs));
      }
    }
    // The trees are flat maps, so an extra folder yields one finding for itself and one for each
    // path below it.
    for (const auto& [path, folder] : have) {
      if (want.count(path) == 0) {
        Add("preload", path, 0, "is on the " + where + " but not in the preload folder");
      }
    }
  }

  const VolumeInput& input_;
  const VolumeExpectation& expect_;
  VolumeReport report_;
};

}  // namespace

VolumeReport CheckVolume(const VolumeInput& input, const VolumeExpectation& expect) {
  return VolumeChecker(input, expect).Run();
}

}  // namespace sim::check
