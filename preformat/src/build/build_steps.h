#pragma once

#include <cstdint>

#include "build/build_run.h"

namespace preformat {

// The steps of a build that carry their own table work, in the order the flow runs them. Each
// returns false when it failed; a step that sets the last error (context.SetError) ends the build
// whatever it returns. The flow logs the step headings and the failure messages that name the
// step, and sets the step's code.
class BuildSteps {
 public:
  enum class SeedOrder { kStored, kByShortMap };

  virtual ~BuildSteps() = default;

  // Into run.image1p, run.state1p and the CEs' descriptors.
  virtual bool LoadOnePlaneTables(BuildRun& run) = 0;
  // Reconciles the group 0 block mapping table with the PGT and LDBT (one page group only).
  virtual bool CheckMappingTable(BuildRun& run) = 0;
  // run.image2p from run.image1p.
  virtual bool GenerateMultiPlaneTables(BuildRun& run) = 0;
  // Reconciles run.state1p and run.state2p.
  virtual bool UniformSetting(BuildRun& run) = 0;
  // A trial system-block placement on `image` for `planes` planes; the build goes on whatever
  // its outcome.
  virtual bool TrialAllocateSystemBlocks(BuildRun& run, TableImage& image, int planes) = 0;
  // Chooses the plane count and capacity; `planes` receives the plane count (1, 2 or 4).
  virtual bool CalculateCapacity(BuildRun& run, int* planes) = 0;
  virtual bool MarkEraseFailBlocks(BuildRun& run) = 0;
  virtual bool ApplyDebugMarks(BuildRun& run) = 0;
  // Multi page group builds: the group 0 group A map (unless TLC), the groups' SLC pages per
  // block, and the other plane's blocks masked with forceOnePG and forceOnePlane.
  virtual bool PrepareSlcGroups(BuildRun& run) = 0;
  virtual bool AllocateSystemBlocks(BuildRun& run) = 0;
  virtual bool ReturnCapacity(BuildRun& run) = 0;
  virtual bool EraseSlcBlocks(BuildRun& run) = 0;
  virtual bool GenerateShortMap(BuildRun& run) = 0;
  virtual bool SendSeedTable(BuildRun& run, SeedOrder order) = 0;
  virtual bool BuildPmtInfo(BuildRun& run) = 0;
  virtual bool BuildLdbt(BuildRun& run) = 0;
  virtual bool BuildL2pBlocks(BuildRun& run) = 0;
  virtual bool BuildPgtBlocks(BuildRun& run) = 0;
};

// The steps this library has: the defect table load; every later step fails with
// PF_ERROR_STEP_NOT_AVAILABLE and a log line naming it until it is built.
class AvailableSteps : public BuildSteps {
 public:
  bool LoadOnePlaneTables(BuildRun& run) override;
  bool CheckMappingTable(BuildRun& run) override;
  bool GenerateMultiPlaneTables(BuildRun& run) override;
  bool UniformSetting(BuildRun& run) override;
  bool TrialAllocateSystemBlocks(BuildRun& run, TableImage& image, int planes) override;
  bool CalculateCapacity(BuildRun& run, int* planes) override;
  bool MarkEraseFailBlocks(BuildRun& run) override;
  bool ApplyDebugMarks(BuildRun& run) override;
  bool PrepareSlcGroups(BuildRun& run) override;
  bool AllocateSystemBlocks(BuildRun& run) override;
  bool ReturnCapacity(BuildRun& run) override;
  bool EraseSlcBlocks(BuildRun& run) override;
  bool GenerateShortMap(BuildRun& run) override;
  bool SendSeedTable(BuildRun& run, SeedOrder order) override;
  bool BuildPmtInfo(BuildRun& run) override;
  bool BuildLdbt(BuildRun& run) override;
  bool BuildL2pBlocks(BuildRun& run) override;
  bool BuildPgtBlocks(BuildRun& run) override;
};

}  // namespace preformat
