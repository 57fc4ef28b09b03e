// The read-retry tables by mode, the check of factory tables and the scramble seed tables.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/seed_table.h"
#include "formats/station_table_data.h"
#include "tables/read_retry_check.h"
#include "tables/read_retry_table.h"

namespace ze {
namespace {

using Bytes = std::vector<uint8_t>;

// A flash whose registers and factory tables are set per chip enable; records what was read.
class FakeRetryFlash : public ReadRetryFlashAccess {
 public:
  // The attempt is recorded before the lookup, so a test sees refused reads too. A unit with no
  // entry in `registers` returns false and leaves the output untouched.
  bool ReadRetryRegisters(int channel, int ce, const std::array<uint8_t, 4>& addresses,
                          std::array<uint8_t, 4>* values) override {
    register_reads.push_back({channel, ce});
    last_addresses = addresses;
    auto it = registers.find({channel, ce});
    if (it == registers.end()) return false;
    *values = it->second;
    return true;
  }
  // Returning false stands for a refused read. A read that worked but found no table is a
  // different case: it returns true with a nonzero status in the stored answer.
  bool ReadFactoryTable(int channel, int ce, const FactoryTableRead& read,
                        FactoryTableAnswer* answer) override {
    last_read = read;
    auto it = factory.find({channel, ce});
    if (it == factory.end()) return false;
    *answer = it->second;
    return true;
  }
  bool engineer_mode() const override { return engineer; }
  void LogLine(const std::string& line) override { lines.push_back(line); }

  // Both maps are keyed by channel, then chip enable; a test makes a unit's read fail by leaving
  // out or erasing its key.
  std::map<std::pair<int, int>, std::array<uint8_t, 4>> registers;
  std::map<std::pair<int, int>, FactoryTableAnswer> factory;
  std::vector<std::pair<int, int>> register_reads;
  std::array<uint8_t, 4> last_addresses{};
  FactoryTableRead last_read;
  bool engineer = false;
  std::vector<std::string> lines;
};

// The stored form of a table: eight copies, each followed by its inverse.
Bytes StoredForm(uint8_t sets, uint8_t registers, const Bytes& table, size_t copies = 8) {
  // Two count bytes come first, so copy c of a 64-byte table starts at 2 + 128 * c and its inverse
  // 64 bytes later. Eight copies take 2 + 8 * 128 = 1026 bytes. The tests below use these offsets
  // to spoil chosen bytes.
  Bytes stored = {sets, registers};
  for (size_t c = 0; c < copies; ++c) {
    stored.insert(stored.end(), table.begin(), table.end());
    for (uint8_t b : table) stored.push_back(static_cast<uint8_t>(~b));
  }
  return stored;
}

// Bytes 22 and 23 of a built table hold, high byte first, where the slots begin. If they held 0x01
// 0x00, slot 2 of 64-byte units would lie at 256 + 128 = 384.
size_t SlotOffset(const Bytes& table, size_t unit, size_t slot) {
  return size_t(table[22] << 8 | table[23]) + unit * slot;
}

// The controller kind matters as well as the mode: mode 16 gives 207 bytes for kZe260 but 1024 for
// kZe270. No flash is passed, so these modes must build without a read.
TEST(ReadRetryTableTest, BuiltInTablesHaveTheirModesLengths) {
  const struct {
    uint8_t mode;
    ControllerKind kind;
    size_t length;
  } cases[] = {
      {0, ControllerKind::kZe270, 1024},  {0, ControllerKind::kZe260, 7},
      {1, ControllerKind::kZe260, 607},   {5, ControllerKind::kZe260, 75},
      {19, ControllerKind::kZe170, 1024}, {6, ControllerKind::kZe270, 75},
      {7, ControllerKind::kZe260, 1024},  {32, ControllerKind::kZe260, 1024},
      {9, ControllerKind::kZe260, 423},   {10, ControllerKind::kZe260, 247},
      {11, ControllerKind::kZe260, 67},   {14, ControllerKind::kZe260, 191},
      {16, ControllerKind::kZe260, 207},  {16, ControllerKind::kZe270, 1024},
      {26, ControllerKind::kZe230, 139},  {26, ControllerKind::kZe170, 1024},
      {2, ControllerKind::kZe270, 0},     {13, ControllerKind::kZe260, 0},
  };
  for (const auto& c : cases) {
    // Filled beforehand so that the modes of length 0 prove that old content is dropped and not
    // merely left alone.
    Bytes table{1, 2, 3};
    std::string reason;
    ASSERT_TRUE(BuildReadRetryTable({c.kind, c.mode, 2, 4}, nullptr, &table, &reason))
        << "mode " << int(c.mode) << ": " << reason;
    EXPECT_EQ(table.size(), c.length) << "mode " << int(c.mode);
  }
  // A short table ends with its data length and mode code.
  Bytes table;
  ASSERT_TRUE(BuildReadRetryTable({ControllerKind::kZe260, 11, 1, 1}, nullptr, &table, nullptr));
  // Mode 11 has 67 bytes: 64 of data, then the length 64 as two bytes with the high one first,
  // then the mode.
  EXPECT_EQ((Bytes{table[64], table[65], table[66]}), (Bytes{0, 64, 11}));
  // The same mode gives the same bytes, another mode others.
  Bytes again, other;
  BuildReadRetryTable({ControllerKind::kZe260, 7, 1, 1}, nullptr, &again, nullptr);
  BuildReadRetryTable({ControllerKind::kZe260, 7, 1, 1}, nullptr, &table, nullptr);
  BuildReadRetryTable({ControllerKind::kZe260, 8, 1, 1}, nullptr, &other, nullptr);
  EXPECT_EQ(table, again);
  EXPECT_NE(table, other);

  // An unknown mode must fail with a reason, unlike modes 2 and 13, which succeed with an empty
  // table.
  for (uint8_t mode : {20, 23, 28, 31, 33, 255}) {
    std::string reason;
    EXPECT_FALSE(
        BuildReadRetryTable({ControllerKind::kZe260, mode, 1, 1}, nullptr, &table, &reason));
    EXPECT_NE(reason.find("not known"), std::string::npos) << reason;
  }
}

// An empty table is a valid result and pads to nothing. Other sizes round up to whole 512-byte
// sectors: 75 becomes 512, 607 becomes 1024, and 1024 is already whole and stays.
TEST(ReadRetryTableTest, ModeTwoSendsZeroSectors) {
  Bytes table;
  ASSERT_TRUE(BuildReadRetryTable({ControllerKind::kZe270, 2, 2, 4}, nullptr, &table, nullptr));
  EXPECT_TRUE(PadToSectors(table).empty());
  EXPECT_EQ(PadToSectors(Bytes(75, 1)).size(), 512u);
  EXPECT_EQ(PadToSectors(Bytes(1024, 1)).size(), 1024u);
  Bytes padded = PadToSectors(Bytes(607, 1));
  ASSERT_EQ(padded.size(), 1024u);
  // Index 606 is the last byte of data and 607 the first of the padding, which must be zero.
  EXPECT_EQ(padded[606], 1);
  EXPECT_EQ(padded[607], 0);
}

// The result has eight rows of four registers, so row r, register k is at index 4 * r + k. The
// input values are chosen so that sums wrap both above 0xFF and below 0.
TEST(ReadRetryTableTest, RegisterTableIsValuePlusOffsetWrappingWithinEightBits) {
  // Mode 3: offsets row by row; register 0 of rows 2..6 and register 1 of rows 5, 6 are 0.
  const std::array<uint8_t, 32> mode3 = DeriveRegisterRetryTable(3, {0x10, 0x05, 0x20, 0xFC});
  const std::array<uint8_t, 32> expected3 = {
      0x10, 0x05, 0x20, 0xFC,  // row 0
      0x10, 0x0B, 0x2A, 0x02,  // row 1: 0xFC + 6 wraps to 0x02
      0x00, 0x02, 0x19, 0xF4,  // row 2
      0x00, 0xFF, 0x13, 0xED,  // row 3: 0x05 - 6 wraps to 0xFF
      0x00, 0xFA, 0x0C, 0xE5,  // row 4
      0x00, 0x00, 0x06, 0xDE,  // row 5
      0x00, 0x00, 0x00, 0xD7,  // row 6
      0x10, 0x05, 0x20, 0xFC,  // row 7
  };
  EXPECT_EQ(mode3, expected3);
  // Mode 4 differs in row 4, register 1 only.
  const std::array<uint8_t, 32> mode4 = DeriveRegisterRetryTable(4, {0x10, 0x05, 0x20, 0xFC});
  std::array<uint8_t, 32> expected4 = expected3;
  // Index 17 is row 4, register 1 (4 * 4 + 1); 5 - 9 = -4, which is 0xFC in eight bits.
  expected4[17] = 0xFC;  // 0x05 - 9
  EXPECT_EQ(mode4, expected4);
  // The two modes read different registers on the flash, but only the first address differs.
  EXPECT_EQ(RetryRegisterAddresses(3), (std::array<uint8_t, 4>{0xAC, 0xAD, 0xAE, 0xAF}));
  EXPECT_EQ(RetryRegisterAddresses(4), (std::array<uint8_t, 4>{0xA7, 0xAD, 0xAE, 0xAF}));
}

TEST(ReadRetryTableTest, RegisterModesFillEachUnitsSlotTwice) {
  FakeRetryFlash flash;
  flash.engineer = true;
  for (int channel = 0; channel < 2; ++channel) {
    for (int ce = 0; ce < 3; ++ce) {
      // Channel and chip enable are part of the values, so a table placed in another unit's slot
      // would not match.
      flash.registers[{channel, ce}] = {uint8_t(channel), uint8_t(ce), 0x40, 0x50};
    }
  }
  Bytes table;
  std::string reason;
  ASSERT_TRUE(BuildReadRetryTable({ControllerKind::kZe260, 4, 2, 3}, &flash, &table, &reason))
      << reason;
  ASSERT_EQ(table.size(), 1024u);
  EXPECT_EQ(table[4], 4);
  EXPECT_EQ(table[5], 16);
  EXPECT_EQ(flash.last_addresses[0], 0xA7);
  // One read for each of the 2 x 3 units, with none repeated.
  EXPECT_EQ(flash.register_reads.size(), 6u);
  for (int channel = 0; channel < 2; ++channel) {
    for (int ce = 0; ce < 3; ++ce) {
      const std::array<uint8_t, 32> expected =
          DeriveRegisterRetryTable(4, {uint8_t(channel), uint8_t(ce), 0x40, 0x50});
      // Units are numbered channel by channel: channel 1, CE 2 is unit 5, whose slot starts 5 * 64
      // = 320 bytes past the base. The 64 bytes hold the 32-byte derived table twice, and both
      // halves are checked.
      size_t at = SlotOffset(table, channel * 3 + ce, 64);
      EXPECT_EQ(Bytes(table.begin() + at, table.begin() + at + 32),
                Bytes(expected.begin(), expected.end()));
      EXPECT_EQ(Bytes(table.begin() + at + 32, table.begin() + at + 64),
                Bytes(expected.begin(), expected.end()));
    }
  }
  ASSERT_EQ(flash.lines.size(), 6u);
  // The last line carries the values of channel 1, CE 2, which shows that this unit is handled
  // last.
  EXPECT_EQ(flash.lines[5], "Hynix 26nm RR offset:0x01,0x02,0x40,0x50");

  // A failed register read fails the build.
  flash.registers.erase({1, 2});
  // Only the last unit's registers are gone, so five good units must not hide one failed read, and
  // the reason must name the unit.
  EXPECT_FALSE(BuildReadRetryTable({ControllerKind::kZe260, 3, 2, 3}, &flash, &table, &reason));
  EXPECT_NE(reason.find("channel 1 CE 2"), std::string::npos) << reason;
}

// The size check has to come before the flash is touched; an empty register_reads after the
// refusal proves that order.
TEST(ReadRetryTableTest, UnitsThatDoNotFitTheTableAreRefusedBeforeAnyRead) {
  FakeRetryFlash flash;
  for (int channel = 0; channel < 2; ++channel) {
    // Every unit used below has registers, so a refusal cannot be blamed on a failed read.
    for (int ce = 0; ce < 16; ++ce) flash.registers[{channel, ce}] = {1, 2, 3, 4};
  }
  // 2 x 8 units of 64 bytes from the base pass the 1024-byte table.
  const size_t base = RetryTemplate(3)[22] << 8 | RetryTemplate(3)[23];
  // Sixteen units of 64 bytes already fill 1024 bytes, so any base above zero pushes them past the
  // end. The assertion keeps the case meaningful should the template change.
  ASSERT_GT(base + 16 * 64, 1024u);
  Bytes table;
  std::string reason;
  EXPECT_FALSE(BuildReadRetryTable({ControllerKind::kZe260, 3, 2, 8}, &flash, &table, &reason));
  EXPECT_NE(reason.find("pass the 1024-byte table"), std::string::npos) << reason;
  EXPECT_TRUE(flash.register_reads.empty());
  // Mode 21 has 128-byte slots.
  EXPECT_FALSE(BuildReadRetryTable({ControllerKind::kZe270, 21, 2, 4}, &flash, &table, &reason));
  // The largest run that fits.
  const size_t fitting_units = (1024 - base) / 64;
  ASSERT_TRUE(BuildReadRetryTable({ControllerKind::kZe260, 3, 1, uint8_t(fitting_units)}, &flash,
                                  &table, &reason))
      << reason;
}

TEST(ReadRetryCheckTest, ABadFirstCopyIsTakenFromALaterValidCopy) {
  Bytes plain(64);
  // The values run from 0 to 189 without wrapping, so every register differs and a value taken
  // from the wrong position would show.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 3);
  Bytes stored = StoredForm(8, 8, plain);
  // The first two copies are spoiled at different registers, one in its data and the other in its
  // inverse. Neither is wholly valid, yet the result must equal the plain table.
  stored[2 + 5] ^= 0x10;             // copy 0, register 5: no longer the inverse's partner
  stored[2 + 128 + 64 + 9] ^= 0x01;  // copy 1's inverse of register 9
  CheckedRetryTable checked;
  std::string reason;
  ASSERT_TRUE(CheckReadRetryTable(stored.data(), stored.size(), &checked, &reason)) << reason;
  EXPECT_EQ(checked.sets, 8);
  EXPECT_EQ(checked.registers, 8);
  EXPECT_EQ(checked.table, plain);

  // A register bad in every copy fails, naming it.
  for (size_t c = 0; c < 8; ++c) stored[2 + c * 128 + 12] ^= 0x40;
  // Offset 12 in a table of eight registers per set is set 1, register 4 (12 = 1 * 8 + 4), the
  // position the reason must give.
  EXPECT_FALSE(CheckReadRetryTable(stored.data(), stored.size(), &checked, &reason));
  EXPECT_NE(reason.find("set 1 register 4"), std::string::npos) << reason;
}

// The length passed in limits the search, even when fewer than eight copies are stored. Running on
// to copies 2 to 7 would read beyond the vector.
TEST(ReadRetryCheckTest, TheSearchStaysInsideTheStoredBytes) {
  Bytes plain(16, 0x3C);
  Bytes stored = StoredForm(2, 8, plain, 2);  // two copies only
  // The inverse of 0x3C is 0xC3, so a zero in the data no longer pairs with it. Each copy here
  // takes 32 bytes, 16 of data and 16 of inverse, which puts copy 1 at offset 2 + 32.
  stored[2 + 3] = 0;                          // copy 0 bad; copy 1 good
  CheckedRetryTable checked;
  ASSERT_TRUE(CheckReadRetryTable(stored.data(), stored.size(), &checked, nullptr));
  stored[2 + 32 + 3] = 0;  // copy 1 bad too; copies 2..7 lie past the bytes
  std::string reason;
  EXPECT_FALSE(CheckReadRetryTable(stored.data(), stored.size(), &checked, &reason));
  // One byte cannot hold the two counts, so it must be refused before the second is read.
  EXPECT_FALSE(CheckReadRetryTable(stored.data(), 1, &checked, &reason));
  // Zero sets would leave nothing to compare; that must count as a failure and not as an empty
  // table that passes.
  const Bytes empty = {0, 8};
  EXPECT_FALSE(CheckReadRetryTable(empty.data(), empty.size(), &checked, &reason));
}

// With ten registers, 16 head bytes stand between the counts and the copies. They form four pairs
// of a 16-bit word and its inverse, and the first valid pair gives head_word.
TEST(ReadRetryCheckTest, TenRegistersNeedAValidHeadPair) {
  Bytes plain(20, 0x5A);
  Bytes body = StoredForm(2, 10, plain);
  Bytes stored = {2, 10};
  // Pairs 0 and 1 are not word and inverse; pair 2 is.
  const Bytes head = {1, 2, 3, 4, 0, 0, 0, 0, 0x34, 0x12, 0xCB, 0xED, 9, 9, 9, 9};
  stored.insert(stored.end(), head.begin(), head.end());
  // Skips the two count bytes that StoredForm put in front, since `stored` already begins with its
  // own.
  stored.insert(stored.end(), body.begin() + 2, body.end());
  CheckedRetryTable checked;
  std::string reason;
  ASSERT_TRUE(CheckReadRetryTable(stored.data(), stored.size(), &checked, &reason)) << reason;
  // Low byte first, 0x34 0x12 is 0x1234 and 0xCB 0xED is 0xEDCB, its exact inverse.
  EXPECT_EQ(checked.head_word, 0x1234);
  EXPECT_EQ(checked.table, plain);
  // Index 10 is two count bytes plus two pairs of four bytes. Pair 3 holds equal words, not
  // inverses, so no valid pair is left and the check fails although the copies are intact.
  stored[10] = 0;  // spoil pair 2
  EXPECT_FALSE(CheckReadRetryTable(stored.data(), stored.size(), &checked, &reason));
  EXPECT_NE(reason.find("head"), std::string::npos) << reason;
}

TEST(ReadRetryTableTest, FactoryTablesAreCheckedAndPlacedPerUnit) {
  FakeRetryFlash flash;
  Bytes plain(64);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(0x80 + i);
  FactoryTableAnswer good;
  good.sets = 8;
  good.registers = 8;
  const Bytes stored = StoredForm(8, 8, plain);
  // The answer carries the counts in fields of their own, so its result leaves out the two leading
  // bytes and copy c starts at 128 * c.
  good.result.assign(stored.begin() + 2, stored.end());
  // Flipping all bits makes register 0 equal to its stored inverse, so the value has to come from
  // a later copy.
  good.result[0] ^= 0xFF;      // a bad first copy of register 0
  FactoryTableAnswer missing;  // the host found no table
  missing.status = 1;
  flash.factory[{0, 0}] = good;
  flash.factory[{0, 1}] = missing;
  Bytes table;
  std::string reason;
  ASSERT_TRUE(BuildReadRetryTable({ControllerKind::kZe270, 17, 1, 2}, &flash, &table, &reason))
      << reason;
  EXPECT_EQ(flash.last_read.parameters, (std::array<uint8_t, 4>{0x40, 0xFF, 0x4D, 0xCC}));
  EXPECT_EQ(flash.last_read.count, 1);
  // Two count bytes plus eight copies of 128 bytes: 2 + 1024.
  EXPECT_EQ(flash.last_read.raw_size, 1026u);
  size_t at = SlotOffset(table, 0, 64);
  EXPECT_EQ(Bytes(table.begin() + at, table.begin() + at + 64), plain);
  // The chip enable without a factory table gets the station's default table.
  const std::array<uint8_t, 64> fallback = DefaultFactoryRetryTable();
  at = SlotOffset(table, 1, 64);
  EXPECT_EQ(Bytes(table.begin() + at, table.begin() + at + 64),
            Bytes(fallback.begin(), fallback.end()));
  // One line for the one unit that fell back; the unit whose first copy was repaired logs nothing.
  EXPECT_EQ(flash.lines, (std::vector<std::string>{"no factory alpha table"}));

  // A factory table that fails its check fails the build.
  FactoryTableAnswer broken = good;
  // Register 7 is spoiled in all eight copies. A table that is present but bad must fail the
  // build, whereas an absent one gets the default.
  for (size_t c = 0; c < 8; ++c) broken.result[c * 128 + 7] ^= 0x01;
  flash.factory[{0, 1}] = broken;
  EXPECT_FALSE(BuildReadRetryTable({ControllerKind::kZe270, 18, 1, 2}, &flash, &table, &reason));
  EXPECT_EQ(flash.lines.back(), "Hynix Chk RR table fail");
  // Mode 21 has no default: a missing table fails.
  flash.factory[{0, 0}] = missing;
  EXPECT_FALSE(BuildReadRetryTable({ControllerKind::kZe270, 21, 1, 1}, &flash, &table, &reason));
  EXPECT_EQ(flash.last_read.raw_size, 528u);
  // A refused read fails.
  flash.factory.clear();
  // The empty map makes the fake refuse the read. Mode 17 has a default table, but it serves only
  // a read that reports no table; a refused read or a null flash must not fall back to it.
  EXPECT_FALSE(BuildReadRetryTable({ControllerKind::kZe270, 17, 1, 1}, &flash, &table, &reason));
  EXPECT_FALSE(BuildReadRetryTable({ControllerKind::kZe270, 17, 1, 1}, nullptr, &table, &reason));
}

TEST(SeedTableTest, TypesHaveTheirLengthsAndTheLongTableIsByteSwapped) {
  EXPECT_EQ(ZeSeedTable(2).length(), 148u);
  EXPECT_EQ(ZeSeedTable(3).length(), 260u);
  EXPECT_EQ(ZeSeedTable(1).length(), 1036u);
  EXPECT_EQ(ZeSeedTable(4).length(), 1036u);

  const Bytes stored = StoredSeedTable(1);
  const ZeSeedTable loaded(1);
  EXPECT_EQ(Bytes(loaded.bytes().begin(), loaded.bytes().begin() + 4),
            Bytes(stored.begin(), stored.begin() + 4));
  // The first four bytes load as stored; from there the two bytes of each pair change places, so
  // stored bytes 4 and 5 load as 5 and 4. The lengths are even, so i + 1 stays inside.
  for (size_t i = 4; i < stored.size(); i += 2) {
    ASSERT_EQ(loaded.bytes()[i], stored[i + 1]) << i;
    ASSERT_EQ(loaded.bytes()[i + 1], stored[i]) << i;
  }
  EXPECT_EQ(ZeSeedTable(2).bytes(), StoredSeedTable(2));  // the short tables load as stored
  EXPECT_EQ(ZeSeedTable(3).bytes(), StoredSeedTable(3));

  // The upload has a fixed 2048 bytes: the 1036 loaded, already swapped, bytes and then 1012
  // zeros.
  const std::array<uint8_t, kSeedUploadSize> upload = loaded.UploadBuffer();
  EXPECT_EQ(Bytes(upload.begin(), upload.begin() + 1036), loaded.bytes());
  EXPECT_EQ(Bytes(upload.begin() + 1036, upload.end()), Bytes(2048 - 1036, 0));
}

// Guards the table data itself, which the length and swap checks would not notice changing. The
// bytes are compared as loaded, so for the long types they are in swapped order. Types 1 and 7
// must begin alike.
TEST(SeedTableTest, TablesBeginWithTheirFixedBytes) {
  struct Case {
    int type;
    Bytes head;
  };
  const Case cases[] = {
      {2, {0x64, 0x00, 0x00, 0x00, 0xE5, 0x6C, 0xB7, 0x8E, 0x74, 0xD5, 0xC8, 0xBB}},
      {1, {0x00, 0x00, 0x00, 0x00, 0x57, 0x6A, 0x05, 0xE8, 0x62, 0x9D, 0x45, 0xA3}},
      {7, {0x00, 0x00, 0x00, 0x00, 0x57, 0x6A, 0x05, 0xE8, 0x62, 0x9D, 0x45, 0xA3}},
  };
  for (const Case& c : cases) {
    const Bytes loaded = ZeSeedTable(c.type).bytes();
    EXPECT_EQ(Bytes(loaded.begin(), loaded.begin() + 12), c.head) << "type " << c.type;
  }
  // Four zero bytes followed by 256 bytes of 0xAA make up the whole table, so it is compared in
  // full.
  Bytes type3(260, 0xAA);
  std::fill_n(type3.begin(), 4, 0);
  EXPECT_EQ(ZeSeedTable(3).bytes(), type3);
}

}  // namespace
}  // namespace ze
