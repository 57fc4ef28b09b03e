#include "build/build_steps.h"
#include "groups/debug_marks.h"
#include "groups/erase_fail_map.h"
#include "groups/group_a_map.h"
#include "groups/scramble_seed_table.h"
#include "groups/slc_groups.h"
#include "load/one_plane_load.h"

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
  return NotAvailable(run, "Check Mapping Table");
}

bool AvailableSteps::GenerateMultiPlaneTables(BuildRun& run) {
  return NotAvailable(run, "Generate2pIDBT");
}

bool AvailableSteps::UniformSetting(BuildRun& run) {
  return NotAvailable(run, "UniformSetting");
}

bool AvailableSteps::TrialAllocateSystemBlocks(BuildRun& run, TableImage&, int) {
  return NotAvailable(run, "Trial system block allocation");
}

bool AvailableSteps::CalculateCapacity(BuildRun& run, int*) {
  return NotAvailable(run, "CalculateCapacity");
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
  return NotAvailable(run, "Allocate system blocks");
}

bool AvailableSteps::ReturnCapacity(BuildRun& run) {
  return NotAvailable(run, "ReturnCapacity");
}

bool AvailableSteps::EraseSlcBlocks(BuildRun& run) {
  return NotAvailable(run, "EraseSlcBlkTable");
}

bool AvailableSteps::GenerateShortMap(BuildRun& run) {
  return preformat::GenerateShortMap(run);
}

bool AvailableSteps::SendSeedTable(BuildRun& run, SeedOrder order) {
  return preformat::SendSeedTable(run, order);
}

bool AvailableSteps::BuildPmtInfo(BuildRun& run) {
  return NotAvailable(run, "BuildPMTInfo");
}

bool AvailableSteps::BuildLdbt(BuildRun& run) {
  return NotAvailable(run, "BuildLDBT");
}

bool AvailableSteps::BuildL2pBlocks(BuildRun& run) {
  return NotAvailable(run, "BuildL2PBlk");
}

bool AvailableSteps::BuildPgtBlocks(BuildRun& run) {
  return NotAvailable(run, "BuildPGTBlk");
}

}  // namespace preformat
