// The SCSI utility library and the program's wrappers over a drive whose answers come from the
// fuzz input: READ CAPACITY(10) and INQUIRY replies of any length, any status byte, residual and
// sense bytes. Invariants: a command counts as done exactly when the status is GOOD; the sense
// key, ASC and ASCQ are those of fixed-format sense, or 0 when the sense is too short to hold
// them; nothing is written past the data buffer offered; the last block address is taken only
// from a GOOD reply that moved every byte, as the first four reply bytes read big-endian.
#include <algorithm>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "platform/byte_order.h"
#include "platform/testing/recording_device.h"
#include "ryo/spti.h"
#include "station/device/scsi_utility.h"

namespace {

struct Answer {
  uint8_t status;
  uint32_t residual;
  std::vector<uint8_t> sense;
  std::vector<uint8_t> reply;
};

Answer TakeAnswer(fuzz::Input& input) {
  Answer a;
  const uint8_t flags = input.U8();
  a.status = flags & 1 ? input.U8() : 0;
  a.residual = flags & 2 ? input.U8() % 16 : 0;
  std::span<const uint8_t> sense = input.Take(input.U8() % 40);
  a.sense.assign(sense.begin(), sense.end());
  std::span<const uint8_t> reply = input.Take(input.U16() % 300);
  a.reply.assign(reply.begin(), reply.end());
  return a;
}

void CheckSense(const SptiRequest& request, const Answer& a) {
  const size_t kept = std::min<size_t>(a.sense.size(), 32);  // the platform's sense buffer
  if (kept >= 14) {
    FUZZ_CHECK(request.sense_key == (a.sense[2] & 0x0F));
    FUZZ_CHECK(request.asc == a.sense[12] && request.ascq == a.sense[13]);
  } else {
    FUZZ_CHECK(request.sense_key == 0 && request.asc == 0 && request.ascq == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  std::shared_ptr<platform::testing::RecordingDevice::State> state;
  HANDLE drive = platform::testing::OpenRecordingDrive(state);

  // The library's own calls, with a buffer followed by a guard that must stay as it was.
  constexpr uint8_t kGuard = 0xA5;
  for (int command = 0; command < 2; ++command) {
    const Answer a = TakeAnswer(input);
    const uint32_t offered = input.U8();
    state->script.push_back({0, a.status, a.reply, a.sense, a.residual});
    std::vector<uint8_t> buffer(offered + 64, kGuard);
    SptiRequest request{};
    request.transfer_length = offered;
    request.data = buffer.data();
    const int done =
        command == 0 ? SPTI_ReadCapacity(drive, &request) : SPTI_Inquiry(drive, &request);
    FUZZ_CHECK(done == (a.status == 0 ? 1 : 0));
    FUZZ_CHECK(request.scsi_status == a.status);
    CheckSense(request, a);
    const size_t limit = command == 0 ? std::min<uint32_t>(offered, 8) : offered;
    FUZZ_CHECK(request.transfer_length <= limit);
    FUZZ_CHECK(std::all_of(buffer.begin() + static_cast<long>(limit), buffer.end(),
                           [](uint8_t b) { return b == kGuard; }));
  }

  // The program's READ CAPACITY wrapper.
  const Answer a = TakeAnswer(input);
  state->script.push_back({0, a.status, a.reply, a.sense, a.residual});
  station::SptiDriveHandle handle;
  handle.handle = drive;
  uint32_t last_lba = 0xDEADBEEF;
  const bool read = station::ReadCapacity(handle, &last_lba);
  FUZZ_CHECK(read == (a.status == 0 && a.residual == 0));
  if (read) {
    std::vector<uint8_t> first(a.reply.begin(),
                               a.reply.begin() + std::min<size_t>(4, a.reply.size()));
    first.resize(4, 0);
    FUZZ_CHECK(last_lba == platform::GetBe32(first.data()));
  } else {
    FUZZ_CHECK(last_lba == 0xDEADBEEF);
  }
  platform::CloseDrive(drive);
  return 0;
}
