// The requests to the host as the builder packs them, and the ECC verdict of a read.
#include <gtest/gtest.h>

#include <vector>

#include "build/host_events.h"
#include "fake_host.h"

namespace preformat {
namespace {

// Multi-byte fields of the packed records are compared as values (unary +): the comparison would
// otherwise bind a reference to a misaligned field.

using testing::FakeHost;
using testing::TestLog;
using testing::ValidInfo;

// Pairs HostEvents with a fake host that records each request, so the tests can look at the packed
// bytes and choose the answers.
class HostEventsTest : public ::testing::Test {
 protected:
  // The log is attached before the events are made, so whatever they write ends up in `test_log_`,
  // where the ECC test looks for its lines.
  HostEvents Events(const PreFormatInfo& info) {
    log_.Attach(test_log_.holder());
    return HostEvents(&FakeHost::Event, &host_, info, log_);
  }
  // Shows the record as raw bytes, to check the layout itself and not just the named fields. `at`
  // throws if the request was never made. The pointer is good only until the request list changes.
  const uint8_t* Sent(size_t i) const { return host_.requests.at(i).record.bytes; }

  TestLog test_log_;
  BuildLog log_;
  FakeHost host_;
};

// The channel is the CE modulo the channel count and the bank is the quotient: CE 3 on 2 channels
// is channel 1, bank 1; on 3 channels it is channel 0, bank 1. A block mapping read differs in the
// lowest bit of the mode, 0x19 against 0x18.
TEST_F(HostEventsTest, DefectTableReadsCarryChannelBankModeAndTheCesAddressByte) {
  const struct {
    int channels;
    int ce;
    bool block_mapping;
    uint8_t channel, bank, mode;
  } cases[] = {
      {2, 0, false, 0, 0, 0x18}, {2, 3, false, 1, 1, 0x18}, {1, 3, true, 0, 3, 0x19},
      {4, 2, true, 2, 0, 0x19},  {3, 3, false, 0, 1, 0x18},
  };
  for (const auto& c : cases) {
    // Without this, `Sent(0)` would still show the request of the first case.
    host_.requests.clear();
    const PreFormatInfo info = ValidInfo(4, c.channels);
    HostEvents events = Events(info);
    std::vector<uint8_t> page(4096);
    ASSERT_TRUE(
        events.ReadDefectTablePage(c.ce, 0x0123, 0x0045, 4096, page.data(), c.block_mapping));
    // One page read makes two requests: the read, then the question for its ECC status.
    ASSERT_EQ(host_.Codes(), (std::vector<int>{PF_EVENT_READ_PAGE, PF_EVENT_ECC_STATUS}));
    const uint8_t* r = Sent(0);
    SCOPED_TRACE(::testing::Message() << "channels " << c.channels << " CE " << c.ce);
    EXPECT_EQ(r[0], c.channel);
    EXPECT_EQ(r[1], c.bank);
    // Block and page go low byte first: 0x0123 becomes 0x23, 0x01.
    EXPECT_EQ(r[2], 0x23);
    EXPECT_EQ(r[3], 0x01);
    EXPECT_EQ(r[4], 0x45);
    EXPECT_EQ(r[5], 0x00);
    EXPECT_EQ(r[6], 0xA0 + c.ce);  // PreFormatInfo byte 62 + 5 x CE
    // A sector is 512 bytes, so 4,096 bytes make 8.
    EXPECT_EQ(r[7], 8);            // sectors
    EXPECT_EQ(r[8], 0x00);
    EXPECT_EQ(r[9], 0x10);  // 4,096 bytes
    EXPECT_EQ(r[10], c.mode);
    EXPECT_EQ(r[11], 0x08);
    // The host gets the caller's own buffer and fills it directly, with no copy in between.
    EXPECT_EQ(+host_.requests[0].record.page.data, page.data());
    // The status request is the same record with the scope (spare only) in byte 4.
    EXPECT_EQ(Sent(1)[4], PF_ECC_SCOPE_SPARE);
    EXPECT_EQ(Sent(1)[0], c.channel);
    EXPECT_EQ(Sent(1)[10], c.mode);
  }
}

// Scope 1 looks at status byte 3 alone. Scope 2 looks at byte 1 and, once the page is longer than
// 8,192 bytes, at byte 2 as well. Scopes 0 and 3 look at both data and spare. The length 8,704 is
// one sector past that limit, so byte 2 counts there and not at 8,192.
TEST_F(HostEventsTest, EccVerdictLooksOnlyAtTheBytesOfItsScopeAndLength) {
  const struct {
    uint8_t scope;
    uint16_t length;
    PreformatEccStatus status;
    bool done;
    const char* line;
  } cases[] = {
      {1, 4096, {0, 1, 1, 0, 0}, true, nullptr},  // spare only: data failures do not count
      {1, 4096, {0, 0, 0, 1, 0}, false, "< Failed > -Check ECC only Spare failed"},
      {2, 8192, {0, 0, 1, 1, 0}, true, nullptr},  // 8,192 bytes: byte 2 never looked at
      {2, 8704, {0, 0, 1, 0, 0}, false, "< Failed > -Check ECC only Data failed"},
      {2, 4096, {0, 1, 0, 0, 0}, false, "< Failed > -Check ECC only Data failed"},
      {3, 8192, {0, 0, 1, 0, 0}, true, nullptr},
      {3, 8192, {0, 0, 0, 1, 0}, false, "< Failed > -Check ECC Data and spare failed"},
      {0, 16384, {0, 0, 1, 0, 0}, false, "< Failed > -Check ECC Data and spare failed"},
      {3, 16384, {1, 0, 0, 0, 0}, true, nullptr},  // byte 0 alone is no failure
  };
  for (const auto& c : cases) {
    const PreFormatInfo info = ValidInfo();
    HostEvents events = Events(info);
    host_.ecc_status = c.status;
    std::vector<uint8_t> buffer(c.length);
    HostEvents::Page page;
    page.length = c.length;
    page.data = buffer.data();
    // The log grows over all cases, so only the text added by this read is compared; a line from
    // an earlier case would otherwise satisfy the search.
    const std::string before = test_log_.Text();
    EXPECT_EQ(events.ReadPage(page, c.scope, false), c.done)
        << "scope " << int{c.scope} << " length " << c.length;
    const std::string added = test_log_.Text().substr(before.size());
    if (c.line == nullptr) {
      // A read that passes must stay silent, even when a status byte outside its scope is set.
      EXPECT_EQ(added, "");
    } else {
      EXPECT_NE(added.find(c.line), std::string::npos) << added;
    }
  }
}

// A refused read ends at once, and the ECC status is not asked for. A refused status fails the
// read too, though the page itself was delivered.
TEST_F(HostEventsTest, ARefusedReadOrStatusFailsTheRead) {
  const PreFormatInfo info = ValidInfo();
  HostEvents events = Events(info);
  std::vector<uint8_t> buffer(512);
  host_.refused = {PF_EVENT_READ_PAGE};
  EXPECT_FALSE(events.ReadDefectTablePage(0, 1, 1, 512, buffer.data(), false));
  EXPECT_EQ(host_.Codes(), (std::vector<int>{PF_EVENT_READ_PAGE}));
  host_.requests.clear();
  // Assigning the set also lifts the refusal of the page read, so this time the call gets as far
  // as the status request.
  host_.refused = {PF_EVENT_ECC_STATUS};
  EXPECT_FALSE(events.ReadDefectTablePage(0, 1, 1, 512, buffer.data(), false));
  EXPECT_EQ(host_.Codes(), (std::vector<int>{PF_EVENT_READ_PAGE, PF_EVENT_ECC_STATUS}));
}

// The arguments are chosen so that swapped bytes or fields would show, as with block 0x0201 and
// page 0x0403. The checks find each record by its index, so they depend on the order of the calls.
TEST_F(HostEventsTest, OtherRequestsArePackedAsTheHostReadsThem) {
  const PreFormatInfo info = ValidInfo(4, 2);
  HostEvents events = Events(info);
  std::vector<uint8_t> data(512, 0x5A);

  HostEvents::Page write;
  write.ce = 3;
  write.block = 0x0201;
  write.page = 0x0403;
  write.length = 512;
  write.mode = PF_MODE_SPARE;
  write.data = data.data();
  ASSERT_TRUE(events.WritePage(write));
  ASSERT_TRUE(events.EraseBlock(2, 0x0605));
  ASSERT_TRUE(events.ReadBlockStatus(3, data.data()));
  ASSERT_TRUE(events.SetBadColumnList(1, 2, 3, 0x0007, data.data()));
  ASSERT_TRUE(events.EnableBadColumnTable());
  ASSERT_TRUE(events.ConfigureEcc(0x2C));
  ASSERT_TRUE(events.AutoSwitch(4, 1));
  ASSERT_TRUE(events.WriteSeedTable(data.data(), 260));
  // Setting the bad column list and switching the table on share one code; the enable byte tells
  // them apart.
  ASSERT_EQ(host_.Codes(),
            (std::vector<int>{PF_EVENT_WRITE_PAGE, PF_EVENT_ERASE_BLOCK, PF_EVENT_READ_BLOCK_STATUS,
                              PF_EVENT_SET_BAD_COLUMN, PF_EVENT_SET_BAD_COLUMN, PF_EVENT_CONFIG_ECC,
                              PF_EVENT_AUTO_SWITCH, PF_EVENT_WRITE_SEED_TABLE}));
  // CE 3 on 2 channels gives channel 1, bank 1. Byte 6 is 0 here, whereas ReadDefectTablePage puts
  // the CE's address byte there. The 512 bytes show up as 1 sector and as the length 0x00, 0x02.
  const std::vector<uint8_t> write_head = {1, 1, 0x01, 0x02, 0x03, 0x04, 0, 1, 0x00, 0x02, 0x02, 0};
  EXPECT_EQ(std::vector<uint8_t>(Sent(0), Sent(0) + 12), write_head);
  // CE 2 on 2 channels is channel 0, bank 1; an erase needs only the block after that.
  EXPECT_EQ(std::vector<uint8_t>(Sent(1), Sent(1) + 4), (std::vector<uint8_t>{0, 1, 0x05, 0x06}));
  const PreformatEventRecord& status = host_.requests[2].record;
  // This request carries the CE number itself, not channel and bank.
  EXPECT_EQ(Sent(2)[0], 3);
  EXPECT_EQ(+status.status.length, 512u);
  EXPECT_EQ(+status.status.list, data.data());
  // Each CE has 512 bytes in the list of all CEs, so CE 3 starts at byte 1,536.
  EXPECT_EQ(+status.status.listOffset, 3 * 512);
  // The leading 1 is split into channel 1 and bank 0; the 2 and 3 follow as given, then 0x0007 low
  // byte first.
  EXPECT_EQ(std::vector<uint8_t>(Sent(3), Sent(3) + 6),
            (std::vector<uint8_t>{1, 0, 2, 3, 0x07, 0x00}));
  EXPECT_EQ(+host_.requests[3].record.badColumn.list, data.data());
  EXPECT_EQ(host_.requests[3].record.badColumn.enable, 0);
  // Switching the table on: enable 1, every other byte zero.
  for (size_t i = 0; i < sizeof(PreformatEventRecord); ++i) {
    // An offset in the request equals the byte index in the record, as the request starts at the
    // record's first byte.
    const bool enable_byte = i == offsetof(PreformatBadColumnRequest, enable);
    EXPECT_EQ(Sent(4)[i], enable_byte ? 1 : 0) << "byte " << i;
  }
  EXPECT_EQ(Sent(5)[0], 0x2C);
  EXPECT_EQ(Sent(6)[0], 4);
  EXPECT_EQ(Sent(6)[1], 1);
  EXPECT_EQ(+host_.requests[7].record.seedTable.table, data.data());
  EXPECT_EQ(+host_.requests[7].record.seedTable.length, 260);
}

// Two calls get a result from the host: CalculateEcc fills a layout, and HostValue sends the
// caller's value along and takes back what the host leaves in its place.
TEST_F(HostEventsTest, EccLayoutAndCapacityComeBackFromTheHost) {
  const PreFormatInfo info = ValidInfo();
  HostEvents events = Events(info);
  host_.ecc_layout = {0, 0x0123, 1, 0x44};
  PreformatEccLayout layout{};
  ASSERT_TRUE(events.CalculateEcc(0x0210, &layout));
  EXPECT_EQ(Sent(0)[0], 0x10);
  EXPECT_EQ(Sent(0)[1], 0x02);
  EXPECT_EQ(+layout.spareColumnCount, 0x0123);
  EXPECT_EQ(layout.unitFlag, 1);
  EXPECT_EQ(layout.eccSetting, 0x44);

  uint32_t capacity = 0x00ABCDEF;
  ASSERT_TRUE(events.HostValue(&capacity));
  EXPECT_EQ(capacity, 0x00ABCDEFu);  // the host left it
  // Index 1, because CalculateEcc made the first request. The current value must reach the host,
  // which may keep it.
  EXPECT_EQ(+host_.requests[1].record.hostValue, 0x00ABCDEFu);
  host_.replace_capacity = true;
  host_.capacity = 0x00100000;
  ASSERT_TRUE(events.HostValue(&capacity));
  EXPECT_EQ(capacity, 0x00100000u);
  host_.refused = {PF_EVENT_HOST_VALUE};
  EXPECT_FALSE(events.HostValue(&capacity));
}

// With no event function each call tried here reports success, including the ECC check after the
// read. Buffers and values keep what the caller put in, so callers must initialize them.
TEST_F(HostEventsTest, WithoutAFunctionEveryRequestIsDoneAndChangesNothing) {
  const PreFormatInfo info = ValidInfo();
  log_.Attach(test_log_.holder());
  // Built by hand, since the `Events` helper would connect the fake host; the log is therefore
  // attached above as well.
  const HostEvents events(nullptr, nullptr, info, log_);
  std::vector<uint8_t> buffer(4096, 0x6B);
  EXPECT_TRUE(events.ReadDefectTablePage(0, 1, 2, 4096, buffer.data(), false));
  EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0x6B));
  PreformatEccLayout layout{};
  EXPECT_TRUE(events.CalculateEcc(9, &layout));
  EXPECT_EQ(+layout.spareColumnCount, 0);
  EXPECT_EQ(layout.eccSetting, 0);
  uint32_t capacity = 1234;
  EXPECT_TRUE(events.HostValue(&capacity));
  EXPECT_EQ(capacity, 1234u);
  EXPECT_TRUE(events.AutoSwitch(2, 2));
}

}  // namespace
}  // namespace preformat
