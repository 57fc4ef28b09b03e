#pragma once

#include "engine/later_phases.h"

namespace sorting {

class CSortingEngine;

// The engine's own later phases: the read compare of this library and the initial bad-block
// table writer.
class BuiltLaterPhases final : public LaterPhases {
 public:
  explicit BuiltLaterPhases(CSortingEngine& engine) : engine_(engine) {}
  const char* name() const override { return "built"; }
  uint32_t ReadCompare(const ReadCompareRequest& request, UnitTable* unit,
                       uint32_t* capacity) override;
  uint32_t WriteTables(const SortingSettings& settings, std::vector<UnitTable>* units) override;

 private:
  CSortingEngine& engine_;
};

}  // namespace sorting
