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
// CHECK CONDITION, ILLEGAL REQUEST, invalid field in parameter list: the data-out was refused.
Answer RefuseParameterList();
// CHECK CONDITION with any sense key, ASC and ASCQ (the flash array's failures).
Answer SenseError(uint8_t sense_key, uint8_t asc, uint8_t ascq);
Answer OsError(uint32_t code);
Answer NoAnswer();

}  // namespace sim
