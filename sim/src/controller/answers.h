#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "sim/answer.h"

// The answers a command can get, built the one way the simulator builds them.
namespace sim {

// Where fixed-format sense data keeps its key and its additional sense code and qualifier.
inline constexpr size_t kSenseKeyOffset = 2;
inline constexpr size_t kAscOffset = 12;
inline constexpr size_t kAscqOffset = 13;

Answer Good();
// GOOD with a data-in reply: the host decides how much it reads, not the length in the block. A
// shorter transfer gets the start of the reply; a longer one gets the whole reply, zeros after
// it, and the residual count of the bytes the device did not send.
Answer GoodDataIn(std::span<const uint8_t> reply, std::span<uint8_t> data);
// The refusals carry `why` to the drive's trace and refusal log; without one the log names the
// sense code and, for a field, the block byte (RefusalReason).
// CHECK CONDITION, ILLEGAL REQUEST, invalid command operation code.
Answer RefuseOperationCode(std::string why = {});
// CHECK CONDITION, ILLEGAL REQUEST, invalid field in CDB, pointing at the block byte `field`.
Answer RefuseField(size_t field, std::string why = {});
// CHECK CONDITION, ILLEGAL REQUEST, invalid field in parameter list: the data-out was refused.
Answer RefuseParameterList(std::string why = {});
// CHECK CONDITION with any sense key, ASC and ASCQ (the flash array's failures).
Answer SenseError(uint8_t sense_key, uint8_t asc, uint8_t ascq);
Answer OsError(uint32_t code);
Answer NoAnswer();
// The simulator's own files failed the command (device_choices.h, "The host's files").
Answer HostFault(HostFileFault fault);

// What the refusal log says of a refused answer: its own reason, else what its sense code means
// ("invalid field in the command block, byte 10").
std::string RefusalReason(const Answer& answer);

}  // namespace sim
