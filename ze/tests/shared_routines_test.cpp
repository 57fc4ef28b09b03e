// The shared routines: operating-system name and file version for the log header, and the group
// page table wrapper over the PLM library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "flash/group_page_table.h"
#include "platform/byte_order.h"
#include "platform/testing/temp_folder.h"
#include "support/os_name.h"
#include "support/version_text.h"

namespace ze {
namespace {

using Platform = OsVersion::Platform;

// Each case gives platform, major, minor, build and the system's extra text. Some names depend on
// the build alone: 951 to 1080 is Windows 95 SP1 and 1081 is OSR2, while 10.0 is Windows 10 at
// build 19045 and Windows 11 at 22631. A version without a name, such as 6.4, yields just the
// extra text.
TEST(OsNameTest, NamesByPlatformVersionAndBuild) {
  const struct {
    OsVersion version;
    const char* text;
  } cases[] = {
      {{Platform::kWindows9x, 4, 0, 950, " A"}, "Windows 95\n A"},
      {{Platform::kWindows9x, 4, 0, 951, " B"}, "Windows 95 SP1\t B"},
      {{Platform::kWindows9x, 4, 0, 1080, ""}, "Windows 95 SP1\t"},
      {{Platform::kWindows9x, 4, 0, 1081, ""}, "Windows 95 OSR2\t"},
      {{Platform::kWindows9x, 4, 0, 900, "x"}, "x"},
      {{Platform::kWindows9x, 4, 10, 1998, ""}, "Windows 98\t"},
      {{Platform::kWindows9x, 4, 10, 2182, ""}, "Windows 98 SP1\t"},
      {{Platform::kWindows9x, 4, 10, 2222, ""}, "Windows 98 SE\t"},
      {{Platform::kWindows9x, 4, 90, 3000, ""}, "Windows ME\t"},
      {{Platform::kWindowsNt, 3, 51, 1057, ""}, "Windows NT 3.51\t"},
      {{Platform::kWindowsNt, 4, 0, 1381, "Service Pack 6"}, "Windows NT 4\tService Pack 6"},
      {{Platform::kWindowsNt, 5, 0, 2195, ""}, "Windows 2000\t"},
      {{Platform::kWindowsNt, 5, 1, 2600, "Service Pack 3"}, "Windows XP\tService Pack 3"},
      {{Platform::kWindowsNt, 5, 2, 3790, ""}, "Windows Server 2003\t"},
      {{Platform::kWindowsNt, 6, 0, 6002, ""}, "Windows Vista\t"},
      {{Platform::kWindowsNt, 6, 1, 7601, "Service Pack 1"}, "Windows 7\tService Pack 1"},
      {{Platform::kWindowsNt, 6, 2, 9200, ""}, "Windows 8\t"},
      {{Platform::kWindowsNt, 6, 3, 9600, ""}, "Windows 8.1\t"},
      {{Platform::kWindowsNt, 6, 4, 9800, "sp"}, "sp"},
      {{Platform::kWindowsNt, 10, 0, 19045, ""}, "Windows 10\t"},
      {{Platform::kWindowsNt, 10, 0, 22631, ""}, "Windows 11\t"},
      {{Platform::kLinux, 6, 1, 0, "6.1.0-18-amd64"}, "Linux\t6.1.0-18-amd64"},
  };
  for (const auto& c : cases) {
    // Old content makes a routine that appends without clearing fail.
    std::string text = "left from before";
    ASSERT_EQ(OsNameOf(c.version, &text), 1);
    EXPECT_EQ(text, c.text);
  }
  EXPECT_EQ(OsNameOf(OsVersion{}, nullptr), 0);
}

TEST(OsNameTest, ThisSystemIsNamed) {
  std::string text;
  ASSERT_EQ(GetOsName(&text), 1);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // prefix has six characters, so the size check below requires some text after it.
  EXPECT_EQ(text.rfind("Linux\t", 0), 0u) << text;
  EXPECT_GT(text.size(), 6u);
  EXPECT_EQ(GetOsName(nullptr), 0);
}

// A version record: its head, the key "VS_VERSION_INFO" in UTF-16, padding, and the fixed block
// of file version a.b.c.d.
std::string VersionRecord(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  // The 92 bytes are 40 for head, key and padding and 52 for the fixed block. The key fills bytes
  // 6 to 35, and the zeros up to byte 40 serve as its terminator and padding.
  std::string record(92, '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(record.data());
  platform::PutLe16(bytes, 92);
  platform::PutLe16(bytes + 2, 52);
  const std::string key = "VS_VERSION_INFO";
  // Writes only the low byte of each UTF-16 unit; the high bytes are zero from the start.
  for (size_t i = 0; i < key.size(); ++i) bytes[6 + 2 * i] = static_cast<uint8_t>(key[i]);
  platform::PutLe32(bytes + 40, 0xFEEF04BD);
  platform::PutLe32(bytes + 44, 0x00010000);
  // Two 16-bit parts share a word, the first in the upper half: 2.10 is stored as 0x0002000A.
  platform::PutLe32(bytes + 48, uint32_t{a} << 16 | b);
  platform::PutLe32(bytes + 52, uint32_t{c} << 16 | d);
  return record;
}

// A signature counts only with its key before it and the expected block version after it;
// otherwise the search goes on or ends at 0.0.0.0. The first read is 1 MiB + 92 bytes, so a record
// at 1 MiB ends exactly with it. One starting 42 bytes later is cut inside the file version, and
// one 80 bytes later is cut inside the key.
TEST(FileVersionTest, VersionBlockAnywhereInTheFile) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  const struct {
    const char* what;
    std::string content;
    const char* text;
  } cases[] = {
      {"record at an odd offset", "MZ\x90" + VersionRecord(2, 10, 300, 4) + "tail", "2.10.300.4"},
      {"first record counts", VersionRecord(1, 2, 3, 4) + VersionRecord(5, 6, 7, 8), "1.2.3.4"},
      {"signature without its key",
       VersionRecord(1, 2, 3, 4).replace(6, 2, "W\0", 2) + VersionRecord(9, 8, 7, 6), "9.8.7.6"},
      {"signature without its block version",
       VersionRecord(1, 2, 3, 4).replace(44, 4, std::string("\x01\x00\x02\x00", 4)), "0.0.0.0"},
      {"a bare block", VersionRecord(1, 2, 3, 4).substr(40), "0.0.0.0"},
      {"record cut short", VersionRecord(1, 2, 3, 4).substr(0, 80), "0.0.0.0"},
      {"no block", "plain bytes", "0.0.0.0"},
      // The file is read in chunks of a megabyte and a record's length: records at and across
      // the ends of the chunks.
      {"record ending where the first read ends",
       std::string(1 << 20, 'x') + VersionRecord(3, 1, 4, 1), "3.1.4.1"},
      {"record across the first read's end",
       std::string((1 << 20) + 42, 'x') + VersionRecord(2, 7, 1, 8), "2.7.1.8"},
      {"key across the first read's end",
       std::string((1 << 20) + 80, 'x') + VersionRecord(1, 4, 1, 4), "1.4.1.4"},
      {"record deep in the file", std::string((3 << 20) + 7, 'x') + VersionRecord(6, 0, 2, 2),
       "6.0.2.2"},
      {"a keyless record across a read's end, then a record",
       std::string((1 << 20) + 60, 'x') + VersionRecord(1, 1, 1, 1).replace(6, 2, "W\0", 2) +
           VersionRecord(5, 5, 5, 5),
       "5.5.5.5"},
      {"empty file", "", "0.0.0.0"},
  };
  for (const auto& c : cases) {
    const std::string path = folder.File("module.so");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is read. Truncation removes the longer content of earlier cases.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    std::string text;
    ASSERT_EQ(GetFileVersionText(path.c_str(), &text), 1) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
  }
  std::string text;
  EXPECT_EQ(GetFileVersionText(folder.File("missing").c_str(), &text), 1);
  EXPECT_EQ(text, "0.0.0.0");
  EXPECT_EQ(GetFileVersionText(nullptr, &text), 0);
}

// Runs the search on the real built library, so it fails if the version record is not linked in or
// cannot be found.
TEST(FileVersionTest, TheLibraryCarriesItsVersion) {
  const std::string path = LibraryFilePath();
  ASSERT_FALSE(path.empty());
  std::string text;
  ASSERT_EQ(GetFileVersionText(path.c_str(), &text), 1);
  EXPECT_EQ(text, "1.0.0.0");
}

TEST(GroupPageTableTest, ModeZeroIsTheIdentityAndAClearedBitmap) {
  CGroupPageTable table(0);
  // The filler is no valid result here, so an entry left unwritten would show.
  std::vector<uint16_t> entries(6, 0xEEEE);
  int count = 0;
  ASSERT_EQ(table.GroupPageTable(entries, &count), 1);
  EXPECT_EQ(entries, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(count, 6);

  // 100 bits: 12 whole bytes and the low four bits of byte 12; the bits past 100 stay.
  std::vector<uint8_t> bitmap(14, 0xAB);
  ASSERT_EQ(table.BadBlockBitmap(bitmap, 100, &count), 1);
  EXPECT_EQ(count, 100);
  std::vector<uint8_t> expected(14, 0);
  // Bits 96 to 99 are the low half of byte 12: 0xAB with them cleared is 0xA0.
  expected[12] = 0xA0;
  expected[13] = 0xAB;
  EXPECT_EQ(bitmap, expected);
  // Twelve bytes hold 96 bits, too few for 100, so the call must refuse and not clear only part.
  EXPECT_EQ(table.BadBlockBitmap(std::span(bitmap).first(12), 100, &count), 0);
}

TEST(GroupPageTableTest, ListedPagesClearTheirBitsOfTheSelectedGroup) {
  // A type with two groups.
  int type = 1;
  // Takes the first type whose cell type is 2. Each handle is destroyed before the loop can break,
  // and type ends at 20 if none matches, which the assertion below catches.
  for (; type <= 19; ++type) {
    PLM_HANDLE handle = PLM_Initialize(type);
    const int cells = PLM_GetCellType(handle);
    PLM_Destroy(handle);
    if (cells == 2) break;
  }
  ASSERT_LE(type, 19);
  CGroupPageTable table(type);
  // A handle separate from the wrapper's, so the expected lists come straight from the library.
  PLM_HANDLE handle = PLM_Initialize(type);
  const int pages = PLM_GetPagesPerBlock(handle);
  for (int group : {0, 1}) {
    table.SelectGroup(group);
    std::vector<uint16_t> listed(512);
    int listed_count = 0;
    ASSERT_EQ(group == 0 ? PLM_GetGroupATable(handle, listed.data(), 512, &listed_count)
                         : PLM_GetGroupBTable(handle, listed.data(), 512, &listed_count),
              1);
    std::vector<uint16_t> entries(512);
    int count = 0;
    ASSERT_EQ(table.GroupPageTable(entries, &count), 1);
    EXPECT_EQ(count, listed_count);
    // Both vectors start as 512 zeros, so comparing them whole also shows that nothing was written
    // past the count.
    EXPECT_EQ(entries, listed);

    // Rounded up to whole bytes and cleared first, so each set bit must have been written by the
    // call.
    std::vector<uint8_t> bitmap((static_cast<size_t>(pages) + 7) / 8, 0);
    ASSERT_EQ(table.BadBlockBitmap(bitmap, pages, &count), 1);
    EXPECT_EQ(count, listed_count);
    for (int page = 0; page < pages; ++page) {
      // The search stops at listed_count: the zeros in the unused tail would otherwise make page 0
      // look listed.
      const bool in_group = std::find(listed.begin(), listed.begin() + listed_count, page) !=
                            listed.begin() + listed_count;
      EXPECT_EQ(((bitmap[page / 8] >> (page % 8)) & 1) == 0, in_group) << group << " " << page;
    }
    // A bitmap shorter than the block: pages past it name no bit.
    std::vector<uint8_t> short_map(3, 0x00);
    // Only two of the three bytes are handed over. Pages outside the group set their bits, so a
    // write beyond the 16 bits could show in the third byte, which must stay zero.
    ASSERT_EQ(table.BadBlockBitmap(std::span(short_map).first(2), 16, &count), 1);
    EXPECT_EQ(short_map[2], 0x00);
  }
  PLM_Destroy(handle);
  // A type the library does not know gives no table.
  CGroupPageTable unknown(99);
  std::vector<uint16_t> entries(8);
  int count = 7;
  EXPECT_EQ(unknown.GroupPageTable(entries, &count), 0);
}

}  // namespace
}  // namespace ze
