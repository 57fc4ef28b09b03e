#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nand_block_file.h"
#include "nand_counters.h"
#include "sim/api.h"
#include "sim/drive_config.h"

namespace sim {

// How one operation on the cells ended.
enum class NandOutcome : uint8_t {
  kDone,
  kEraseFailed,    // a bad block, an injected erase failure or a worn-out block
  kProgramFailed,  // an injected program failure or a worn-out block
  kRefused,        // the operation breaks the flash's rules (refusal() says which)
  kUncorrectable,  // more bit errors in a code word than the controller's ECC corrects
  kStorageFault    // the drive folder could not be read or written
};

// Which rule a refused operation broke.
enum class NandRefusal : uint8_t {
  kNone,
  kOutOfRange,        // the address lies outside the array
  kNotErased,         // a sector programmed since its block's last erase
  kBelowHighestPage,  // a page below the highest programmed page of its block
  kBadBlock,          // a program of a factory bad block
};

// The cells of the flash array, in the drive folder (layout and rules in device_choices.h).
// The array checks every address and every rule itself; each operation is counted and its
// modelled time accounted in nand/counters.bin. An operation the host's files fail
// (kStorageFault) reached no cell: the block stays as it was and nothing is counted. Exported for
// the simulator's own tests and benchmarks, which work on the array without a controller in front
// of it.
class SIM_API NandArray {
 public:
  // Null with a reason when the counters cannot be kept in the drive folder.
  static std::unique_ptr<NandArray> Open(const std::string& folder, const FlashGeometry& flash,
                                         const NandConfig& nand, std::string* reason);
  // The array for reading only, as an inspection from outside reads it: its counts and
  // modelled time stay in this object and the drive folder is left as it was. Writes through it
  // would still reach the block files: it is for reads alone.
  static std::unique_ptr<NandArray> OpenToInspect(const std::string& folder,
                                                  const FlashGeometry& flash,
                                                  const NandConfig& nand, std::string* reason);
  ~NandArray();
  NandArray(const NandArray&) = delete;
  NandArray& operator=(const NandArray&) = delete;

  NandOutcome Erase(const NandBlockAddress& block);
  // The erase of a firmware that skips the controller's bad-block check: a factory bad block
  // erases too and loses its marks for good (kept in the drive folder); from then on it is an
  // ordinary block. Other blocks erase as Erase does.
  NandOutcome EraseWipingMarks(const NandBlockAddress& block);
  // Erases every block of the array but the factory bad blocks and those `keep` (when set) holds
  // back. A block whose erase fails is left as it is and the others are still erased; the
  // outcome is then kEraseFailed. `blocks` (when not null) receives the number of blocks of the
  // array.
  NandOutcome EraseAll(uint64_t* blocks = nullptr,
                       const std::function<bool(const NandBlockAddress&)>& keep = {});
  // Programs `data` from byte `offset` (a whole sector) of the raw page; bytes past the raw page
  // are dropped.
  NandOutcome Program(const NandPageAddress& page, uint64_t offset, std::span<const uint8_t> data);
  // Keeps a pattern the controller holds and gives its number; the same bytes give the same
  // number. False with the reason in fault() when it cannot be kept or is empty.
  bool DefinePattern(std::span<const uint8_t> bytes, uint32_t* pattern);
  // Programs the whole raw page from a pattern (PageRecipe); it is kept as the recipe.
  NandOutcome ProgramPattern(const NandPageAddress& page, const PageRecipe& recipe);
  // Reads from byte `offset` of the raw page; bytes past it read 0xFF. A raw read shows every bit
  // error; otherwise code words with more errors than the ECC corrects make the read
  // uncorrectable and are listed in `failed_codewords`, and correctable errors do not show.
  NandOutcome Read(const NandPageAddress& page, uint64_t offset, bool raw, std::span<uint8_t> out,
                   std::vector<uint32_t>* failed_codewords);

  // Compares the raw page with what `expected` makes of it and adds each differing bit to the
  // count of the segment it lies in: segment k ends before raw byte ends[k] (ascending) and
  // starts where segment k - 1 ended; bytes past the last end are not compared. Counted and timed
  // as a read of the raw page. A page kept as this very recipe differs by its injected bit errors
  // only, found without making its bytes (nand_array_compare.cpp).
  NandOutcome CompareWithPattern(const NandPageAddress& page, const PageRecipe& expected,
                                 std::span<const uint64_t> ends, std::span<uint32_t> bits);

  const FlashGeometry& flash() const { return flash_; }
  const NandConfig& config() const { return nand_; }
  NandCounterFile& counters() { return *counters_; }
  // Why the last kStorageFault or kRefused happened.
  const std::string& fault() const { return fault_; }
  NandRefusal refusal() const { return refusal_; }

 private:
  NandArray(std::string folder, const FlashGeometry& flash, const NandConfig& nand,
            std::unique_ptr<NandCounterFile> counters);

  // The block's file, loaded when another block was worked on last; null on a storage fault.
  NandBlockFile* BlockOf(const NandBlockAddress& block);
  NandOutcome EraseKnown(const NandBlockAddress& block, bool has_file);
  bool IsFactoryBad(const NandBlockAddress& block) const;
  bool InArray(const NandBlockAddress& block) const;
  NandOutcome Refuse(NandRefusal refusal, std::string text);
  // Checks a program of the page against the rules; nullopt when it may go ahead.
  std::optional<NandOutcome> CheckProgram(const NandPageAddress& page, NandBlockFile& file,
                                          uint64_t first, uint64_t count);
  // Whether the cells would refuse the next program of the page (an injected failure, a
  // worn-out block); nothing is counted.
  bool ProgramFails(const NandPageAddress& page) const;
  // Counts a page program that happened, taken or failed.
  void CountProgram(const NandPageAddress& page, uint64_t bus_bytes, bool failed);
  void CountRead(uint64_t bus_bytes);
  // Takes the block's file away for an erase; false with fault() when the host fails it.
  bool RemoveBlockFile(const NandBlockAddress& block, bool has_file);
  void Account(uint64_t microseconds, uint64_t bus_bytes);
  const std::vector<uint8_t>* PatternOf(uint32_t pattern);
  void ApplyBitErrors(const NandPageAddress& page, uint64_t offset, std::span<uint8_t> out) const;
  // The raw page bytes of the block's plane that are bad columns.
  std::vector<uint64_t> BadColumnsOf(const NandBlockAddress& block) const;

  std::string folder_;  // the array's own folder inside the drive folder
  FlashGeometry flash_;
  NandConfig nand_;
  NandBlockLayout layout_;
  std::unique_ptr<NandCounterFile> counters_;
  std::optional<NandBlockAddress> loaded_;  // the block `file_` holds
  NandBlockFile file_;
  std::map<uint32_t, std::vector<uint8_t>> patterns_;
  std::vector<NandBlockAddress> wiped_marks_;  // factory bad blocks whose marks were erased
  std::string fault_;
  NandRefusal refusal_ = NandRefusal::kNone;
};

}  // namespace sim
