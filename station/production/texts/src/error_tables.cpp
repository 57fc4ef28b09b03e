/*
 * Holds the English wording of the run's error codes in constant tables and finds one text by its
 * index. The tables are private to this source; each accessor hands out a small view, a pointer to
 * the rows and their count, which a caller passes to the lookup together with an index already cut
 * out of the 32-bit code. Index ranges overlap between tables, so the right table has to be chosen
 * from the code's other bits first. Nothing is built at run time and nothing changes, so there is
 * no set-up call and no state between lookups.
 */
#include "error_tables.h"

#include <iterator>

namespace station::texts::tables {
namespace {

// The index is the low twelve bits of an MP_ERR code: MP_ERR_COPY_TEST, 0x10000001, gives 1.
// MP_ERR_FORMAT is 0x10004000, so its index is 0 and row 0 is a real entry. Its bits 12 to 15 also
// hold 4, the same value as kSortingGroup; bit 28 must therefore be considered before the group,
// or a format failure would be looked up among the sorting texts, which have no row 0.
constexpr IndexedText kProductionSteps[] = {
    {0, "Format fail!"},        {1, "Copy test fail!"},    {2, "Partition fail!"},
    {3, "Check FAT Fail!"},     {4, "Preload fail!"},      {5, "Get DiskLetter fail!"},
    {6, "Create Handle fail!"}, {7, "Test Group A Fail!"}, {8, "Test OverLap Block Fail!"},
    {9, "Get ECC Table Fail!"},
};

// Keyed by bits 16 to 27 shifted down: 0x202B0000 gives 0x2B, which is 43, the last row. There is
// no row 0, because a zero here means that the low bits tell a module error instead. Indexes 1 and
// 5 share one wording, so a text alone does not identify its code.
constexpr IndexedText kLibraryIndexes[] = {
    {1, "Firmware file not found"},
    {2, "Unknown function ID"},
    {3, "Update execute file not found"},
    {4, "Execute file not found"},
    {5, "Firmware file not found"},
    {6, "Invalid parameter"},
    {7, "Invalid capacity"},
    {8, "Image file not found"},
    {9, "Allocate size to large"},
    {10, "Allocate size small than image size"},
    {11, "Password not found"},
    {12, "Incorrect password length"},
    {13, "Hint not found"},
    {14, "Incorrect hint length"},
    {15, "Password compare fail"},
    {16, "Invalid function"},
    {17, "Get partition information fail"},
    {18, "Set partition information fail"},
    {19, "Update image fail"},
    {20, "Update partition fail"},
    {21, "Partition lock fail"},
    {22, "Partition unlock fail"},
    {23, "Test password fail"},
    {24, "Change password fail"},
    {25, "Get device infomation fail"},
    {26, "Set device infomation fail"},
    {27, "Update old firmware not support"},
    {28, "Toggle write protect fail"},
    {29, "INQU not support"},
    {30, "NAND not support"},
    {31, "NFTL not support"},
    {32, "EXEC not support"},
    {33, "PM not support"},
    {34, "LEDC not support"},
    {35, "PINF not support"},
    {36, "TEPF not support"},
    {37, "RAMD not support"},
    {38, "SPTI not support"},
    {39, "APTI not support"},
    {40, "RPTI not support"},
    {41, "SCSI not support"},
    {42, "ATA not support"},
    {43, "RAID not support"},
};

// Keyed by the low twelve bits of a group 4 code: 0x20004009 gives row 9. The display number adds
// 1000, so these rows show as 1001 to 1022. A new index of 25 or more would run into the numbers
// the preformat rows show with base 0, which start at 1025.
constexpr IndexedText kSorting[] = {
    {1, "sorting event function fail"},
    {2, "sorting status function fail"},
    {3, "sorting set parameter fail"},
    {4, "sorting get parameter fail"},
    {5, "sorting set pattern fail"},
    {6, "sorting set table fail"},
    {7, "sorting erase fail"},
    {8, "sorting write fail"},
    {9, "sorting read compare fail"},
    {10, "sorting get result fail"},
    {11, "sorting is not TLC flash"},
    {12, "sorting power on/off fail"},
    {13, "sorting set feature fail"},
    {14, "sorting set block mapping fail"},
    {15, "sorting bad blocks too much"},
    {16, "sorting not support multi channel/multi bank"},
    {17, "sorting data length mismatch"},
    {18, "sorting set alpha table fail"},
    {19, "sorting verify IDBT fail"},
    {20, "sorting quick parameter fail"},
    {21, "sorting invalid sorting level"},
    {22, "Sorting user stop"},
};

// The rows keep the full module index, not an offset from kPreformatFirstIndex: 0x401 is 1025, the
// first row. Index 1024 already belongs to this range but has no row, so a lookup of it finds
// nothing.
constexpr IndexedText kPreformat[] = {
    {1025, "PF error allocate memory"},
    {1026, "PF error struct version or length"},
    {1027, "PF error load idbt"},
    {1028, "PF error load 1p idbt"},
    {1029, "PF error load 2p idbt"},
    {1030, "PF error mark erasefail block"},
    {1031, "PF error allocate system blocks"},
    {1032, "PF error generate pg0 groupa map"},
    {1033, "PF error build ldbt"},
    {1034, "PF error build pmtinfo"},
    {1035, "PF error build l2pblock"},
    {1036, "PF error build pgtblock"},
    {1037, "PF error uiniform setting"},
    {1038, "PF error auto switch"},
    {1039, "PF error set scramble table"},
    {1040, "PF error read BMT table"},
    {1041, "PF error read PG table"},
    {1042, "PF error set bad column table"},
    {1043, "PF error load IDBT"},
    {1044, "PF error retrun capacity"},
};

// Codes 85 to 91 have no text.
constexpr IndexedText kModules[] = {
    {1, "INQU invalid bus selector"},
    {2, "INQU invalid function selector"},
    {3, "INQU invalid timeout value"},
    {4, "INQU invalid parameter"},
    {5, "INQU inquiry fail"},
    {6, "INQU disconnect"},
    {7, "INQU reattach error"},
    {8, "INQU mode sense error"},
    {9, "INQU mode select error"},
    {10, "NAND invalid bus selector"},
    {11, "NAND invalid function selector"},
    {12, "NAND invalid timeout value"},
    {13, "NAND invalid parameter"},
    {14, "NAND erase block error"},
    {15, "NAND get map error"},
    {16, "NAND configurate SSD Info. error"},
    {17, "NAND configurate device error"},
    {18, "NAND configurate project info. error"},
    {19, "NAND read PINF error"},
    {20, "NAND write PINF error"},
    {21, "NAND read physical block status error"},
    {22, "NAND execute error"},
    {23, "NAND scan initial defective blocks error"},
    {24, "NAND check ready busy error"},
    {25, "NAND flash physical read error"},
    {26, "NAND flash physical write error"},
    {27, "NAND read spare data error"},
    {28, "NAND set spare data error"},
    {29, "NAND write spare data error"},
    {30, "NAND read parameter page error"},
    {31, "NAND set PINF block address error"},
    {32, "NAND read sorting info. error"},
    {33, "NAND config. scramble error"},
    {34, "NFTL invalid bus selector"},
    {35, "NFTL invalid function selector"},
    {36, "NFTL invalid timeout value"},
    {37, "NFTL invalid parameter"},
    {38, "NFTL get information error"},
    {39, "NFTL get L2P mapping table error"},
    {40, "NFTL get physical block state table error"},
    {41, "NFTL start NFTL error"},
    {42, "NFTL stop NFTL error"},
    {43, "NFTL get versoin error"},
    {44, "NFTL get erase count error"},
    {45, "PM invalid bus selector"},
    {46, "PM invalid function selector"},
    {47, "PM invalid timeout value"},
    {48, "PM invalid parameter"},
    {49, "PM incorrect system descriptor error"},
    {50, "PM incorrect system descriptor length error"},
    {51, "PM write partition error"},
    {52, "PM write system descriptor error"},
    {53, "PM write customer application partition error"},
    {54, "PM write image file error"},
    {55, "PM read capacity error"},
    {56, "PM set partition error"},
    {57, "PM read partition error"},
    {58, "PM read system descriptor error"},
    {59, "PM read customer application partition error"},
    {60, "PM set key error"},
    {61, "PM set security partition status error"},
    {62, "PM start security partition error"},
    {63, "PM stop security partition error"},
    {64, "PM toggle write protect partition error"},
    {65, "PM get supported system IDs error"},
    {66, "EXEC invalid bus selector"},
    {67, "EXEC invalid function selector"},
    {68, "EXEC invalid timeout value"},
    {69, "EXEC invalid parameter"},
    {70, "EXEC firmware program fail"},
    {71, "EXEC download program image fail"},
    {72, "LEDC invalid bus selector"},
    {73, "LEDC invalid function selector"},
    {74, "LEDC invalid timeout value"},
    {75, "LEDC invalid parameter"},
    {76, "LEDC control error"},
    {77, "PINF invalid bus selector"},
    {78, "PINF invalid function selector"},
    {79, "PINF invalid timeout value"},
    {80, "PINF invalid parameter"},
    {81, "PINF read capacity error"},
    {82, "PINF read PINF block error"},
    {83, "PINF write PINF block error"},
    {84, "PINF erase block error"},
    {92, "TEPF invalid bus selector"},
    {93, "TEPF invalid function selector"},
    {94, "TEPF invalid timeout value"},
    {95, "TEPF invalid parameter"},
    {96, "TEPF execute fail"},
    {97, "SPTI invalid parameter"},
    {98, "SPTI test unit ready error"},
    {99, "SPTI inquiry error"},
    {100, "SPTI read capacity error"},
    {101, "APTI invalid parameter"},
    {102, "SPTI invalid parameter"},
    {103, "SCSI invalid parameter error"},
    {104, "SCSI read error"},
    {105, "SCSI write error"},
    {106, "SCSI read ex. error"},
    {107, "SCSI write ex. error"},
    {108, "ATA invalid parameter"},
    {109, "ATA read error"},
    {110, "ATA write error"},
    {111, "ATA read ex. error"},
    {112, "ATA write ex. error"},
    {113, "RAID invalid parameter"},
    {114, "RAID read error"},
    {115, "RAID write error"},
    {116, "RAID read ex. error"},
    {117, "RAID write ex. error"},
    {118, "Preformat status function fail"},
    {119, "That is not ONFI DDR Flash"},
    {120, "Group A pages of PINF is not enough"},
    {121, "Group A pages is not enough"},
    {122, "Allocate PINF fail"},
    {123, "LINF verify fail"},
    {124, "PINF verify fail"},
    {125, "Get firmware file fail"},
    {126, "Set capacity fail"},
    {127, "Set Serial Number fail"},
    {128, "Serial number lenth too large"},
    {129, "Boot firmware fail"},
    {130, "Build FW Loc. fail"},
    {131, "Get PINF Page fail"},
    {132, "NAND get bad column error"},
    {133, "NAND set bad column error"},
    {134, "NAND enable bad column error"},
    {135, "NAND disable bad column error"},
    {136, "Get BAD COLUMN TOO MUCH fail"},
    {137, "Get GROUP A fail"},
};

// Taking the array by reference lets the compiler deduce N, so the count follows the rows when one
// is added or removed. A plain pointer parameter would lose the length.
template <size_t N>
constexpr TextTable Table(const IndexedText (&entries)[N]) {
  // The view points into the array without copying it. That stays valid after the return because
  // the tables have static storage.
  return {entries, static_cast<uint32_t>(N)};
}

}  // namespace

TextTable ProductionStepTexts() {
  return Table(kProductionSteps);
}
// Look up the shifted index here, not the whole code: 0x20010000 has to arrive as 1.
TextTable LibraryIndexTexts() {
  return Table(kLibraryIndexes);
}
// The group bits must be masked off before a lookup: 0x20004016 becomes 0x16, row 22, while 0x4016
// would match no row.
TextTable SortingTexts() {
  return Table(kSorting);
}
// Expects the index undiminished: 1025 finds the first text, 1 finds none.
TextTable PreformatTexts() {
  return Table(kPreformat);
}
// Small indexes mean something else here than in the sorting table: 9 is "INQU mode select error"
// here and "sorting read compare fail" there.
TextTable ModuleTexts() {
  return Table(kModules);
}

// Gives the text whose row carries the index, or null when none does. Null is the only sign of a
// miss; index 0 is no such sign, since the production steps use it. The returned pointer is to a
// string literal, so the caller must not free it.
const char* Find(TextTable table, uint32_t index) {
  // Compares stored indexes instead of using the index as a position, because tables start at 0, 1
  // or 1025 and the module table has a gap: its index 92 sits at position 84. The first match
  // wins, so a duplicate row added later would never be reached.
  for (uint32_t i = 0; i < table.count; ++i) {
    if (table.entries[i].index == index) return table.entries[i].text;
  }
  // Reached for a gap as well as for an index past the end: module index 85 passes all 130 rows
  // and ends here.
  return nullptr;
}

}  // namespace station::texts::tables
