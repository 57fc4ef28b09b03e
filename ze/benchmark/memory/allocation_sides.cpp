#include "allocation_sides.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The C library's own allocator, which the functions below put a tag around.
extern "C" {
void* __libc_malloc(size_t size) noexcept;
void __libc_free(void* block) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* block, size_t size) noexcept;
void* __libc_memalign(size_t alignment, size_t size) noexcept;
}

namespace memory {
namespace {

// Every block gets one byte more than asked; the last usable byte of the block carries a tag:
// the side in the low two bits and the counting period above them, 0 for a block nobody counts.
// A block of an earlier period is not given back to this period's figures.
constexpr uint8_t kSideBits = 0x03;
constexpr uint8_t kPeriods = 0x40;

// Read on every allocation: the program's own static thread storage, reached without a call.
constinit thread_local Side thread_side __attribute__((tls_model("initial-exec"))) = Side::kStation;

// The allocator is the whole process's, and so are its figures.
std::atomic<uint8_t> period{0};  // 0: not counting
std::atomic<int64_t> held[3];
std::atomic<int64_t> peak[3];
std::atomic<int64_t> held_both{0};
std::atomic<int64_t> peak_both{0};

void RaisePeak(std::atomic<int64_t>& top, int64_t value) {
  int64_t seen = top.load(std::memory_order_relaxed);
  while (value > seen && !top.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

void Charge(uint8_t tag, int64_t bytes) {
  const uint8_t side = tag & kSideBits;
  const int64_t now = held[side].fetch_add(bytes, std::memory_order_relaxed) + bytes;
  const int64_t both = held_both.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  if (bytes > 0) {
    RaisePeak(peak[side], now);
    RaisePeak(peak_both, both);
  }
}

// Tags a block the C library just gave and charges it to the thread's side.
void* Tagged(void* block) {
  if (block == nullptr) return nullptr;
  const size_t usable = ::malloc_usable_size(block);
  const uint8_t now = period.load(std::memory_order_relaxed);
  const Side side = thread_side;
  const uint8_t tag =
      now == 0 || side == Side::kUncounted ? 0 : static_cast<uint8_t>(now << 2 | uint8_t(side));
  static_cast<uint8_t*>(block)[usable - 1] = tag;
  if (tag != 0) Charge(tag, static_cast<int64_t>(usable));
  return block;
}

// Gives a block's bytes back to the side it was charged to, when that was in this period.
void Untag(void* block) {
  const size_t usable = ::malloc_usable_size(block);
  const uint8_t tag = static_cast<uint8_t*>(block)[usable - 1];
  if (tag != 0 && tag >> 2 == period.load(std::memory_order_relaxed)) {
    Charge(tag, -static_cast<int64_t>(usable));
  }
}

// The size with the tag byte, or false when that overflows.
bool WithTag(size_t size, size_t* total) {
  if (size == SIZE_MAX) return false;
  *total = size + 1;
  return true;
}

void* Aligned(size_t alignment, size_t size) {
  size_t total = 0;
  if (!WithTag(size, &total)) return nullptr;
  return Tagged(__libc_memalign(alignment, total));
}

}  // namespace

ScopedSide::ScopedSide(Side side) : before_(thread_side) {
  thread_side = side;
}

ScopedSide::~ScopedSide() {
  thread_side = before_;
}

void StartCounting() {
  // The figures start at zero; a block of the period before is never given back to them.
  const uint8_t next = static_cast<uint8_t>(period.load() % (kPeriods - 1) + 1);
  period.store(0);
  for (auto* figures : {held, peak}) {
    for (int i = 0; i < 3; ++i) figures[i].store(0);
  }
  held_both.store(0);
  peak_both.store(0);
  period.store(next);
}

void StopCounting() {
  period.store(0);
}

HeapFigures Figures() {
  HeapFigures figures;
  figures.station = {held[1].load(), peak[1].load()};
  figures.simulator = {held[2].load(), peak[2].load()};
  figures.peak_both = peak_both.load();
  return figures;
}

}  // namespace memory

// The allocator every library of the process reaches (the program's own definitions come before
// the C library's).
#define MEMORY_EXPORT extern "C" __attribute__((visibility("default")))

MEMORY_EXPORT void* malloc(size_t size) noexcept {
  size_t total = 0;
  if (!memory::WithTag(size, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return memory::Tagged(__libc_malloc(total));
}

MEMORY_EXPORT void free(void* block) noexcept {
  if (block == nullptr) return;
  memory::Untag(block);
  __libc_free(block);
}

MEMORY_EXPORT void* calloc(size_t count, size_t size) noexcept {
  size_t bytes = 0;
  size_t total = 0;
  if (__builtin_mul_overflow(count, size, &bytes) || !memory::WithTag(bytes, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return memory::Tagged(__libc_calloc(1, total));
}

MEMORY_EXPORT void* realloc(void* block, size_t size) noexcept {
  if (block == nullptr) return malloc(size);
  if (size == 0) {
    free(block);
    return nullptr;
  }
  size_t total = 0;
  if (!memory::WithTag(size, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  // The old block's bytes go back first: a failed realloc keeps it, and it is charged again.
  memory::Untag(block);
  void* moved = __libc_realloc(block, total);
  if (moved == nullptr) {
    memory::Tagged(block);
    return nullptr;
  }
  return memory::Tagged(moved);
}

MEMORY_EXPORT void* reallocarray(void* block, size_t count, size_t size) noexcept {
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, bytes);
}

MEMORY_EXPORT void* memalign(size_t alignment, size_t size) noexcept {
  return memory::Aligned(alignment, size);
}

MEMORY_EXPORT void* aligned_alloc(size_t alignment, size_t size) noexcept {
  return memory::Aligned(alignment, size);
}

MEMORY_EXPORT int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = memory::Aligned(alignment, size);
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

MEMORY_EXPORT void* valloc(size_t size) noexcept {
  return memory::Aligned(static_cast<size_t>(::sysconf(_SC_PAGESIZE)), size);
}

MEMORY_EXPORT void* pvalloc(size_t size) noexcept {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return memory::Aligned(page, (size + page - 1) / page * page);
}
