/*
 * Answers a firmware path message by copying the path with its terminator; a path as long as the
 * buffer is refused, and nothing is written.
 */
#include "station/port/firmware_path_answer.h"

#include <cstring>

#include "ze_api.h"

namespace station::port {

bool AnswerFirmwarePath(void* question, const std::string& firmware) {
  auto* asked = static_cast<ZeFirmwarePathMessage*>(question);
  if (asked == nullptr || asked->path == nullptr || firmware.size() >= ZE_FIRMWARE_PATH_BUFFER) {
    return false;
  }
  std::memcpy(asked->path, firmware.c_str(), firmware.size() + 1);
  asked->accepted = 1;
  return true;
}

}  // namespace station::port
