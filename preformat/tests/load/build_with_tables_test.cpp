// A whole build through the library's exports over a host serving the tables a sorting run
// leaves: the defect tables load, and the build stops at the first request this host does not
// serve (it hands out tables and writes nothing: the seed table is the first thing it refuses).
#include <gtest/gtest.h>

#include <cstring>

#include "fake_event_host.h"
#include "formats/idbt_format.h"
#include "preformat_api.h"

namespace preformat::load {
namespace {
namespace idbt = sorting::idbt;
using testing::FakeEventHost;
using testing::TableShape;

PreFormatInfo Info(FakeEventHost& host, unsigned ces, uint8_t channels, const TableShape& shape) {
  PreFormatInfo info;
  std::memset(&info, 0, sizeof info);
  info.structureLength = PREFORMAT_INFO_SIZE;
  info.structureVersion = PREFORMAT_INFO_VERSION;
  info.numberOfChannels = channels;
  info.numberOfBanks = static_cast<uint8_t>((ces + channels - 1) / channels);
  info.numberOfPlanes = 2;
  info.pageSize = 8192;
  info.pagesPerBlock = shape.pages_per_block;
  info.blocksPerZone = 1000;
  info.IDBTAddress.numberOfDevices = static_cast<uint8_t>(ces);
  host.channels = channels;
  for (unsigned n = 0; n < ces; ++n) {
    host.ces.emplace_back(shape, static_cast<uint16_t>(10 + n));
    info.IDBTAddress.entry[n] = {static_cast<uint16_t>(10 + n), testing::kHeaderPage,
                                 static_cast<uint8_t>(0xA0 + n)};
  }
  return info;
}

TEST(BuildWithTablesTest, TheLoadCodeOrTheNextMissingStepEndsTheBuild) {
  struct Case {
    const char* name;
    uint16_t damaged_page;  // of CE 1; 0xFFFF: none
    uint32_t code;
    size_t lists;  // bad-column lists the host received
  };
  const Case cases[] = {
      {"tables whole", 0xFFFF, PF_ERROR_SEED_TABLE, 2},
      {"header without signature", testing::kHeaderPage, PF_ERROR_LOAD_IDBT, 0},
      {"bad-column page without signature", testing::kBadColumnPage, PF_ERROR_READ_BAD_COLUMN, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEventHost host;
    TableShape shape;
    shape.sorting_flags = idbt::kSortingFlagBadColumn;
    PreFormatInfo info = Info(host, 2, 2, shape);
    info.isTlc = 1;
    for (auto& ce : host.ces) ce.AddBadColumnPage({{7}, {}});
    if (c.damaged_page != 0xFFFF) host.ces[1].page(c.damaged_page)[1] = 0;
    ReadNftlStateInfo state;
    std::memset(&state, 0, sizeof state);
    PF_CONTEXT context = PF_Initialize();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(PF_RegisterEventFunction(context, &FakeEventHost::Event, &host), 1);
    EXPECT_EQ(PF_BuildNFTL(context, &info, &state), 0);
    EXPECT_EQ(PF_GetLastError(context), c.code);
    // Every CE's header was read through the defect-table path.
    ASSERT_GE(host.reads.size(), 2u);
    EXPECT_EQ(host.reads[1].request.bank, 0);
    EXPECT_EQ(host.reads[1].request.channel, 1);
    EXPECT_EQ(host.reads[1].request.flags, PF_READ_DEFECT_TABLE_PATH);
    // CE by CE: the lists of the CEs read before the failure reached the host.
    EXPECT_EQ(host.bad_columns.size(), c.lists);
    // The ECC engine is configured only after a whole bad-column table: per CE and once for the
    // build by the load, once more by the uniform setting of both plane modes.
    EXPECT_EQ(host.configs.size(), c.lists == 2 ? 4u : 0u);
    EXPECT_EQ(PF_Destroy(context), 1);
  }
}

}  // namespace
}  // namespace preformat::load
