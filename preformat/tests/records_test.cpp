// The records that cross to the device library, byte for byte, and the state record's byte order
// at the end of a build.
#include <gtest/gtest.h>

#include <cstring>

#include "build/state_byte_order.h"
#include "preformat_api.h"

namespace preformat {
namespace {

// One expected byte, with its offset counted from the start of the whole record, so a wide field
// needs one case for each of its bytes that is to be checked.
struct ByteCase {
  size_t offset;
  uint8_t value;
};

// Reads the record through a byte pointer, so padding, field order and byte order all show up as
// plain mismatches. A value mismatch is reported and the loop goes on.
template <typename Record>
void ExpectBytes(const Record& record, std::initializer_list<ByteCase> cases) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  for (const ByteCase& c : cases) {
    // Keeps a mistyped offset from reading past the record; the fatal assertion leaves only this
    // helper, and the calling test continues.
    ASSERT_LT(c.offset, sizeof record);
    EXPECT_EQ(bytes[c.offset], c.value) << "offset " << c.offset;
  }
}

TEST(PreformatRecordsTest, BuildInputFieldsLieAtTheirOffsetsLittleEndian) {
  PreFormatInfo info;
  // Clearing first gives the bytes that no assignment sets a known value.
  std::memset(&info, 0, sizeof info);
  info.structureLength = 0x0162;
  info.structureVersion = 16;
  info.numberOfChannels = 2;
  info.numberOfBanks = 3;
  info.cellType = 0x09;
  info.numberOfPlanes = 4;
  info.isTlc = 1;
  info.pageSize = 0x4000;
  info.pagesPerBlock = 0x0300;
  info.blocksPerZone = 0x0400;
  info.freeBlocksPerPG = 0x001E;
  info.slcBlocksPerPG = 0x0028;
  // Four different bytes, so a swapped or narrowed field cannot pass: 0x11 must lie at 22 and 0x44
  // at 25.
  info.multiPageGroup = 0x44332211;
  // From here to seedTableKind each value equals the field's own offset, such as 0x1A at 26, so a
  // failure shows which field landed there.
  info.forceOnePG = 0x1A;
  info.forceOnePlane = 0x1E;
  info.scrambleRemap = 0x22;
  info.returnEraseFailMap = 0x26;
  info.eraseFailWord = 0x2A;
  info.smartCapacity = 0x2E;
  info.seedTableKind = 0x32;
  ExpectBytes(info,
              {{0, 0x62},  {1, 0x01},  {2, 16},    {3, 2},     {4, 3},     {9, 0x09},  {10, 4},
               {11, 1},    {12, 0x00}, {13, 0x40}, {14, 0x00}, {15, 0x03}, {16, 0x00}, {17, 0x04},
               {18, 0x1E}, {20, 0x28}, {22, 0x11}, {23, 0x22}, {24, 0x33}, {25, 0x44}, {26, 0x1A},
               {30, 0x1E}, {34, 0x22}, {38, 0x26}, {42, 0x2A}, {46, 0x2E}, {50, 0x32}});
  // The CE entries: block, page, then the address byte a defect-table read carries.
  info.IDBTAddress.numberOfDevices = 4;
  // The last index tried proves the stride: entries are 5 bytes after the one-byte count, so entry
  // 3 starts 15 bytes after entry 0, with block at +1, page at +3 and the address byte at +5 from
  // the base.
  info.IDBTAddress.entry[3].block = 0x0A0B;
  info.IDBTAddress.entry[3].page = 0x0C0D;
  info.IDBTAddress.entry[3].addressByte = 0xE3;
  const size_t base = offsetof(PreFormatInfo, IDBTAddress);
  ExpectBytes(info, {{base, 4},
                     {base + 1 + 15, 0x0B},
                     {base + 2 + 15, 0x0A},
                     {base + 3 + 15, 0x0D},
                     {base + 4 + 15, 0x0C},
                     {base + 5 + 15, 0xE3}});
  // After the log pointer: 98 bytes on the 32-bit build, where the address byte of CE n lies at
  // 62 + 5n.
  EXPECT_EQ(offsetof(PreFormatInfo, IDBTAddress), 53 + sizeof(void*));
  // The 41 bytes beyond the address table's offset are its count and eight 5-byte entries: 53 + 1
  // + 8 * 5 = 94, plus the pointer.
  EXPECT_EQ(sizeof(PreFormatInfo), 94 + sizeof(void*));
  EXPECT_EQ(PREFORMAT_INFO_SIZE, sizeof(PreFormatInfo));
#if defined(__i386__)
  // Absolute offsets, independent of offsetof: with a 4-byte pointer the count is at 57 and the
  // first entry starts at 58.
  ExpectBytes(info, {{57, 4}, {62 + 15, 0xE3}, {58 + 15, 0x0B}});
#endif
}

// Only one-byte fields are set here, so the result depends on placement alone and not on byte
// order. Index 1 of the 6-byte block entries (18 + 6 = 24) and index 3 of the 20-byte page groups
// (119 + 60) check the strides as well.
TEST(PreformatRecordsTest, StateRecordFieldsLieAtTheirOffsets) {
  ReadNftlStateInfo state;
  std::memset(&state, 0, sizeof state);
  state.numberOfZones = 0x04;
  state.numberOfDevices = 0x06;
  state.numberOfChannels = 0x07;
  state.numberOfBanks = 0x08;
  state.fwPINFBlockNo[1].device = 0x18;
  state.fwPINFBlockNo[1].sectorOffset = 0x1D;
  state.numberOfPBD = 0x76;
  state.pageGroup[3].sectorsPerPage = 0xB7;
  state.pageGroup[3].codewordJumpFlagType = 0xB8;
  state.pageGroup[3].Is2pPG = 0xB9;
  state.pageGroup[3].startZoneNo = 0xBA;
  ExpectBytes(state, {{4, 0x04},
                      {6, 0x06},
                      {7, 0x07},
                      {8, 0x08},
                      {24, 0x18},
                      {29, 0x1D},
                      {118, 0x76},
                      {119 + 60 + 12, 0xB7},
                      {119 + 60 + 13, 0xB8},
                      {119 + 60 + 14, 0xB9},
                      {119 + 60 + 15, 0xBA}});
}

TEST(PreformatRecordsTest, EveryListedFieldTurnsBigEndianAndNothingElseMoves) {
  ReadNftlStateInfo state;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&state);
  // A different value in neighbouring bytes makes a stray swap or shift visible; a record of zeros
  // would hide it.
  for (size_t i = 0; i < sizeof state; ++i) bytes[i] = static_cast<uint8_t>(i);
  // Host-order values in the listed fields.
  state.Capacity = 0x11223344;
  state.capacityWord2 = 0x55667788;
  state.fwPINFBlockNo[0].block = 0x0102;
  state.fwPINFBlockNo[0].page = 0x0304;
  state.fwPINFBlockNo[7].page = 0x0A0B;
  // The high byte equals the offset it must reach: 0x42 belongs at 66 after the conversion, while
  // a little-endian host holds 0x43 there before it.
  state.planeEraseSystemBlock[0] = 0x4243;
  state.planeEraseSystemBlock[1] = 0x4445;
  state.pageGroupWord[3] = 0x4C4D;
  state.idbtBlock[0] = 0x4E4F;
  state.idbtBlock[7] = 0x5C5D;
  state.idbtPage[7] = 0x6C6D;
  state.pageGroup[0].capacity = 0xA1A2A3A4;
  state.pageGroup[1].pagesPerBlock = 0xB1B2;
  state.pageGroup[1].columnOffset = 0xB3B4;
  state.pageGroup[1].startSpareColumnOffset = 0xB5B6;
  state.pageGroup[1].firstGoodPage = 0xB7B8;
  state.pageGroup[1].word16 = 0xB9BA;
  state.pageGroup[3].word18 = 0xBBBC;
  state.pageGroupWord2[3] = 0xC1C2;
  state.slcBoundary[0][0] = 0xD1D2;
  // The last element of the four by four words, at 211 + (3 * 4 + 3) * 2 = 241, shows that the
  // conversion reaches the end of the array.
  state.slcBoundary[3][3] = 0xD3D4;
  // Copied after the assignments and before the conversion, which works in place, so that later
  // differences come from the conversion alone.
  ReadNftlStateInfo before = state;

  ConvertStateToBigEndian(state);

  ExpectBytes(
      state,
      {{10, 0x11},  {11, 0x22},  {12, 0x33},  {13, 0x44},  {14, 0x55},          {17, 0x88},
       {19, 0x01},  {20, 0x02},  {21, 0x03},  {22, 0x04},  {18 + 42 + 3, 0x0A}, {18 + 42 + 4, 0x0B},
       {66, 0x42},  {67, 0x43},  {68, 0x44},  {69, 0x45},  {76, 0x4C},          {77, 0x4D},
       {78, 0x4E},  {79, 0x4F},  {92, 0x5C},  {93, 0x5D},  {108, 0x6C},         {109, 0x6D},
       {119, 0xA1}, {122, 0xA4}, {143, 0xB1}, {144, 0xB2}, {145, 0xB3},         {147, 0xB5},
       {148, 0xB6}, {149, 0xB7}, {150, 0xB8}, {155, 0xB9}, {156, 0xBA},         {197, 0xBB},
       {198, 0xBC}, {205, 0xC1}, {206, 0xC2}, {211, 0xD1}, {212, 0xD2},         {241, 0xD3},
       {242, 0xD4}});
  // Bytes that are not listed multi-byte fields keep their values.
  const uint8_t* old_bytes = reinterpret_cast<const uint8_t*>(&before);
  // Includes the single bytes next to converted words, such as 18 and 23 around the first entry's
  // block and page, where a swap that starts one byte off would show.
  for (size_t offset : {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   18, 23,
                        110, 117, 118, 131, 132, 133, 134, 207, 208, 209, 210}) {
    EXPECT_EQ(bytes[offset], old_bytes[offset]) << "offset " << offset;
  }
}

}  // namespace
}  // namespace preformat
