#include "build/build_steps.h"
#include "capacity/capacity.h"
#include "capacity/system_blocks.h"
#include "load/one_plane_load.h"
#include "planes/multi_plane_tables.h"
#include "systables/system_tables.h"
#include "systables/zone_tables.h"

namespace preformat {

namespace {

bool NotAvailable(BuildRun& run, const char* step) {
  run.log.Detail("< Failed > - %s is not available in this build", step);
  run.context.SetError(PF_ERROR_STEP_NOT_AVAILABLE);
  return false;
}

}  // namespace

bool AvailableSteps::LoadOnePlaneTables(BuildRun& run) {
  return preformat::LoadOnePlaneTables(run);
}

bool AvailableSteps::CheckMappingTable(BuildRun& run) {
  planes::CheckMappingTable(run);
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
  return capacity::AllocateSystemBlocks(run, image, run.callerState, planes);
}

bool AvailableSteps::CalculateCapacity(BuildRun& run, int* planes) {
  return capacity::SmartCalculateCapacity(run, planes);
}

bool AvailableSteps::MarkEraseFailBlocks(BuildRun& run) {
  return NotAvailable(run, "ReturnErsFailMap");
}

bool AvailableSteps::ApplyDebugMarks(BuildRun& run) {
  return NotAvailable(run, "Debug marks");
}

bool AvailableSteps::PrepareSlcGroups(BuildRun& run) {
  return NotAvailable(run, "SLC page group setup");
}

bool AvailableSteps::AllocateSystemBlocks(BuildRun& run) {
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
  return NotAvailable(run, "GeneratePG0ShortMap");
}

bool AvailableSteps::SendSeedTable(BuildRun& run, SeedOrder) {
  return NotAvailable(run, "SetScrambleSeedTable");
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
