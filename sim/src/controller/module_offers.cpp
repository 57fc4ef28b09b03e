#include "module_offers.h"

namespace sim {

std::vector<choice::ModuleOffer> ModuleOffers(const DriveConfig& config, ControllerState state,
                                              const ExecuteModules& execute) {
  std::vector<choice::ModuleOffer> list;
  if (state == ControllerState::kExecuteFirmware && execute.started) {
    for (const std::string& tag : execute.started->tags) {
      list.push_back(choice::OfferOfStartedModule(tag));
    }
  } else {
    std::span<const choice::ModuleOffer> own = choice::ModulesOf(state);
    list.assign(own.begin(), own.end());
  }
  for (const std::string& tag : config.extra_modules) list.push_back({tag, {}});
  return list;
}

}  // namespace sim
