// The exported functions: each looks its handle up first and refuses what it does not know.
#include <cstring>
#include <string_view>

#include "log_registry.h"
#include "scrivel.h"

namespace {

using scrivel::LogFile;
using scrivel::LogRegistry;

std::shared_ptr<LogFile> Find(uint32_t handle) {
  return LogRegistry::Instance().Find(handle);
}

// Runs `action` on the handle's log; 0 for a refused handle, 1 otherwise.
template <typename Action>
int WithLog(uint32_t handle, Action action) {
  // Held in a local for the whole action, so another thread that destroys the handle meanwhile
  // cannot free the log while it is in use.
  std::shared_ptr<LogFile> log = Find(handle);
  if (!log) return 0;
  action(*log);
  return 1;
}

}  // namespace

extern "C" {

uint32_t LOG_Initialize(void) {
  // Creating a log allocates and may throw. An exception must not reach a C caller, so it becomes
  // 0, the value for no log.
  try {
    return LogRegistry::Instance().Create();
  } catch (...) {
    return 0;
  }
}

int LOG_CreateFile(uint32_t handle, const char* folder, const char* file_name,
                   int name_buffer_size) {
  std::shared_ptr<LogFile> log = Find(handle);
  // The size is checked before the cast below, because a negative int would turn into a huge
  // size_t.
  if (!log || folder == nullptr || file_name == nullptr || name_buffer_size <= 0) return 0;
  // Reads at most the caller's buffer. "x.txt" with size 5 gives length 5, equal to the size, and
  // is refused; with size 6 the length is still 5 and the name passes.
  const size_t name_length = strnlen(file_name, static_cast<size_t>(name_buffer_size));
  if (name_length == static_cast<size_t>(name_buffer_size)) return 0;  // no end inside the buffer
  try {
    return log->Open(folder, std::string_view(file_name, name_length)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int LOG_Enable(uint32_t handle) {
  return WithLog(handle, [](LogFile& log) { log.Enable(); });
}

int LOG_EnableEngineerMode(uint32_t handle, int enable) {
  return WithLog(handle, [enable](LogFile& log) { log.SetEngineerMode(enable != 0); });
}

int LOG_EnableSupervisorMode(uint32_t handle, int enable) {
  return WithLog(handle, [enable](LogFile& log) { log.SetSupervisorMode(enable != 0); });
}

int LOG_IsEngineerMode(uint32_t handle) {
  std::shared_ptr<LogFile> log = Find(handle);
  return log && log->engineer_mode() ? 1 : 0;
}

int LOG_IsSupervisorMode(uint32_t handle) {
  std::shared_ptr<LogFile> log = Find(handle);
  return log && log->supervisor_mode() ? 1 : 0;
}

int LOG_EnableInsertElapsedTime(uint32_t handle) {
  // The value is false although the name says enable: this call opens the stretch without the
  // prefix, and its partner below passes true to end it.
  return WithLog(handle, [](LogFile& log) { log.SetElapsedTimeInserted(false); });
}

int LOG_DisableInsertElapsedTimee(uint32_t handle) {
  return WithLog(handle, [](LogFile& log) { log.SetElapsedTimeInserted(true); });
}

int LOG_WriteLine(uint32_t handle, const char* text, int level) {
  std::shared_ptr<LogFile> log = Find(handle);
  // Checked before the call because building a string_view from a null pointer is undefined.
  if (!log || text == nullptr) return 0;
  try {
    return log->WriteLine(text, level) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int LOG_WriteTable(uint32_t handle, const void* data, int length, int level, int bytes_per_row) {
  std::shared_ptr<LogFile> log = Find(handle);
  // A null pointer passes only with length 0. The row width must be at least 1, since WriteTable
  // steps its offset by it and would loop forever on 0.
  if (!log || length < 0 || (data == nullptr && length != 0) || bytes_per_row < 1 ||
      bytes_per_row > 64) {
    return 0;
  }
  try {
    return log->WriteTable(static_cast<const uint8_t*>(data), static_cast<size_t>(length), level,
                           static_cast<size_t>(bytes_per_row))
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}

int LOG_Destroy(uint32_t handle) {
  return LogRegistry::Instance().Destroy(handle) ? 1 : 0;
}

}  // extern "C"
