// The sorting command set's reading commands (Check Ready, Get Version, Get Parameter, Get Result)
// through the exported functions, over a drive whose replies, status and sense come from the
// fuzz input. Invariants: a reply never reaches past the caller's buffer; the ready word is the
// first four reply bytes as they lie (little-endian) and "busy" is reply byte 0 set.
#include <algorithm>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "platform/byte_order.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/recording_device.h"
#include "sort_api.h"

namespace {

constexpr uint8_t kGuard = 0x5C;

bool Guarded(const std::vector<uint8_t>& buffer, size_t from) {
  return std::all_of(buffer.begin() + static_cast<long>(from), buffer.end(),
                     [](uint8_t b) { return b == kGuard; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::testing::InstalledFakeClock clock;
  fuzz::Input input(data, size);
  std::shared_ptr<platform::testing::RecordingDevice::State> state;
  HANDLE drive = platform::testing::OpenRecordingDrive(state);
  std::vector<std::vector<uint8_t>> replies;
  for (int i = 0; i < 4; ++i) {
    const uint8_t status = input.U8() % 4 == 3 ? input.U8() : 0;
    std::span<const uint8_t> sense = input.Take(input.U8() % 20);
    std::span<const uint8_t> reply = input.Take(input.U16() % 5000);
    replies.emplace_back(reply.begin(), reply.end());
    state->script.push_back({0, status, replies.back(), {sense.begin(), sense.end()}});
  }
  state->fallback = {0, 0, {}};
  CSortContext* context = SORT_Initialize();
  FUZZ_CHECK(context != nullptr);
  SortErrorInfo error{};

  uint32_t word = 0xFFFFFFFF;
  const int busy = SORT_CheckReady(context, drive, &word, &error);
  if (state->requests.size() == 1 && state->requests[0].transfer_length == 4) {
    std::vector<uint8_t> first(replies[0].begin(),
                               replies[0].begin() + std::min<size_t>(4, replies[0].size()));
    first.resize(4, 0);
    if (busy == 1) FUZZ_CHECK(first[0] != 0 && word == platform::GetLe32(first.data()));
  }

  std::vector<uint8_t> version(4 + 16, kGuard);
  SORT_GetVersion(context, drive, version.data(), &error);
  FUZZ_CHECK(Guarded(version, 4));

  const uint32_t asked = input.U16() % 4200;
  std::vector<uint8_t> parameter(asked + 32, kGuard);
  SortTransferBuffer buffer{asked, parameter.data()};
  SORT_GetParameter(context, drive, &buffer, &error);
  FUZZ_CHECK(Guarded(parameter, asked));

  std::vector<uint8_t> result(asked + 32, kGuard);
  buffer.data = result.data();
  SORT_GetResult(context, drive, static_cast<int>(input.U8()), &buffer, &error);
  FUZZ_CHECK(Guarded(result, asked));

  SORT_Destroy(context);
  platform::CloseDrive(drive);
  return 0;
}
