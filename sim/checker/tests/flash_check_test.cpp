// The table checker over a flash held in memory: the pages laid out byte for byte as the system
// block and the table build lay them, then broken one way at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <tuple>
#include <vector>

#include "platform/byte_order.h"
#include "sim/checker/flash_check.h"
#include "system_pages.h"
#include "table_pages.h"

namespace sim::check {
namespace {

// Two chip enables (one a channel) of 32 blocks of 64 pages of 8 KiB, 2 planes.
FlashShape Shape() {
  FlashShape shape;
  shape.channels = 2;
  shape.planes = 2;
  shape.blocks = 32;
  shape.pages = 64;
  shape.page_size = 8192;
  shape.spare_size = 1024;
  return shape;
}

// Holds just the pages a test has written, so the map stays sparse: a page without an entry reads
// as erased, 0xFF throughout, and the read still succeeds.
class MemoryFlash : public FlashReader {
 public:
  explicit MemoryFlash(const FlashShape& shape) : shape_(shape) {}
  PageReadResult Read(const BlockRef& block, uint32_t page, uint32_t offset,
                      std::span<uint8_t> out) override {
    ++reads;
    // The buffer is set to 0xFF before any lookup, so an absent page and the part of a read that
    // runs past the stored bytes both come out erased.
    std::fill(out.begin(), out.end(), uint8_t{0xFF});
    const auto it = pages_.find(Key(block, page));
    if (it == pages_.end()) return PageReadResult::kDone;
    // An offset at or past the page size reads the spare. With 8192 data bytes and 1024 spare
    // bytes a page holds 9216, so offset 8192 and a 12-byte buffer give the spare's first 12
    // bytes; the second condition stops a longer read at byte 9216.
    for (size_t i = 0; i < out.size() && offset + i < it->second.size(); ++i) {
      out[i] = it->second[offset + i];
    }
    return PageReadResult::kDone;
  }
  std::string fault() const override { return "none"; }

  // The raw page (data, then spare), made erased on first use.
  std::vector<uint8_t>& Page(const BlockRef& block, uint32_t page) {
    // A std::map does not move its elements on insertion, so a reference returned for one page
    // stays valid while further pages are made. The constructor of ProducedFlash counts on that
    // when it holds one page and asks for another.
    auto [it, fresh] = pages_.try_emplace(Key(block, page));
    if (fresh) it->second.assign(size_t{shape_.page_size} + shape_.spare_size, 0xFF);
    return it->second;
  }
  uint8_t* Spare(const BlockRef& block, uint32_t page) {
    return Page(block, page).data() + shape_.page_size;
  }
  uint64_t reads = 0;

 private:
  static std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> Key(const BlockRef& b, uint32_t p) {
    return {b.channel, b.chip_enable, b.block, p};
  }
  FlashShape shape_;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, std::vector<uint8_t>> pages_;
};

// Gives the byte that brings the sum of the range to 0 modulo 256. The bytes 'L', 'I', 'N', 'F'
// with a 2 and a 1 sum to 300, so the result is 212, and 300 + 212 = 512.
uint8_t Negated(const uint8_t* bytes, size_t count) {
  return static_cast<uint8_t>(0 - std::accumulate(bytes, bytes + count, 0u));
}

constexpr uint32_t kSystemBlock = 2;
constexpr uint32_t kTableBlock = 4;
constexpr uint32_t kPmtBlock = 6;
// The product is 32768, and the expected texts further down spell that number and 32769 and 32767
// out. A change to the shape or to the zone entries has to change this constant and those texts
// together.
constexpr uint32_t kCapacity = 8 * 2 * 2 * 64 * 16;  // 8 positions x 2 CEs x 2 planes x 64 x 16

// A PINF page with a PROG descriptor and list B {ECC block, NFTL summary}, both {type, length}.
std::vector<uint8_t> PinfPage(uint32_t capacity) {
  // Bytes 12 to 23 hold big-endian offsets to the parts laid from byte 24 on. The zero fill also
  // serves as content: the product text at 29 gets its length 0 from it, and so does the type 0 of
  // the first descriptor in list B.
  std::vector<uint8_t> p(512, 0);
  std::copy_n("PINF", 4, p.begin());
  p[4] = 0x11;
  p[5] = 0x7B;
  platform::PutBe16(&p[12], 24);  // first text: 4 "SIMD"
  p[24] = 4;
  std::copy_n("SIMD", 4, p.begin() + 25);
  platform::PutBe16(&p[14], 29);  // product text: 0
  platform::PutBe16(&p[18], 32);  // list A {2, 0}
  // A list head starts with the list's length in bytes, itself included, then the number of
  // descriptors. An empty list A is therefore {2, 0}.
  p[32] = 2;
  platform::PutBe16(&p[20], 34);  // PROG
  std::copy_n("PROG", 4, p.begin() + 34);
  p[38] = 0x20;
  p[40] = 4;
  p[41] = 1;
  // The descriptors follow the 4-byte head directly: the first at 78, the second 30 bytes on at
  // 108. The list ends at 74 + 74 = 148, the byte the case with one descriptor too many expects.
  platform::PutBe16(&p[22], 74);  // list B: 4 + 30 + 40 bytes, 2 descriptors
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
  platform::PutBe16(&summary[12], kSystemBlock);  // the system block and its FIRM page
  platform::PutBe16(&summary[14], 2);
  // Each entry takes 6 bytes, with the block number in its third byte here. The second entry is
  // all 0xFF and so lists no block.
  const uint8_t list[12] = {0, 0, kSystemBlock, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::copy(std::begin(list), std::end(list), summary + 16);
  // The checksum comes last because it covers the 511 bytes before it. A test that changes one of
  // them must adjust byte 511 too, unless the sum itself is what it breaks.
  p[511] = Negated(p.data(), 511);
  return p;
}

// A produced flash: system block 0/0/2 (LINF 0, PINF 1, FIRM 2, code from 10), the LDBT and L2P
// pages in 0/0/4, the PMT information pages in 0/0/6; zone 0 maps plane groups 12, 14, ... 26 of
// both chip enables, the pool's free table 28 and 30. Factory bad: 0/0/9 and 1/0/9.
struct ProducedFlash {
  // Builds a flash the checker has nothing to say about. The parts depend on one another: the
  // blocks named in PINF, the bits in the LDBT and the zone, pool and SLC entries have to agree,
  // so moving a block means changing every place that names it.
  ProducedFlash() : flash_(Shape()) {
    bad_ = {{{0, 0, 9}, "factory bad"}, {{1, 0, 9}, "factory bad"}};
    const BlockRef sys{0, 0, kSystemBlock};
    std::vector<uint8_t>& linf = flash_.Page(sys, 0);
    uint8_t r[24] = {'L', 'I', 'N', 'F', 0, 0, kSystemBlock, 0, 1, 0, 0x40};
    // The order matters: the second sum covers bytes 0 to 14 and so includes the first sum at byte
    // 11. With system block 2 the first is 212 and the second 192.
    r[11] = Negated(r, 10);
    r[15] = Negated(r, 15);
    // 3072 / 128 gives 24 slots. The record fills the first 24 bytes of each, and the rest of the
    // slot stays erased.
    for (size_t at = 0; at < 3072; at += 128) std::copy(std::begin(r), std::end(r), &linf[at]);
    const std::vector<uint8_t> pinf = PinfPage(kCapacity);
    std::copy(pinf.begin(), pinf.end(), flash_.Page(sys, 1).begin());
    std::vector<uint8_t>& firm = flash_.Page(sys, 2);
    std::fill_n(firm.begin(), 512, 0);
    std::copy_n("FIRM", 4, firm.begin());
    platform::PutLe32(&firm[4], 1);
    // The record's length follows from its layout: 28 bytes of head and 32 page numbers of 2 bytes
    // each make 92.
    platform::PutBe16(&firm[8], 92);
    platform::PutBe16(&firm[10], 1);
    // This word must equal the sectors a unit at byte 27 times the 32 entries, here 16 * 32 = 512.
    platform::PutBe16(&firm[12], 16 * 32);  // 16 sectors a unit
    platform::PutBe16(&firm[14], 32);
    platform::PutLe16(&firm[16], 16 + 256);
    platform::PutLe32(&firm[20], 0x00121410);
    platform::PutBe16(&firm[24], kSystemBlock);
    firm[27] = 16;
    // The entries name pages 10 to 41, which fit the block's 64 pages.
    for (int i = 0; i < 32; ++i)
      platform::PutBe16(&firm[28 + 2 * i], static_cast<uint16_t>(10 + i));
    // The first page listed must be programmed, or the checker reports missing firmware code. The
    // other listed pages are left erased, and the flash still has to check clean.
    std::fill_n(flash_.Page(sys, 10).begin(), 8192, 0x5A);

    const BlockRef table{0, 0, kTableBlock};
    // Page 0 of the table block describes chip enable 0 and page 1 chip enable 1; byte 7 of the
    // spare says which.
    for (uint8_t ce = 0; ce < 2; ++ce) {
      std::vector<uint8_t>& ldbt = flash_.Page(table, ce);
      std::copy_n("LDBT0000", 8, ldbt.begin());
      std::fill_n(ldbt.begin() + 512, 2048, 0);
      // A set bit marks a bad block: block b has bit b % 8 of byte 512 + b / 8. Blocks the
      // controller keeps are listed bad as well, so that blocks 2, 4 and 6 all fall under this
      // 0xFF.
      ldbt[512] = 0xFF;  // blocks 0..7: the system and table blocks
      // Blocks 8 and 9 are the low two bits of byte 513. Both are set although block 9 alone is
      // bad, since two planes are used as one group.
      ldbt[513] = 0x03;  // the plane group 8-9 of the bad block 9
      const uint8_t spare[12] = {0xCF, 'L', 'D', 'B', 'T', 0, 0, ce};
      std::copy(std::begin(spare), std::end(spare), flash_.Spare(table, ce));
    }
    std::vector<uint8_t>& zone = flash_.Page(table, 2);
    std::fill_n(zone.begin() + 2048, 5632 - 2048, 0);
    // A position takes 4 bytes, one big-endian block number for each chip enable. Position 7 lies
    // at byte 28 and names block 26 twice. The bytes from 32 to 2047 stay 0xFFFF, which marks
    // unused positions.
    for (uint16_t i = 0; i < 8; ++i) {
      platform::PutBe16(&zone[4 * i], static_cast<uint16_t>(12 + 2 * i));
      platform::PutBe16(&zone[4 * i + 2], static_cast<uint16_t>(12 + 2 * i));
    }
    // Byte 1 carries the zone number, byte 6 the page group and byte 7 the kind of table: 0 for a
    // zone, 1 for the pool, 2 for an SLC block page.
    const uint8_t zone_spare[12] = {0xBF, 0, 0, 1, 0, 0, 0, 0};
    std::copy(std::begin(zone_spare), std::end(zone_spare), flash_.Spare(table, 2));
    std::vector<uint8_t>& pool = flash_.Page(table, 3);
    std::fill_n(pool.begin(), 136, 0);
    pool[0] = 0x80;
    // The free table starts at 1160 and has the zone page's layout, two bytes a chip enable. Its
    // blocks 28 and 30 follow the last zone block 26, so no block is mapped twice.
    for (uint16_t i = 0; i < 2; ++i) {
      platform::PutBe16(&pool[1160 + 4 * i], static_cast<uint16_t>(28 + 2 * i));
      platform::PutBe16(&pool[1162 + 4 * i], static_cast<uint16_t>(28 + 2 * i));
    }
    platform::PutBe16(&pool[4352], 64);
    // A clear bit counts a page into group A. Eight zero bytes give 64 clear bits, which must
    // match the count 64 at byte 4352.
    std::fill_n(pool.begin() + 4356, 8, 0);  // 64 pages, all in group A
    platform::PutBe16(&pool[4992], 8228);
    platform::PutBe16(&pool[4994], 40);
    platform::PutBe16(&pool[4996], 40);
    const uint8_t pool_spare[12] = {0xBF, 1, 0, 1, 0, 0, 0, 1};
    std::copy(std::begin(pool_spare), std::end(pool_spare), flash_.Spare(table, 3));

    const BlockRef pmt{0, 0, kPmtBlock};
    for (uint8_t g = 0; g < 4; ++g) {
      // Each of the four slots repeats the marker at 512 and at 1024. The zero in spare byte 3
      // tells these pages from PGT pages, which carry a 1 there.
      std::vector<uint8_t>& info = flash_.Page(pmt, g);
      info[512] = info[1024] = 0xC3;
      info[513] = info[1025] = 0x3C;
      const uint8_t spare[12] = {0xF4, g};
      std::copy(std::begin(spare), std::end(spare), flash_.Spare(pmt, g));
    }
  }

  // An SLC block page of page group 0 at page 4 of the table block: `entries` position by
  // position, chip enable by chip enable.
  void AddSlcPage(const std::vector<uint16_t>& entries) {
    const BlockRef table{0, 0, kTableBlock};
    std::vector<uint8_t>& slc = flash_.Page(table, 4);
    // Entry i lies at byte 2 * i, so even indexes belong to chip enable 0 and odd ones to chip
    // enable 1. With {10, 10, 6, 10} the 6 is at byte 4: position 1 of chip enable 0.
    for (size_t i = 0; i < entries.size(); ++i) platform::PutBe16(&slc[2 * i], entries[i]);
    const uint8_t spare[12] = {0xBF, 0, 0, 1, 0, 0, 0, 2};
    std::copy(std::begin(spare), std::end(spare), flash_.Spare(table, 4));
  }

  CheckReport Check(std::optional<uint32_t> ecc = kCapacity) {
    return CheckFlash(flash_, Shape(), bad_, ecc);
  }
  static std::string Text(const CheckReport& report) { return FormatReport(report); }
  // Table, page and byte must match exactly, the text just in part. Other findings in the report
  // do not matter, as one broken byte can break several rules.
  static bool Has(const CheckReport& r, const std::string& table, const std::string& page,
                  uint32_t byte, const std::string& text) {
    return std::any_of(r.findings.begin(), r.findings.end(), [&](const Finding& f) {
      return f.table == table && f.page == page && f.byte == byte &&
             f.text.find(text) != std::string::npos;
    });
  }

  MemoryFlash flash_;
  std::vector<BadBlock> bad_;
};

// Deriving from ProducedFlash gives each test a newly built flash, so what one test breaks does
// not reach the next.
class CheckerTest : public ::testing::Test, public ProducedFlash {};

TEST_F(CheckerTest, AProducedFlashIsCleanAndGivesItsCapacity) {
  const CheckReport report = Check();
  EXPECT_TRUE(report.clean()) << Text(report);
  EXPECT_TRUE(report.tables_found);
  EXPECT_EQ(report.table_capacity, kCapacity);
  EXPECT_EQ(report.pinf_capacity, kCapacity);
  EXPECT_EQ(report.zone_pages, 1u);
  // Eight zone positions and two free ones, on two chip enables with two planes each, make 40
  // blocks.
  EXPECT_EQ(report.mapped_blocks, (8u + 2u) * 2u * 2u);
  EXPECT_EQ(TableCapacity(flash_, Shape()), kCapacity);
}

TEST_F(CheckerTest, EachBrokenTableIsNamedByItsPageAndByte) {
  const BlockRef table{0, 0, kTableBlock};
  const struct {
    const char* name;
    std::function<void(ProducedFlash&)> breaks;
    const char* table;
    const char* page;
    uint32_t byte;
    const char* text;
  } cases[] = {
      {"a zone entry at the bad block's plane group",
       [&](ProducedFlash& t) { platform::PutBe16(&t.flash_.Page(table, 2)[6], 8); }, "zone",
       "0/0/4/2", 6, "maps the bad block 1/0/9 (factory bad)"},
      {"a bad block listed good", [&](ProducedFlash& t) { t.flash_.Page(table, 1)[513] = 0; },
       "LDBT", "0/0/4/1", 513, "the bad block 1/0/9 (factory bad) is listed good"},
      {"a free block that a zone maps",
       [&](ProducedFlash& t) { platform::PutBe16(&t.flash_.Page(table, 3)[1160], 12); }, "pool",
       "0/0/4/3", 1160, "maps block 0/0/12 a second time (first at zone page 2 byte 0)"},
      // An odd entry is named; the other entries still read the zones as plane groups.
      {"an odd entry on a two-plane flash",
       [&](ProducedFlash& t) { platform::PutBe16(&t.flash_.Page(table, 2)[28], 27); }, "zone",
       "0/0/4/2", 28, "block 27 of chip enable 0 is no plane group of its 32 blocks (2 planes)"},
      {"a stray entry past the zone's positions",
       [&](ProducedFlash& t) { platform::PutBe16(&t.flash_.Page(table, 2)[100], 20); }, "zone",
       "0/0/4/2", 100, "stands past the table's last position 8"},
      // The blocks the controller keeps for itself are mapped once already: a zone, the pool
      // or an SLC block page that lists one gives it two uses.
      {"an SLC block that holds the LDBT and L2P pages",
       [&](ProducedFlash& t) {
         // Block 10 is in no zone, pool or system table, so it serves as a harmless partner for
         // the entry under test.
         t.AddSlcPage({4, 10});
       },
       "SLC", "0/0/4/4", 0,
       "maps block 0/0/4 a second time (first at the LDBT and L2P block 0/0/4)"},
      {"an SLC block that holds the PMT information pages",
       [&](ProducedFlash& t) {
         t.AddSlcPage({10, 10, 6, 10});
       },
       "SLC", "0/0/4/4", 4,
       "maps block 0/0/6 a second time (first at the PMT information block 0/0/6)"},
      {"an SLC block that is the system block",
       [&](ProducedFlash& t) {
         // Entry 2 stands for the plane group 2-3. The text looked for is the one about block 3,
         // which shows that the second block of the group counts as taken too.
         t.AddSlcPage({kSystemBlock, 10});
       },
       "SLC", "0/0/4/4", 0, "maps block 0/0/3 a second time (first at the LINF page 0/0/2/0)"},
      {"a free block that is the system block",
       [&](ProducedFlash& t) { platform::PutBe16(&t.flash_.Page(table, 3)[1160], kSystemBlock); },
       "pool", "0/0/4/3", 1160, "maps block 0/0/2 a second time (first at the LINF page 0/0/2/0)"},
      {"a pool word", [&](ProducedFlash& t) { t.flash_.Page(table, 3)[4994] = 1; }, "pool",
       "0/0/4/3", 4994, "the pool word 1 is 296, not 40"},
      {"the PINF checksum",
       [&](ProducedFlash& t) {
         // Raising a byte by one without touching byte 511 makes the page sum to 1.
         ++t.flash_.Page({0, 0, kSystemBlock}, 1)[40];
       },
       "PINF", "0/0/2/1", 511, "sums to 1"},
      {"a list B descriptor laid length first",
       [&](ProducedFlash& t) {
         std::vector<uint8_t>& p = t.flash_.Page({0, 0, kSystemBlock}, 1);
         // Swapping two bytes leaves the page's sum unchanged, so the checksum still holds and the
         // finding comes from the descriptor. Its type now reads 40 and its length, at byte 109,
         // reads 1.
         std::swap(p[108], p[109]);
       },
       "PINF", "0/0/2/1", 109, "descriptor 1 of list B (type 40) is 1 bytes long"},
      {"a list B head that counts one descriptor too many",
       [&](ProducedFlash& t) {
         std::vector<uint8_t>& p = t.flash_.Page({0, 0, kSystemBlock}, 1);
         ++p[75];
         // Lowering the checksum by one makes up for the raised count, so the page still sums to
         // 0.
         --p[511];
       },
       "PINF", "0/0/2/1", 148, "counts 3 descriptors but its bytes end after 2"},
      {"no firmware code",
       [&](ProducedFlash& t) {
         std::fill_n(t.flash_.Page({0, 0, kSystemBlock}, 10).begin(), 8192, 0xFF);
       },
       "FIRM", "0/0/2/2", 28, "the first firmware page 10 is not programmed"},
      {"the PMT information marker",
       [&](ProducedFlash& t) {
         t.flash_.Page({0, 0, kPmtBlock}, 2)[1025] = 0;
       },
       "PMT information", "0/0/6/2", 1024, "lacks its marker"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new flash for each case keeps the changes from adding up.
    ProducedFlash broken;
    c.breaks(broken);
    const CheckReport report = broken.Check();
    EXPECT_TRUE(Has(report, c.table, c.page, c.byte, c.text)) << Text(report);
  }
}

// The ECC block carries the capacity the tables map: one sector more or less is a finding.
TEST_F(CheckerTest, AnEccCapacityOtherThanTheTablesIsAFinding) {
  CheckReport report = Check(kCapacity + 1);
  EXPECT_TRUE(Has(report, "ECC block", "boot-ecc-block.bin", 8,
                  "the capacity 32769 is above the 32768 sectors the zone pages map"))
      << Text(report);
  // Exactly one finding shows that the two capacities inside the PINF page are judged against the
  // tables and not against the ECC block.
  EXPECT_EQ(report.findings.size(), 1u) << Text(report);
  report = Check(kCapacity - 1);
  EXPECT_TRUE(Has(report, "ECC block", "boot-ecc-block.bin", 8,
                  "the capacity 32767 is not the 32768 sectors the zone pages map"))
      << Text(report);
  EXPECT_EQ(report.findings.size(), 1u) << Text(report);
}

TEST_F(CheckerTest, AFlashWithoutTablesHasNoCapacityAndIsNamed) {
  for (uint32_t page = 0; page < 4; ++page) {
    // Erasing the spare heads alone is enough to lose the LDBT, zone and pool pages, whose data is
    // left in place: tables are found by their spare bytes.
    std::fill_n(flash_.Spare({0, 0, kTableBlock}, page), 12, 0xFF);
  }
  EXPECT_EQ(TableCapacity(flash_, Shape()), std::nullopt);
  const CheckReport report = Check();
  EXPECT_TRUE(Has(report, "LDBT", "0/0/0/0", 0, "no LDBT page")) << Text(report);
  EXPECT_FALSE(report.tables_found);
}

// List A lays its descriptors length first, list B type first: the table locations of both
// lists, the ECC block descriptor and the NFTL summary are read where they lie.
TEST(PinfPageTest, LocationsOfBothListsAndTheSummary) {
  // The parts follow each other without gaps, so each offset below is the one before plus that
  // part's length: 28 + 22 = 50 for the end of list A, 76 + 94 = 170 for the end of list B.
  // Changing a length moves all that follows.
  std::vector<uint8_t> p(512, 0);
  std::copy_n("PINF", 4, p.begin());
  p[4] = 0x11;
  p[5] = 0x7B;
  platform::PutBe16(&p[12], 24);  // first text: 0
  platform::PutBe16(&p[14], 25);  // product text: 0
  platform::PutBe16(&p[18], 28);  // list A: 2 + 10 + 10 bytes, a group page and a register table
  p[28] = 22;
  p[29] = 2;
  const uint8_t group_pages[10] = {10, 3, 0, 6, 0, 3, 0, 0, 0x04, 0x00};
  // Length and type are both 10 here. The 0xFF at byte 6 is the value expected as `next` below.
  const uint8_t registers[10] = {10, 10, 0, 6, 0, 9, 0xFF, 0, 0, 0};
  std::copy(std::begin(group_pages), std::end(group_pages), &p[30]);
  std::copy(std::begin(registers), std::end(registers), &p[40]);
  platform::PutBe16(&p[20], 52);  // PROG, 4 ranges
  std::copy_n("PROG", 4, p.begin() + 52);
  p[56] = 0x20;
  p[58] = 4;
  p[59] = 1;
  platform::PutBe16(&p[22], 76);  // list B: 4 + 30 + 40 + 10 + 10 bytes, 4 descriptors
  p[76] = 94;
  p[77] = 4;
  uint8_t* ecc = &p[80];
  ecc[1] = 30;
  platform::PutBe32(&ecc[8], 4096);
  uint8_t* summary = &p[110];
  summary[0] = 1;
  summary[1] = 40;
  platform::PutBe32(&summary[4], 4096);
  platform::PutBe16(&summary[12], 6);
  platform::PutBe16(&summary[14], 2);
  const uint8_t list[12] = {0, 0, 2, 0, 0, 0, 0, 0, 6, 0, 0, 0};
  std::copy(std::begin(list), std::end(list), summary + 16);
  const uint8_t downgrade[10] = {9, 10, 0, 6, 0, 7, 0, 0, 0, 161};
  const uint8_t lbct[10] = {12, 10, 0, 6, 0, 8, 0, 0, 0, 0};
  std::copy(std::begin(downgrade), std::end(downgrade), &p[150]);
  std::copy(std::begin(lbct), std::end(lbct), &p[160]);
  p[511] = Negated(p.data(), 511);

  std::vector<std::string> notes;
  // The qualified name is needed: inside this unnamed namespace plain PinfPage finds the helper
  // function above, which hides the type.
  const std::optional<sim::check::PinfPage> pinf =
      ReadPinfPage(p, [&](uint32_t byte, const std::string& text) {
        notes.push_back(std::to_string(byte) + ": " + text);
      });
  ASSERT_TRUE(pinf);
  EXPECT_TRUE(notes.empty()) << notes.front();
  ASSERT_EQ(pinf->locations.size(), 4u);
  // The locations come out in page order, list A before list B, and `at` is the byte where each
  // descriptor starts.
  const struct {
    char list;
    uint8_t type;
    uint32_t at;
    uint16_t page;
    uint8_t next;
  } expected[] = {
      {'A', 3, 30, 3, 0}, {'A', 10, 40, 9, 0xFF}, {'B', 9, 150, 7, 0}, {'B', 12, 160, 8, 0}};
  for (size_t i = 0; i < 4; ++i) {
    const TableLocation& l = pinf->locations[i];
    EXPECT_EQ(l.list, expected[i].list) << i;
    EXPECT_EQ(l.type, expected[i].type) << i;
    EXPECT_EQ(l.at, expected[i].at) << i;
    EXPECT_EQ(l.block, 6) << i;
    EXPECT_EQ(l.page, expected[i].page) << i;
    EXPECT_EQ(l.next, expected[i].next) << i;
    EXPECT_EQ(l.device, 0) << i;
  }
  EXPECT_EQ(pinf->ecc_capacity, 4096u);
  // The descriptor starts at 80 and holds its capacity at byte 8, which gives 88.
  EXPECT_EQ(pinf->ecc_capacity_byte, 88u);
  ASSERT_TRUE(pinf->summary);
  EXPECT_EQ(pinf->summary->at, 110u);
  EXPECT_EQ(pinf->summary->capacity, 4096u);
  EXPECT_EQ(pinf->summary->system_block, 6);
  EXPECT_EQ(pinf->summary->firm_page, 2);
  ASSERT_EQ(pinf->summary->system_blocks.size(), 2u);
  EXPECT_EQ(pinf->summary->system_blocks[0].block, 2);
  EXPECT_EQ(pinf->summary->system_blocks[1].block, 6);
}

// A LINF page repeats its record in every 128-byte slot of its first 3,072 bytes.
TEST(LinfPageTest, ASlotThatDoesNotRepeatTheRecordIsNamedAtItsByte) {
  std::vector<uint8_t> page(8192, 0x5A);
  uint8_t r[24] = {'L', 'I', 'N', 'F', 0, 0, 2, 0, 1, 0, 0x40};
  r[11] = Negated(r, 10);
  r[15] = Negated(r, 15);
  for (size_t at = 0; at < 3072; at += 128) std::copy(std::begin(r), std::end(r), &page[at]);
  std::vector<uint32_t> at;
  const Note note = [&](uint32_t byte, const std::string&) { at.push_back(byte); };
  CheckLinfSlots(page, 0, note);
  EXPECT_TRUE(at.empty());
  // The last of the 24 slots starts at 23 * 128 = 2944, so its byte 6 is page byte 2950. The
  // change at 4000 must add nothing to the list.
  page[2944 + 6] = 3;  // the last slot
  page[4000] = 0;      // past the slots: filler
  CheckLinfSlots(page, 0, note);
  EXPECT_EQ(at, std::vector<uint32_t>{2950});
}

TEST(SpareHeadTest, KindsByTheirFirstTwelveBytes) {
  // The third column is the chip enable, the zone or the group, whichever the kind carries. The
  // first byte picks the family, then byte 7 separates the 0xBF kinds and byte 3 the 0xF4 kinds.
  const struct {
    std::vector<uint8_t> spare;
    TableKind kind;
    uint8_t ce_zone_group;
  } cases[] = {
      {{0xCF, 'L', 'D', 'B', 'T', 0, 0, 1, 0, 0, 0, 0}, TableKind::kLdbt, 1},
      {{0xBF, 5, 0, 1, 0, 0, 2, 0, 0, 0, 0, 0}, TableKind::kZone, 5},
      {{0xBF, 5, 0, 1, 0, 0, 2, 1, 0, 0, 0, 0}, TableKind::kPool, 2},
      {{0xBF, 5, 0, 1, 0, 0, 2, 2, 0, 0, 0, 0}, TableKind::kSlc, 2},
      {{0xF4, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, TableKind::kPmtInfo, 3},
      {{0xF4, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, TableKind::kPgt, 0},
      {{0xCF, 'L', 'D', 'B', 'X', 0, 0, 1, 0, 0, 0, 0}, TableKind::kNone, 0},
      {{0xBF, 5, 0, 1, 0, 0, 2, 3, 0, 0, 0, 0}, TableKind::kNone, 0},
      {std::vector<uint8_t>(12, 0xFF), TableKind::kNone, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> notes;
    const SpareHead head =
        ReadSpareHead(c.spare, [&](uint32_t, const std::string& t) { notes.push_back(t); });
    EXPECT_EQ(head.kind, c.kind) << int(c.spare[0]) << " " << int(c.spare[7]);
    if (c.kind == TableKind::kLdbt) {
      EXPECT_EQ(head.ce, c.ce_zone_group);
    }
    if (c.kind == TableKind::kZone) {
      EXPECT_EQ(head.zone, c.ce_zone_group);
    }
    if (c.kind == TableKind::kPool || c.kind == TableKind::kSlc || c.kind == TableKind::kPmtInfo) {
      EXPECT_EQ(head.group, c.ce_zone_group);
    }
    // A spare that is no table head gives kNone without a note, so ordinary and erased pages do
    // not turn into findings.
    EXPECT_TRUE(notes.empty());
  }
  std::vector<uint32_t> at;
  ReadSpareHead(std::vector<uint8_t>{0xBF, 0, 7, 1, 0, 0, 0, 0, 0, 0, 0, 9},
                [&](uint32_t byte, const std::string&) { at.push_back(byte); });
  // Both wrong bytes are noted, in ascending order: reading goes on after the first.
  EXPECT_EQ(at, (std::vector<uint32_t>{2, 11}));
}

}  // namespace
}  // namespace sim::check
