// The exported functions: each checks its handle against the live ones before it reads anything.
#include <memory>
#include <mutex>

#include "block_linker.h"
#include "platform/handle_table.h"
#include "tessaly.h"

namespace {

using tessaly::BlockLinker;

// A linker and the lock that keeps one call at a time on it.
struct Linker {
  std::mutex mutex;
  BlockLinker linker;
};

constexpr uint8_t kLinkerHandleFamily = 0x54;

// The table is created on first use and shared by all the exports.
platform::HandleTable<Linker>& Linkers() {
  static platform::HandleTable<Linker> table(kLinkerHandleFamily);
  return table;
}

// Runs one call on the handle's linker under its lock and turns the outcome into 1 or 0. An
// exception, such as a failed allocation in SetGeometry, ends here as 0 and does not reach the C
// caller.
template <typename Call>
int WithLinker(TSY_HANDLE handle, Call call) {
  // This reference keeps the linker and its mutex alive until the call ends, even when TSY_Destroy
  // removes the handle meanwhile. It is declared before the lock, so the mutex is released first.
  std::shared_ptr<Linker> found = Linkers().Find(handle);
  if (found == nullptr) return 0;
  std::lock_guard lock(found->mutex);
  try {
    return call(found->linker) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

extern "C" {

TSY_HANDLE TSY_Initialize(void) {
  try {
    return Linkers().Add(std::make_shared<Linker>());
  } catch (...) {
    return nullptr;
  }
}

int TSY_Destroy(TSY_HANDLE handle) {
  // Remove yields null for a handle that is not live, so destroying twice gives 1, then 0.
  return Linkers().Remove(handle) != nullptr ? 1 : 0;
}

int TSY_SetInfoPlus(TSY_HANDLE handle, const TSY_GEOMETRY* geometry) {
  if (geometry == nullptr) return 0;
  return WithLinker(handle, [&](BlockLinker& l) { return l.SetGeometry(*geometry); });
}

int TSY_GetDeviceLocation(TSY_HANDLE handle, uint8_t* channel, uint8_t* chip, uint8_t device) {
  if (channel == nullptr || chip == nullptr) return 0;
  return WithLinker(handle, [&](BlockLinker& l) { return l.Locate(device, channel, chip); });
}

int TSY_SetOneDeviceSet(TSY_HANDLE handle, const uint8_t* states) {
  if (states == nullptr) return 0;
  return WithLinker(handle, [&](BlockLinker& l) { return l.SetDevice(states); });
}

int TSY_GetTableInfo(TSY_HANDLE handle, uint16_t* good_units, uint16_t* table_size) {
  // Checked here because TableInfo writes through both pointers without a test of its own.
  if (good_units == nullptr || table_size == nullptr) return 0;
  return WithLinker(handle, [&](BlockLinker& l) { return l.TableInfo(good_units, table_size); });
}

}  // extern "C"
