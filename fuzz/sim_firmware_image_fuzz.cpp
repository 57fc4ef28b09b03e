// The simulator's firmware image reader (what `simfw show` prints). Invariant: a file it reads
// into a layout, written out again by the simulator's writer, reads back as the same layout.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sim/firmware_image_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::FirmwareImageLayout layout;
  std::string reason;
  if (!sim::ReadFirmwareImage({data, size}, &layout, &reason)) {
    FUZZ_CHECK(!reason.empty());
    return 0;
  }
  sim::FirmwareImageLayout second;
  FUZZ_CHECK(sim::ReadFirmwareImage({data, size}, &second, &reason));
  FUZZ_CHECK(second == layout);
  for (const sim::FirmwareImageSection& section : layout.sections) {
    for (const sim::FirmwareImageModule& module : section.modules) {
      FUZZ_CHECK(module.image.size() <= size);
    }
    for (const std::vector<uint8_t>& chunk : section.chunks) FUZZ_CHECK(chunk.size() <= size);
  }
  // The writer may refuse a layout it cannot place (records past the first 64 KiB); one it
  // places must read back unchanged.
  std::vector<uint8_t> file;
  if (!sim::BuildFirmwareImage(layout, &file, &reason)) return 0;
  sim::FirmwareImageLayout reread;
  FUZZ_CHECK(sim::ReadFirmwareImage(file, &reread, &reason));
  FUZZ_CHECK(reread == layout);
  return 0;
}
