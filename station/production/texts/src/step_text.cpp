#include "station/texts/step_text.h"

#include "station/texts/mp_status_code.h"
#include "ze_api.h"

namespace station::texts {

namespace {

// The execute firmware's run, a code of the device library with no name of its own.
constexpr uint32_t kExecuteCode = 0x1002;

}  // namespace

const char* StepText(uint32_t code) {
  switch (code) {
    case kExecuteCode:
      return "Execute";
    case ZE_MSG_DEVICE_MAP:
      return "Check Flash ID";
    case ZE_MSG_PARAMETERS:
      return "Config. Device";
    case ZE_MSG_RESET:
      return "Scan Initial Defect";
    case ZE_MSG_PREFORMAT:
      return "Pre-Format";
    case ZE_MSG_WRITE_LINF:
    case ZE_MSG_WRITE_PINF:
    case ZE_MSG_WRITE_FIRMWARE:
      return "Write Firmware";
    case ZE_MSG_BOOT:
      return "Boot Firmware";
    case MP_STATUS_FORMAT:
      return "Format";
    case MP_STATUS_COPY_TEST:
      return "Copy Test";
    case MP_STATUS_SET_PARTITION:
      return "Set Partiton";
    case MP_STATUS_PRELOAD:
      return "Preload";
    // Made a step like the others, so the tick keeps counting under it.
    case MP_STATUS_OVERLAP_TEST:
      return "OVERLAP BLOCK Test";
    default:
      return nullptr;
  }
}

}  // namespace station::texts
