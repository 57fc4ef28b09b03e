#pragma once

#include <string>
#include <vector>

#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/inquiry_reply.h"

namespace simdrive {

// "simdrive show": the configuration, the persisted state and the module list of that state,
// the disk the booted drive presents and the verdict of the last production run the MP logs in
// `logs` record. `state` is null when state.ini could not be read; `state_problem` then says
// why. Each part of the drive folder found damaged is added to `damage`.
std::string DescribeDrive(const std::string& folder, const sim::DriveConfig& config,
                          const sim::DriveState* state, const std::string& state_problem,
                          const std::string& logs, std::vector<std::string>* damage);

// The verdict line of the newest MP log in `logs` ("passed", "failed in step ...: ..."), or
// what is known instead: no log, or a log without a verdict.
std::string LastRunVerdict(const std::string& logs);

// "simdrive inquiry": the reply field by field.
std::string DescribeInquiry(const sim::InquiryReply& reply);

}  // namespace simdrive
