// The engine's answers to the sorting log library's questions during an analysis.
#include "engine/sorting_engine.h"
#include "platform/byte_order.h"

namespace sorting {

namespace {

constexpr int kEventSystemBlock = 0;
constexpr int kEventPlaneParity = 1;
constexpr uint16_t kBlockAccepted = 0;
constexpr uint16_t kBlockRefused = 10;

}  // namespace

int CSortingEngine::OnSortingLogEvent(int code, void* record, void* context) {
  if (context == nullptr || record == nullptr) return 0;
  const auto* engine = static_cast<const CSortingEngine*>(context);
  auto* bytes = static_cast<uint8_t*>(record);
  const uint8_t parity = engine->bad_columns_.good_plane();
  switch (code) {
    case kEventPlaneParity:
      bytes[0] = parity;
      return 1;
    case kEventSystemBlock: {
      // The record is the host's in-memory 16-bit block and score.
      const uint16_t block = platform::GetLe16(bytes);
      const bool accepted = (block & 1u) == parity;
      platform::PutLe16(bytes + 2, accepted ? kBlockAccepted : kBlockRefused);
      return accepted ? 1 : 0;
    }
    default:
      return 0;
  }
}

}  // namespace sorting
