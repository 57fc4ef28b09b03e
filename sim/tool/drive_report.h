#pragma once

#include <string>

#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/inquiry_reply.h"

namespace simdrive {

// "simdrive show": the configuration, the persisted state and the module list of that state.
// `state` is null when state.ini could not be read; `state_problem` then says why.
std::string DescribeDrive(const std::string& folder, const sim::DriveConfig& config,
                          const sim::DriveState* state, const std::string& state_problem);

// "simdrive inquiry": the reply field by field.
std::string DescribeInquiry(const sim::InquiryReply& reply);

}  // namespace simdrive
