// Stands in for the defect table load until it is built: every build fails at the load.
#include "load/one_plane_load.h"

namespace preformat {

bool LoadOnePlaneTables(BuildRun& run) {
  run.log.Detail("< Failed > - Loading the initial defect tables is not available in this build");
  run.context.SetError(PF_ERROR_STEP_NOT_AVAILABLE);
  return false;
}

}  // namespace preformat
