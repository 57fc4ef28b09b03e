// The volume level of the drive check on disks made by the host's own tools (mkfs.fat, mtools):
// a sound disk of each layout has no finding, and each finding is forced once by one change to
// the disk, its areas, its PINF page or what the check expects.
#include "sim/checker/volume_check.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mbr_layout.h"
#include "platform/byte_order.h"
#include "platform/program_run.h"
#include "platform/testing/temp_folder.h"

namespace sim::check {
namespace {

namespace fs = std::filesystem;

// At 512 bytes a sector this is 40 MiB. The partition runs from LBA 128 to 80128, inside the
// 81920. FAT32 needs at least 65525 clusters, and with one-sector clusters the 80000-sector volume
// still has some 78,700 after its FATs, so much smaller sizes would no longer give a FAT32 volume.
constexpr uint64_t kDiskSectors = 81920;
constexpr uint32_t kPartitionStart = 128;
constexpr uint32_t kPartitionSectors = 80000;
constexpr const char* kLabel = "CHECKED";
constexpr const char* kSerial = "LOT7-0042";
constexpr size_t kPinfPage = 4096;

// Runs one host tool and fails the test with the tool's output. ASSERT returns from this function
// alone, so a caller goes on to its next command after a failure. MTOOLS_SKIP_CHECK turns off
// mtools' own sanity checks of the image.
void Tool(const std::vector<std::string>& argv) {
  const platform::ProgramResult result = platform::RunProgram(argv, 60000, {"MTOOLS_SKIP_CHECK=1"});
  ASSERT_TRUE(result.Succeeded()) << argv[0] << ": " << result.output;
}

// Patches bytes in place. The file must exist already: opening with both in and out neither
// creates nor truncates it, so everything around the patch stays.
void WriteBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The result has `length` bytes even when the file ends sooner; the bytes not read stay zero.
std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t length) {
  std::vector<uint8_t> bytes(length);
  std::ifstream file(path, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  return bytes;
}

// Empties the file before growing it, so old contents are gone and every sector reads as zero. The
// NoFileSystem case blanks its disk this way.
void MakeSparse(const std::string& path, uint64_t sectors) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  fs::resize_file(path, sectors * kSectorBytes);
}

// Entry `slot` of the partition sector: status, type, first LBA, sectors.
void SetEntry(const std::string& disk, uint32_t slot, uint8_t status, uint8_t type, uint32_t first,
              uint32_t sectors) {
  // The CHS bytes (1 to 3 and 5 to 7) stay zero; the LBA fields alone place the partition. The
  // whole 16-byte entry is replaced, so a case that changes one field has to pass the others
  // again. Slot 1 lands at 446 + 16 = 462.
  std::vector<uint8_t> entry(kMbrEntryBytes, 0);
  entry[0] = status;
  entry[4] = type;
  platform::PutLe32(&entry[8], first);
  platform::PutLe32(&entry[12], sectors);
  WriteBytes(disk, kMbrEntriesAt + slot * kMbrEntryBytes, entry);
}

// A FAT32 volume of `sectors` at `first` of the disk, holding the preload tree.
void MakeFatVolume(const std::string& disk, uint64_t first, uint64_t sectors,
                   const std::string& tree) {
  // mkfs.fat takes its offset in sectors but its size in 1024-byte blocks, hence the half: 80000
  // sectors are passed as 40000. One sector per cluster (-s 1) keeps the cluster count high enough
  // for FAT32.
  Tool({"mkfs.fat", "-F", "32", "-s", "1", "-n", kLabel, "--offset", std::to_string(first), disk,
        std::to_string(sectors / 2)});
  // mtools reads the part after @@ as a byte offset into the image: a volume at LBA 128 is opened
  // at 65536, the flat one at 0.
  const std::string image = disk + "@@" + std::to_string(first * kSectorBytes);
  // The folders come first because mcopy does not make them.
  Tool({"mmd", "-i", image, "::/Docs", "::/Docs/Deep"});
  Tool({"mcopy", "-i", image, tree + "/top.bin", "::/top.bin"});
  Tool({"mcopy", "-i", image, tree + "/Docs/read me.txt", "::/Docs/read me.txt"});
  Tool({"mcopy", "-i", image, tree + "/Docs/Deep/last.txt", "::/Docs/Deep/last.txt"});
}

void MakeTree(const std::string& root) {
  fs::create_directories(root + "/Docs/Deep");
  // This folder is in the preload tree but is not put on the volumes. As the sound disks must give
  // no finding, the check has to leave it out of the comparison.
  fs::create_directories(root + "/.git");
  std::string bytes;
  // 29 is odd, so the pattern runs through all 256 byte values before it repeats. 9000 bytes fill
  // 18 one-sector clusters, so the file needs a real cluster chain, unlike the two short text
  // files.
  for (uint32_t i = 0; i < 9000; ++i) bytes += static_cast<char>((i * 29 + 3) & 0xFF);
  std::ofstream(root + "/top.bin", std::ios::binary) << bytes;
  std::ofstream(root + "/Docs/read me.txt") << "preloaded\n";
  std::ofstream(root + "/Docs/Deep/last.txt") << "deep\n";
  std::ofstream(root + "/.git/config") << "never copied\n";
}

// A PINF page as the checker takes it: the format kind at 1408, the serial as the page decoder
// gave it.
std::vector<uint8_t> PinfPage(uint8_t format_kind) {
  std::vector<uint8_t> page(kPinfPage, 0);
  std::memcpy(page.data(), "PINF", 4);
  // The index is not bounds-checked, so kPinfPage must stay larger than kPinfFormatKindByte.
  page[kPinfFormatKindByte] = format_kind;
  return page;
}

// One check: the disk, its areas and page, and what is expected of them.
struct Scene {
  std::string folder;
  // The scene's own copy of the preload folder, which expect.preload names. Cases edit it freely
  // to make it differ from the volume.
  std::string tree;
  VolumeInput input;
  VolumeExpectation expect;
};

// Formatting is slow, so the disks are made once per suite in base_ and each test works on copies
// in its own folder_. VolumeFindingTest inherits the suite setup and runs it again for itself; the
// teardown's reset comes between the two. Tests must not write to the files in base_, as later
// tests copy them.
class VolumeCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = std::make_unique<platform::testing::TempFolder>();
    fs::create_directories(base_->path());
    MakeTree(base_->File("tree"));
    const std::string flat = base_->File("flat.img");
    MakeSparse(flat, kDiskSectors);
    MakeFatVolume(flat, 0, kDiskSectors, base_->File("tree"));
    const std::string partitioned = base_->File("partitioned.img");
    MakeSparse(partitioned, kDiskSectors);
    MakeFatVolume(partitioned, kPartitionStart, kPartitionSectors, base_->File("tree"));
    // Written after the volume, which starts at LBA 128 and so leaves sector 0 free. 80 marks the
    // partition bootable and 0C is FAT32 with LBA, which is what the sound MediaType 1 disk must
    // show.
    SetEntry(partitioned, 0, 0x80, 0x0C, kPartitionStart, kPartitionSectors);
    // Without the signature ReadMbr returns no entries, and the disk would count as having no
    // partition table.
    WriteBytes(partitioned, kMbrSignatureAt, {0x55, 0xAA});
    const std::string area = base_->File("protected.img");
    MakeSparse(area, 8192);
    Tool({"mkfs.fat", area});
    Tool({"mcopy", "-i", area, base_->File("tree") + "/top.bin", "::/top.bin"});
  }
  static void TearDownTestSuite() { base_.reset(); }

  // A scene of copies: the flat disk (MediaType 0) or the partitioned one (MediaType 1), with
  // every expectation a sound drive meets.
  Scene MakeScene(bool partitioned) {
    // The layout test removes this folder between its two rounds, so it is made again here. The
    // copies below throw if their target exists, so a second scene in one test needs the folder
    // emptied first.
    fs::create_directories(folder_.path());
    Scene scene;
    scene.folder = folder_.path();
    scene.tree = folder_.File("tree");
    fs::copy(base_->File("tree"), scene.tree, fs::copy_options::recursive);
    const std::string disk = folder_.File("disk.img");
    fs::copy_file(base_->File(partitioned ? "partitioned.img" : "flat.img"), disk);
    scene.input.disk_image = disk;
    scene.input.sectors = kDiskSectors;
    scene.input.serial = kSerial;
    scene.input.pinf_page = PinfPage(1);
    scene.input.work_folder = folder_.File("work");
    scene.expect.media_type = partitioned ? 1 : 0;
    scene.expect.file_system = "fat32";
    scene.expect.label = kLabel;
    scene.expect.preload = scene.tree;
    scene.expect.serial = kSerial;
    scene.expect.format_kind = 1;
    scene.expect.capacity = kDiskSectors;
    return scene;
  }

  // Copied for the test, since ADirtyProtectedAreaIsNamed damages the area it gets.
  std::string ProtectedArea() {
    const std::string path = folder_.File("protected.img");
    fs::copy_file(base_->File("protected.img"), path);
    return path;
  }

  platform::testing::TempFolder folder_;
  static inline std::unique_ptr<platform::testing::TempFolder> base_;
};

std::string Described(const VolumeReport& report) {
  return FormatVolumeReport(report);
}

TEST_F(VolumeCheckTest, SoundDisksOfEachLayoutHaveNoFinding) {
  for (bool partitioned : {false, true}) {
    SCOPED_TRACE(partitioned ? "partitioned" : "flat");
    Scene scene = MakeScene(partitioned);
    const VolumeReport report = CheckVolume(scene.input, scene.expect);
    EXPECT_TRUE(report.clean()) << Described(report);
    ASSERT_EQ(report.volumes.size(), 1u);
    const VolumeFound& v = report.volumes[0];
    EXPECT_EQ(v.first, partitioned ? kPartitionStart : 0u);
    EXPECT_EQ(v.partition_type, partitioned ? 0x0C : 0);
    EXPECT_EQ(v.file_system, "fat32");
    EXPECT_EQ(v.label, kLabel);
    // top.bin, read me.txt and last.txt; the tree's .git/config is not on the volume.
    EXPECT_EQ(v.files, 3u);
    EXPECT_EQ(report.format_kind, 1);
    EXPECT_FALSE(fs::exists(scene.input.work_folder)) << "the work folder is left behind";
    // Clears the way for the next round's MakeScene, whose copies do not overwrite.
    fs::remove_all(folder_.path());
  }
}

// The encrypted drive's protected area and the CD-ROM area, sound.
TEST_F(VolumeCheckTest, SoundAreasHaveNoFinding) {
  Scene scene = MakeScene(false);
  scene.expect.media_type = 3;
  scene.input.protected_area = ProtectedArea();
  const std::string image = folder_.File("cd.iso");
  std::ofstream(image, std::ios::binary) << std::string(3000, 'C');
  scene.input.cd_area = folder_.File("cd-area.img");
  // The area is 8192 bytes and the image 3000, so this also shows that a zero tail after the image
  // gives no finding.
  MakeSparse(scene.input.cd_area, 16);
  WriteBytes(scene.input.cd_area, 0, std::vector<uint8_t>(3000, 'C'));
  scene.expect.cd_image = image;
  const VolumeReport report = CheckVolume(scene.input, scene.expect);
  EXPECT_TRUE(report.clean()) << Described(report);
}

// One row of the table below. `change` runs on a sound scene before the check; afterwards `table`
// and `byte` must match the finding exactly, while `text` need only occur in it.
struct FindingCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  bool partitioned;
  std::function<void(Scene&)> change;
  const char* table;
  const char* text;  // part of the finding's text
  uint32_t byte;
};

class VolumeFindingTest : public VolumeCheckTest,
                          public ::testing::WithParamInterface<FindingCase> {};

TEST_P(VolumeFindingTest, OneChangeGivesItsOneFinding) {
  const FindingCase& c = GetParam();
  Scene scene = MakeScene(c.partitioned);
  c.change(scene);
  const VolumeReport report = CheckVolume(scene.input, scene.expect);
  // Exactly one finding is allowed, so a change that would break a second rule must also drop or
  // adjust that expectation. The assertion also guards the access to findings[0].
  ASSERT_EQ(report.findings.size(), 1u) << Described(report);
  const Finding& f = report.findings[0];
  EXPECT_EQ(f.table, c.table);
  EXPECT_NE(f.text.find(c.text), std::string::npos) << f.text;
  EXPECT_EQ(f.byte, c.byte) << f.text;
}

// The first FAT's entry of the root folder's cluster marked free: fsck.fat finds the two FATs
// differ and the root folder on a free cluster.
void FreeRootCluster(const std::string& disk, uint64_t first) {
  // Bytes 14 and 15 of a FAT boot sector count the reserved sectors, and the first FAT follows
  // them. FAT32 entries take four bytes, so cluster 2, where mkfs.fat puts the root folder, is at
  // byte 8. With 32 reserved sectors and `first` 0 the write goes to 32 * 512 + 8 = 16392.
  const std::vector<uint8_t> boot = ReadBytes(disk, first * kSectorBytes, kSectorBytes);
  const uint16_t reserved = platform::GetLe16(&boot[14]);
  WriteBytes(disk, (first + reserved) * kSectorBytes + 8, {0, 0, 0, 0});
}

// Also creates the file when there is none, as PreloadFileMissing needs.
void OverwriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

const FindingCase kFindingCases[] = {
    {"LabelOtherThanExpected", false, [](Scene& s) { s.expect.label = "OTHER"; }, "volume",
     "the label is \"CHECKED\", not \"OTHER\"", 0},
    {"FileSystemOtherThanExpected", false, [](Scene& s) { s.expect.file_system = "exfat"; },
     "volume", "the file system is fat32, not exfat", 0},
    {"FatNotClean", false,
     [](Scene& s) {
       FreeRootCluster(s.input.disk_image, 0);
       // The damaged root folder could also upset the comparison with the tree, so the preload is
       // not expected here.
       s.expect.preload.reset();
     },
     "volume", "the file system is not clean: fsck.fat exit 1", 0},
    {"NoFileSystem", false,
     [](Scene& s) {
       MakeSparse(s.input.disk_image, kDiskSectors);
       s.expect.preload.reset();
     },
     "volume", "no FAT, NTFS or exFAT file system", 0},
    {"PreloadFileMissing", false,
     [](Scene& s) { OverwriteFile(s.tree + "/Docs/new.txt", "new\n"); }, "preload",
     "the file is missing on the volume at LBA 0", 0},
    {"PreloadFolderMissing", false, [](Scene& s) { fs::create_directories(s.tree + "/Empty"); },
     "preload", "the folder is missing on the volume at LBA 0", 0},
    {"PreloadFileDiffers", false,
     [](Scene& s) { OverwriteFile(s.tree + "/Docs/read me.txt", "preLoaded\n"); }, "preload",
     "differs from the preload file from byte 3", 3},
    {"PreloadFileShorter", false,
     [](Scene& s) { OverwriteFile(s.tree + "/Docs/read me.txt", "pre"); }, "preload",
     "differs from the preload file from byte 3", 3},
    {"FileOnlyOnTheVolume", false, [](Scene& s) { fs::remove(s.tree + "/top.bin"); }, "preload",
     "is on the volume at LBA 0 but not in the preload folder", 0},
    {"FolderWhereAFileIs", false,
     [](Scene& s) {
       // The name stays and only its kind changes, so the check reports one mismatch, not a
       // missing folder and an extra file.
       fs::remove(s.tree + "/top.bin");
       fs::create_directories(s.tree + "/top.bin");
     },
     "preload", "is a file on the volume at LBA 0", 0},
    {"SerialOtherThanExpected", false, [](Scene& s) { s.expect.serial = "LOT7-0043"; }, "PINF",
     "the serial is \"LOT7-0042\", not \"LOT7-0043\"", 0},
    {"SerialMissing", false, [](Scene& s) { s.input.serial.reset(); }, "PINF",
     "the serial is missing, not \"LOT7-0042\"", 0},
    {"FormatKindOtherThanExpected", false, [](Scene& s) { s.expect.format_kind = 0; }, "PINF",
     "the format kind is 1, not 0", kPinfFormatKindByte},
    {"PinfPageTooShort", false, [](Scene& s) { s.input.pinf_page.resize(kPinfFormatKindByte); },
     "PINF", "no PINF page of 1409 bytes was read", kPinfFormatKindByte},
    {"CapacityOtherThanTheRun", false, [](Scene& s) { s.expect.capacity = kDiskSectors - 1; },
     "disk", "the drive presents 81920 sectors, not the run's 81919", 0},
    {"NoPartitionTableForMediaType1", false, [](Scene& s) { s.expect.media_type = 1; }, "MBR",
     "the disk has no partition table (MediaType 1)", 0},
    {"PartitionTableForMediaType0", true, [](Scene& s) { s.expect.media_type = 0; }, "MBR",
     "the disk has a partition table, not a file system at LBA 0 (MediaType 0)", 0},
    {"PartitionNotBootable", true,
     [](Scene& s) {
       SetEntry(s.input.disk_image, 0, 0x00, 0x0C, kPartitionStart, kPartitionSectors);
     },
     "MBR", "the partition is not marked bootable (status 00)", kMbrEntriesAt},
    {"StatusByteNeither00Nor80", true,
     [](Scene& s) {
       SetEntry(s.input.disk_image, 0, 0x81, 0x0C, kPartitionStart, kPartitionSectors);
       // MediaType 1 also demands status 80, as the case above shows, so it is dropped to leave
       // the finding about the invalid byte alone.
       s.expect.media_type.reset();
     },
     "MBR", "partition 1's status byte is 81, neither 00 nor 80", kMbrEntriesAt},
    {"PartitionTypeDoesNotFit", true,
     [](Scene& s) {
       // 0E is the type for FAT16 with LBA, while the volume inside is still FAT32.
       SetEntry(s.input.disk_image, 0, 0x80, 0x0E, kPartitionStart, kPartitionSectors);
     },
     "MBR", "partition type 0E does not fit its fat32 volume", 0},
    {"PartitionPastTheDisk", true,
     [](Scene& s) {
       // The partition ends at 128 + 80000 = 80128, one past this size. The image file itself
       // keeps its length, so the volume still reads whole, and the expected capacity follows so
       // that it adds no finding.
       s.input.sectors = kPartitionStart + kPartitionSectors - 1;
       s.expect.capacity = s.input.sectors;
     },
     "MBR", "partition 1 ends at LBA 80128, past the disk's 80127 sectors", kMbrEntriesAt + 12},
    {"NoProtectedAreaForMediaType2", false, [](Scene& s) { s.expect.media_type = 2; }, "area",
     "the drive has no protected area (MediaType 2)", 0},
    {"CdAreaMissing", false,
     [](Scene& s) {
       s.expect.cd_image = s.folder + "/cd.iso";
       OverwriteFile(*s.expect.cd_image, "CD");
     },
     "area", "the drive has no CD-ROM area", 0},
    {"CdAreaDiffers", false,
     [](Scene& s) {
       s.expect.cd_image = s.folder + "/cd.iso";
       OverwriteFile(*s.expect.cd_image, std::string(700, 'C'));
       s.input.cd_area = s.folder + "/cd-area.img";
       MakeSparse(s.input.cd_area, 4);
       WriteBytes(s.input.cd_area, 0, std::vector<uint8_t>(700, 'C'));
       // Byte 1000 lies past the 700-byte image but inside the 2048-byte area: what follows the
       // image must be zero as well.
       WriteBytes(s.input.cd_area, 1000, {1});
     },
     "area", "differs from the image", 1000},
    {"CdAreaShorterThanTheImage", false,
     [](Scene& s) {
       s.expect.cd_image = s.folder + "/cd.iso";
       OverwriteFile(*s.expect.cd_image, std::string(700, 'C'));
       s.input.cd_area = s.folder + "/cd-area.img";
       // All 512 bytes match, so the difference is reported at the first byte the area lacks.
       OverwriteFile(s.input.cd_area, std::string(512, 'C'));
     },
     "area", "differs from the image", 512},
};

INSTANTIATE_TEST_SUITE_P(Cases, VolumeFindingTest, ::testing::ValuesIn(kFindingCases),
                         [](const ::testing::TestParamInfo<FindingCase>& info) {
                           return std::string(info.param.name);
                         });

// Beside the table: a second partition over the first is named by both findings it gives, and
// a dirty protected area by its tool.
TEST_F(VolumeCheckTest, OverlappingPartitionsAreNamed) {
  Scene scene = MakeScene(true);
  // Covers LBA 228 to 248, inside the first partition's 128 to 80128.
  SetEntry(scene.input.disk_image, 1, 0x00, 0x0C, kPartitionStart + 100, 20);
  scene.expect.media_type.reset();
  const VolumeReport report = CheckVolume(scene.input, scene.expect);
  bool overlap = false;
  for (const Finding& f : report.findings) {
    // Looks for the finding among the others instead of counting them, since this change gives
    // more than one. The byte is the second entry's first-LBA field: 446 + 16 + 8 = 470.
    overlap = overlap || (f.table == "MBR" && f.text == "partition 2 overlaps partition 1" &&
                          f.byte == kMbrEntriesAt + kMbrEntryBytes + 8);
  }
  EXPECT_TRUE(overlap) << Described(report);
}

TEST_F(VolumeCheckTest, ADirtyProtectedAreaIsNamed) {
  Scene scene = MakeScene(false);
  scene.expect.media_type = 2;
  scene.input.protected_area = ProtectedArea();
  // The first clusters free in the first FAT, the file on them still listed.
  const std::vector<uint8_t> boot = ReadBytes(scene.input.protected_area, 0, kSectorBytes);
  const uint16_t reserved = platform::GetLe16(&boot[14]);
  // In a FAT12 table entries 0 and 1 fill bytes 0 to 2, so byte 3 starts cluster 2, and six zero
  // bytes free the four clusters 2 to 5. The second FAT is left as it was.
  WriteBytes(scene.input.protected_area, reserved * kSectorBytes + 3, {0, 0, 0, 0, 0, 0});
  const VolumeReport report = CheckVolume(scene.input, scene.expect);
  ASSERT_EQ(report.findings.size(), 1u) << Described(report);
  EXPECT_EQ(report.findings[0].table, "area");
  EXPECT_NE(report.findings[0].text.find("its FAT is not clean: fsck.fat exit 1"),
            std::string::npos)
      << report.findings[0].text;
}

// The partition sector's entries, field by field, little-endian.
TEST(MbrLayoutTest, EntriesAreReadByteForByte) {
  std::array<uint8_t, kSectorBytes> sector{};
  sector[510] = 0x55;
  sector[511] = 0xAA;
  // The CHS bytes are non-zero so that a field read from the wrong offset shows. First LBA 80 00
  // 00 00 is 0x80 and count 00 10 01 00 is 0x11000; the end, 0x11080, stays below the 0x20000
  // passed to ReadMbr, so no note is due.
  const uint8_t entry[16] = {0x80, 1, 2, 3, 0x07, 4, 5, 6, 0x80, 0, 0, 0, 0x00, 0x10, 0x01, 0};
  // Slot 2, at byte 478. The other three slots stay zero and must not come back as entries.
  std::memcpy(&sector[446 + 16 * 2], entry, sizeof entry);
  std::vector<std::string> notes;
  const std::vector<MbrEntry> entries =
      ReadMbr(sector, 0x20000, [&](uint32_t, const std::string& text) { notes.push_back(text); });
  EXPECT_TRUE(notes.empty());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].slot, 2u);
  EXPECT_TRUE(entries[0].bootable());
  EXPECT_EQ(entries[0].type, 0x07);
  EXPECT_EQ(entries[0].first, 0x80u);
  EXPECT_EQ(entries[0].sectors, 0x11000u);
  // The entry is still in place, yet a broken signature must suppress it. The note names byte 510,
  // where the signature starts, though the changed byte is 511.
  sector[511] = 0;
  EXPECT_TRUE(ReadMbr(sector, 0x20000, [&](uint32_t byte, const std::string& text) {
                notes.push_back(std::to_string(byte) + " " + text);
              }).empty());
  EXPECT_EQ(notes, std::vector<std::string>{"510 the first sector does not end with 55 AA"});
}

}  // namespace
}  // namespace sim::check
