/*
 * Runs LoadOnePlaneTables against a simulated flash and checks what it reads, what it stores and
 * how it fails. A test describes the tables with a TableShape, lets Setup build the fake CEs,
 * alters pages, refusals or options, and then calls Load. The checks look at the reads and calls
 * the fake host recorded, the log text, and the context, table image and state copy that the
 * loader filled. Setup replaces the fake, the context and the options, so a test's changes to them
 * must come after it and before Load.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "build/build_run.h"
#include "fake_event_host.h"
#include "formats/idbt_format.h"
#include "groups/group_buffer.h"
#include "load/one_plane_load.h"
#include "platform/byte_order.h"
#include "platform/testing/temp_folder.h"
#include "scrivel.h"

namespace preformat::load {
namespace {
namespace idbt = sorting::idbt;
using testing::FakeEventHost;
using testing::TableShape;

// One build's records, log and host around the load, as the build flow sets them up.
class OnePlaneLoadTest : public ::testing::Test {
 public:
  // Load destroys the current log handle and opens a new one, so a handle has to exist before the
  // first Load. TearDown releases whichever handle is the last.
  void SetUp() override { log_handle_ = LOG_Initialize(); }
  void TearDown() override { LOG_Destroy(log_handle_); }

  // `ces` CEs on `channels` channels; CE n's table is in block 10 + n, its address byte 0xA0 + n.
  void Setup(unsigned ces, uint8_t channels, const TableShape& shape) {
    // Tests call Setup several times in one body. A new fake drops the reads, refusals and codes
    // recorded for the case before; run and host still belong to the earlier round until Load
    // replaces them.
    fake = FakeEventHost{};
    fake.channels = channels;
    context = std::make_unique<CPreformatContext>();
    info = PreFormatInfo{};
    info.numberOfChannels = channels;
    info.pageSize = 8192;
    info.IDBTAddress.numberOfDevices = static_cast<uint8_t>(ces);
    // The fake CE and its address entry must name the same block, because the loader finds the
    // tables through info alone. CE 3, for example, gets block 13 and address byte 0xA3.
    for (unsigned n = 0; n < ces; ++n) {
      fake.ces.emplace_back(shape, static_cast<uint16_t>(10 + n));
      info.IDBTAddress.entry[n] = {static_cast<uint16_t>(10 + n), testing::kHeaderPage,
                                   static_cast<uint8_t>(0xA0 + n)};
    }
    // The fill marks fields that the load leaves alone: a 16-bit field still reading 0xEEEE
    // afterwards was not written.
    std::memset(&state, 0xEE, sizeof state);
  }

  // Runs the loader once on what Setup and the test arranged and returns its result. Each call
  // gets its own folder and log file, so log_text holds the messages of this run only.
  bool Load(bool engineer = false, bool supervisor = false) {
    folder_ = std::make_unique<platform::testing::TempFolder>();
    LOG_Destroy(log_handle_);
    log_handle_ = LOG_Initialize();
    LOG_CreateFile(log_handle_, folder_->path().c_str(), "load.log", 9);
    LOG_Enable(log_handle_);
    LOG_EnableEngineerMode(log_handle_, engineer);
    LOG_EnableSupervisorMode(log_handle_, supervisor);
    holder_ = {nullptr, log_handle_};
    log.Attach(&holder_);
    // The fake is passed as the callback's user pointer, so the loader's requests arrive at the
    // same object in which the test set its refusals and later reads the records.
    host = std::make_unique<HostEvents>(&FakeEventHost::Event, &fake, info, log);
    run = std::make_unique<BuildRun>(*context, info, state, log, *host);
    run->image1p = std::make_unique<TableImage>();
    run->image1p->Reset();
    // The loader works on this copy, so the checks read run->state1p and not the fixture's state.
    run->state1p = state;
    const bool loaded = LoadOnePlaneTables(*run);
    // The file is read while the log handle is still open, so the checks depend on messages having
    // reached the file by the time the loader returns.
    std::ifstream file(folder_->File("load.log"));
    std::stringstream text;
    text << file.rdbuf();
    log_text = text.str();
    return loaded;
  }
  // Plain substring search over the whole log: it proves that a message is there, not where it
  // stands or how often.
  bool Logged(const std::string& text) const { return log_text.find(text) != std::string::npos; }
  const IdbtDescriptor& Descriptor(int ce) const { return context->Ces[ce].descriptor; }
  // Valid only after Load, which creates the run and its image.
  TableImage::Ce& Image(int ce) { return run->image1p->ce[ce]; }

  FakeEventHost fake;
  std::unique_ptr<CPreformatContext> context;
  PreFormatInfo info{};
  ReadNftlStateInfo state{};
  BuildLog log;
  std::unique_ptr<HostEvents> host;
  // Declared after the context, log and host it is built from, so it is destroyed before them.
  std::unique_ptr<BuildRun> run;
  std::string log_text;

 private:
  uint32_t log_handle_ = 0;
  // The log is attached by this object's address, so the holder is a member and not a local of
  // Load.
  PreformatLogHolder holder_{};
  std::unique_ptr<platform::testing::TempFolder> folder_;
};

TEST_F(OnePlaneLoadTest, ReadsEveryCeThroughTheDefectTablePath) {
  TableShape shape;
  shape.bad_blocks = {5, 700};
  // One list per page group: pages 0 and 1 of group 0 are bad, group 1 has none. Group 0 therefore
  // starts at page 2 with 254 good pages out of 256.
  shape.bad_pages = {{0, 1}, {}};
  Setup(4, 2, shape);
  ASSERT_TRUE(Load()) << log_text;
  EXPECT_EQ(context->LastError, 0u);

  // Every read of CE n goes to channel n mod 2, bank n / 2, with the CE's address byte, through
  // the defect-table path (byte 11 = 0x08), spare-only ECC; header and PGT pages in mode 0x18,
  // block-mapping pages in 0x19; each read followed by its ECC verdict.
  ASSERT_EQ(fake.codes.size(), 2 * fake.reads.size());
  // Read i has its event at codes[2 * i] and its ECC check at codes[2 * i + 1]. The size check
  // before the loop also shows that the host saw no other kind of event.
  for (size_t i = 0; i < fake.reads.size(); ++i) {
    const PreformatPageRequest& r = fake.reads[i].request;
    // Setup puts CE n in block 10 + n, so the block number alone tells which CE a request was for.
    // CE 3 must then show channel 1, bank 1 and address byte 0xA3.
    const unsigned ce = r.block - 10u;
    SCOPED_TRACE(::testing::Message() << "CE " << ce << " page " << uint16_t{r.page});
    EXPECT_EQ(fake.codes[2 * i], PF_EVENT_READ_PAGE);
    EXPECT_EQ(fake.codes[2 * i + 1], PF_EVENT_ECC_STATUS);
    EXPECT_EQ(r.channel, ce % 2);
    EXPECT_EQ(r.bank, ce / 2);
    EXPECT_EQ(r.addressByte, 0xA0 + ce);
    EXPECT_EQ(r.flags, 0x08);
    EXPECT_EQ(fake.reads[i].scope, PF_ECC_SCOPE_SPARE);
    const bool mapping =
        r.page == testing::kFirstMappingPage || r.page == testing::kFirstMappingPage + 1;
    EXPECT_EQ(r.mode, mapping ? 0x19 : 0x18);
    EXPECT_EQ(uint16_t{r.length}, 4096);
    EXPECT_EQ(r.sectorCount, 8);
  }
  EXPECT_EQ(fake.ReadsOf(testing::kHeaderPage), 4u);
  EXPECT_EQ(fake.ReadsOf(testing::kPgtPage6), 4u);
  // Group 1 of every CE is read before group 0.
  EXPECT_EQ(uint16_t{fake.reads[4].request.page}, testing::kFirstMappingPage + 1);
  // With four CEs each pass is four reads long: the headers are reads 0 to 3, group 1 starts at
  // read 4 and group 0 at read 8.
  EXPECT_EQ(uint16_t{fake.reads[8].request.page}, testing::kFirstMappingPage);

  TableImage::Ce& ce3 = Image(3);
  // One bit per block, lowest bit first: block 700 is bit 4 of byte 87, block 5 is bit 5 of byte
  // 0. Whole bytes are compared, so a neighbouring block marked by mistake also fails the test.
  EXPECT_EQ(ce3.badBlockBitmap[700 / 8], 1u << (700 % 8));
  EXPECT_EQ(ce3.badBlockBitmap[0], 1u << 5);
  EXPECT_EQ(ce3.badBlockBitmap[200], 0);
  EXPECT_TRUE(std::equal(context->Ces[3].headerCopy.begin(), context->Ces[3].headerCopy.end(),
                         fake.ces[3].page(testing::kHeaderPage).begin()));
  EXPECT_EQ(context->Ces[3].headerCopy.size(), 512u);
  EXPECT_EQ(ce3.blockMapping[1][0], 0x51);  // group 1's sector map
  // The mapping page was read with 4,096 bytes, so the byte right after them still holds the fill.
  EXPECT_EQ(ce3.blockMapping[1][4096], 0xFF);
  EXPECT_EQ(Descriptor(3).groups[0].firstGoodPage, 2);
  EXPECT_EQ(Descriptor(3).groups[0].goodPageRun, 254);
  EXPECT_EQ(Descriptor(3).groups[1].firstGoodPage, 0);
  EXPECT_TRUE(context->SlcTableArea.empty());       // the current layout needs no SLC table area
  EXPECT_EQ(Descriptor(3).groups[0].slcBlocks, 0);  // no SLC tables on this flash
  EXPECT_EQ(context->InterleaveFactor, 1);

  // The table block (13: odd, high nibble) and the second table block (3) are marked in the
  // PGT; the rest of the page as read.
  const std::vector<uint8_t>& pgt5 = fake.ces[3].page(testing::kPgtPage5);
  // The PGT has four bits per block, two blocks to a byte. Only the nibble of block 13 is forced
  // to 0xF; the low nibble, block 12's, must keep the value read from the flash.
  EXPECT_EQ(ce3.pgt[13 / 2], pgt5[6] | 0xF0);
  EXPECT_EQ(ce3.pgt[3 / 2], pgt5[1] | 0xF0);
  EXPECT_EQ(ce3.pgt[2], pgt5[2]);
  // The second PGT page starts at its own slot and not right behind the first one's data. The
  // unused end of the first slot keeps its fill, as the next check shows.
  EXPECT_EQ(ce3.pgt[TableImage::kPgtSlotBytes + 9], fake.ces[3].page(testing::kPgtPage6)[9]);
  EXPECT_EQ(ce3.pgt[TableImage::kPgtSlotBytes - 1], 0xFF);
  EXPECT_EQ(Image(0).pgt[5], fake.ces[0].page(testing::kPgtPage5)[5] | 0x0F);  // block 10: even

  // The state: CE 0's information blocks in host order, two page groups.
  EXPECT_EQ(uint16_t{run->state1p.fwPINFBlockNo[0].block}, 20);
  EXPECT_EQ(uint16_t{run->state1p.fwPINFBlockNo[1].block}, 21);
  EXPECT_EQ(run->state1p.fwPINFBlockNo[0].device, 0);
  EXPECT_EQ(run->state1p.numberOfPBD, 2);
  EXPECT_EQ(uint16_t{run->state1p.pageGroup[0].startSpareColumnOffset},
            0xEEEE);  // no ECC configured
  EXPECT_TRUE(Logged(" Block mapping table by PG 1"));
  EXPECT_TRUE(Logged(" ORG PGT page offset 1 in IDBT by CE 3"));
}

// Each case breaks one thing in an otherwise loadable set of two CEs, so the code and message must
// come from that step. Several steps share a code, and the message is what tells them apart.
TEST_F(OnePlaneLoadTest, EachFailureLeavesItsOwnCodeAndMessage) {
  struct Case {
    const char* name;
    // Runs between Setup and Load, because Setup would wipe the change.
    std::function<void(OnePlaneLoadTest&)> arrange;
    uint32_t code;
    const char* message;
  };
  // These two options together make the loader read the SLC tables, which the SLC cases below then
  // break.
  auto tlc = [](OnePlaneLoadTest& t) {
    t.info.isTlc = 1;
    t.info.multiPageGroup = 1;
  };
  auto bad_columns = [](OnePlaneLoadTest& t) {
    std::vector<uint8_t>& header = t.fake.ces[0].page(testing::kHeaderPage);
    // Set in CE 0's header alone, which is enough for the cases below to have CE 1's bad-column
    // page read too.
    header[idbt::kSortingFlags] = idbt::kSortingFlagBadColumn;
  };
  const Case cases[] = {
      {"header unreadable",
       [](auto& t) {
         // The pair is CE index and page. Refusing CE 1 lets CE 0's header load first, so the
         // failure arises partway through the CEs.
         t.fake.refused_reads.insert({1, testing::kHeaderPage});
       },
       PF_ERROR_LOAD_IDBT, "< Failed > - Read 1pIDBT failed"},
      {"header spare ECC failed",
       [](auto& t) {
         t.fake.spare_fails.insert({0, testing::kHeaderPage});
       },
       PF_ERROR_LOAD_IDBT, "< Failed > -Check ECC only Spare failed"},
      {"no signature", [](auto& t) { t.fake.ces[1].page(testing::kHeaderPage)[0] = 'X'; },
       PF_ERROR_LOAD_IDBT, "< Failed > - Check 1pIDBT signature failed"},
      {"page-group count 0 from the flash",
       [](auto& t) { t.fake.ces[0].page(testing::kHeaderPage)[idbt::kPageGroupsInUse] = 0; },
       PF_ERROR_LOAD_IDBT, "page-group count 0 outside 1-4"},
      {"block-mapping page unreadable",
       [](auto& t) {
         // The message must name block 11, the table block of CE 1.
         t.fake.refused_reads.insert({1, testing::kFirstMappingPage});
       },
       PF_ERROR_READ_BMT, " Block mapping table block address \t= 11"},
      {"PGT unreadable",
       [](auto& t) {
         t.fake.refused_reads.insert({0, testing::kPgtPage6});
       },
       PF_ERROR_READ_PGT, " PGT mapping table page address  \t=  6"},
      {"SLC header unreadable",
       [&](auto& t) {
         tlc(t);
         t.fake.refused_reads.insert({1, testing::kSlcHeaderPage});
       },
       PF_ERROR_READ_SLC_IDBT, "< Failed > - Read Slc IDBT failed"},
      {"SLC header without signature",
       [&](auto& t) {
         tlc(t);
         t.fake.ces[0].page(testing::kSlcHeaderPage)[1] = 0;
       },
       PF_ERROR_READ_SLC_IDBT, "< Failed > - Check SLC IDBT signature failed"},
      {"SLC mapping page unreadable",
       [&](auto& t) {
         tlc(t);
         t.fake.refused_reads.insert({0, testing::kSlcFirstMappingPage});
       },
       PF_ERROR_READ_SLC_IDBT, "< Failed > - Read SLC BMT failed"},
      {"bad-column page unreadable",
       [&](auto& t) {
         bad_columns(t);
         t.fake.refused_reads.insert({1, testing::kBadColumnPage});
       },
       PF_ERROR_READ_BAD_COLUMN, "< Failed > - Read bad column table failed"},
      {"2P header unreadable: it names the bad-column page",
       [&](auto& t) {
         bad_columns(t);
         // isTlc stays 0 here. The page that the SLC cases use as their header is then reported as
         // the 2P header, under the bad-column code.
         t.fake.refused_reads.insert({1, testing::kSlcHeaderPage});
       },
       PF_ERROR_READ_BAD_COLUMN, "< Failed > - Read 2P IDBT header failed: CE 1"},
      {"bad-column count past the page",
       [&](auto& t) {
         bad_columns(t);
         t.fake.ces[0].AddBadColumnPage({{1, 2}});
         // The big-endian count word stands at byte 8 of the page. 5,000 two-byte columns would
         // take 10,000 bytes, more than the page holds, so the count must be checked before the
         // list is used.
         platform::PutBe16(&t.fake.ces[0].page(testing::kBadColumnPage)[8], 5000);
       },
       PF_ERROR_READ_BAD_COLUMN, "runs past the page"},
      {"ECC layout refused",
       [&](auto& t) {
         bad_columns(t);
         t.fake.ces[0].AddBadColumnPage({{1}});
         t.fake.ces[1].AddBadColumnPage({{1}});
         // Both CEs have a valid list, so the load gets as far as the ECC calculation, which the
         // host then refuses.
         t.fake.calc_ok = false;
       },
       PF_ERROR_READ_BAD_COLUMN, "< Failed > - Caculate ECC bits failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Setup(2, 1, TableShape{});
    c.arrange(*this);
    EXPECT_FALSE(Load());
    EXPECT_EQ(context->LastError, c.code);
    EXPECT_TRUE(Logged(c.message)) << log_text;
  }
}

TEST_F(OnePlaneLoadTest, UnreadableHeaderNamesItsAddressInEngineerMode) {
  for (bool engineer : {false, true}) {
    Setup(1, 1, TableShape{});
    fake.refused_reads.insert({0, testing::kHeaderPage});
    EXPECT_FALSE(Load(engineer));
    // Comparing with the flag checks both directions: the address lines appear in engineer mode
    // and are absent without it.
    EXPECT_EQ(Logged("IDBT Block \t= 10"), engineer);
    EXPECT_EQ(Logged("IDBT Page  \t=  0"), engineer);
  }
}

TEST_F(OnePlaneLoadTest, EccVerdictOfAPageReadLooksOnlyAtTheSpare) {
  // Data failures beyond the first 8 KB (byte 2) never fail the load's reads, 8,192-byte ones
  // (the further block-mapping pages) included.
  TableShape shape;
  shape.version = IdbtDescriptor::kLayoutExtraMaps;
  shape.extra_pages = 1;
  Setup(1, 1, shape);
  fake.data_fail_high = 1;
  EXPECT_TRUE(Load()) << log_text;
  // Without this check the loop below could pass by finding no such page at all.
  ASSERT_EQ(fake.ReadsOf(testing::kFirstExtraPage), 1u);
  for (const testing::ReadSeen& r : fake.reads) {
    if (r.request.page != testing::kFirstExtraPage) continue;
    EXPECT_EQ(uint16_t{r.request.length}, 8192);
    EXPECT_EQ(r.scope, PF_ECC_SCOPE_SPARE);
  }
}

// In these cases the count is the largest group number of the CEs, capped at two: {1, 2} and {4,
// 3} both give 2. Forcing one group does not override tables that hold two, while SLC-only mode
// gives 1 whatever the tables hold.
TEST_F(OnePlaneLoadTest, PageGroupCountFollowsTheTablesAndTheOptions) {
  struct Case {
    const char* name;
    std::vector<uint8_t> groups;  // per CE
    bool force_one_pg;
    uint8_t mode;
    uint8_t expected;
    bool slc_only;
  };
  const Case cases[] = {
      {"one group on every CE", {1, 1}, false, 0, 1, false},
      {"a CE with two groups keeps two", {1, 2}, false, 0, 2, false},
      {"capped at two", {4, 3}, false, 0, 2, false},
      {"one group forced, but a table holds two", {2, 2}, true, 0, 2, false},
      {"one group forced on single-group tables", {1, 1}, true, 0, 1, false},
      {"SLC only", {2, 2}, false, IdbtDescriptor::kSlcOnlyMode, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableShape shape;
    shape.sorting_mode = c.mode;
    // The fake gets mapping pages for four groups, more than most cases use, so a read beyond the
    // count in the header would succeed and be noticed in the read records.
    shape.groups = 4;
    Setup(2, 2, shape);
    for (size_t n = 0; n < c.groups.size(); ++n) {
      std::vector<uint8_t>& page = fake.ces[n].page(testing::kHeaderPage);
      // The count is changed per CE after the page was built, so the checksum is set again over
      // the new bytes. With {4, 3} only CE 0 has its fourth mapping page read, which makes the
      // final read count 1.
      page[idbt::kPageGroupsInUse] = c.groups[n];
      idbt::SetChecksum(page.data());
    }
    info.forceOnePG = c.force_one_pg;
    // Any value but 0 would do: SLC-only mode must clear the option, and the other cases must
    // leave it unchanged.
    info.multiPageGroup = 5;
    ASSERT_TRUE(Load()) << log_text;
    EXPECT_EQ(run->state1p.numberOfPBD, c.expected);
    EXPECT_EQ(uint32_t{info.multiPageGroup}, c.slc_only ? 0u : 5u);
    EXPECT_EQ(Logged("[ Slc only mode-Enable ]"), c.slc_only);
    // Only the groups a CE's table holds are read.
    EXPECT_EQ(fake.ReadsOf(testing::kFirstMappingPage + 3), c.groups[0] == 4 ? 1u : 0u);
  }
}

TEST_F(OnePlaneLoadTest, LayoutsTakeTheirOwnTablePagesAndOnlyTheAreaTheyNeed) {
  struct Case {
    uint8_t version;
    uint8_t table_pages;
    size_t area_bytes;  // per CE
    uint8_t table_mode;
    uint16_t pgt_bytes;
  };
  const Case cases[] = {
      {0x11, 0, 0, 0, 4096},
      {0x12, 3, 3 * 8192, 0x19, 4096},
      {0x12, 0, 0, 0, 4096},
      {0x0F, 2, 2 * 8192, 0x18, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TableShape shape;
    shape.version = c.version;
    shape.extra_pages = c.table_pages;
    Setup(2, 1, shape);
    ASSERT_TRUE(Load()) << log_text;
    // The CEs share one area, laid out one after the other. Three pages of 8,192 bytes give 24,576
    // bytes per CE, so CE 1 starts at offset 24,576 and the whole area is 49,152 bytes.
    EXPECT_EQ(context->SlcTableArea.size(), 2 * c.area_bytes);
    for (int n = 0; n < 2; ++n) {
      EXPECT_EQ(Image(n).slcAreaOffset, n * c.area_bytes);
      EXPECT_EQ(Image(n).slcAreaBytes, c.area_bytes);
      for (uint8_t i = 0; i < c.table_pages; ++i) {
        // Table page i is filled with 0xE0 + i. Checking the first and last byte of its slot shows
        // that the whole page arrived and in the right place.
        EXPECT_EQ(context->SlcTableArea[n * c.area_bytes + 8192 * i], 0xE0 + i);
        EXPECT_EQ(context->SlcTableArea[n * c.area_bytes + 8192 * i + 8191], 0xE0 + i);
      }
    }
    // Each listed page is read whole once per CE (the older layout's PGT reads come on top).
    size_t whole_reads = 0;
    for (const testing::ReadSeen& r : fake.reads) {
      // The older layout reads the same pages again for its PGT, but with 2,048 bytes; the length
      // keeps those reads out of the count.
      if (r.request.page < testing::kFirstExtraPage || r.request.length != 8192) continue;
      EXPECT_EQ(r.request.mode, c.table_mode);
      ++whole_reads;
    }
    EXPECT_EQ(whole_reads, 2u * c.table_pages);
    EXPECT_EQ(Descriptor(0).pgtPageLength, c.pgt_bytes);
    if (c.version == 0x0F) {
      // The older layout's four page maps follow its header; its PGT pages are the front of its
      // page table, 2,048 bytes each in 8,192-byte slots.
      EXPECT_EQ(Image(0).pageMap[0], 0);
      // A 256-page map takes 32 bytes, so four maps end at byte 127 and byte 128 still holds the
      // fill.
      EXPECT_EQ(Image(0).pageMap[32 * 4], 0xFF);
      EXPECT_EQ(fake.ReadsOf(testing::kPgtPage5), 0u);
      EXPECT_EQ(Image(0).pgt[0], 0xE0);
      EXPECT_EQ(Image(0).pgt[2047], 0xE0);
      EXPECT_EQ(Image(0).pgt[2048], 0xFF);
      EXPECT_TRUE(Descriptor(0).pmtInfoInIdbt);
    } else {
      EXPECT_EQ(Image(0).pageMap[0], 0xFF);
      EXPECT_EQ(fake.ReadsOf(testing::kPgtPage5), 2u);
    }
  }
}

TEST_F(OnePlaneLoadTest, OlderLayoutFailuresNameTheOlderTables) {
  struct Case {
    const char* name;
    uint16_t pages_per_block;
    bool refuse_table_page;
  };
  const Case cases[] = {
      {"a table page unreadable", 256, true},
      {"page maps larger than the image holds", 1032, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableShape shape;
    shape.version = 0x0F;
    shape.extra_pages = 2;
    // At 1,032 pages a map takes 129 bytes per group, against 32 for the 256 pages of the other
    // case.
    shape.pages_per_block = c.pages_per_block;
    shape.sector_map_bytes = 8;
    Setup(1, 1, shape);
    // The second table page is refused, so the failure comes after a table page has already been
    // read.
    if (c.refuse_table_page) fake.refused_reads.insert({0, testing::kFirstExtraPage + 1});
    EXPECT_FALSE(Load());
    EXPECT_EQ(context->LastError, PF_ERROR_LOAD_IDBT);
    EXPECT_TRUE(Logged("LoadTableV104 fail:")) << log_text;
  }
}

TEST_F(OnePlaneLoadTest, BadColumnListsGoToTheHostAndSetTheEccLayout) {
  TableShape shape;
  shape.sorting_flags = idbt::kSortingFlagBadColumn;
  Setup(2, 2, shape);
  info.isTlc = 1;
  // Lists are per plane: CE 0 has column 5 twice on plane 0 and nothing on plane 1. The repeat is
  // logged as a format error, yet the list is still loaded; the empty list is not sent, which
  // leaves three lists for the two CEs.
  fake.ces[0].AddBadColumnPage({{5, 5}, {}});
  fake.ces[1].AddBadColumnPage({{1, 2, 3}, {0x0102}});
  ASSERT_TRUE(Load(false, true)) << log_text;

  // Lists with columns only, each as stored from its count word, to the CE's channel and bank.
  ASSERT_EQ(fake.bad_columns.size(), 3u);
  EXPECT_EQ(fake.bad_columns[0].channel, 0);
  // The bytes are the big-endian count word followed by two bytes per column: 0, 2 for the count,
  // then 0, 5 twice.
  EXPECT_EQ(fake.bad_columns[0].list, (std::vector<uint8_t>{0, 2, 0, 5, 0, 5}));
  EXPECT_EQ(fake.bad_columns[1].channel, 1);
  EXPECT_EQ(fake.bad_columns[1].bank, 0);
  EXPECT_EQ(fake.bad_columns[1].plane, 0);
  EXPECT_EQ(fake.bad_columns[1].list, (std::vector<uint8_t>{0, 3, 0, 1, 0, 2, 0, 3}));
  EXPECT_EQ(fake.bad_columns[2].plane, 1);
  EXPECT_EQ(fake.bad_columns[2].list, (std::vector<uint8_t>{0, 1, 0x01, 0x02}));
  EXPECT_TRUE(Logged("Bad columns table format invaild at column: 5 and column + 1: 5 "));
  EXPECT_TRUE(Logged("[ planeNo ] : 1 "));

  // Enabled once; then per CE its largest count, and last the largest of all.
  EXPECT_EQ(fake.enables, 1);
  // The message contains ideographic spaces, which ordinary spaces would not match.
  EXPECT_TRUE(Logged("<\u3000Enable bad column table\u3000>"));
  // CE 0's lists hold 2 and 0 columns and CE 1's hold 3 and 1, which gives 2, then 3, then 3 for
  // the whole set.
  EXPECT_EQ(fake.calc_counts, (std::vector<uint16_t>{2, 3, 3}));
  EXPECT_EQ(fake.configs, (std::vector<uint8_t>{7, 7, 7}));
  EXPECT_EQ(context->BadColumnTableValid, 1u);
  EXPECT_EQ(context->LargestBadColumnCount, 3);
  // page size x (spare columns + unit) / unit: 8192 x (40 + 1024) / 1024.
  for (const NftlPageGroup& group : run->state1p.pageGroup)
    EXPECT_EQ(uint16_t{group.startSpareColumnOffset}, 8192 * 1064 / 1024);
}

TEST_F(OnePlaneLoadTest, MissingBadColumnTableStopsOnlyThreeBitCellFlash) {
  for (bool tlc : {false, true}) {
    SCOPED_TRACE(tlc);
    TableShape shape;
    // The header announces a bad-column table, but no page is added for it, so the loader finds
    // none where it looks.
    shape.sorting_flags = idbt::kSortingFlagBadColumn;
    Setup(2, 1, shape);
    info.isTlc = tlc;
    EXPECT_EQ(Load(true), !tlc);
    EXPECT_EQ(context->LastError, tlc ? uint32_t{PF_ERROR_READ_BAD_COLUMN} : 0u);
    EXPECT_EQ(Logged("< Failed > - can't find bad column table"), tlc);
    EXPECT_EQ(Logged(" Bad column mapping table page address  = 14"), tlc);
    // Without the table nothing is loaded and the ECC engine is left as it is.
    EXPECT_TRUE(fake.bad_columns.empty());
    EXPECT_TRUE(fake.calc_counts.empty());
    EXPECT_TRUE(fake.configs.empty());
    EXPECT_EQ(fake.enables, 0);
  }
}

TEST_F(OnePlaneLoadTest, OlderLayoutAssemblesTheBadColumnTableFromItsPages) {
  // 2,048-byte pages: a table of 1,100 columns (2,211 bytes with its check byte) takes two.
  std::vector<uint16_t> columns(1100);
  // The columns rise in steps of three, so no two neighbours are equal and the list does not
  // trigger the repeated-column message.
  for (size_t i = 0; i < columns.size(); ++i) columns[i] = static_cast<uint16_t>(3 * i);
  // The 2,211 bytes are 8 before the count word, 2 for the count, 2,200 for the columns and 1
  // check byte. The helper pads them to 4,096.
  const std::vector<uint8_t> table = testing::EngineBadColumnPage({columns});
  ASSERT_EQ(table.size(), 4096u);
  // Last page of a 256-page block. A two-page table placed here would continue on page 256, so the
  // loader must report that page without reading it; the case expects a single read.
  const uint16_t last_page = 255;
  struct Case {
    const char* name;
    uint8_t version;
    bool split;                     // the table on two pages, else whole on its first
    uint16_t first_page;            // where the header places it
    uint16_t refused;               // 0: none
    uint16_t failed_page;           // 0: the load succeeds
    std::vector<uint16_t> lengths;  // of the reads from the table's first page on
  };
  const Case cases[] = {
      {"older layout, two pages", 0x0F, true, testing::kBadColumnPage, 0, 0, {2048, 2048}},
      {"current layout, one page", 0x11, false, testing::kBadColumnPage, 0, 0, {4096}},
      {"older layout, second page unreadable",
       0x0F,
       true,
       testing::kBadColumnPage,
       testing::kBadColumnPage + 1,
       testing::kBadColumnPage + 1,
       {2048, 2048}},
      {"older layout, table past the block", 0x0F, true, last_page, 0, last_page + 1, {2048}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableShape shape;
    shape.version = c.version;
    // Four sectors make the 2,048-byte page that forces the table onto two pages.
    shape.sectors_per_page = 4;
    shape.extra_pages = 2;
    shape.sorting_flags = idbt::kSortingFlagBadColumn;
    Setup(1, 1, shape);
    info.isTlc = 1;
    std::vector<uint8_t>& header = fake.ces[0].page(testing::kHeaderPage);
    // The header places the table in sectors, not pages, as a big-endian word: page 255 is stored
    // as 1,020.
    platform::PutBe16(&header[idbt::kPlacements], static_cast<uint16_t>(c.first_page * 4));
    if (c.split) {
      fake.ces[0].page(c.first_page).assign(table.begin(), table.begin() + 2048);
      fake.ces[0].page(c.first_page + 1).assign(table.begin() + 2048, table.end());
    } else {
      fake.ces[0].page(c.first_page) = table;
    }
    if (c.refused != 0) fake.refused_reads.insert({0, c.refused});
    EXPECT_EQ(Load(true), c.failed_page == 0) << log_text;
    std::vector<uint16_t> lengths;
    // Only the two pages the table can occupy are counted, in the order they were read, so the
    // lengths show both how many reads were made and how large each was.
    for (const testing::ReadSeen& r : fake.reads)
      if (r.request.page >= c.first_page && r.request.page <= c.first_page + 1)
        lengths.push_back(uint16_t{r.request.length});
    EXPECT_EQ(lengths, c.lengths);
    if (c.failed_page != 0) {
      EXPECT_EQ(context->LastError, uint32_t{PF_ERROR_READ_BAD_COLUMN});
      EXPECT_TRUE(Logged("< Failed > - Read bad column table failed"));
      EXPECT_TRUE(
          Logged(" Bad column mapping table page address  \t= " + std::to_string(c.failed_page)))
          << log_text;
      continue;
    }
    ASSERT_EQ(fake.bad_columns.size(), 1u);
    // The host must get one joined list without a gap at the page border: 2,202 bytes from byte 8,
    // the count word and 1,100 columns, without the check byte.
    EXPECT_EQ(fake.bad_columns[0].list,
              std::vector<uint8_t>(table.begin() + 8, table.begin() + 8 + 2 * 1101));
    EXPECT_EQ(context->BadColumnTableValid, 1u);
    EXPECT_EQ(context->LargestBadColumnCount, 1100);
  }
}

// Covers 1, 2, 4 and 8 CEs; the factor rises to 2 only at eight.
TEST(InterleaveFactorTest, EightCesWorkAsTwoGroups) {
  const std::pair<int, uint8_t> cases[] = {{1, 1}, {2, 1}, {4, 1}, {8, 2}};
  for (const auto& [ces, factor] : cases) EXPECT_EQ(InterleaveFactorOf(ces), factor) << ces;
}

TEST_F(OnePlaneLoadTest, DamagedTableOfTheLastCeLeavesEccAlone) {
  TableShape shape;
  shape.sorting_flags = idbt::kSortingFlagBadColumn;
  Setup(2, 1, shape);
  fake.ces[0].AddBadColumnPage({{4}});
  fake.ces[1].AddBadColumnPage({{4}});
  // Bytes 8 and 9 are the count and bytes 10 and 11 the first column, so this changes the column's
  // low byte while the check byte keeps its old value. The table is then not marked valid although
  // CE 0's is intact.
  fake.ces[1].page(testing::kBadColumnPage)[11] = 9;  // column 4 became 9
  ASSERT_TRUE(Load());
  EXPECT_EQ(fake.bad_columns.size(), 2u);  // the lists are loaded all the same
  EXPECT_EQ(context->BadColumnTableValid, 0u);
  EXPECT_EQ(fake.enables, 0);
  EXPECT_TRUE(fake.calc_counts.empty());
}

TEST_F(OnePlaneLoadTest, SlcTablesOfThreeBitCellFlash) {
  TableShape shape;
  // Both groups have the same bad pages, so their SLC page maps agree and need no merging. Bits 1
  // and 3 give the 0x0A expected below.
  shape.bad_pages = {{1, 3}, {1, 3}};
  shape.bad_blocks = {5, 700};
  Setup(2, 1, shape);
  info.isTlc = info.multiPageGroup = 1;
  // The build takes its group buffers zero-filled before the load.
  for (auto& buffer : context->GroupBuffers) buffer.assign(CPreformatContext::kGroupBufferBytes, 0);
  ASSERT_TRUE(Load()) << log_text;
  for (int n = 0; n < 2; ++n) {
    const TableImage::Slc& s = Image(n).slc;
    ASSERT_TRUE(s.loaded);
    EXPECT_EQ(s.pageMap[0], s.pageMap[1]);
    EXPECT_EQ(s.pageMap[0][0], 0x0A);
    EXPECT_EQ(s.blockMap[1][0], 0x02);
    EXPECT_EQ(s.goodPages[0], 0);
    // The list holds good page numbers in order: 1 and 3 are skipped, so entries 0, 1 and 2 are
    // pages 0, 2 and 4. The 254 good pages fill entries 0 to 253, and 0xFFFF follows them.
    EXPECT_EQ(s.goodPages[1], 2);
    EXPECT_EQ(s.goodPages[2], 4);
    EXPECT_EQ(s.goodPages[253], 255);
    EXPECT_EQ(s.goodPages[254], 0xFFFF);
    EXPECT_EQ(s.pgt.size(), 2 * TableImage::kPgtSlotBytes);
    // Group g's SLC block map leaves out block g; blocks 5 and 700 are bad in the SLC bitmap.
    const IdbtDescriptor& d = Descriptor(n);
    for (size_t g = 0; g < 2; ++g) {
      SCOPED_TRACE(g);
      EXPECT_EQ(d.groups[g].slcMapBlocks, 1023);
      // Of 1,024 blocks the map leaves out the group's own, which makes 1,023; the bad blocks 5
      // and 700 bring the usable list down to 1,021.
      EXPECT_EQ(d.groups[g].slcBlocks, 1021);
      ASSERT_EQ(s.blocks[g].size(), 1021u);
      EXPECT_EQ(s.blocks[g].back(), 1023);
    }
    // Group 0 lacks block 0 through its map and block 5 as bad; group 1 lacks block 1 instead.
    EXPECT_EQ(std::vector<uint16_t>(s.blocks[0].begin(), s.blocks[0].begin() + 5),
              (std::vector<uint16_t>{1, 2, 3, 4, 6}));
    EXPECT_EQ(std::vector<uint16_t>(s.blocks[1].begin(), s.blocks[1].begin() + 3),
              (std::vector<uint16_t>{0, 2, 3}));
    EXPECT_EQ(std::count(s.blocks[1].begin(), s.blocks[1].end(), 700), 0);
    EXPECT_EQ(d.groups[2].slcBlocks, 0);
    EXPECT_TRUE(s.blocks[2].empty());
  }
  // The group buffers carry the SLC page maps, which the PMT information page hands on: the
  // pages good on every CE, as a map and as a list.
  for (size_t g = 0; g < 2; ++g) {
    SCOPED_TRACE(g);
    GroupBufferView buffer(context->GroupBuffers[g]);
    ASSERT_TRUE(buffer.Valid());
    EXPECT_EQ(buffer.BitCount(), 256);
    EXPECT_EQ(buffer.PageBitmap()[0], 0x0A);
    EXPECT_EQ(buffer.ListCount(), 254);
    EXPECT_EQ(buffer.ListEntry(1), 2);
    EXPECT_EQ(buffer.ListEntry(254), 0xFFFF);
  }
  EXPECT_EQ(fake.ReadsOf(testing::kSlcHeaderPage), 2u);
  EXPECT_TRUE(Logged("_pPreFormatInfo->IDBTAddress.numberOfDevices = 2"));
}

// The group A map then lists only pages good in both SLC maps; a group page table that cannot be
// had fails the load with the map's code.
TEST_F(OnePlaneLoadTest, DifferingSlcPageMapsAreMergedAndTheGroupAMapRebuiltFromThem) {
  const struct {
    uint8_t cell_type;
    bool loads;
  } cases[] = {{0, true}, {99, false}};
  for (const auto& c : cases) {
    TableShape shape;
    // Page 1 is bad in group 0 and page 2 in group 1, that is 0x02 and 0x04. Merged, a page is bad
    // if either map says so, and both maps become 0x06.
    shape.bad_pages = {{1}, {2}};
    Setup(1, 1, shape);
    info.isTlc = info.multiPageGroup = 1;
    // 99 is a cell type for which no group page table can be had, which makes the rebuild after
    // the merge fail.
    info.cellType = c.cell_type;
    EXPECT_EQ(Load(), c.loads) << int{c.cell_type};
    EXPECT_TRUE(Logged("< Error > - SLC PMT in PG0 is not match with SLC PMT in PG1 "));
    // Checked in both cases: the merged maps are already in place when the group A rebuild fails.
    EXPECT_EQ(Image(0).slc.pageMap[0][0], 0x06);
    EXPECT_EQ(Image(0).slc.pageMap[1][0], 0x06);
    if (!c.loads) {
      EXPECT_TRUE(Logged("< Fail > - Merge GroupA Page"));
      EXPECT_TRUE(Logged("Generate pg0 groupa map failed"));
      EXPECT_EQ(context->LastError, PF_ERROR_GROUP_A_MAP);
      continue;
    }
    const GroupAMap& map = run->shortMap;
    const uint16_t pages = context->Ces[0].descriptor.pagesPerBlock;
    // The entries checked below reach page 4, so the block must have more than four pages.
    ASSERT_GT(pages, 4);
    EXPECT_EQ(map.count, pages - 2);
    EXPECT_EQ(std::vector<uint16_t>(map.pages.begin(), map.pages.begin() + 3),
              (std::vector<uint16_t>{0, 3, 4}));
    // The mask keeps pages 0 to 2 only: 1 and 2 are marked, 0 is not.
    EXPECT_EQ(map.bitmap[0] & 0x07, 0x06);
  }
}

// The main header keeps its own group count and only the SLC header says one. The lower count wins
// for the whole build, and the second SLC mapping page is not read.
TEST_F(OnePlaneLoadTest, SlcTableWithFewerGroupsLowersTheCount) {
  Setup(1, 1, TableShape{});
  info.isTlc = info.multiPageGroup = 1;
  std::vector<uint8_t>& slc = fake.ces[0].page(testing::kSlcHeaderPage);
  slc[idbt::kPageGroupsInUse] = 1;
  ASSERT_TRUE(Load()) << log_text;
  EXPECT_TRUE(Logged("< Force 1PG >-----SLC only has 1PG case"));
  EXPECT_EQ(run->state1p.numberOfPBD, 1);
  EXPECT_EQ(fake.ReadsOf(testing::kSlcFirstMappingPage + 1), 0u);
}

TEST_F(OnePlaneLoadTest, CeCountsTheRecordsCannotHoldAreRefusedBeforeAnyRead) {
  for (uint8_t ces : {uint8_t{0}, uint8_t{PREFORMAT_MAX_CES + 1}}) {
    // Setup still gets one CE, because it writes an address entry for each. Only the count is
    // changed afterwards, to the values just below and just above the accepted range.
    Setup(1, 1, TableShape{});
    info.IDBTAddress.numberOfDevices = ces;
    EXPECT_FALSE(Load());
    EXPECT_EQ(context->LastError, PF_ERROR_STRUCTURE);
    EXPECT_TRUE(fake.reads.empty());
  }
}

}  // namespace
}  // namespace preformat::load
