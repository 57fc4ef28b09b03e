// The redundant table a drive reads from the flash's one-time-programmable area (eight 128-byte
// copies, each of 64 entries followed by their complements), answered by a drive whose reply is
// the fuzz input. Byte 0 picks the table code. Invariants: a table read is made of, for each
// entry, the value of the first copy whose complement matches; it is refused when some entry
// has no such copy; the reply is never read past the bytes asked for.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "platform/testing/recording_device.h"
#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kCopies = 8, kCopyLength = 128, kEntries = 64, kRead = 0x402;
  fuzz::Input input(data, size);
  const uint8_t code = input.U8() & 1 ? 18 : 17;
  std::span<const uint8_t> rest = input.Rest();
  std::vector<uint8_t> reply(rest.begin(), rest.end());

  std::shared_ptr<platform::testing::RecordingDevice::State> state;
  HANDLE drive = platform::testing::OpenRecordingDrive(state);
  std::vector<uint8_t> inquiry(station::kInquiryReplyLength, 0);
  inquiry[station::kModuleCountOffset] = 1;
  std::copy_n("NAND", 4, inquiry.begin() + station::kModuleListOffset);
  state->script.push_back({0, 0, inquiry});
  state->script.push_back({0, 0, reply});
  station::CDriveTransport transport;
  FUZZ_CHECK(transport.Adopt(drive, "recording"));
  station::CVendorCmdDevice device(&transport);
  FUZZ_CHECK(device.RefreshModules());

  std::array<uint8_t, 64> table{};
  const bool read = device.ReadRedundantTable(code, &table);
  FUZZ_CHECK(state->requests.size() == 2 && state->requests[1].transfer_length == kRead);
  // What the drive moved: the reply cut to the bytes asked for, the rest as the buffer was (0).
  reply.resize(kRead, 0);
  bool complete = true;
  for (size_t i = 0; i < kEntries; ++i) {
    bool found = false;
    for (size_t copy = 0; copy < kCopies && !found; ++copy) {
      const uint8_t* bytes = reply.data() + copy * kCopyLength;
      if (bytes[i] + bytes[i + kEntries] != 0xFF) continue;
      found = true;
      if (read) FUZZ_CHECK(table[i] == bytes[i]);
    }
    complete = complete && found;
  }
  FUZZ_CHECK(read == complete);
  return 0;
}
