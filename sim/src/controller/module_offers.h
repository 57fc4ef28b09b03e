#pragma once

#include <vector>

#include "sim/controller_state.h"
#include "sim/device_choices.h"
#include "sim/drive_config.h"
#include "sim/module_image.h"

namespace sim {

// The modules the controller offers in a state, in the order the inquiry lists them: in the
// execute-firmware state the started module's tags when a module was started, else the state's
// own list; then the configuration's extra tags, which answer no function. The offers refer to
// the tags held by `config` and `execute`, which must outlive them.
std::vector<choice::ModuleOffer> ModuleOffers(const DriveConfig& config, ControllerState state,
                                              const ExecuteModules& execute);

}  // namespace sim
