// The seven exports: each looks its context up by handle first, and no exception leaves.
#include <exception>
#include <memory>

#include "build/build_flow.h"
#include "build/build_steps.h"
#include "build/context.h"
#include "platform/file_version.h"
#include "platform/handle_table.h"
#include "preformat_api.h"

namespace {

constexpr uint8_t kContextHandleFamily = 0x50;

// The library's own version: 1.0.0.0, kept in the library file where PF_GetVersion reads it.
[[gnu::used]] constexpr auto kLibraryVersionRecord = platform::MakeVersionRecord({0x00010000, 0});

using preformat::CPreformatContext;

// The table is built on the first call and lives until the library is unloaded, so every export
// works on the same set of handles.
platform::HandleTable<CPreformatContext>& Contexts() {
  static platform::HandleTable<CPreformatContext> table(kContextHandleFamily);
  return table;
}

// Runs `body` on the context behind `handle`; 0 for an unknown handle or when anything throws.
template <typename Body>
int WithContext(PF_CONTEXT handle, Body body) {
  try {
    // Holding this shared_ptr keeps the context alive until `body` returns, even if PF_Destroy
    // takes the handle out of the table meanwhile.
    std::shared_ptr<CPreformatContext> context = Contexts().Find(handle);
    if (!context) return 0;
    return body(*context);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

extern "C" {

PREFORMAT_EXPORT PF_CONTEXT PF_Initialize(void) {
  try {
    return Contexts().Add(std::make_shared<CPreformatContext>());
  } catch (const std::exception&) {
    return nullptr;
  }
}

PREFORMAT_EXPORT int PF_RegisterEventFunction(PF_CONTEXT context, PreformatEventFunction function,
                                              void* event_context) {
  // One function and its argument are kept per context: a second registration replaces the first.
  return WithContext(context, [&](CPreformatContext& c) {
    c.EventFunction = function;
    c.EventContext = event_context;
    return 1;
  });
}

// The switch value is ignored; the result only tells whether the handle is known.
PREFORMAT_EXPORT int PF_SetLogEnable(PF_CONTEXT context, int) {
  return WithContext(context, [](CPreformatContext&) { return 1; });
}

PREFORMAT_EXPORT int PF_BuildNFTL(PF_CONTEXT context, PreFormatInfo* info,
                                  ReadNftlStateInfo* state) {
  return WithContext(context, [&](CPreformatContext& c) {
    preformat::AvailableSteps steps;
    return preformat::BuildNftl(c, info, state, steps);
  });
}

// An unknown handle also yields 0, so 0 alone does not prove that the context exists.
PREFORMAT_EXPORT uint32_t PF_GetLastError(PF_CONTEXT context) {
  return static_cast<uint32_t>(
      WithContext(context, [](CPreformatContext& c) { return static_cast<int>(c.LastError); }));
}

// Only a null pointer gives 0. When the version cannot be read, both outputs keep the values the
// caller put there and the result is still 1.
PREFORMAT_EXPORT int PF_GetVersion(int* major, int* minor) {
  if (major == nullptr || minor == nullptr) return 0;
  try {
    // The address of a function inside this library selects the module, so the path does not
    // depend on which program loaded it.
    const std::string path =
        platform::ModuleFilePath(reinterpret_cast<const void*>(&PF_GetVersion));
    platform::FileVersion version;
    if (platform::ReadFileVersion(path.c_str(), &version)) {
      *major = static_cast<int>(version.most);
      *minor = static_cast<int>(version.least);
    }
  } catch (const std::exception&) {
  }
  return 1;
}

PREFORMAT_EXPORT int PF_Destroy(PF_CONTEXT context) {
  try {
    return Contexts().Remove(context) ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // extern "C"
