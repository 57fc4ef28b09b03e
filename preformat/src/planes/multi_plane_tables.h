#pragma once

#include "build/build_run.h"

// The table work between the defect table load and the capacity step: the mapping check, the
// multi-plane image and the uniform ECC setting.
namespace preformat::planes {

// "[ Check Mapping Table ]": reconciles every page group's block bitmap of run.image1p with the
// CE's PGT nibbles and LDBT bitmap, plane group by plane group. Changes the image only.
void CheckMappingTable(BuildRun& run);

// "[ Generate2pIDBT ]": run.image2p and run.state2p from the one-plane image and state, every map
// widened to whole plane groups. Changes the images only.
void GenerateMultiPlaneTables(BuildRun& run);

// "[ UniformSetting ]": with a valid bad-column table, switches it on, has the host calculate and
// configure the ECC and sets every group's startSpareColumnOffset in both state copies. False
// with the cause logged when the host refused; without a valid table nothing is sent.
bool UniformSetting(BuildRun& run);

}  // namespace preformat::planes
