#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/drive_config.h"
#include "sim/drive_counters.h"

// nand/counters.bin of a drive folder, mapped into memory and shared with every other process
// that maps it, so a count is in the file the moment it is made (layout in device_choices.h).
// The file's space is taken from the host when it is opened: a count never meets a full disk.
namespace sim {

enum class NandTotal : uint8_t {
  kErases,
  kPrograms,
  kReads,
  kRefusals,
  kEraseFailures,
  kProgramFailures,
  kUncorrectableReads,
  kModelledNs,
  kBusBytes,
};

class NandCounterFile {
 public:
  // Maps the file, creating it zeroed for a drive that has none. Null with a reason when it
  // cannot be made or was made for another geometry.
  static std::unique_ptr<NandCounterFile> Open(const std::string& folder,
                                               const FlashGeometry& flash, std::string* reason);
  // Maps the file as Open does, but privately: what is counted through this object is never
  // written back, and a drive without the file gets none. For reads that must leave no trace.
  static std::unique_ptr<NandCounterFile> OpenPrivate(const std::string& folder,
                                                      const FlashGeometry& flash,
                                                      std::string* reason);
  // Reads the file without creating it; false with a reason when it is malformed. A missing
  // file leaves the counters as they are.
  static bool Read(const std::string& folder, DriveCounters* counters, std::string* reason);

  ~NandCounterFile();
  NandCounterFile(const NandCounterFile&) = delete;
  NandCounterFile& operator=(const NandCounterFile&) = delete;

  void Add(NandTotal total, uint64_t amount);
  uint64_t Total(NandTotal total) const;
  // Counts one erase or page program of the block (by its index in the array) and returns how
  // many there have been, this one included.
  uint32_t CountErase(size_t block);
  uint32_t CountProgram(size_t block);
  uint32_t Erases(size_t block) const;
  uint32_t Programs(size_t block) const;
  size_t BlockCount() const { return blocks_; }

 private:
  enum class Sharing { kShared, kPrivate };
  static std::unique_ptr<NandCounterFile> OpenAs(const std::string& folder,
                                                 const FlashGeometry& flash, Sharing sharing,
                                                 std::string* reason);
  NandCounterFile(uint8_t* map, size_t size, size_t blocks)
      : map_(map), size_(size), blocks_(blocks) {}
  uint32_t Bump(size_t offset);

  uint8_t* map_;
  size_t size_;
  size_t blocks_;
};

// The index of a block in the array's counters: channel, chip enable, block.
size_t NandBlockIndex(const FlashGeometry& flash, const NandBlockAddress& block);

}  // namespace sim
