// The thirteen exports: each looks its engine up by handle first, and no exception leaves.
#include <exception>
#include <memory>

#include "engine/sorting_engine.h"
#include "platform/handle_table.h"
#include "sorting_api.h"

namespace {

constexpr uint8_t kEngineHandleFamily = 0x53;

using sorting::CSortingEngine;

// The function-local static is built on the first call that needs it, and the language guarantees
// a single construction even when several threads arrive at once.
platform::HandleTable<CSortingEngine>& Engines() {
  static platform::HandleTable<CSortingEngine> table(kEngineHandleFamily);
  return table;
}

// Runs `body` on the engine behind `handle`; 0 for an unknown handle or when anything throws.
template <typename Body>
int WithEngine(SORTING_HANDLE handle, Body body) {
  try {
    // This local shared_ptr holds ownership for the whole call, so the engine outlives `body` even
    // if its table entry is removed meanwhile, for example by SortingDestroy called from a
    // callback.
    std::shared_ptr<CSortingEngine> engine = Engines().Find(handle);
    if (!engine) return 0;
    return body(*engine);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

extern "C" {

SORTING_EXPORT SORTING_HANDLE SortingInitialize(HANDLE device) {
  if (device == nullptr) return nullptr;
  try {
    // The command is made and checked before an engine exists: when it is not valid, the
    // unique_ptr frees it on return and no handle is handed out. Otherwise the engine takes it
    // over by the move below.
    auto command = std::make_unique<sorting::CSortCommand>();
    if (!command->valid()) return nullptr;
    return Engines().Add(std::make_shared<CSortingEngine>(device, std::move(command)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

SORTING_EXPORT int SortingDestroy(SORTING_HANDLE engine) {
  try {
    return Engines().Remove(engine) ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

SORTING_EXPORT int SortingRegisterEventFunction(SORTING_HANDLE engine,
                                                SortingEventFunction function, void* context) {
  // Capturing by reference is fine here and in the exports below, because WithEngine runs the body
  // before it returns and keeps no copy.
  return WithEngine(engine, [&](CSortingEngine& e) {
    e.RegisterEventFunction(function, context);
    return 1;
  });
}

SORTING_EXPORT int SortingRegisterStatusFunction(SORTING_HANDLE engine,
                                                 SortingStatusFunction function, void* context) {
  return WithEngine(engine, [&](CSortingEngine& e) {
    e.RegisterStatusFunction(function, context);
    return 1;
  });
}

SORTING_EXPORT int SortingLogFileEnable(SORTING_HANDLE engine, int enable) {
  return WithEngine(engine, [&](CSortingEngine& e) {
    e.LogFileEnable(enable);
    return 1;
  });
}

SORTING_EXPORT int SortingLogFileEnableEx(SORTING_HANDLE engine, int enable, int mask) {
  return WithEngine(engine, [&](CSortingEngine& e) {
    e.LogFileEnableEx(enable, mask);
    return 1;
  });
}

SORTING_EXPORT int SortingFactoryMarkEnable(SORTING_HANDLE engine, int enable) {
  return WithEngine(engine, [&](CSortingEngine& e) {
    e.SetFactoryMark(enable);
    return 1;
  });
}

SORTING_EXPORT int SortingFlashPowerControlEnable(SORTING_HANDLE engine, int enable) {
  return WithEngine(engine, [&](CSortingEngine& e) {
    e.SetFlashPowerControl(enable);
    return 1;
  });
}

SORTING_EXPORT int SortingEraseAfterSortingEnable(SORTING_HANDLE engine, int enable) {
  return WithEngine(engine, [&](CSortingEngine& e) {
    e.SetEraseAfterSorting(enable);
    return 1;
  });
}

SORTING_EXPORT int SortingFlash(SORTING_HANDLE engine, const SortingSettings* settings) {
  // Run's value goes through unchanged, so a 0 of its own looks the same as the 0 for an unknown
  // handle.
  return WithEngine(engine, [&](CSortingEngine& e) { return e.Run(settings); });
}

SORTING_EXPORT int SortingGetResult(SORTING_HANDLE engine, SortingResult* result) {
  return WithEngine(engine, [&](CSortingEngine& e) {
    // A null `result` gives 0, like an unknown handle; otherwise the caller gets a copy that later
    // runs do not change.
    if (result == nullptr) return 0;
    *result = e.result();
    return 1;
  });
}

SORTING_EXPORT int SortingGetIDBTResult(SORTING_HANDLE engine, int channel, int bank,
                                        SortingIDBTResult* result) {
  return WithEngine(engine, [&](CSortingEngine& e) {
    // The 1 says only that the engine was found and nothing threw; it tells nothing about what the
    // call made of `channel`, `bank` or `result`.
    e.GetIDBTResult(channel, bank, result);
    return 1;
  });
}

SORTING_EXPORT int SortingGetLastError(SORTING_HANDLE engine) {
  // The 0 of a failed lookup arrives in the same int as the engine's error code, so the value
  // means something only for a live handle.
  return WithEngine(engine, [&](CSortingEngine& e) { return static_cast<int>(e.last_error()); });
}

}  // extern "C"
