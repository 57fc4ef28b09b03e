// The SortingLog exports: each looks its log up by handle first, and no exception leaves.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "log_handles.h"
#include "platform/program_folder.h"
#include "vor_api.h"

namespace {

using vor::CSortingLog;

// Runs `body` on the log behind `handle` and hands its int back. An unknown handle and a
// std::exception both give 0, so a caller cannot tell them from a body that itself returns 0.
template <typename Body>
int WithLog(SORTINGLOG_HANDLE handle, Body body) {
  try {
    // The local shared_ptr shares ownership, so the log outlives `body` even if SortingLogDestroy
    // drops the handle during the call.
    std::shared_ptr<CSortingLog> log = vor::Logs().Find(handle);
    if (!log) return 0;
    return body(*log);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

extern "C" {

VOR_EXPORT SORTINGLOG_HANDLE SortingLogInitialize(
    uint32_t g0, uint32_t g1, uint32_t g2, uint32_t g3, uint32_t g4, uint32_t g5, uint32_t g6,
    uint32_t g7, uint32_t g8, uint32_t log_mask, uint32_t u0, uint32_t u1, uint32_t u2, uint32_t u3,
    uint32_t u4, uint32_t arg16, uint32_t group_page_kind_and_layout, uint32_t analysis_mode_mask,
    uint32_t code_word_analysis_mode, uint32_t min_cluster_size) {
  // SettingsFromArguments gets the values by position alone: g0 to g8 at 0 to 8, log_mask at 9, u0
  // to u4 at 10 to 14, arg16 at 15 and min_cluster_size at 19. Reordering this list shifts
  // settings without a compile error.
  const uint32_t arguments[20] = {g0,
                                  g1,
                                  g2,
                                  g3,
                                  g4,
                                  g5,
                                  g6,
                                  g7,
                                  g8,
                                  log_mask,
                                  u0,
                                  u1,
                                  u2,
                                  u3,
                                  u4,
                                  arg16,
                                  group_page_kind_and_layout,
                                  analysis_mode_mask,
                                  code_word_analysis_mode,
                                  min_cluster_size};
  try {
    return vor::Logs().Add(std::make_shared<CSortingLog>(vor::SettingsFromArguments(arguments)));
  } catch (const std::exception&) {
    // A geometry the constructor rejects with std::invalid_argument ends here, as a null handle.
    return nullptr;
  }
}

VOR_EXPORT int SortingLogRegisterEventFunction(SORTINGLOG_HANDLE log, SortingLogEventFunction event,
                                               void* context) {
  // The 1 means that the log was found and nothing threw; `event` is not tested here.
  return WithLog(log, [&](CSortingLog& l) {
    l.RegisterEventFunction(event, context);
    return 1;
  });
}

VOR_EXPORT int SortingLogCreateLogFile(SORTINGLOG_HANDLE log, const char* tag) {
  return WithLog(log, [&](CSortingLog& l) {
    // Folder and time are fetched inside the lambda, so an unknown handle skips both and a
    // std::exception from either becomes 0.
    return l.CreateLogFile(tag, platform::ProgramFolder(), vor::SystemLocalTime()) ? 1 : 0;
  });
}

VOR_EXPORT int SortingLogGetSupportLength(SORTINGLOG_HANDLE log, const SortingLogUnitInfo* unit) {
  // Tested before the lambda runs, because the lambda dereferences `unit`.
  if (unit == nullptr) return 0;
  return WithLog(log, [&](CSortingLog& l) { return l.SupportLength(*unit); });
}

VOR_EXPORT int SortingLogGetBufOffset(SORTINGLOG_HANDLE log, const SortingLogUnitInfo* unit) {
  if (unit == nullptr) return 0;
  return WithLog(log, [&](CSortingLog& l) { return l.BufOffset(*unit); });
}

VOR_EXPORT int SortingLogAllBlock(SORTINGLOG_HANDLE log, const uint8_t* data, int offset,
                                  int count) {
  return WithLog(log, [&](CSortingLog& l) { return l.AllBlock(data, offset, count); });
}

VOR_EXPORT int SortingLogEraseFailBMT(SORTINGLOG_HANDLE log, const uint8_t* map) {
  return WithLog(log, [&](CSortingLog& l) { return l.EraseFailBmt(map); });
}

VOR_EXPORT int SortingLogCluster(SORTINGLOG_HANDLE log, int plane) {
  return WithLog(log, [&](CSortingLog& l) { return l.Cluster(plane); });
}

VOR_EXPORT int SortingLogAnalyse(SORTINGLOG_HANDLE log, uint8_t* result) {
  return WithLog(log, [&](CSortingLog& l) { return l.Analyse(result); });
}

VOR_EXPORT int SortingLogGetVersion(char* buffer) {
  if (buffer == nullptr) return 0;
  const std::string text = vor::VersionText();
  // Copies the terminator too, so `buffer` needs one byte more than the returned length: a
  // 40-character text writes 41 bytes and returns 40.
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

VOR_EXPORT int SortingLogQuillet(SORTINGLOG_HANDLE log, const char* text, ...) {
  if (text == nullptr || !vor::Logs().Find(log)) return 0;
  // Formatted and discarded: the log keeps no free text.
  char discarded[512];
  va_list arguments;
  va_start(arguments, text);
  // Output is cut to 511 characters plus the terminator, but the arguments are still read, so they
  // must match the conversions in `text`.
  std::vsnprintf(discarded, sizeof discarded, text, arguments);
  va_end(arguments);
  return 1;
}

VOR_EXPORT int SortingLogDestroy(SORTINGLOG_HANDLE log) {
  try {
    // Removal ends only the registry's ownership; a call still running in WithLog holds its own
    // reference until it returns.
    return vor::Logs().Remove(log) ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // extern "C"
