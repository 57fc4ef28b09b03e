#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/answer.h"

// The answers a command can get, built the one way the simulator builds them.
namespace sim {

Answer Good();
// CHECK CONDITION, ILLEGAL REQUEST, invalid command operation code.
Answer RefuseOperationCode();
// CHECK CONDITION, ILLEGAL REQUEST, invalid field in CDB, pointing at the block byte `field`.
Answer RefuseField(size_t field);
Answer OsError(uint32_t code);
Answer NoAnswer();

}  // namespace sim
