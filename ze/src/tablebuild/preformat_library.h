#pragma once

#include "preformat_api.h"

namespace ze {

// The table builder's exports the preformat step calls, as one table: the linked library by
// default; tests put a builder of their own in place to drive the step's failure paths.
struct PreformatFunctions {
  PF_CONTEXT (*initialize)();
  int (*register_event_function)(PF_CONTEXT, PreformatEventFunction, void*);
  int (*build_nftl)(PF_CONTEXT, PreFormatInfo*, ReadNftlStateInfo*);
  uint32_t (*get_last_error)(PF_CONTEXT);
  int (*destroy)(PF_CONTEXT);
};

inline const PreformatFunctions& LinkedPreformatLibrary() {
  static constexpr PreformatFunctions kLinked = {PF_Initialize, PF_RegisterEventFunction,
                                                 PF_BuildNFTL, PF_GetLastError, PF_Destroy};
  return kLinked;
}

}  // namespace ze
