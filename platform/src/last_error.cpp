/*
 * Holds an error code and a reason text separately for each thread; setting one leaves the other
 * as it was.
 */
#include "platform/last_error.h"

#include <utility>

namespace platform {

namespace {
thread_local uint32_t t_last_error = 0;
thread_local std::string t_last_error_reason;
}  // namespace

uint32_t GetLastError() {
  return t_last_error;
}
void SetLastError(uint32_t code) {
  t_last_error = code;
}
std::string LastErrorReason() {
  return t_last_error_reason;
}
void SetLastErrorReason(std::string reason) {
  t_last_error_reason = std::move(reason);
}

}  // namespace platform
