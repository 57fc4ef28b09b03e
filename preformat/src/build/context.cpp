/*
 * Frees one build's buffers and resets its per-CE descriptors; the error code, settings and host
 * pointers stay.
 */
#include "build/context.h"

namespace preformat {

void CPreformatContext::ReleaseWorkBuffers() {
  for (CeBuffers& ce : Ces) ce = CeBuffers{};
  // Swapping with an empty temporary gives the storage back, where clear() would keep the
  // capacity.
  for (auto& buffer : GroupBuffers) std::vector<uint8_t>().swap(buffer);
  for (auto& buffer : SpareBuffers) std::vector<uint8_t>().swap(buffer);
  std::vector<uint8_t>().swap(Buffer65544);
  std::vector<uint8_t>().swap(Buffer1114112);
  std::vector<uint8_t>().swap(CapacityArea);
  std::vector<uint8_t>().swap(Record24);
  std::vector<uint8_t>().swap(PageData);
  std::vector<uint8_t>().swap(BlockPages);
  std::vector<uint8_t>().swap(BlockPageInfo);
  std::vector<uint8_t>().swap(SlcTableArea);
}

}  // namespace preformat
