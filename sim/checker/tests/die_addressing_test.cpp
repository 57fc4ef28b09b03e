// The table checker on a chip enable of two dies of 24 blocks: read as one bank whose second die
// the tables number from block 32, and read as two banks of one die each (die interleave). The
// tables are laid in memory at the blocks of the flash their numbers stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <ostream>
#include <tuple>
#include <vector>

#include "platform/byte_order.h"
#include "sim/checker/flash_check.h"

// The file's names apart: other test files of the program, which may be compiled as one unit
// (STATION_UNITY_TESTS), give some of its helpers' names to helpers of their own.
namespace sim::check::die_addressing {
namespace {

constexpr uint32_t kDieBlocks = 24;
constexpr uint32_t kPages = 64;
constexpr uint32_t kPageSize = 8192;
constexpr uint32_t kSpareSize = 1024;
constexpr uint32_t kSystemBlock = 2;
constexpr uint32_t kTableBlock = 4;
constexpr uint32_t kPmtBlock = 6;
constexpr uint32_t kZonePositions = 4;
// The factory bad block: die 1's block 9.
constexpr BlockRef kBad{0, 0, kDieBlocks + 9};

class MemoryFlash : public FlashReader {
 public:
  PageReadResult Read(const BlockRef& block, uint32_t page, uint32_t offset,
                      std::span<uint8_t> out) override {
    std::fill(out.begin(), out.end(), uint8_t{0xFF});
    const auto it = pages_.find({block.channel, block.chip_enable, block.block, page});
    if (it == pages_.end()) return PageReadResult::kDone;
    for (size_t i = 0; i < out.size() && offset + i < it->second.size(); ++i) {
      out[i] = it->second[offset + i];
    }
    return PageReadResult::kDone;
  }
  std::string fault() const override { return "none"; }
  std::vector<uint8_t>& Page(const BlockRef& block, uint32_t page) {
    auto [it, fresh] = pages_.try_emplace({block.channel, block.chip_enable, block.block, page});
    if (fresh) it->second.assign(size_t{kPageSize} + kSpareSize, 0xFF);
    return it->second;
  }
  // The first 12 spare bytes: `head`, then zeros.
  void Spare(const BlockRef& block, uint32_t page, std::vector<uint8_t> head) {
    head.resize(12, 0);
    std::copy(head.begin(), head.end(), Page(block, page).begin() + kPageSize);
  }

 private:
  std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, std::vector<uint8_t>> pages_;
};

uint8_t Negated(const uint8_t* bytes, size_t count) {
  return static_cast<uint8_t>(0 - std::accumulate(bytes, bytes + count, 0u));
}

// How the flash is read: its shape, the flash block that block n of the tables' chip enable c
// is, and the block numbers the tables give its good plane groups (two blocks each).
struct Reading {
  const char* name;
  FlashShape shape;
  std::function<BlockRef(uint32_t ce, uint32_t block)> at;
  // Per chip enable: the zone's plane groups, then the pool's free one.
  std::vector<std::vector<uint16_t>> groups;
  // Where the tables list the bad block: chip enable and block number.
  uint32_t bad_ce;
  uint32_t bad_number;
};

FlashShape BaseShape() {
  FlashShape shape;
  shape.channels = 1;
  shape.chip_enables = 1;
  shape.planes = 2;
  shape.pages = kPages;
  shape.page_size = kPageSize;
  shape.spare_size = kSpareSize;
  shape.die_blocks = kDieBlocks;
  return shape;
}

Reading OneBank() {
  Reading r{"one bank of two dies", BaseShape(), nullptr, {}, 0, 32 + 9};
  r.shape.dies = 2;
  r.shape.blocks = 32 + kDieBlocks;
  r.at = [](uint32_t, uint32_t n) { return BlockRef{0, 0, n < 32 ? n : kDieBlocks + n - 32}; };
  r.groups = {{12, 14, 34, 52, 20}};
  return r;
}

Reading TwoBanks() {
  Reading r{"two banks of one die", BaseShape(), nullptr, {}, 1, 9};
  r.shape.units = 2;
  r.shape.blocks = kDieBlocks;
  r.at = [](uint32_t ce, uint32_t n) { return BlockRef{0, 0, ce * kDieBlocks + n}; };
  r.groups = {{12, 14, 16, 18, 20}, {12, 14, 16, 18, 22}};
  return r;
}

void PrintTo(const Reading& r, std::ostream* out) {
  *out << r.name;
}

uint32_t Capacity(const Reading& r) {
  return kZonePositions * r.shape.ces() * 2 * kPages * (kPageSize / 512);
}

std::vector<uint8_t> PinfPage(uint32_t capacity) {
  std::vector<uint8_t> p(512, 0);
  std::copy_n("PINF", 4, p.begin());
  p[4] = 0x11;
  p[5] = 0x7B;
  platform::PutBe16(&p[12], 24);
  p[24] = 4;
  std::copy_n("SIMD", 4, p.begin() + 25);
  platform::PutBe16(&p[14], 29);
  platform::PutBe16(&p[18], 32);
  p[32] = 2;
  platform::PutBe16(&p[20], 34);
  std::copy_n("PROG", 4, p.begin() + 34);
  p[38] = 0x20;
  p[40] = 4;
  p[41] = 1;
  platform::PutBe16(&p[22], 74);
  p[74] = 74;
  p[75] = 2;
  uint8_t* ecc = &p[78];
  ecc[1] = 30;
  ecc[3] = 21;
  platform::PutBe32(&ecc[8], capacity);
  uint8_t* summary = &p[108];
  summary[0] = 1;
  summary[1] = 40;
  platform::PutBe32(&summary[4], capacity);
  platform::PutBe16(&summary[12], kSystemBlock);
  platform::PutBe16(&summary[14], 2);  // the FIRM page
  const uint8_t list[12] = {0, 0, kSystemBlock, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::copy(std::begin(list), std::end(list), summary + 16);
  p[511] = Negated(p.data(), 511);
  return p;
}

// The pages of a produced drive, laid where `r` reads them.
struct Produced {
  explicit Produced(const Reading& reading) : r(reading) {
    const BlockRef sys = r.at(0, kSystemBlock);
    std::vector<uint8_t>& linf = flash.Page(sys, 0);
    uint8_t record[24] = {'L', 'I', 'N', 'F', 0, 0, kSystemBlock, 0, 1, 0, 0x40};
    record[11] = Negated(record, 10);
    record[15] = Negated(record, 15);
    for (size_t at = 0; at < 3072; at += 128) std::copy_n(record, 24, &linf[at]);
    const std::vector<uint8_t> pinf = PinfPage(Capacity(r));
    std::copy(pinf.begin(), pinf.end(), flash.Page(sys, 1).begin());
    std::vector<uint8_t>& firm = flash.Page(sys, 2);
    std::fill_n(firm.begin(), 512, 0);
    std::copy_n("FIRM", 4, firm.begin());
    platform::PutLe32(&firm[4], 1);
    platform::PutBe16(&firm[8], 92);
    platform::PutBe16(&firm[10], 1);
    platform::PutBe16(&firm[14], 32);
    platform::PutLe16(&firm[16], 256);  // no sectors a unit at 27, plus 256
    platform::PutLe32(&firm[20], 0x00121410);
    platform::PutBe16(&firm[24], kSystemBlock);
    for (int i = 0; i < 32; ++i) {
      platform::PutBe16(&firm[28 + 2 * i], static_cast<uint16_t>(10 + i));
    }
    std::fill_n(flash.Page(sys, 10).begin(), kPageSize, 0x5A);

    const uint32_t ces = r.shape.ces();
    const BlockRef table = r.at(0, kTableBlock);
    for (uint32_t ce = 0; ce < ces; ++ce) {
      std::vector<uint8_t>& ldbt = flash.Page(table, ce);
      std::copy_n("LDBT0000", 8, ldbt.begin());
      std::fill_n(ldbt.begin() + 512, 2048, 0);
      auto mark = [&](uint32_t n) { ldbt[512 + n / 8] |= static_cast<uint8_t>(1 << (n % 8)); };
      for (uint32_t n = 0; n < 8; ++n) mark(n);  // the system and table blocks
      // The numbers between the dies of a bank are no blocks: the tables keep them out of use.
      for (uint32_t n = kDieBlocks; n < 32 && n < r.shape.blocks; ++n) mark(n);
      if (ce == r.bad_ce) {
        mark(r.bad_number - 1);
        mark(r.bad_number);
      }
      flash.Spare(table, ce, {0xCF, 'L', 'D', 'B', 'T', 0, 0, static_cast<uint8_t>(ce)});
    }
    std::vector<uint8_t>& zone = flash.Page(table, ces);
    std::fill_n(zone.begin() + 2048, 5632 - 2048, 0);
    for (uint32_t i = 0; i < kZonePositions; ++i) {
      for (uint32_t ce = 0; ce < ces; ++ce) {
        platform::PutBe16(&zone[2 * (i * ces + ce)], r.groups[ce][i]);
      }
    }
    flash.Spare(table, ces, {0xBF, 0, 0, 1, 0, 0, 0, 0});
    std::vector<uint8_t>& pool = flash.Page(table, ces + 1);
    std::fill_n(pool.begin(), 136, 0);
    pool[0] = 0x80;
    for (uint32_t ce = 0; ce < ces; ++ce) {
      platform::PutBe16(&pool[1160 + 2 * ce], r.groups[ce][kZonePositions]);
    }
    platform::PutBe16(&pool[4352], kPages);
    std::fill_n(pool.begin() + 4356, kPages / 8, 0);
    platform::PutBe16(&pool[4992], 8228);
    platform::PutBe16(&pool[4994], 40);
    platform::PutBe16(&pool[4996], 40);
    flash.Spare(table, ces + 1, {0xBF, 1, 0, 1, 0, 0, 0, 1});

    const BlockRef pmt = r.at(0, kPmtBlock);
    for (uint8_t g = 0; g < 4; ++g) {
      std::vector<uint8_t>& info = flash.Page(pmt, g);
      for (size_t at : {512, 1024}) {
        info[at] = 0xC3;
        info[at + 1] = 0x3C;
      }
      flash.Spare(pmt, g, {0xF4, g});
    }
  }

  CheckReport Check() { return CheckFlash(flash, r.shape, {{kBad, "factory bad"}}, Capacity(r)); }
  std::vector<uint8_t>& Table(uint32_t page) { return flash.Page(r.at(0, kTableBlock), page); }
  std::string TablePage(uint32_t page) const { return PageName(r.at(0, kTableBlock), page); }

  const Reading r;
  MemoryFlash flash;
};

bool Has(const CheckReport& report, const std::string& table, const std::string& page,
         uint32_t byte, const std::string& text) {
  return std::any_of(report.findings.begin(), report.findings.end(), [&](const Finding& f) {
    return f.table == table && f.page == page && f.byte == byte &&
           f.text.find(text) != std::string::npos;
  });
}

class DieAddressingTest : public ::testing::TestWithParam<Reading> {};

TEST_P(DieAddressingTest, AProducedFlashIsCleanAndMapsEveryDie) {
  Produced produced(GetParam());
  const CheckReport report = produced.Check();
  EXPECT_TRUE(report.clean()) << FormatReport(report);
  EXPECT_EQ(report.table_capacity, Capacity(GetParam()));
  EXPECT_EQ(report.mapped_blocks, (kZonePositions + 1) * GetParam().shape.ces() * 2);
  EXPECT_EQ(TableCapacity(produced.flash, GetParam().shape), Capacity(GetParam()));
}

// The tables name the bad block by its number in its bank, and the checker finds it there.
TEST_P(DieAddressingTest, TheBadBlockOfTheSecondDieIsFoundByItsNumberInTheBank) {
  const Reading& r = GetParam();
  const uint32_t ces = r.shape.ces();
  {
    Produced produced(r);
    produced.Table(r.bad_ce)[512 + r.bad_number / 8] = 0;
    const CheckReport report = produced.Check();
    EXPECT_TRUE(Has(report, "LDBT", produced.TablePage(r.bad_ce), 512 + r.bad_number / 8,
                    "the bad block 0/0/33 (factory bad), block " + std::to_string(r.bad_number) +
                        " of chip enable " + std::to_string(r.bad_ce) + ", is listed good"))
        << FormatReport(report);
  }
  {
    Produced produced(r);
    const uint32_t byte = 2 * (ces + r.bad_ce);  // position 1
    platform::PutBe16(&produced.Table(ces)[byte], static_cast<uint16_t>(r.bad_number - 1));
    const CheckReport report = produced.Check();
    EXPECT_TRUE(Has(report, "zone", produced.TablePage(ces), byte,
                    "maps the bad block 0/0/33 (factory bad)"))
        << FormatReport(report);
  }
}

INSTANTIATE_TEST_SUITE_P(Readings, DieAddressingTest, ::testing::Values(OneBank(), TwoBanks()),
                         [](const ::testing::TestParamInfo<Reading>& info) {
                           return info.index == 0 ? "OneBank" : "TwoBanks";
                         });

TEST(DieAddressingFindingsTest, ANumberBetweenTheDiesIsNoBlockOfTheFlash) {
  Produced produced(OneBank());
  platform::PutBe16(&produced.Table(1)[2], 26);
  const CheckReport report = produced.Check();
  EXPECT_TRUE(Has(report, "zone", produced.TablePage(1), 2,
                  "block 26 of chip enable 0 lies between the dies of its bank"))
      << FormatReport(report);
}

TEST(DieAddressingFindingsTest, ABankOfOneDieEndsWithItsBlocks) {
  Produced produced(TwoBanks());
  platform::PutBe16(&produced.Table(2)[2], kDieBlocks);
  const CheckReport report = produced.Check();
  EXPECT_TRUE(Has(report, "zone", produced.TablePage(2), 2,
                  "block 24 of chip enable 1 is no plane group of its 24 blocks"))
      << FormatReport(report);
}

// Read with the dies counted in a row, the second die's tables name other blocks: the checker
// must know the stride to pass the drive.
TEST(DieAddressingFindingsTest, DiesCountedInARowMisreadTheSecondDie) {
  Produced produced(OneBank());
  FlashShape in_a_row = produced.r.shape;
  in_a_row.dies = 1;
  in_a_row.die_blocks = 0;
  in_a_row.blocks = 2 * kDieBlocks;
  const CheckReport report =
      CheckFlash(produced.flash, in_a_row, {{kBad, "factory bad"}}, Capacity(produced.r));
  EXPECT_FALSE(report.clean());
}

}  // namespace
}  // namespace sim::check::die_addressing
