/*
 * Keeps the running counts of a flash array in one fixed-size file: a head that ties the file to a
 * geometry, sixteen 64-bit totals, then eight bytes for every block. Opening maps the file once
 * its size and head fit, then checks that the sums agree; after that the counting methods change
 * the mapped bytes directly, so there is no save step. A private mapping takes the same path, but
 * its counts never reach the file. Read decodes a copy without mapping it and takes the geometry
 * from the head. Callers must add to a total before they count the block, because the check
 * accepts a total one ahead of its blocks, not one behind.
 */
#include "nand_counters.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>

#include "file_descriptor.h"
#include "host_files.h"
#include "nand_geometry.h"
#include "platform/byte_order.h"
#include "sim/device_choices.h"

namespace sim {

namespace {

constexpr char kMagic[8] = {'S', 'I', 'M', 'N', 'A', 'N', 'D', 'C'};
// Part of the head that an open compares byte for byte, so raising it makes every existing counter
// file refused.
constexpr uint32_t kVersion = 1;
constexpr size_t kVersionOffset = 8;
constexpr size_t kChannelsOffset = 12;
constexpr size_t kChipEnablesOffset = 16;
constexpr size_t kBlocksPerChipOffset = 20;
constexpr size_t kTotalsOffset = 32;
// More slots than NandTotal has values. The enum value is the slot number in the file, so
// reordering the enum would give existing files another meaning.
constexpr size_t kTotalSlots = 16;
constexpr size_t kBlocksOffset = kTotalsOffset + 8 * kTotalSlots;
constexpr size_t kBlockEntrySize = 8;  // erases, programs: little-endian 32-bit each
static_assert(kBlocksOffset == 160);
// A total past the last slot would overwrite the first block's counts. A value added after
// kBusBytes must also be taken out of the unused-slot check in CountersHoldTogether.
static_assert(static_cast<size_t>(NandTotal::kBusBytes) < kTotalSlots);

uint64_t GetLe64(const uint8_t* p) {
  return uint64_t{platform::GetLe32(p)} | uint64_t{platform::GetLe32(p + 4)} << 32;
}
void PutLe64(uint8_t* p, uint64_t v) {
  platform::PutLe32(p, static_cast<uint32_t>(v));
  platform::PutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

std::filesystem::path CounterPath(const std::string& folder) {
  return std::filesystem::path(folder) / choice::kNandFolderName / choice::kNandCounterFileName;
}

// Bytes 24 to 31 stay 0 and are reserved. Dies and blocks go in only as their product, so 2 dies
// of 1024 blocks and 1 die of 2048 give the same head.
std::array<uint8_t, kTotalsOffset> HeadOf(const FlashGeometry& flash) {
  std::array<uint8_t, kTotalsOffset> head{};
  std::memcpy(head.data(), kMagic, sizeof(kMagic));
  platform::PutLe32(&head[kVersionOffset], kVersion);
  platform::PutLe32(&head[kChannelsOffset], flash.channels);
  platform::PutLe32(&head[kChipEnablesOffset], flash.chip_enables);
  platform::PutLe32(&head[kBlocksPerChipOffset], static_cast<uint32_t>(BlocksPerChip(flash)));
  return head;
}

// The result is false in every case, so a caller can set the reason and leave in one statement.
bool Fail(std::string* reason, const std::string& text) {
  *reason = text;
  return false;
}

uint64_t TotalAt(std::span<const uint8_t> bytes, NandTotal total) {
  return GetLe64(&bytes[kTotalsOffset + 8 * static_cast<size_t>(total)]);
}

// The counts of one kind (erases or page programs) against the sum of every block's: each
// operation adds one to the total and then one to its block, so the total is the sum, or one
// ahead while an operation is under way in another process. A block at the largest count no
// longer grows, so past it the total may only be larger.
bool TotalMatchesBlocks(std::span<const uint8_t> bytes, size_t blocks, NandTotal total,
                        size_t entry_offset, const char* what, std::string* problem) {
  // 64 bits wide because the sum of many 32-bit block counts can pass 32 bits.
  uint64_t sum = 0;
  bool saturated = false;
  for (size_t i = 0; i < blocks; ++i) {
    const uint32_t count =
        platform::GetLe32(&bytes[kBlocksOffset + i * kBlockEntrySize + entry_offset]);
    sum += count;
    saturated = saturated || count == UINT32_MAX;
  }
  const uint64_t counted = TotalAt(bytes, total);
  // With blocks counting 3 and 4 the sum is 7: totals of 7 and 8 pass, 6 and 9 do not. Once a
  // block stands at 4294967295, any larger total passes too, since the total went on growing while
  // the block could not.
  if (counted == sum || counted == sum + 1 || (saturated && counted > sum)) return true;
  *problem = "its total of " + std::string(what) + " is " + std::to_string(counted) +
             ", while its blocks count " + std::to_string(sum);
  return false;
}

// Whether the counters hold together: reserved bytes 0, no more failures than tries, and the
// totals of erases and programs those of the blocks. A file that does not is damaged, and its
// numbers mean nothing.
bool CountersHoldTogether(std::span<const uint8_t> bytes, size_t blocks, std::string* problem) {
  for (size_t at = kBlocksPerChipOffset + 4; at < kTotalsOffset; ++at) {
    if (bytes[at] != 0) {
      *problem = "reserved byte " + std::to_string(at) + " of its head is not 0";
      return false;
    }
  }
  // kBusBytes is slot 8, so this covers slots 9 to 15.
  for (size_t slot = static_cast<size_t>(NandTotal::kBusBytes) + 1; slot < kTotalSlots; ++slot) {
    if (GetLe64(&bytes[kTotalsOffset + 8 * slot]) != 0) {
      *problem = "unused total " + std::to_string(slot) + " is not 0";
      return false;
    }
  }
  // Each failure total is a part of its total of tries. Whoever counts must add the try first, or
  // another process that opens the file in between finds more failures than tries and calls it
  // damaged.
  const struct {
    NandTotal failed;
    NandTotal tried;
    const char* what;
  } kFailures[] = {{NandTotal::kEraseFailures, NandTotal::kErases, "erases"},
                   {NandTotal::kProgramFailures, NandTotal::kPrograms, "programs"},
                   {NandTotal::kUncorrectableReads, NandTotal::kReads, "reads"}};
  for (const auto& pair : kFailures) {
    if (TotalAt(bytes, pair.failed) > TotalAt(bytes, pair.tried)) {
      *problem = "more failed " + std::string(pair.what) + " (" +
                 std::to_string(TotalAt(bytes, pair.failed)) + ") than " + pair.what + " (" +
                 std::to_string(TotalAt(bytes, pair.tried)) + ")";
      return false;
    }
  }
  // The offsets 0 and 4 pick the erase and the program half of each block's entry. The first
  // mismatch ends the check, so the problem text names one kind.
  return TotalMatchesBlocks(bytes, blocks, NandTotal::kErases, 0, "erases", problem) &&
         TotalMatchesBlocks(bytes, blocks, NandTotal::kPrograms, 4, "programs", problem);
}

}  // namespace

// With 4 chip enables a channel and 2048 blocks a chip, block 5 of channel 1, chip enable 0 is (1
// * 4 + 0) * 2048 + 5 = 8197. Its counts then lie at byte 160 + 8197 * 8 = 65736 of the file.
size_t NandBlockIndex(const FlashGeometry& flash, const NandBlockAddress& block) {
  return (size_t{block.channel} * flash.chip_enables + block.chip_enable) * BlocksPerChip(flash) +
         block.block;
}

std::unique_ptr<NandCounterFile> NandCounterFile::Open(const std::string& folder,
                                                       const FlashGeometry& flash,
                                                       std::string* reason) {
  return OpenAs(folder, flash, Sharing::kShared, reason);
}

std::unique_ptr<NandCounterFile> NandCounterFile::OpenPrivate(const std::string& folder,
                                                              const FlashGeometry& flash,
                                                              std::string* reason) {
  return OpenAs(folder, flash, Sharing::kPrivate, reason);
}

std::unique_ptr<NandCounterFile> NandCounterFile::OpenAs(const std::string& folder,
                                                         const FlashGeometry& flash,
                                                         Sharing sharing, std::string* reason) {
  // Sharing decides three things below: whether a missing file is created, how the file is opened,
  // and whether the map writes back to it.
  const bool shared = sharing == Sharing::kShared;
  const std::filesystem::path path = CounterPath(folder);
  const size_t blocks = uint64_t{flash.channels} * flash.chip_enables * BlocksPerChip(flash);
  const size_t size = kBlocksOffset + blocks * kBlockEntrySize;
  const auto head = HeadOf(flash);
  std::error_code error;
  if (!shared && !std::filesystem::exists(path, error)) {
    // Nothing counted yet: the private counters start from zero, and no file is made.
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
      *reason = "private counters cannot be mapped: " + std::string(std::strerror(errno));
      return nullptr;
    }
    // Anonymous pages start as zeros, so with the head copied in the map equals a newly made
    // counter file.
    std::memcpy(map, head.data(), head.size());
    return std::unique_ptr<NandCounterFile>(
        new NandCounterFile(static_cast<uint8_t*>(map), size, blocks));
  }
  if (shared) {
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
      *reason = path.parent_path().string() + ": " + error.message();
      return nullptr;
    }
  }
  // Failures of the host's file calls leave through here, so each one is noted and also put into
  // the reason. The error number comes in as an argument, which reads errno before another call
  // can change it.
  auto host_failure = [&](HostOperation operation, int failure) {
    NoteHostFailure(path.string(), operation, failure);
    *reason = HostFailureText(path.string(), operation, failure);
    return nullptr;
  };
  // A full disk still opens the counters it holds; it cannot take a new file.
  const HostOperation opening =
      std::filesystem::exists(path, error) ? HostOperation::kRead : HostOperation::kWrite;
  if (const int failure = HostError(path.string(), opening)) return host_failure(opening, failure);
  // Read-only access is enough for a private map even though the map is writable: its changed
  // pages are copies and never go back to the file.
  FileDescriptor fd(
      ::open(path.c_str(), shared ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDONLY | O_CLOEXEC, 0644));
  if (fd.get() < 0)
    return host_failure(shared ? HostOperation::kWrite : HostOperation::kRead, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return host_failure(HostOperation::kRead, errno);
  // An empty file counts as new only for a shared open. A private open may not write the head, so
  // it falls through to the size check and is refused.
  const bool fresh = info.st_size == 0 && shared;
  // Extending the file fills it with zeros, which is what the totals and block counts start from;
  // only the head has to be written afterwards.
  if (fresh && ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
    return host_failure(HostOperation::kWrite, errno);
  }
  // A mapped page the host cannot give space to kills the process at the count that touches
  // it; the whole file's space is taken now, where a full disk is only a failed open.
  if (shared && (static_cast<size_t>(std::max<off_t>(info.st_size, 0)) == size || fresh)) {
    // posix_fallocate returns its error number and does not set errno, so the result is passed on
    // directly.
    if (const int failure = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(size))) {
      // Back to length 0, so that the next open finds a new file again and not one with a blank
      // head, which would be refused.
      if (fresh) (void)::ftruncate(fd.get(), 0);
      return host_failure(HostOperation::kWrite, failure);
    }
  }
  if (fresh) {
    if (::pwrite(fd.get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) {
      // Saved first, because the truncation that undoes the new file may overwrite errno.
      const int failure = errno;
      (void)::ftruncate(fd.get(), 0);
      return host_failure(HostOperation::kWrite, failure);
    }
  } else {
    std::array<uint8_t, kTotalsOffset> found{};
    // The size is compared before the head, and both must match. The head comparison covers magic,
    // version, geometry and the reserved bytes in one step.
    if (static_cast<size_t>(info.st_size) != size ||
        ::pread(fd.get(), found.data(), found.size(), 0) != static_cast<ssize_t>(found.size()) ||
        found != head) {
      *reason = path.string() + ": the counters were kept for another flash geometry";
      return nullptr;
    }
  }
  // A private map is copied on its first write: what is counted through it stays in memory.
  void* map =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, shared ? MAP_SHARED : MAP_PRIVATE, fd.get(), 0);
  if (map == MAP_FAILED) {
    *reason = path.string() + ": cannot be mapped: " + std::strerror(errno);
    return nullptr;
  }
  // The object owns the map from here on, so the refusal below unmaps it through the destructor.
  // The mapping stays valid after the descriptor is closed.
  std::unique_ptr<NandCounterFile> file(
      new NandCounterFile(static_cast<uint8_t*>(map), size, blocks));
  std::string problem;
  if (!CountersHoldTogether({static_cast<const uint8_t*>(map), size}, blocks, &problem)) {
    *reason = path.string() + " is damaged: " + problem;
    return nullptr;
  }
  return file;
}

bool NandCounterFile::Read(const std::string& folder, DriveCounters* counters,
                           std::string* reason) {
  const std::filesystem::path path = CounterPath(folder);
  std::error_code error;
  // A drive that has counted nothing is no error: the result is true and the caller's counters
  // stay as they were.
  if (!std::filesystem::exists(path, error)) return true;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
    return Fail(reason, path.string() + ": " + std::strerror(errno));
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  // The length test stands before the memcmp and the version read, which would otherwise look past
  // the end of a short file.
  if (::pread(fd.get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
      bytes.size() < kBlocksOffset || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0 ||
      platform::GetLe32(&bytes[kVersionOffset]) != kVersion) {
    return Fail(reason, path.string() + ": not a counter file of this simulator");
  }
  // Filled apart from the caller's counters, so that a damaged file leaves those unchanged.
  DriveCounters read;
  read.channels = platform::GetLe32(&bytes[kChannelsOffset]);
  read.chip_enables = platform::GetLe32(&bytes[kChipEnablesOffset]);
  read.blocks_per_chip = platform::GetLe32(&bytes[kBlocksPerChipOffset]);
  const uint64_t blocks = uint64_t{read.channels} * read.chip_enables * read.blocks_per_chip;
  // The block loops below index by the geometry in the head, so the file must hold exactly that
  // many entries: 2 channels of 4 chip enables with 2048 blocks make 16384 entries and 160 +
  // 131072 = 131232 bytes.
  if (bytes.size() != kBlocksOffset + blocks * kBlockEntrySize) {
    return Fail(reason, path.string() + ": cut short or too long for its geometry");
  }
  std::string problem;
  if (!CountersHoldTogether(bytes, blocks, &problem)) {
    return Fail(reason, path.string() + " is damaged: " + problem);
  }
  auto total = [&](NandTotal which) {
    return GetLe64(&bytes[kTotalsOffset + 8 * static_cast<size_t>(which)]);
  };
  NandTotals& nand = read.nand;
  nand.erases = total(NandTotal::kErases);
  nand.programs = total(NandTotal::kPrograms);
  nand.reads = total(NandTotal::kReads);
  nand.refusals = total(NandTotal::kRefusals);
  nand.erase_failures = total(NandTotal::kEraseFailures);
  nand.program_failures = total(NandTotal::kProgramFailures);
  nand.uncorrectable_reads = total(NandTotal::kUncorrectableReads);
  nand.modelled_ns = total(NandTotal::kModelledNs);
  nand.bus_bytes = total(NandTotal::kBusBytes);
  read.blocks.resize(blocks);
  for (size_t i = 0; i < blocks; ++i) {
    const uint8_t* entry = &bytes[kBlocksOffset + i * kBlockEntrySize];
    read.blocks[i] = BlockCounters{platform::GetLe32(entry), platform::GetLe32(entry + 4)};
  }
  // The refused commands are not in this file. They are carried over because the assignment below
  // replaces the whole structure.
  read.refused_commands = std::move(counters->refused_commands);
  *counters = std::move(read);
  return true;
}

NandCounterFile::~NandCounterFile() {
  ::munmap(map_, size_);
}

// Unlike the block counts, a total is not held at its largest value.
void NandCounterFile::Add(NandTotal total, uint64_t amount) {
  uint8_t* at = map_ + kTotalsOffset + 8 * static_cast<size_t>(total);
  PutLe64(at, GetLe64(at) + amount);
}

uint64_t NandCounterFile::Total(NandTotal total) const {
  return GetLe64(map_ + kTotalsOffset + 8 * static_cast<size_t>(total));
}

// Stops at 4294967295 instead of wrapping to 0, which TotalMatchesBlocks relies on. The offset is
// not checked here; the callers compare the block number with blocks_ first.
uint32_t NandCounterFile::Bump(size_t offset) {
  const uint32_t count = platform::GetLe32(map_ + offset);
  if (count == UINT32_MAX) return count;
  platform::PutLe32(map_ + offset, count + 1);
  return count + 1;
}

// A block outside the array counts nothing and gives 0, a value that no counted erase returns,
// since the first one gives 1.
uint32_t NandCounterFile::CountErase(size_t block) {
  return block < blocks_ ? Bump(kBlocksOffset + block * kBlockEntrySize) : 0;
}

// The program count is the second half of the block's entry, four bytes after its erase count.
uint32_t NandCounterFile::CountProgram(size_t block) {
  return block < blocks_ ? Bump(kBlocksOffset + block * kBlockEntrySize + 4) : 0;
}

uint32_t NandCounterFile::Erases(size_t block) const {
  return block < blocks_ ? platform::GetLe32(map_ + kBlocksOffset + block * kBlockEntrySize) : 0;
}

uint32_t NandCounterFile::Programs(size_t block) const {
  return block < blocks_ ? platform::GetLe32(map_ + kBlocksOffset + block * kBlockEntrySize + 4)
                         : 0;
}

}  // namespace sim
