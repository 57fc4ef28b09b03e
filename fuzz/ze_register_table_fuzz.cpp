// The register table read from and written to a device whose counts (dies, chip enables, planes)
// and register pieces come from the input. Invariants: the table is read only when the counts fit
// its buffer, one request of 512 bytes per piece; no piece's count turns words past that piece;
// a table that was read is written back piece by piece from inside the buffer, then closed.
#include <memory>
#include <vector>

#include "device/device_factory.h"
#include "fuzz_input.h"
#include "fuzz_support.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/recording_device.h"
#include "ze_api.h"

namespace {

using platform::testing::RecordedRequest;
using platform::testing::ScriptedAnswer;

bool IsInquiry(const RecordedRequest& request) {
  return request.cdb[12] == 'I' && request.cdb[13] == 'N' && request.cdb[14] == 'Q';
}

std::vector<uint8_t> InquiryReply() {
  // Identification, two tags (INQU at 0, NAND at 1), the maker text, a model, no trailing text.
  std::vector<uint8_t> reply = {0, 0, 0, 0, 0, 2, 'I', 'N', 'Q', 'U', 'N', 'A', 'N', 'D'};
  for (char c : std::string("Kestrova")) reply.push_back(static_cast<uint8_t>(c));
  reply.push_back(5);
  for (char c : std::string("ZE170")) reply.push_back(static_cast<uint8_t>(c));
  reply.push_back(0);
  reply.resize(512, 0);
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  ZeMpParameters flash{};
  flash.dies = input.U8() % 8;
  flash.banks = input.U8() % 8;
  flash.planes = input.U8() % 8;
  flash.tlc_type = 2;
  const bool register_write_flag = input.U8() & 1;
  const std::span<const uint8_t> pieces = input.Rest();

  platform::testing::InstalledFakeClock clock;
  std::shared_ptr<platform::testing::RecordingDevice::State> state;
  HANDLE drive = platform::testing::OpenRecordingDrive(state);
  const std::vector<uint8_t> inquiry = InquiryReply();
  size_t served = 0;
  // Every read answers the next 512 bytes of the input, repeated when the input runs out.
  state->responder = [&](const RecordedRequest& request) {
    if (IsInquiry(request)) return ScriptedAnswer{0, 0, inquiry};
    std::vector<uint8_t> piece;
    for (size_t i = 0; i < request.transfer_length && !pieces.empty(); ++i) {
      piece.push_back(pieces[served++ % pieces.size()]);
    }
    return ScriptedAnswer{0, 0, piece};
  };
  {
    std::unique_ptr<ze::CZeDevice> device =
        ze::MakeProductionDevice(ze::ControllerKind::kZe170, drive);
    device->InquireOnce();
    FUZZ_CHECK(device->register_table_flag());
    device->set_run_parameters(flash);
    device->set_register_write_flag(register_write_flag);
    state->requests.clear();
    const std::span<uint8_t> table = device->register_table();
    const uint8_t* begin = table.data();
    const uint8_t* end = table.data() + table.size();
    if (device->ReadRegisterTable() == 1) {
      // The opening command, then four pieces per die and chip enable.
      FUZZ_CHECK(state->requests.size() == 1 + size_t{flash.dies} * flash.banks * 4);
      for (size_t i = 1; i < state->requests.size(); ++i) {
        const RecordedRequest& read = state->requests[i];
        FUZZ_CHECK(read.transfer_length == 512);
        const auto* into = static_cast<const uint8_t*>(read.data);
        FUZZ_CHECK(into >= begin && into + read.transfer_length <= end);
      }
      state->requests.clear();
      if (device->WriteRegisterTable() == 1) {
        FUZZ_CHECK(!state->requests.empty());
        for (size_t i = 0; i + 1 < state->requests.size(); ++i) {
          const RecordedRequest& write = state->requests[i];
          const auto* from = static_cast<const uint8_t*>(write.data);
          FUZZ_CHECK(from >= begin && from + write.transfer_length <= end);
        }
      }
    } else {
      FUZZ_CHECK(device->last_error() != 0);
    }
  }
  platform::CloseDrive(drive);
  return 0;
}
