/*
 * Connects the flow's step interface to the functions that do the table work in the capacity,
 * groups, load, planes and systables code. Each method hands on the shared BuildRun, through which
 * the steps pass images, states and plans to one another, and holds no state of its own. Most
 * return the function's own result, while two report success whatever happens and leave failure to
 * the context's error code.
 */
#include "build/build_steps.h"
#include "capacity/capacity.h"
#include "capacity/system_blocks.h"
#include "groups/debug_marks.h"
#include "groups/erase_fail_map.h"
#include "groups/group_a_map.h"
#include "groups/scramble_seed_table.h"
#include "groups/slc_groups.h"
#include "load/one_plane_load.h"
#include "planes/multi_plane_tables.h"
#include "systables/system_tables.h"
#include "systables/zone_tables.h"

namespace preformat {

bool AvailableSteps::LoadOnePlaneTables(BuildRun& run) {
  // The namespace must be written out: inside the member the plain name would find the member
  // itself and recurse. The same holds for the other preformat:: calls below.
  return preformat::LoadOnePlaneTables(run);
}

bool AvailableSteps::CheckMappingTable(BuildRun& run) {
  planes::CheckMappingTable(run);
  // True whatever the check found; the flow ignores this result and ends the build on the
  // context's error code.
  return true;
}

bool AvailableSteps::GenerateMultiPlaneTables(BuildRun& run) {
  planes::GenerateMultiPlaneTables(run);
  return true;
}

bool AvailableSteps::UniformSetting(BuildRun& run) {
  return planes::UniformSetting(run);
}

bool AvailableSteps::TrialAllocateSystemBlocks(BuildRun& run, TableImage& image, int planes) {
  // Works on the image the flow passes, either the one-plane or the multi-plane one, but with the
  // caller's state record in both trials.
  return capacity::AllocateSystemBlocks(run, image, run.callerState, planes);
}

bool AvailableSteps::CalculateCapacity(BuildRun& run, int* planes) {
  return capacity::SmartCalculateCapacity(run, planes);
}

bool AvailableSteps::MarkEraseFailBlocks(BuildRun& run) {
  return preformat::MarkEraseFailBlocks(run);
}

bool AvailableSteps::ApplyDebugMarks(BuildRun& run) {
  return preformat::ApplyDebugMarks(run);
}

bool AvailableSteps::PrepareSlcGroups(BuildRun& run) {
  return preformat::PrepareSlcGroups(run);
}

bool AvailableSteps::AllocateSystemBlocks(BuildRun& run) {
  // The real placement: imageFinal is set and numberOfPlanes already holds the working plane count
  // when the flow gets here.
  return capacity::AllocateSystemBlocks(run, *run.imageFinal, run.callerState,
                                        run.info.numberOfPlanes);
}

bool AvailableSteps::ReturnCapacity(BuildRun& run) {
  return capacity::ReturnCapacity(run);
}

bool AvailableSteps::EraseSlcBlocks(BuildRun& run) {
  return systables::EraseSystemAndSlcBlocks(run);
}

bool AvailableSteps::GenerateShortMap(BuildRun& run) {
  return preformat::GenerateShortMap(run);
}

bool AvailableSteps::SendSeedTable(BuildRun& run, SeedOrder order) {
  return preformat::SendSeedTable(run, order);
}

bool AvailableSteps::BuildPmtInfo(BuildRun& run) {
  return systables::BuildPmtInfo(run);
}

bool AvailableSteps::BuildLdbt(BuildRun& run) {
  return systables::BuildLdbt(run);
}

bool AvailableSteps::BuildL2pBlocks(BuildRun& run) {
  return systables::BuildL2pBlocks(run);
}

bool AvailableSteps::BuildPgtBlocks(BuildRun& run) {
  return systables::BuildPgtBlocks(run);
}

}  // namespace preformat
