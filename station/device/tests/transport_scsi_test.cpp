// The standard SCSI commands and the sector transfer, byte for byte against a recording drive.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "platform/testing/fake_clock.h"
#include "station/device/drive_transport.h"
#include "transport_test_support.h"

namespace station {
namespace {

using platform::DataDirection;
using platform::testing::RecordedRequest;
using platform::testing::RecordingDevice;
using platform::testing::ScriptedAnswer;
using Cdb = std::array<uint8_t, 16>;

// Each test has its own transport on its own recording drive. drive_ is state shared with the
// device, so answers can be scripted and requests read after the transport has taken the device
// over. clock_ is declared first, so the fake clock is in place before the transport is built and
// goes away after it.
class ScsiTest : public ::testing::Test {
 protected:
  void SetUp() override { drive_ = testing::AttachRecordingDrive(transport_); }

  // Standard INQUIRY data: additional length, then vendor and product identification.
  static std::vector<uint8_t> InquiryData(uint8_t additional_length) {
    // 36 bytes hold the header, the vendor at 8 to 15 and the product at 16 to 31. The length in
    // byte 4 counts from byte 5 on, so 31 covers the whole reply (5 + 31 = 36) and a smaller value
    // declares the tail absent although its bytes are still filled in.
    std::vector<uint8_t> data(36, 0);
    data[4] = additional_length;
    // Both literals are padded with spaces to exactly 8 and 16 characters, because copy_n reads
    // that many whatever the string holds.
    const char* vendor = "SIMVEND ";
    const char* product = "Flash Disk 3.0  ";
    std::copy_n(vendor, 8, data.begin() + 8);
    std::copy_n(product, 16, data.begin() + 16);
    return data;
  }

  platform::testing::InstalledFakeClock clock_;
  CDriveTransport transport_;
  std::shared_ptr<RecordingDevice::State> drive_;
};

TEST_F(ScsiTest, EachCommandSendsItsBlockOnTheBufferedRoute) {
  struct Case {
    const char* what;
    std::function<bool(CDriveTransport&)> run;
    Cdb cdb;
    uint32_t length;
  };
  std::vector<uint8_t> inquiry(96);
  // The block and the transfer length are expected separately, since they need not agree: INQUIRY
  // asks for 0xFF bytes in its byte 4 while the transfer is the 96 bytes of the caller's buffer.
  const std::vector<Case> cases = {
      {"TEST UNIT READY", [](CDriveTransport& t) { return t.IsUnitReady(); }, Cdb{}, 8},
      {"INQUIRY", [&](CDriveTransport& t) { return t.Inquiry(inquiry.data(), 96); },
       Cdb{0x12, 0, 0, 0, 0xFF}, 96},
      {"START STOP UNIT", [](CDriveTransport& t) { return t.StartStopUnit(1); },
       Cdb{0x1B, 0, 0, 0, 0x01}, 0},
      {"READ CAPACITY", [](CDriveTransport& t) { return t.GetCapacity() != 0; }, Cdb{0x25}, 8},
      {"SYNCHRONIZE CACHE", [](CDriveTransport& t) { return t.SynchronizeCache(); }, Cdb{0x35},
       128},
  };
  // Even with the transport's own time-out changed, these keep the buffered route's.
  transport_.SetDataInTimeout(3);
  for (const Case& c : cases) {
    drive_->requests.clear();
    ASSERT_TRUE(c.run(transport_)) << c.what;
    // This must stop the test on failure, as requests[0] is read next.
    ASSERT_EQ(drive_->requests.size(), 1u) << c.what;
    const RecordedRequest& seen = drive_->requests[0];
    EXPECT_EQ(seen.cdb, c.cdb) << c.what;
    // Six-byte and ten-byte commands go out as 16 bytes too, so their zero tail is part of the
    // comparison.
    EXPECT_EQ(seen.cdb_length, 16) << c.what;
    // START STOP UNIT moves no data and is still sent as a data-in, with length 0.
    EXPECT_EQ(seen.direction, DataDirection::kIn) << c.what;
    EXPECT_EQ(seen.transfer_length, c.length) << c.what;
    EXPECT_EQ(seen.timeout_seconds, 20u) << c.what;
  }
}

// A standard command the device answers with CHECK CONDITION went through, but the station got
// no result from it: a unit that is not ready is not ready.
TEST_F(ScsiTest, EachCommandFailsWhenTheDeviceRefusesIt) {
  std::vector<uint8_t> sector(512);
  std::vector<uint8_t> inquiry(96);
  const std::vector<std::pair<const char*, std::function<bool(CDriveTransport&)>>> cases = {
      {"TEST UNIT READY", [](CDriveTransport& t) { return t.IsUnitReady(); }},
      {"INQUIRY", [&](CDriveTransport& t) { return t.Inquiry(inquiry.data(), 96); }},
      {"START STOP UNIT", [](CDriveTransport& t) { return t.StartStopUnit(1); }},
      {"READ CAPACITY", [](CDriveTransport& t) { return t.GetCapacity() != 0; }},
      {"SYNCHRONIZE CACHE", [](CDriveTransport& t) { return t.SynchronizeCache(); }},
      {"READ(10)", [&](CDriveTransport& t) { return t.ReadSectors(sector.data(), 512, 0); }},
      {"WRITE(10)", [&](CDriveTransport& t) { return t.WriteSectors(sector.data(), 512, 0); }},
  };
  // NOT READY, MEDIUM NOT PRESENT.
  const std::vector<uint8_t> sense = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0};
  // Each command runs twice with the same arguments, first refused and then accepted, so the
  // failure can come from nothing but the device's status.
  for (const auto& [what, run] : cases) {
    // The operating system error is 0 and the reply is a usable capacity (last block 0x08000000,
    // blocks of 512 bytes). A command that ignored the SCSI status would therefore succeed here.
    drive_->fallback =
        ScriptedAnswer{0, platform::kScsiCheckCondition, {8, 0, 0, 0, 0, 0, 2, 0}, sense};
    drive_->requests.clear();
    EXPECT_FALSE(run(transport_)) << what;
    // A refused command is not sent again.
    EXPECT_EQ(drive_->requests.size(), 1u) << what;
    // Byte 12 of fixed-format sense data is the additional sense code, so the sense has to survive
    // the failed call.
    EXPECT_EQ(transport_.LastScsiOutcome().sense[12], 0x3A) << what;
    drive_->fallback = ScriptedAnswer{0, 0, {8, 0, 0, 0, 0, 0, 2, 0}};
    EXPECT_TRUE(run(transport_)) << what;
  }
}

// The residual count says how much of a data-in the device did not send: a capacity or a sector
// cut short is no result, while INQUIRY data is as long as the device makes it.
TEST_F(ScsiTest, AShortDataInIsSeen) {
  // Six of the eight bytes arrive, which leaves a residual of 2. The four address bytes are
  // complete and would give 0x1001, but the capacity is still reported as 0.
  drive_->fallback = ScriptedAnswer{0, 0, {0, 0, 0x10, 0, 0, 0}, {}, 2};
  EXPECT_EQ(transport_.GetCapacity(), 0u);
  EXPECT_EQ(transport_.LastScsiOutcome().residual, 2u);

  std::vector<uint8_t> sectors(2 * 512);
  // The device sends 512 of 1024 bytes: the first sector is whole, yet the read fails altogether.
  drive_->fallback = ScriptedAnswer{0, 0, std::vector<uint8_t>(512, 0x5A), {}, 512};
  EXPECT_FALSE(transport_.ReadSectors(sectors.data(), 1024, 0));

  std::vector<uint8_t> inquiry(96);
  // 36 bytes arrive for a 96-byte buffer, so the residual is 60 and the call succeeds.
  drive_->fallback = ScriptedAnswer{0, 0, InquiryData(31), {}, 60};
  EXPECT_TRUE(transport_.Inquiry(inquiry.data(), 96));
  EXPECT_EQ(transport_.LastScsiOutcome().residual, 60u);
}

TEST_F(ScsiTest, CapacityIsTheLastBlockPlusOne) {
  struct Case {
    std::vector<uint8_t> reply;
    uint32_t capacity;
  };
  // The first four bytes are the address of the last block, high byte first: 00 0F FF FF is
  // 0x000FFFFF, so the unit has 0x100000 blocks. A last block of 0 is a unit with one block, which
  // keeps the result 0 free to mean failure.
  const std::vector<Case> cases = {
      {{0x00, 0x0F, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00}, 0x100000},
      {{0x01, 0xDC, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00}, 0x1DD0000},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}, 1},
  };
  for (const Case& c : cases) {
    drive_->script.push_back(ScriptedAnswer{0, 0, c.reply});
    EXPECT_EQ(transport_.GetCapacity(), c.capacity);
  }
  drive_->script.push_back(ScriptedAnswer{0, platform::kScsiCheckCondition, {}});
  EXPECT_EQ(transport_.GetCapacity(), 0u);
  // With the transport closed the answer is the same 0 as after a refusal.
  transport_.Close();
  EXPECT_EQ(transport_.GetCapacity(), 0u);
}

TEST_F(ScsiTest, IdentificationComesFromTheInquiryData) {
  drive_->fallback.reply = InquiryData(31);
  std::string vendor;
  std::string product;
  std::array<uint8_t, 16> product_bytes{};
  ASSERT_TRUE(transport_.GetVendorId(&vendor));
  ASSERT_TRUE(transport_.GetProductId(&product));
  ASSERT_TRUE(transport_.GetProductId(product_bytes.data()));
  // The padding spaces stay in the strings; callers get the fields at their full 8 and 16
  // characters.
  EXPECT_EQ(vendor, "SIMVEND ");
  EXPECT_EQ(product, "Flash Disk 3.0  ");
  EXPECT_EQ(product_bytes[0], 'F');
  // The identification calls ask for 512 bytes, more than the 36 the device has.
  EXPECT_EQ(drive_->requests.back().transfer_length, 512u);

  // A reply too short to hold a field does not give it, whatever the buffer held before.
  drive_->fallback.reply = InquiryData(11);
  // An additional length of 11 declares 5 + 11 = 16 bytes. The vendor ends exactly there, while
  // the product would need 32.
  EXPECT_TRUE(transport_.GetVendorId(&vendor));
  EXPECT_FALSE(transport_.GetProductId(&product));
  // 10 declares 15 bytes, one short of the vendor's end. The name is still in the reply, so the
  // declared length alone decides.
  drive_->fallback.reply = InquiryData(10);
  EXPECT_FALSE(transport_.GetVendorId(&vendor));
  EXPECT_FALSE(transport_.GetVendorId(nullptr));
}

TEST_F(ScsiTest, WaitingForTheUnitAsksEvery300Milliseconds) {
  // Three refusals are scripted; the fourth question falls through to the drive's fallback answer,
  // which accepts.
  for (int i = 0; i < 3; ++i) {
    drive_->script.push_back(ScriptedAnswer{0, platform::kScsiCheckCondition, {}});
  }
  EXPECT_TRUE(transport_.WaitUnitReady(5000));
  EXPECT_EQ(drive_->requests.size(), 4u);
  // There is one sleep after each refusal, none before the first question and none after the unit
  // is ready.
  EXPECT_EQ(clock_->sleeps(), (std::vector<uint32_t>{300, 300, 300}));

  drive_->requests.clear();
  // Now the fallback refuses, so the unit never becomes ready and the time limit has to end the
  // wait.
  drive_->fallback.scsi_status = platform::kScsiCheckCondition;
  EXPECT_FALSE(transport_.WaitUnitReady(1000));
  // Asked at 0, 300, 600, 900 and 1200 ms; the time was up at the last one.
  EXPECT_EQ(drive_->requests.size(), 5u);
}

TEST_F(ScsiTest, SectorsGoIn64KiBPiecesAtTheirOwnAddresses) {
  struct Piece {
    uint32_t lba;
    uint16_t sectors;
  };
  struct Case {
    const char* what;
    bool write;
    bool buffered;
    uint32_t bytes;
    uint32_t lba;
    std::vector<Piece> pieces;
  };
  // 0x18000 bytes are 192 sectors: 128 in the first 64 KiB piece and 64 in the second, which
  // starts at 100 + 128 = 228. One sector at 0xFFFFFFFF is allowed because it ends on the last
  // address. The 0x01020304 case has a different value in each address byte, so a swapped byte
  // shows.
  const std::vector<Case> cases = {
      {"write 0x18000 at 100", true, false, 0x18000, 100, {{100, 128}, {228, 64}}},
      {"buffered write 0x18000 at 100", true, true, 0x18000, 100, {{100, 128}, {228, 64}}},
      {"read 0x18000 at 100", false, false, 0x18000, 100, {{100, 128}, {228, 64}}},
      {"read one sector at the last LBA", false, false, 512, 0xFFFFFFFF, {{0xFFFFFFFF, 1}}},
      {"write 0x20000 at 0x01020304",
       true,
       false,
       0x20000,
       0x01020304,
       {{0x01020304, 128}, {0x01020384, 128}}},
  };
  for (const Case& c : cases) {
    drive_->requests.clear();
    // The cases share one transport and the setting stays on it, so each case sets it either way.
    transport_.SetBufferedRoute(c.buffered ? 1 : 0);
    std::vector<uint8_t> buffer(c.bytes, 0x5A);
    bool done = c.write ? transport_.WriteSectors(buffer.data(), c.bytes, c.lba)
                        : transport_.ReadSectors(buffer.data(), c.bytes, c.lba);
    ASSERT_TRUE(done) << c.what;
    ASSERT_EQ(drive_->requests.size(), c.pieces.size()) << c.what;
    // Where the current piece starts in the caller's buffer; an unbuffered transfer has to hand
    // the device a pointer to just that place, 0x10000 for the second piece.
    uint32_t offset = 0;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const RecordedRequest& seen = drive_->requests[i];
      // READ(10) and WRITE(10) carry the address in bytes 2 to 5 and the sector count in bytes 7
      // and 8, both high byte first. For 128 sectors at 228, byte 5 is 0xE4, byte 7 is 0 and byte
      // 8 is 0x80.
      Cdb expected{};
      expected[0] = c.write ? 0x2A : 0x28;
      expected[2] = static_cast<uint8_t>(c.pieces[i].lba >> 24);
      expected[3] = static_cast<uint8_t>(c.pieces[i].lba >> 16);
      expected[4] = static_cast<uint8_t>(c.pieces[i].lba >> 8);
      expected[5] = static_cast<uint8_t>(c.pieces[i].lba);
      expected[7] = static_cast<uint8_t>(c.pieces[i].sectors >> 8);
      expected[8] = static_cast<uint8_t>(c.pieces[i].sectors);
      EXPECT_EQ(seen.cdb, expected) << c.what << ", piece " << i;
      EXPECT_EQ(seen.transfer_length, c.pieces[i].sectors * 512u) << c.what;
      EXPECT_EQ(seen.direction, c.write ? DataDirection::kOut : DataDirection::kIn) << c.what;
      // Only a buffered write moves the data through a copy.
      EXPECT_EQ(seen.data == buffer.data() + offset, !c.buffered) << c.what;
      // The time-out follows the direction, not the route: a buffered write gets 100 seconds as
      // well.
      EXPECT_EQ(seen.timeout_seconds, c.write ? 100u : 20u) << c.what;
      offset += seen.transfer_length;
    }
  }
}

TEST_F(ScsiTest, TheFirstFailingPieceEndsTheTransfer) {
  drive_->script.push_back(ScriptedAnswer{});
  drive_->script.push_back(ScriptedAnswer{platform::error::kSemTimeout, 0, {}});
  // 0x30000 bytes make three pieces. The second one times out, so the third is never sent.
  std::vector<uint8_t> buffer(0x30000);
  EXPECT_FALSE(transport_.WriteSectors(buffer.data(), 0x30000, 0));
  EXPECT_EQ(drive_->requests.size(), 2u);
}

TEST_F(ScsiTest, TransfersThatAreNotWholeSectorsOrRunPastTheLastLbaAreRefused) {
  std::vector<uint8_t> buffer(0x20000);
  // The first 64 KiB would be a valid piece, but the whole length is checked before anything is
  // sent, so no part of the write reaches the drive.
  EXPECT_FALSE(transport_.WriteSectors(buffer.data(), 0x10000 + 100, 0));
  EXPECT_FALSE(transport_.ReadSectors(buffer.data(), 1000, 0));
  // Two sectors from the last LBA would wrap to LBA 0.
  EXPECT_FALSE(transport_.WriteSectors(buffer.data(), 1024, 0xFFFFFFFF));
  EXPECT_FALSE(transport_.ReadSectors(nullptr, 512, 0));
  EXPECT_TRUE(drive_->requests.empty());
}

}  // namespace
}  // namespace station
