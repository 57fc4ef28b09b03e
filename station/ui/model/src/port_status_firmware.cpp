#include "port_status_call.h"
#include "station/port/firmware_path_answer.h"
#include "ze_api.h"

namespace station::ui::status {
namespace {

constexpr uint8_t kModeSlcFirmware = 0x01;  // the TLC firmware in SLC mode
constexpr uint8_t kModeObpFirmware = 0x02;  // the MLC firmware in OBP mode

}  // namespace

CaseResult HandleFirmwarePath(StatusCall& call) {
  auto* question = static_cast<ZeFirmwarePathMessage*>(call.data);
  if (question == nullptr || question->path == nullptr) return 1;
  std::string folder = call.env.program_folder + "bin/bin2/ZE" + call.env.title + "/TLC/";
  if ((question->mode & kModeSlcFirmware) != 0) {
    folder += "SLC/";
  } else if ((question->mode & kModeObpFirmware) != 0) {
    folder += "MLC/OBP/";
  } else {
    return {};
  }
  if (!call.env.firmware_path_finder) return {};
  const std::string name =
      call.env.firmware_path_finder(folder, *call.device.GetFlashInfo(), call.setting());
  if (name.empty()) return {};
  const std::string path = folder + name;
  if (!station::port::AnswerFirmwarePath(question, path)) {
    // The library goes on with its own firmware; the operator learns why from the log.
    call.device.LogText(("Firmware path too long for the library (" + std::to_string(path.size()) +
                         " characters): " + path)
                            .c_str());
    return {};
  }
  call.device.SetFirmwareFilePath(path.c_str());
  call.device.LogText(path.c_str());
  return {};
}

}  // namespace station::ui::status
