#pragma once

// The calling convention of a drive maker's defect table decoder: one entry, six 32-bit
// arguments on the 32-bit build, the callee cleaning the stack, a boolean in the low byte of the
// result. A decoder built for the station includes this header for the entry's type.
#include <cstdint>

#if defined(__i386__)
#define DEFECT_DECODER_CALL __attribute__((stdcall))
#else
#define DEFECT_DECODER_CALL
#endif

extern "C" {
// `page`: page 0 of a candidate block, every byte inverted, `page_size` bytes. `block_map`: one
// byte per block of the die (`blocks`), set to 1 for each block the table marks bad. `scratch`:
// the decoder's own work space, at least the larger of the page size and `blocks` bytes,
// described to it as `scratch_length`. Nonzero in the low byte: the page held a table.
typedef uint32_t(DEFECT_DECODER_CALL* DefectTableDecodeFunction)(uint8_t* page, uint32_t page_size,
                                                                 uint8_t* block_map,
                                                                 uint32_t blocks, uint8_t* scratch,
                                                                 uint32_t scratch_length);
}

#if defined(__i386__)
// Six 32-bit arguments: the decorated entry name's 24 bytes.
static_assert(sizeof(uint8_t*) * 3 + sizeof(uint32_t) * 3 == 24, "the entry takes 24 bytes");
#endif
