// What a port's run reports as the operator window reads it: a status code chosen by byte 0 from
// the codes whose payload is plain bytes (erase and sorting progress, copy-test progress, the
// preformat grade, the failure code, the partition step's progress), the elapsed seconds in bytes
// 1..4, the port record's progress value in 5..8, the payload from the rest.
// Invariants: the answer is 0 or 1; a progress report with a total of 0 changes nothing; the
// status text stays one screen line block (below 512 characters).
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "platform/testing/fake_clock.h"
#include "sorting_api.h"
#include "station/texts/mp_status_code.h"
#include "station/ui/port_status_display.h"
#include "ze_api.h"

namespace {

constexpr uint32_t kCodes[] = {
    ZE_MSG_ERASE,
    ZE_MSG_MP_DONE,
    ZE_MSG_START,
    station::texts::MP_STATUS_COPY_READ,
    station::texts::MP_STATUS_COPY_WRITE,
    station::texts::MP_STATUS_FAIL,
    station::texts::MP_STATUS_PROGRESS_RANGE,
    station::texts::MP_STATUS_PROGRESS_POS,
    station::texts::MP_STATUS_TIMER,
    SORTING_STATUS_ERASE,
    SORTING_STATUS_WRITE,
    SORTING_STATUS_READ_COMPARE,
    SORTING_STATUS_PRETEST,
    SORTING_STATUS_COMPARE_DONE,
    SORTING_STATUS_FACTORY_MARK,
};

bool IsSortingProgress(uint32_t code) {
  return code >= 2 && code <= 7 && code != 5;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint32_t code = kCodes[input.U8() % (sizeof kCodes / sizeof kCodes[0])];
  platform::testing::FakeClock clock;
  clock.Advance(static_cast<uint64_t>(input.U32()) * 1000);

  static station::port::CMPDevice device;
  device.GetPortRecord().progress = input.U32();
  station::ui::PortSlot slot;
  slot.device = &device;
  slot.step_text = "Execute";
  station::ui::PortStatusEnvironment env;
  env.setting = std::make_shared<station::CProductionSetting>();
  static const std::string kProgramFolder = fuzz::Scratch::Get().Folder("port_status") + "/";
  env.program_folder = kProgramFolder;
  env.clock = &clock;

  // The payload in a buffer aligned for the records the codes carry.
  alignas(8) std::array<uint8_t, 32> payload{};
  const std::span<const uint8_t> bytes = input.Take(payload.size());
  std::memcpy(payload.data(), bytes.data(), bytes.size());
  if (IsSortingProgress(code)) {
    // Only the words of the progress record: its pointer member is not read for these codes.
    SortingStatusRecord record{};
    std::memcpy(&record.word0, payload.data(), 4);
    std::memcpy(&record.word1, payload.data() + 4, 4);
    std::memcpy(&record.word2, payload.data() + 8, 4);
    std::memcpy(payload.data(), &record, sizeof record);
  }
  const station::ui::PortDisplay before = slot.display;
  const int answer =
      station::ui::HandlePortStatus(env, slot, code, payload.data(), &device.GetPortRecord());
  FUZZ_CHECK(answer == 0 || answer == 1);
  FUZZ_CHECK(slot.display.status_text.size() < 512);
  const bool zero_total =
      (code == ZE_MSG_ERASE && payload[2] == 0 && payload[3] == 0) ||
      (IsSortingProgress(code) &&
       reinterpret_cast<const SortingStatusRecord*>(payload.data())->word1 == 0);
  if (zero_total) {
    FUZZ_CHECK(slot.display.status_text == before.status_text);
    FUZZ_CHECK(slot.display.progress == before.progress);
    FUZZ_CHECK(slot.display.progress_high == before.progress_high);
  }
  return 0;
}
