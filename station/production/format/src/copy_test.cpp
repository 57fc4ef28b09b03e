/*
 * Tests a volume by writing one data pattern over its leading sectors in fixed chunks and
 * comparing what reads back. RunCopyTest derives the tested range from the capacity and the
 * settings, fills the pattern once and sends each chunk through ChunkPass, which reports to the
 * callback after a successful step. The first failed transfer, mismatch or stop request ends the
 * run with false. Whatever the tested range held before is overwritten.
 */
#include "station/format/copy_test.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "station/device/drive_transport.h"
#include "station/device/scsi_utility.h"
#include "station/format/test_pattern.h"
#include "station/texts/mp_status_code.h"

namespace station {

namespace {

class ChunkPass {
 public:
  ChunkPass(const CCopyTestContext& context, CDriveTransport& drive, uint64_t total)
      : context_(context), drive_(drive), total_(total) {}

  bool Stopped() const { return context_.stop_requested && context_.stop_requested(); }

  bool Write(uint32_t lba, const std::vector<uint8_t>& data) {
    if (!drive_.WriteSectors(data.data(), kCopyTestChunkBytes, lba)) return false;
    Report(texts::MP_STATUS_COPY_WRITE, lba);
    return true;
  }

  bool ReadAndCompare(uint32_t lba, const std::vector<uint8_t>& expected,
                      std::vector<uint8_t>& back) {
    // The buffer still holds the previous chunk, which equals the pattern, so without this a read
    // that delivered nothing could pass.
    std::fill(back.begin(), back.end(), uint8_t{0});
    if (!drive_.ReadSectors(back.data(), kCopyTestChunkBytes, lba) || back != expected) {
      return false;
    }
    Report(texts::MP_STATUS_COPY_READ, lba);
    return true;
  }

 private:
  // The LBA travels as the payload's value, not through a pointer. The callback's answer does
  // not stop the test; the stop flag does.
  void Report(uint32_t code, uint32_t lba) {
    if (context_.callback == nullptr) return;
    context_.callback(static_cast<int>(code), reinterpret_cast<const void*>(uintptr_t{lba}),
                      static_cast<int>(total_), context_.context);
  }

  const CCopyTestContext& context_;
  CDriveTransport& drive_;
  uint64_t total_;
};

}  // namespace

bool RunCopyTest(const CCopyTestContext& context) {
  if (context.settings == nullptr || context.volume == nullptr) return false;
  const CopyTestSettings& settings = *context.settings;
  SptiDriveHandle scsi;
  scsi.handle = context.volume;
  uint32_t last_lba = 0;
  // A capacity that cannot be read is no volume to test, never a volume of one sector.
  if (!ReadCapacity(scsi, &last_lba)) return false;
  // Widened before adding, so a last LBA of 0xFFFFFFFF gives 4294967296 sectors instead of
  // wrapping to 0.
  const uint64_t capacity = uint64_t{last_lba} + 1;
  // The percentage counts in tenths of a percent: 500 on 1,000,000 sectors tests 500,000. A
  // remainder shorter than one chunk stays untested.
  const uint64_t tested =
      settings.capacity_option != 0
          ? settings.capacity_size
          : static_cast<uint64_t>(static_cast<double>(capacity) * settings.percentage / 1000.0);
  if (tested > capacity) return false;
  const uint64_t chunks = tested / kCopyTestChunkSectors;

  std::vector<uint8_t> pattern(kCopyTestChunkBytes, 0);
  std::vector<uint8_t> back(kCopyTestChunkBytes, 0);
  const std::vector<uint8_t> zeros(kCopyTestChunkBytes, 0);
  // Without caller bytes, patterns 8 and 9 leave the zeros in place, as 10 does, and 11 inverts
  // them to 0xFF.
  FillTestPattern(settings.pattern_type, pattern.data(), kCopyTestChunkBytes, nullptr);

  // The handle stays the worker's: the transport only borrows it.
  CDriveTransport drive;
  drive.Borrow(context.volume, nullptr);
  ChunkPass pass(context, drive, tested);
  auto lba_of = [](uint64_t chunk) { return static_cast<uint32_t>(chunk * kCopyTestChunkSectors); };
  // Here each chunk is verified right after its write, and a second pass then zeroes the range
  // without reading it back. The other flow writes the whole range before reading any of it and
  // leaves the pattern on the volume.
  if (settings.test_lba_flow != 0) {
    for (uint64_t k = 0; k < chunks; ++k) {
      if (pass.Stopped() || !pass.Write(lba_of(k), pattern) ||
          !pass.ReadAndCompare(lba_of(k), pattern, back)) {
        return false;
      }
    }
    for (uint64_t k = 0; k < chunks; ++k) {
      if (pass.Stopped() || !pass.Write(lba_of(k), zeros)) return false;
    }
    return true;
  }
  for (uint64_t k = 0; k < chunks; ++k) {
    if (pass.Stopped() || !pass.Write(lba_of(k), pattern)) return false;
  }
  for (uint64_t k = 0; k < chunks; ++k) {
    if (pass.Stopped() || !pass.ReadAndCompare(lba_of(k), pattern, back)) return false;
  }
  return true;
}

}  // namespace station
