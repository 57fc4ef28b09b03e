// The read-retry tables: which kinds load a template, what the build writes into the unit parts
// from the chips' registers and one-time-programmable images, and what it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "platform/byte_order.h"
#include "retry/read_retry_table.h"

namespace sorting {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Answers event 18 as chips would: register reads from `registers`, image reads from `images`
// (else a good image of `default_image`), and records every request.
struct ChipHost {
  using Chip = std::pair<int, int>;  // channel, chip enable
  std::map<std::tuple<int, int, uint8_t>, uint8_t> registers;
  std::map<Chip, std::vector<uint8_t>> images;
  std::set<Chip> refused;
  std::vector<SortingReadRetryRecord> requests;

  static int Event(int code, void* record, void* context) {
    auto* host = static_cast<ChipHost*>(context);
    if (code != SORTING_EVENT_READ_RETRY) return 0;
    auto* r = static_cast<SortingReadRetryRecord*>(record);
    host->requests.push_back(*r);
    const Chip chip{r->channel, r->chipEnable};
    if (host->refused.count(chip) != 0) return 0;
    auto* data = static_cast<uint8_t*>(r->data);
    if (r->mode == 0) {
      data[0] = host->registers[{r->channel, r->chipEnable, r->parameters[0]}];
      data[1] = 0xEE;  // the second byte of the answer is no part of the value
      return 1;
    }
    const auto image = host->images.find(chip);
    const std::vector<uint8_t> bytes = image != host->images.end() ? image->second : GoodImage(0);
    std::memcpy(data, bytes.data(), std::min<size_t>(bytes.size(), r->length));
    return 1;
  }

  // An image of R = N = 8 whose copy c holds value (cell + c + seed) and its inverse.
  static std::vector<uint8_t> GoodImage(uint8_t seed) {
    std::vector<uint8_t> image(rrtable::kOtpImageBytes, 0);
    image[0] = 8;
    image[1] = 8;
    for (size_t copy = 0; copy < 8; ++copy) {
      for (size_t cell = 0; cell < 64; ++cell) {
        const auto value = static_cast<uint8_t>(cell + copy + seed);
        image[2 + copy * 128 + cell] = value;
        image[2 + copy * 128 + 64 + cell] = static_cast<uint8_t>(~value);
      }
    }
    return image;
  }
};

std::vector<uint8_t> Bytes(const uint8_t* table, size_t at, size_t length) {
  return std::vector<uint8_t>(table + at, table + at + length);
}

TEST(ReadRetryTableTest, EachKindLoadsItsTemplateOrNone) {
  const struct {
    uint8_t kind;
    bool build_flag;
    bool loads;
    uint8_t template_id;  // 0: no table
  } cases[] = {
      {1, true, true, 0},   {2, true, true, 0},    {6, true, true, 0},   {9, true, true, 0},
      {10, true, true, 0},  {11, true, true, 0},   {13, true, true, 0},  {3, false, true, 1},
      {4, false, true, 2},  {5, true, true, 3},    {5, false, true, 0},  {19, true, true, 3},
      {19, false, true, 0}, {26, false, true, 3},  {7, false, true, 4},  {8, false, true, 4},
      {12, false, true, 5}, {15, false, true, 5},  {14, false, true, 6}, {16, false, true, 7},
      {17, true, true, 8},  {17, false, false, 0}, {18, true, true, 9},  {18, false, false, 0},
      {21, false, true, 8}, {22, false, true, 10}, {30, true, true, 11}, {30, false, true, 0},
      {99, true, true, 0},
  };
  for (const auto& c : cases) {
    CReadRetryTable table;
    EXPECT_EQ(table.SetKind(c.kind, c.build_flag), c.loads) << int{c.kind};
    if (c.template_id == 0) {
      EXPECT_EQ(table.GetTable(), nullptr) << int{c.kind};
      continue;
    }
    ASSERT_NE(table.GetTable(), nullptr) << int{c.kind};
    EXPECT_EQ(table.GetTable()[rrtable::kTemplateId], c.template_id) << int{c.kind};
    EXPECT_EQ(platform::GetBe16(table.GetTable() + rrtable::kDataOffset),
              rrtable::kTemplateDataOffset);
  }
}

TEST(ReadRetryTableTest, SetKindFreesThePreviousTable) {
  CReadRetryTable table;
  ASSERT_TRUE(table.SetKind(7, false));
  ASSERT_NE(table.GetTable(), nullptr);
  ASSERT_TRUE(table.SetKind(1, false));
  EXPECT_EQ(table.GetTable(), nullptr);
}

// The eight sets of the 26 nm parts from offsets 10, 20, 30, 40: each start value plus the
// chip's offset, the zeroed registers, set 7 the plain offsets; kind 4 differs in set 4.
TEST(ReadRetryTableTest, RegisterSetsAddTheChipOffsetsAndZeroTheStatedRegisters) {
  const std::array<uint8_t, 4> offsets = {0x10, 0x20, 0x30, 0x40};
  EXPECT_THAT(HynixRegisterSets(3, offsets), ElementsAre(0x10, 0x20, 0x30, 0x40,  //
                                                         0x10, 0x26, 0x3A, 0x46,  //
                                                         0x00, 0x1D, 0x29, 0x38,  //
                                                         0x00, 0x1A, 0x23, 0x31,  //
                                                         0x00, 0x15, 0x1C, 0x29,  //
                                                         0x00, 0x00, 0x16, 0x22,  //
                                                         0x00, 0x00, 0x10, 0x1B,  //
                                                         0x10, 0x20, 0x30, 0x40));
  EXPECT_EQ(HynixRegisterSets(4, offsets)[4 * 4 + 1], 0x17);
}

TEST(ReadRetryTableTest, RegisterKindsReadFourRegistersPerChipAndWriteEachPartTwice) {
  for (uint8_t kind : {3, 4}) {
    ChipHost host;
    const uint8_t first = kind == 4 ? 0xA7 : 0xAC;
    // Channel 1, chip enable 0: offsets that wrap.
    host.registers[{1, 0, first}] = 0x05;
    host.registers[{1, 0, 0xAD}] = 0x08;
    host.registers[{1, 0, 0xAE}] = 0x10;
    host.registers[{1, 0, 0xAF}] = 0x20;
    CReadRetryTable table;
    table.Init(2, 2, &ChipHost::Event, &host, nullptr);
    ASSERT_TRUE(table.SetKind(kind, false));
    uint8_t* bytes = table.GetTable();
    ASSERT_TRUE(table.Build(bytes, false));

    ASSERT_EQ(host.requests.size(), 16u);  // 4 chips x 4 registers
    const SortingReadRetryRecord& r = host.requests[0];
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.parameters[0], first);
    EXPECT_EQ(r.length, rrtable::kRegisterReadBytes);
    EXPECT_EQ(host.requests[4].channel, 0);
    EXPECT_EQ(host.requests[4].chipEnable, 1);

    EXPECT_EQ(bytes[rrtable::kRegistersPerSet], 4);
    EXPECT_EQ(bytes[rrtable::kSetCount], 16);
    EXPECT_EQ(bytes[rrtable::kUnitParts], 4);
    EXPECT_EQ(bytes[rrtable::kChannels], 2);
    // Channel 1, chip enable 0 is part 0 + 2 x 1 = 2.
    const std::vector<uint8_t> part = Bytes(bytes, 64 + 2 * 64, 64);
    const std::vector<uint8_t> sets = {
        0x05, 0x08, 0x10, 0x20, 0x05, 0x0E,
        0x1A, 0x26, 0x00, 0x05, 0x09, 0x18,
        0x00, 0x02, 0x03, 0x11, 0x00, static_cast<uint8_t>(kind == 4 ? 0xFF : 0xFD),
        0xFC, 0x09, 0x00, 0x00, 0xF6, 0x02,
        0x00, 0x00, 0xF0, 0xFB, 0x05, 0x08,
        0x10, 0x20};
    EXPECT_THAT(Bytes(part.data(), 0, 32), ElementsAreArray(sets));
    EXPECT_THAT(Bytes(part.data(), 32, 32), ElementsAreArray(sets));
    // Chips that answered zeros carry the plain start values.
    EXPECT_THAT(Bytes(bytes, 64 + 4, 4), ElementsAre(0x00, 0x06, 0x0A, 0x06));
  }
}

TEST(ReadRetryTableTest, OneChipEnableWritesChannelCountZero) {
  ChipHost host;
  CReadRetryTable table;
  table.Init(1, 2, &ChipHost::Event, &host, nullptr);
  ASSERT_TRUE(table.SetKind(3, false));
  ASSERT_TRUE(table.Build(table.GetTable(), false));
  EXPECT_EQ(table.GetTable()[rrtable::kUnitParts], 2);
  EXPECT_EQ(table.GetTable()[rrtable::kChannels], 0);
}

TEST(ReadRetryTableTest, RegisterBuildFailsOnARefusedReadOrUnitsThatDoNotFit) {
  {
    ChipHost host;
    host.refused.insert({0, 1});
    CReadRetryTable table;
    table.Init(2, 1, &ChipHost::Event, &host, nullptr);
    ASSERT_TRUE(table.SetKind(3, false));
    EXPECT_FALSE(table.Build(table.GetTable(), false));
  }
  {
    // Sixteen 64-byte parts from offset 64 would end at 1,088: refused before any read.
    ChipHost host;
    CReadRetryTable table;
    table.Init(4, 4, &ChipHost::Event, &host, nullptr);
    ASSERT_TRUE(table.SetKind(4, false));
    EXPECT_FALSE(table.Build(table.GetTable(), false));
    EXPECT_TRUE(host.requests.empty());
  }
  {
    // Without a host no chip can be read.
    CReadRetryTable table;
    table.Init(1, 1, nullptr, nullptr, nullptr);
    ASSERT_TRUE(table.SetKind(3, false));
    EXPECT_FALSE(table.Build(table.GetTable(), false));
  }
}

TEST(ReadRetryTableTest, OtpKindsSendTheirModeAndParameters) {
  const struct {
    uint8_t kind;
    uint8_t mode;
    std::array<uint8_t, 4> parameters;
  } cases[] = {{17, 1, {64, 255, 77, 204}}, {18, 1, {0, 174, 77, 176}}, {21, 2, {82, 56, 0, 56}}};
  for (const auto& c : cases) {
    ChipHost host;
    CReadRetryTable table;
    table.Init(1, 1, &ChipHost::Event, &host, nullptr);
    ASSERT_TRUE(table.SetKind(c.kind, true));
    ASSERT_TRUE(table.Build(table.GetTable(), true));
    ASSERT_EQ(host.requests.size(), 1u);
    const SortingReadRetryRecord& r = host.requests[0];
    EXPECT_EQ(r.mode, c.mode) << int{c.kind};
    EXPECT_THAT(r.parameters, ElementsAreArray(c.parameters)) << int{c.kind};
    EXPECT_EQ(r.reserved7, 0);
    EXPECT_EQ(r.length, rrtable::kOtpImageBytes);
  }
}

// The image's second copy is used when one value of the first does not match its inverse; the
// part is sets 1..7 twice, 112 bytes, at data offset + (k + chip enables x j) x 112.
TEST(ReadRetryTableTest, OtpBuildTakesTheFirstCopyThatPassesItsCheck) {
  ChipHost host;
  std::vector<uint8_t> image = ChipHost::GoodImage(0);
  image[2 + 20] ^= 0x01;  // copy 0, cell 20
  host.images[{1, 1}] = image;
  CReadRetryTable table;
  table.Init(2, 2, &ChipHost::Event, &host, nullptr);
  ASSERT_TRUE(table.SetKind(17, true));
  uint8_t* bytes = table.GetTable();
  ASSERT_TRUE(table.Build(bytes, true));
  EXPECT_EQ(bytes[rrtable::kRegistersPerSet], 8);
  EXPECT_EQ(bytes[rrtable::kSetCount], 14);
  EXPECT_EQ(bytes[rrtable::kUnitParts], 4);
  std::vector<uint8_t> copy1(56);
  for (size_t i = 0; i < copy1.size(); ++i) copy1[i] = static_cast<uint8_t>(8 + i + 1);
  const size_t part = 64 + (1 + 2 * 1) * 112;
  EXPECT_THAT(Bytes(bytes, part, 56), ElementsAreArray(copy1));
  EXPECT_THAT(Bytes(bytes, part + 56, 56), ElementsAreArray(copy1));
  // Chip (0, 0) passed with its first copy.
  EXPECT_EQ(bytes[64], 8);
}

TEST(ReadRetryTableTest, OtpChipWithoutAPassingCopyOrAnswerGetsNoPart) {
  ChipHost host;
  std::vector<uint8_t> broken = ChipHost::GoodImage(0);
  for (size_t copy = 0; copy < 8; ++copy) broken[2 + copy * 128 + 3] ^= 0x80;
  host.images[{0, 0}] = broken;
  host.refused.insert({0, 1});
  CReadRetryTable table;
  table.Init(3, 1, &ChipHost::Event, &host, nullptr);
  ASSERT_TRUE(table.SetKind(18, true));
  uint8_t* bytes = table.GetTable();
  const std::vector<uint8_t> before(bytes, bytes + rrtable::kTableBytes);
  ASSERT_TRUE(table.Build(bytes, true));
  EXPECT_EQ(bytes[rrtable::kUnitParts], 1);
  EXPECT_EQ(Bytes(bytes, 64, 224), Bytes(before.data(), 64, 224));  // parts 0 and 1 untouched
  EXPECT_EQ(bytes[64 + 2 * 112], 8);                                // part 2 written
}

// Parts sit at unit x part size under one header: a chip of another shape would overlap its
// neighbours, so it gets no part.
TEST(ReadRetryTableTest, OtpChipOfAnotherShapeThanTheFirstGetsNoPart) {
  ChipHost host;
  std::vector<uint8_t> wide(rrtable::kOtpImageBytes, 0);
  wide[0] = 6;
  wide[1] = 10;
  for (size_t i = 0; i < 60; ++i) wide[2 + 60 + i] = 0xFF;  // values 0, inverses 0xFF
  host.images[{0, 1}] = wide;
  CReadRetryTable table;
  table.Init(3, 1, &ChipHost::Event, &host, nullptr);
  ASSERT_TRUE(table.SetKind(17, true));
  uint8_t* bytes = table.GetTable();
  ASSERT_TRUE(table.Build(bytes, true));
  EXPECT_EQ(bytes[rrtable::kUnitParts], 2);
  EXPECT_EQ(bytes[rrtable::kRegistersPerSet], 8);
  EXPECT_EQ(bytes[64 + 112 - 1], 63);  // the end of part 0 (cell 63 of the second half)
  EXPECT_EQ(bytes[64 + 112], 0);       // part 1 keeps the template's zero
  EXPECT_EQ(bytes[64 + 2 * 112], 8);   // part 2: cell 8 of chip 2's image
}

TEST(ReadRetryTableTest, OtpCountsAreBoundedByTheImage) {
  const struct {
    uint8_t r;
    uint8_t n;
    bool passes;
    uint8_t sets;
    uint8_t registers;
  } cases[] = {
      {3, 2, true, 8, 8},     // N below 10: both taken as 8
      {6, 10, true, 6, 10},   // 2 + 16 x 60 = 962 bytes
      {7, 10, false, 7, 10},  // 2 + 16 x 70 = 1,122 bytes: past the image
      {0, 12, false, 0, 10},  // no sets
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> image(rrtable::kOtpImageBytes, 0);
    image[0] = c.r;
    image[1] = c.n;
    const size_t r = c.n < 10 ? 8 : c.r;
    const size_t n = c.n < 10 ? 8 : 10;
    for (size_t i = 0; i < r * n && 2 + 2 * r * n <= image.size(); ++i) {
      image[2 + i] = static_cast<uint8_t>(i);
      image[2 + r * n + i] = static_cast<uint8_t>(~i);
    }
    uint8_t sets = 0;
    uint8_t registers = 0;
    const std::vector<uint8_t> values = CheckedOtpValues(image, &sets, &registers);
    EXPECT_EQ(!values.empty(), c.passes) << int{c.r} << "x" << int{c.n};
    EXPECT_EQ(sets, c.sets);
    EXPECT_EQ(registers, c.registers);
    if (c.passes) {
      EXPECT_EQ(values.size(), r * n);
    }
  }
}

TEST(ReadRetryTableTest, OtpPartsThatDoNotFitTheTableFailTheBuild) {
  // Nine chips of 112 bytes from offset 64 end at 1,072.
  ChipHost host;
  CReadRetryTable table;
  table.Init(3, 3, &ChipHost::Event, &host, nullptr);
  ASSERT_TRUE(table.SetKind(21, false));
  EXPECT_FALSE(table.Build(table.GetTable(), false));
  // Eight end at 960 and fit.
  CReadRetryTable eight;
  eight.Init(4, 2, &ChipHost::Event, &host, nullptr);
  ASSERT_TRUE(eight.SetKind(21, false));
  EXPECT_TRUE(eight.Build(eight.GetTable(), false));
  EXPECT_EQ(eight.GetTable()[rrtable::kUnitParts], 8);
}

TEST(ReadRetryTableTest, FixedKindsKeepTheirTemplate) {
  CReadRetryTable table;
  table.Init(2, 2, nullptr, nullptr, nullptr);
  ASSERT_TRUE(table.SetKind(22, false));
  const std::vector<uint8_t> before(table.GetTable(), table.GetTable() + rrtable::kTableBytes);
  ASSERT_TRUE(table.Build(table.GetTable(), false));
  EXPECT_EQ(std::vector<uint8_t>(table.GetTable(), table.GetTable() + rrtable::kTableBytes),
            before);
}

}  // namespace
}  // namespace sorting
