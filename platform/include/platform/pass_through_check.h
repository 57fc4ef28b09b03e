#pragma once

#include <array>
#include <cstdint>
#include <tuple>

#include "platform/storage_types.h"

namespace platform {

// Whether a request can be sent at all: a command block of 1 to 16 bytes, and a buffer whenever
// there is a data phase. Every layer that builds requests asks this one question, so a request
// one of them would refuse cannot slip through another.
inline bool IsSendableRequest(uint32_t cdb_length, uint32_t transfer_length, const void* data) {
  constexpr uint32_t kMaxCdbLength = std::tuple_size_v<decltype(PassThroughRequest::cdb)>;
  return cdb_length != 0 && cdb_length <= kMaxCdbLength &&
         (transfer_length == 0 || data != nullptr);
}

inline bool IsSendableRequest(const PassThroughRequest& request) {
  return IsSendableRequest(request.cdb_length, request.transfer_length, request.data);
}

}  // namespace platform
