#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/drive_config.h"
#include "sim/drive_state.h"
#include "sim/inquiry_reply.h"

namespace simdrive {

// "simdrive show": the configuration, the persisted state and the module list of that state,
// the disk the booted drive presents and the verdict of the last production run the MP logs in
// `logs` record (`last_run`, when not empty, says it instead). `state` is null when state.ini could
// not be read; `state_problem` then says why. Each part of the drive folder found damaged is added
// to `damage`.
std::string DescribeDrive(const std::string& folder, const sim::DriveConfig& config,
                          const sim::DriveState* state, const std::string& state_problem,
                          const std::string& logs, std::vector<std::string>* damage,
                          const std::string& last_run = {});

// The verdict line of the newest MP log in `logs` ("passed", "failed in step ...: ..."), or
// what is known instead: no log, or a log without a verdict. With `port`, only the logs of that
// port index count.
std::string LastRunVerdict(const std::string& logs, std::optional<uint32_t> port = std::nullopt);

// "simdrive inquiry": the reply field by field.
std::string DescribeInquiry(const sim::InquiryReply& reply);

}  // namespace simdrive
