// The reader of a completed SG_IO call's header. The input gives the driver's answer: host, driver
// and SCSI status, the sense count it claims, the sense buffer it was given, and its residue.
// Invariants: a success never takes more sense bytes than the buffer given and the request hold,
// and zeroes the rest; the residue never exceeds the data phase; a failure names an error code.
#include <scsi/sg.h>

#include <algorithm>
#include <array>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "platform/error_codes.h"
#include "sg_io_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  platform::PassThroughRequest request;
  const uint8_t shape = input.U8();
  request.direction = static_cast<platform::DataDirection>(shape % 3);
  request.transfer_length = input.U32() % 0x10000;
  std::vector<uint8_t> buffer(request.transfer_length);
  request.data = buffer.empty() ? nullptr : buffer.data();
  request.sense.fill(0xEE);

  sg_io_hdr_t header{};
  platform::BuildSgIoHeader(request, header);
  header.host_status = input.U16();
  header.driver_status = input.U16();
  header.status = input.U8();
  header.masked_status = input.U8();
  header.sb_len_wr = input.U8();
  header.resid = static_cast<int>(input.U32());
  // The sense buffer: the request's own (as built), one of the driver's own making, or none.
  std::array<uint8_t, 255> outside{};
  std::span<const uint8_t> sense_bytes = input.Take(outside.size());
  std::copy(sense_bytes.begin(), sense_bytes.end(), outside.begin());
  switch ((shape >> 2) % 3) {
    case 1:
      header.sbp = outside.data();
      header.mx_sb_len = input.U8();
      break;
    case 2:
      header.sbp = nullptr;
      break;
    default:
      std::copy_n(outside.begin(), request.sense.size(), request.sense.begin());
      break;
  }

  const platform::PassThroughRequest before = request;
  uint32_t os_error = 0;
  if (!platform::ReadSgIoResult(header, request, os_error)) {
    FUZZ_CHECK(os_error != 0);
    return 0;
  }
  FUZZ_CHECK(request.sense_length <= request.sense.size());
  FUZZ_CHECK(request.sense_length <= header.mx_sb_len);
  FUZZ_CHECK(request.sense_length <= header.sb_len_wr);
  if (header.sbp == nullptr) FUZZ_CHECK(request.sense_length == 0);
  const uint8_t* expected = header.sbp == outside.data() ? outside.data() : before.sense.data();
  FUZZ_CHECK(
      std::equal(request.sense.begin(), request.sense.begin() + request.sense_length, expected));
  FUZZ_CHECK(std::all_of(request.sense.begin() + request.sense_length, request.sense.end(),
                         [](uint8_t b) { return b == 0; }));
  FUZZ_CHECK(request.residual <= header.dxfer_len);
  FUZZ_CHECK(request.residual <= request.transfer_length);
  return 0;
}
