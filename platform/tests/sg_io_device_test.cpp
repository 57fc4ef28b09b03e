/*
 * Checks the translation between a pass-through request and the Linux SG_IO header in both
 * directions, mostly without a device. One group builds headers from requests; the next takes a
 * header, fills in the status fields as the driver would and reads the outcome back into the
 * request. A device status counts as an answer even when it is not good, whereas a host failure,
 * or a driver failure without sense data, becomes an error code. The last groups map errno values
 * and open paths that are no SCSI device.
 */
#include "sg_io_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/error_codes.h"

namespace platform {
namespace {

// --- BuildSgIoHeader ---

struct HeaderCase {
  const char* name;
  DataDirection direction;
  uint32_t transfer_length;
  int expected_direction;
  // False when the direction is none or the length is 0; length and pointer must then both be
  // cleared.
  bool expects_buffer;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.name;
}

class SgIoHeaderDirectionTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(SgIoHeaderDirectionTest, CarriesTheRequest) {
  const HeaderCase& c = GetParam();
  std::array<uint8_t, 8> buffer{};
  PassThroughRequest request;
  request.direction = c.direction;
  request.transfer_length = c.transfer_length;
  request.data = buffer.data();
  request.cdb_length = 12;
  sg_io_hdr_t header;
  std::memset(&header, 0xA5, sizeof header);  // every field must be set, none left over

  BuildSgIoHeader(request, header);

  EXPECT_EQ(header.interface_id, 'S');
  EXPECT_EQ(header.dxfer_direction, c.expected_direction);
  EXPECT_EQ(header.cmd_len, 12);
  EXPECT_EQ(header.cmdp, request.cdb.data());
  // The header points into the request, so the request must stay alive and in place until the
  // result has been read. 32 is the size of its sense buffer.
  EXPECT_EQ(header.mx_sb_len, 32);
  EXPECT_EQ(header.sbp, request.sense.data());
  EXPECT_EQ(header.dxfer_len, c.expects_buffer ? c.transfer_length : 0u);
  EXPECT_EQ(header.dxferp, c.expects_buffer ? buffer.data() : nullptr);
  EXPECT_EQ(header.timeout, 10000u);
  EXPECT_EQ(header.flags, 0u);
  EXPECT_EQ(header.iovec_count, 0);
}

// A transfer needs both a direction and a length. With either lacking, the header must say
// SG_DXFER_NONE, so that the driver is not told of a buffer with nothing to move.
INSTANTIATE_TEST_SUITE_P(
    Directions, SgIoHeaderDirectionTest,
    ::testing::Values(HeaderCase{"In", DataDirection::kIn, 8, SG_DXFER_FROM_DEV, true},
                      HeaderCase{"Out", DataDirection::kOut, 8, SG_DXFER_TO_DEV, true},
                      HeaderCase{"None", DataDirection::kNone, 0, SG_DXFER_NONE, false},
                      HeaderCase{"NoneWithLength", DataDirection::kNone, 8, SG_DXFER_NONE, false},
                      HeaderCase{"InWithoutLength", DataDirection::kIn, 0, SG_DXFER_NONE, false},
                      HeaderCase{"OutWithoutLength", DataDirection::kOut, 0, SG_DXFER_NONE, false}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

// 4294967 s is 4294967000 ms and still fits 32 bits; 4294968 s would be 4294968000 ms and wrap to
// 704, a far too short timeout, so the largest value is expected instead.
TEST(SgIoHeader, TimeoutInMillisecondsSaturates) {
  constexpr unsigned int kMax = std::numeric_limits<unsigned int>::max();
  struct Case {
    uint32_t seconds;
    unsigned int expected_ms;
  };
  for (const Case& c : {Case{0, 0}, Case{3, 3000}, Case{4294967, 4294967000u}, Case{4294968, kMax},
                        Case{0xFFFFFFFF, kMax}}) {
    SCOPED_TRACE(c.seconds);
    PassThroughRequest request;
    request.timeout_seconds = c.seconds;
    sg_io_hdr_t header;
    BuildSgIoHeader(request, header);
    EXPECT_EQ(header.timeout, c.expected_ms);
  }
}

// --- ReadSgIoResult ---

struct ResultCase {
  const char* name;
  uint16_t host_status;
  uint16_t driver_status;
  uint8_t status;
  uint8_t sense_written;
  bool ok;
  uint32_t error;  // when !ok
  uint8_t scsi_status;
  uint8_t sense_length;
};

void PrintTo(const ResultCase& c, std::ostream* os) {
  *os << c.name;
}

class SgIoResultTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(SgIoResultTest, MapsTheOutcome) {
  const ResultCase& c = GetParam();
  PassThroughRequest request;
  sg_io_hdr_t header;
  // The header has to be built first: that makes sbp point at request.sense, which the loop then
  // fills as the driver's output.
  BuildSgIoHeader(request, header);
  // What the driver would have left: sense bytes in the request's buffer and the status words.
  for (size_t i = 0; i < request.sense.size(); ++i) request.sense[i] = static_cast<uint8_t>(i + 1);
  header.host_status = c.host_status;
  header.driver_status = c.driver_status;
  header.status = c.status;
  header.masked_status = static_cast<uint8_t>((c.status >> 1) & 0x7F);
  header.sb_len_wr = c.sense_written;
  request.scsi_status = 0xEE;
  uint32_t os_error = 0;

  bool ok = ReadSgIoResult(header, request, os_error);

  ASSERT_EQ(ok, c.ok);
  if (!ok) {
    EXPECT_EQ(os_error, c.error);
    return;
  }
  EXPECT_EQ(request.scsi_status, c.scsi_status);
  ASSERT_EQ(request.sense_length, c.sense_length);
  for (size_t i = 0; i < request.sense.size(); ++i) {
    SCOPED_TRACE(i);
    // The fill gave byte i the value i + 1, so a moved or missing byte shows. Bytes past the sense
    // length must be cleared: with 18 written, bytes 18 to 31 read 0 and not 19 to 32.
    EXPECT_EQ(request.sense[i], i < c.sense_length ? i + 1 : 0);
  }
}

constexpr uint16_t kDidNoConnect = 0x01;
constexpr uint16_t kDidBusBusy = 0x02;
constexpr uint16_t kDidTimeOut = 0x03;
constexpr uint16_t kDidBadTarget = 0x04;
constexpr uint16_t kDidError = 0x07;
constexpr uint16_t kDriverError = 0x04;
constexpr uint16_t kDriverTimeout = 0x06;
constexpr uint16_t kDriverSense = 0x08;
// A hint added to the driver's code by OR: 0x06 | 0x10 is 0x16 and must still read as a timeout,
// while the hint by itself is no error.
constexpr uint16_t kSuggestRetry = 0x10;

// A bad host status decides the outcome: a busy bus fails even with 18 sense bytes. A driver error
// passes as the device's answer when sense data came with it and fails when none did. Status 0x83
// loses its top and bottom bits and becomes 0x02, and a count of 200 sense bytes is cut to the 32
// that the buffer holds.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SgIoResultTest,
    ::testing::Values(
        ResultCase{"Good", 0, 0, 0x00, 0, true, 0, kScsiGood, 0},
        ResultCase{"CheckConditionWithSense", 0, kDriverSense, 0x02, 18, true, 0,
                   kScsiCheckCondition, 18},
        ResultCase{"BusyStatusIsAnAnswer", 0, 0, 0x08, 0, true, 0, 0x08, 0},
        ResultCase{"ReservedStatusBitsMasked", 0, 0, 0x83, 0, true, 0, kScsiCheckCondition, 0},
        ResultCase{"SenseCountCutToTheBuffer", 0, kDriverSense, 0x02, 200, true, 0,
                   kScsiCheckCondition, 32},
        ResultCase{"DriverErrorWithSense", 0, kDriverError, 0x02, 14, true, 0, kScsiCheckCondition,
                   14},
        ResultCase{"SuggestionAloneIsNoError", 0, kSuggestRetry, 0x00, 0, true, 0, kScsiGood, 0},
        ResultCase{"HostTimeout", kDidTimeOut, 0, 0, 0, false, error::kSemTimeout, 0, 0},
        ResultCase{"DriverTimeout", 0, kDriverTimeout, 0, 0, false, error::kSemTimeout, 0, 0},
        ResultCase{"DriverTimeoutWithSuggestion", 0, kDriverTimeout | kSuggestRetry, 0, 0, false,
                   error::kSemTimeout, 0, 0},
        ResultCase{"NoConnect", kDidNoConnect, 0, 0, 0, false, error::kDeviceNotConnected, 0, 0},
        ResultCase{"BadTarget", kDidBadTarget, 0, 0, 0, false, error::kDeviceNotConnected, 0, 0},
        ResultCase{"HostError", kDidError, 0, 0, 0, false, error::kGenFailure, 0, 0},
        ResultCase{"HostBusyEvenWithSense", kDidBusBusy, kDriverSense, 0x02, 18, false,
                   error::kGenFailure, 0, 0},
        ResultCase{"DriverErrorWithoutSense", 0, kDriverError, 0, 0, false, error::kGenFailure, 0,
                   0}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

// Here sbp points outside the request, so the bytes have to be copied in. The request is filled
// with 0xCC beforehand: the 14 bytes behind the 18 copied must become 0 rather than keep the
// filler.
TEST(SgIoResult, CopiesSenseFromAForeignBuffer) {
  std::array<uint8_t, 32> driver_sense{};
  driver_sense[0] = 0x70;
  driver_sense[2] = 0x05;
  driver_sense[12] = 0x24;
  PassThroughRequest request;
  request.sense.fill(0xCC);
  sg_io_hdr_t header{};
  header.sbp = driver_sense.data();
  header.mx_sb_len = driver_sense.size();
  header.sb_len_wr = 18;
  header.status = kScsiCheckCondition;
  header.driver_status = 0x08;
  uint32_t os_error = 0;
  ASSERT_TRUE(ReadSgIoResult(header, request, os_error));
  EXPECT_EQ(request.sense_length, 18);
  std::array<uint8_t, 32> expected{};
  std::copy_n(driver_sense.begin(), 18, expected.begin());
  EXPECT_EQ(request.sense, expected);
}

// The driver's residue is the part of the data phase the device did not send; a value beyond the
// phase, or a negative one, is not believed beyond the phase.
TEST(SgIoResult, AShortDataInShowsItsResidualCount) {
  struct Case {
    int resid;
    unsigned int dxfer_len;
    uint32_t residual;
  };
  // A residue of 476 from 512 means that 36 bytes arrived.
  const std::vector<Case> cases = {
      {0, 512, 0}, {476, 512, 476}, {512, 512, 512}, {4096, 512, 512}, {-4, 512, 0}, {8, 0, 0},
  };
  for (const Case& c : cases) {
    PassThroughRequest request;
    request.residual = 0x55;
    sg_io_hdr_t header{};
    header.resid = c.resid;
    header.dxfer_len = c.dxfer_len;
    uint32_t os_error = 0;
    ASSERT_TRUE(ReadSgIoResult(header, request, os_error)) << c.resid;
    EXPECT_EQ(request.residual, c.residual) << c.resid << " of " << c.dxfer_len;
  }
}

// --- errno mapping ---

TEST(SgIoErrors, OpenErrnoMapping) {
  struct Case {
    int error_number;
    uint32_t expected;
  };
  for (const Case& c : {Case{ENOENT, error::kFileNotFound}, Case{EACCES, error::kAccessDenied},
                        Case{EPERM, error::kAccessDenied}, Case{ENOTTY, error::kGenFailure},
                        Case{EBUSY, error::kGenFailure}}) {
    SCOPED_TRACE(c.error_number);
    EXPECT_EQ(OpenErrorOfErrno(c.error_number), c.expected);
  }
}

TEST(SgIoErrors, IoctlErrnoMapping) {
  struct Case {
    int error_number;
    uint32_t expected;
  };
  // This mapping differs from the one for open: ENOENT means a missing file there and a general
  // failure here. An interrupted call is reported as a failure too.
  for (const Case& c :
       {Case{ENODEV, error::kDeviceNotConnected}, Case{ENXIO, error::kDeviceNotConnected},
        Case{ETIMEDOUT, error::kSemTimeout}, Case{EIO, error::kGenFailure},
        Case{EINTR, error::kGenFailure}, Case{ENOENT, error::kGenFailure}}) {
    SCOPED_TRACE(c.error_number);
    EXPECT_EQ(SgIoErrorOfErrno(c.error_number), c.expected);
  }
}

// --- OpenSgIoDevice ---

TEST(OpenSgIoDevice, MissingNodeIsFileNotFound) {
  uint32_t os_error = error::kSuccess;
  EXPECT_EQ(OpenSgIoDevice(::testing::TempDir() + "station_missing_sg", os_error), nullptr);
  EXPECT_EQ(os_error, error::kFileNotFound);
}

TEST(OpenSgIoDevice, RefusesWhatIsNotASCSIDevice) {
  std::string file = ::testing::TempDir() + "station_plain_file";
  { std::ofstream(file) << "not a drive"; }
  // Both paths exist, so the refusal must come from a later step than finding the node, and its
  // code differs from that of a missing one.
  for (const std::string& path : {file, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    uint32_t os_error = error::kSuccess;
    EXPECT_EQ(OpenSgIoDevice(path, os_error), nullptr);
    EXPECT_EQ(os_error, error::kGenFailure);
  }
  // The temporary directory outlives the test, so the file is removed by hand. The checks above
  // are EXPECT, which lets the test run on to here after a failed one.
  std::remove(file.c_str());
}

}  // namespace
}  // namespace platform
