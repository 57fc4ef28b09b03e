#pragma once

#include <cstdint>
#include <functional>

#include "win_types.h"
#include "ze_api.h"

// The copy test: a test pattern written over part of the new volume through its volume handle
// and read back.
namespace station {

// The copy-test values of the run settings, in their order.
struct CopyTestSettings {
  uint32_t capacity_option = 0;  // 0: a share of the volume; else a fixed number of sectors
  uint32_t capacity_size = 0;    // sectors
  uint32_t percentage = 0;       // tenths of a percent: 1000 is the whole volume
  uint32_t pattern_type = 0;     // 0..11
  uint32_t test_lba_flow = 0;    // 0: write all, then read all; else chunk by chunk
};

struct CCopyTestContext {
  const CopyTestSettings* settings = nullptr;
  HANDLE volume = nullptr;  // the worker's; the test never closes it
  // Progress: (code, the chunk's first LBA as the payload's own value, total sectors, context),
  // as the device's library message handler takes the copy-test codes.
  ZeMessageHandler callback = nullptr;
  void* context = nullptr;
  // Polled between chunks: a stop ends the test with false.
  std::function<bool()> stop_requested;
};

// Sectors per chunk: whole 64 KiB chunks; a remainder below one chunk is not tested.
inline constexpr uint32_t kCopyTestChunkSectors = 128;
inline constexpr uint32_t kCopyTestChunkBytes = kCopyTestChunkSectors * 512;

// True when every chunk read back as written. False when the capacity cannot be read, the size
// asked for exceeds the volume, a transfer fails, a chunk differs, or a stop came.
bool RunCopyTest(const CCopyTestContext& context);

}  // namespace station
