#pragma once

#include <cstdint>
#include <vector>

// The plan of one system block: what goes into each page of the block. The entries live in
// memory only for the write of one block and are never stored or exchanged, so the struct is a
// plain one; its pointers make its size differ between 32-bit and 64-bit builds.
namespace ze {

class CSystemBlockWriter;

enum class SystemPageKind : uint8_t {
  kNothing = 0,
  kDummy = 1,        // the filler page
  kBuffer = 2,       // a buffer over the filler, read back and compared
  kTableWriter = 3,  // a table writer writes and checks the page itself
  kFill = 4,         // a whole raw page of 0xFF (or 0x00)
};

// Plan options.
inline constexpr uint8_t kPlanSystemAreaEcc = 0x01;  // written with the system-area ECC strength
inline constexpr uint8_t kPlanPinfExtraData = 0x10;  // the host's PINF extra data merged in

// A table writer: called with the block and page; nonzero when the page is written and checked.
using SystemTableWriter = int (CSystemBlockWriter::*)(uint16_t block, uint16_t page);

struct SystemPagePlanEntry {
  SystemPageKind kind = SystemPageKind::kNothing;
  uint8_t options = 0;
  const uint8_t* buffer = nullptr;  // kBuffer
  uint32_t buffer_length = 0;       // kBuffer
  CSystemBlockWriter* object = nullptr;
  SystemTableWriter writer = nullptr;  // kTableWriter
  uint32_t zero[3] = {};
};

using SystemPagePlan = std::vector<SystemPagePlanEntry>;

}  // namespace ze
