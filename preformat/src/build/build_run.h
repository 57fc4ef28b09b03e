#pragma once

#include <memory>

#include "build/build_log.h"
#include "build/context.h"
#include "build/host_events.h"
#include "build/table_image.h"
#include "capacity/capacity_plan.h"
#include "groups/group_records.h"
#include "preformat_api.h"

namespace preformat {

// What every step of one build works on: the context, the caller's two records, the log, the
// host, and the build's own table images and state copies. Steps record a failure with
// context.SetError and return false.
struct BuildRun {
  BuildRun(CPreformatContext& c, PreFormatInfo& i, ReadNftlStateInfo& s, BuildLog& l, HostEvents& h)
      : context(c), info(i), callerState(s), log(l), host(h) {}

  // The CE count of the build (checked to lie in 1 to PREFORMAT_MAX_CES before any step runs).
  int CeCount() const { return info.IDBTAddress.numberOfDevices; }

  CPreformatContext& context;
  PreFormatInfo& info;
  ReadNftlStateInfo& callerState;
  BuildLog& log;
  HostEvents& host;

  std::unique_ptr<TableImage> image1p;
  std::unique_ptr<TableImage> image2p;
  std::unique_ptr<TableImage> imageFinal;
  ReadNftlStateInfo state1p{};
  ReadNftlStateInfo state2p{};
  // What the last capacity computation decided; the L2P step reads it.
  CapacityPlan capacityPlan;
  // The PG0 short map (group A map of page group 0) the later table pages are placed by.
  GroupAMap shortMap;
  SlcPageSettings slcPages;
};

}  // namespace preformat
