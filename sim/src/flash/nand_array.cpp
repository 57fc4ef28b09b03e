/*
 * Models a NAND array kept in a host folder, with one file per block holding its programmed pages.
 * An operation checks the address, then the chip's rules, then the configured failures, and only
 * after that changes the block file and counts the work and its modelled time. Host storage faults
 * therefore leave the operation uncounted, while refusals have their own counter. Programs and
 * reads share the single block file that BlockOf keeps loaded. Pages can also hold a recipe that
 * points into a numbered pattern, which DefinePattern must have stored before ProgramPattern uses
 * it.
 */
#include "nand_array.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "host_files.h"
#include "nand_geometry.h"

namespace sim {

namespace {

constexpr uint64_t kSector = choice::kNandSectorSize;
constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr uint8_t kBadColumnBit = choice::kNandBadColumnBit;

// The block of a file name "c<channel>-e<chip enable>-b<block>.blk"; false for any other name.
bool ParseBlockFileName(const std::string& name, NandBlockAddress* block) {
  unsigned channel = 0, chip_enable = 0, number = 0;
  int end = 0;
  // The end position is set only once ".blk" has matched. For "c0-e0-b5.tmp" sscanf still returns
  // 3, but the end stays 0 and the length check refuses the name, as it does for anything after
  // ".blk".
  if (std::sscanf(name.c_str(), "c%u-e%u-b%u.blk%n", &channel, &chip_enable, &number, &end) != 3 ||
      static_cast<size_t>(end) != name.size()) {
    return false;
  }
  *block = NandBlockAddress{channel, chip_enable, number};
  return true;
}

std::string BlockFileName(const NandBlockAddress& block) {
  return "c" + std::to_string(block.channel) + "-e" + std::to_string(block.chip_enable) + "-b" +
         std::to_string(block.block) + ".blk";
}

std::string PatternFileName(uint32_t pattern) {
  return "pattern-" + std::to_string(pattern) + ".bin";
}

// The count an operation brings a block's counter to; a counter at its largest stays there.
uint32_t NextCount(uint32_t count) {
  // Wrapping to 0 would make a worn-out block work again.
  return count == UINT32_MAX ? count : count + 1;
}

// The wear-out count of a block in a list; 0 when it is not listed.
uint32_t WearOutOf(const std::vector<NandWearOut>& list, const NandBlockAddress& block) {
  // The first entry for the block decides if it is listed twice.
  for (const NandWearOut& wear_out : list) {
    if (wear_out.block == block) return wear_out.count;
  }
  return 0;
}

}  // namespace

std::unique_ptr<NandArray> NandArray::Open(const std::string& folder, const FlashGeometry& flash,
                                           const NandConfig& nand, std::string* reason) {
  std::unique_ptr<NandCounterFile> counters = NandCounterFile::Open(folder, flash, reason);
  if (!counters) return nullptr;
  return std::unique_ptr<NandArray>(new NandArray(folder, flash, nand, std::move(counters)));
}

// Differs from Open only in how the counter file is opened.
std::unique_ptr<NandArray> NandArray::OpenToInspect(const std::string& folder,
                                                    const FlashGeometry& flash,
                                                    const NandConfig& nand, std::string* reason) {
  std::unique_ptr<NandCounterFile> counters = NandCounterFile::OpenPrivate(folder, flash, reason);
  if (!counters) return nullptr;
  return std::unique_ptr<NandArray>(new NandArray(folder, flash, nand, std::move(counters)));
}

NandArray::NandArray(std::string folder, const FlashGeometry& flash, const NandConfig& nand,
                     std::unique_ptr<NandCounterFile> counters)
    : folder_((std::filesystem::path(folder) / choice::kNandFolderName).string()),
      flash_(flash),
      nand_(nand),
      layout_(BlockLayoutOf(flash)),
      counters_(std::move(counters)) {
  // The marks the test firmware's erase wiped stay wiped: one block a line.
  std::ifstream in(std::filesystem::path(folder_) / choice::kWipedMarksFileName);
  std::string line;
  // A folder without this file gives no lines, so no mark counts as wiped; a line that is no block
  // address is passed over.
  while (std::getline(in, line)) {
    if (std::optional<NandBlockAddress> block = ParseNandBlockAddress(line)) {
      wiped_marks_.push_back(*block);
    }
  }
}

NandArray::~NandArray() = default;

// Keeps one block in memory, so repeated work on the same block loads its file once. Asking for
// another block replaces the contents of file_, and a pointer from an earlier call then shows the
// new block.
NandBlockFile* NandArray::BlockOf(const NandBlockAddress& block) {
  if (loaded_ == block) return &file_;
  // Load writes into file_, so the old address is dropped first. After a failed load no block
  // counts as loaded, and the next call tries again.
  loaded_.reset();
  const std::string path = (std::filesystem::path(folder_) / BlockFileName(block)).string();
  if (!NandBlockFile::Load(path, layout_, &file_, &fault_)) return nullptr;
  loaded_ = block;
  return &file_;
}

// A listed block stops being bad once its mark is wiped; from then on it is programmed, read and
// erased like any other.
bool NandArray::IsFactoryBad(const NandBlockAddress& block) const {
  return std::find(nand_.factory_bad_blocks.begin(), nand_.factory_bad_blocks.end(), block) !=
             nand_.factory_bad_blocks.end() &&
         std::find(wiped_marks_.begin(), wiped_marks_.end(), block) == wiped_marks_.end();
}

NandOutcome NandArray::EraseWipingMarks(const NandBlockAddress& block) {
  // A block outside the array must not be recorded here; Erase refuses it below.
  if (InArray(block) && IsFactoryBad(block)) {
    const std::string path =
        (std::filesystem::path(folder_) / choice::kWipedMarksFileName).string();
    const std::string line = FormatNandBlockAddress(block) + "\n";
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(line.data()),
                                         line.size());
    if (const int error = WriteHostFile(path, bytes, true)) {
      fault_ = HostFailureText(path, HostOperation::kWrite, error);
      return NandOutcome::kStorageFault;
    }
    // Memory follows only after the file was written, so a failed write leaves the block bad for
    // this run.
    wiped_marks_.push_back(block);
  }
  // With the mark recorded, IsFactoryBad is now false and the erase is no longer bound to fail for
  // that reason.
  return Erase(block);
}

bool NandArray::InArray(const NandBlockAddress& block) const {
  return block.channel < flash_.channels && block.chip_enable < flash_.chip_enables &&
         block.block < BlocksPerChip(flash_);
}

// A refused operation adds to the refusals alone: no time passes and no block counter moves.
// Returning the outcome lets callers refuse in one statement.
NandOutcome NandArray::Refuse(NandRefusal refusal, std::string text) {
  refusal_ = refusal;
  fault_ = std::move(text);
  counters_->Add(NandTotal::kRefusals, 1);
  return NandOutcome::kRefused;
}

void NandArray::CountRead(uint64_t bus_bytes) {
  counters_->Add(NandTotal::kReads, 1);
  Account(nand_.timing.read_us, bus_bytes);
}

void NandArray::Account(uint64_t microseconds, uint64_t bus_bytes) {
  // Multiplying before dividing keeps the precision: 16,384 bytes at 400,000,000 bytes a second
  // take 40,960 ns. With an operation of 50 us the total grows by 90,960 ns. The bus rate is a
  // divisor and must not be zero.
  const uint64_t bus_ns = bus_bytes * kNanosecondsPerSecond / nand_.timing.bus_bytes_per_second;
  counters_->Add(NandTotal::kModelledNs, microseconds * 1000 + bus_ns);
  counters_->Add(NandTotal::kBusBytes, bus_bytes);
}

NandOutcome NandArray::Erase(const NandBlockAddress& block) {
  // EraseKnown turns the address into a counter index, so an address outside the array has to stop
  // here.
  if (!InArray(block)) {
    return Refuse(NandRefusal::kOutOfRange,
                  "erase of block " + FormatNandBlockAddress(block) + " outside the array");
  }
  std::error_code error;
  const bool has_file =
      std::filesystem::exists(std::filesystem::path(folder_) / BlockFileName(block), error);
  return EraseKnown(block, has_file);
}

// Expects a block inside the array. EraseAll passes what it learned from one look at the folder,
// and Erase looks up the single file.
NandOutcome NandArray::EraseKnown(const NandBlockAddress& block, bool has_file) {
  const size_t index = NandBlockIndex(flash_, block);
  // The erase this one would be, counted only once it happened: a storage fault leaves the
  // block and its counters as they were.
  const uint32_t count = NextCount(counters_->Erases(index));
  const uint32_t wear_out = WearOutOf(nand_.erase_wear_out, block);
  // The count includes this erase: with a wear-out count of 3 and 2 erases done, this third one
  // fails. Failed erases are counted too, so a worn block keeps failing.
  const bool fails = IsFactoryBad(block) ||
                     std::find(nand_.erase_failures.begin(), nand_.erase_failures.end(), block) !=
                         nand_.erase_failures.end() ||
                     (wear_out != 0 && count >= wear_out);
  // A failing erase leaves the file alone, so the block's pages keep their contents.
  if (!fails && !RemoveBlockFile(block, has_file)) return NandOutcome::kStorageFault;
  // A failed erase takes its time and wears the block as a good one does, so both are counted
  // before the outcome is told apart.
  counters_->Add(NandTotal::kErases, 1);
  Account(nand_.timing.erase_us, 0);
  counters_->CountErase(index);
  if (fails) {
    counters_->Add(NandTotal::kEraseFailures, 1);
    return NandOutcome::kEraseFailed;
  }
  return NandOutcome::kDone;
}

bool NandArray::RemoveBlockFile(const NandBlockAddress& block, bool has_file) {
  // The loaded block is erased through file_ so that the copy in memory does not go on showing the
  // old pages.
  if (loaded_ == block) return file_.Erase(&fault_);
  if (!has_file) return true;
  const std::string path = (std::filesystem::path(folder_) / BlockFileName(block)).string();
  int error = CheckHost(path, HostOperation::kRemove);
  // A file that is already gone is as good as removed. errno is read at once, before another call
  // can change it.
  if (error == 0 && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = errno;
    NoteHostFailure(path, HostOperation::kRemove, error);
  }
  if (error == 0) return true;
  fault_ = HostFailureText(path, HostOperation::kRemove, error);
  return false;
}

NandOutcome NandArray::EraseAll(uint64_t* blocks,
                                const std::function<bool(const NandBlockAddress&)>& keep) {
  // One look at the folder tells which blocks hold pages; the others need no file work.
  std::set<size_t> with_file;
  std::error_code error;
  // A folder that does not exist yet is no error: no block has a file, and the erases are still
  // counted.
  if (std::filesystem::exists(folder_, error)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
      NandBlockAddress block;
      // Other files in the folder, such as patterns and the wiped marks, do not match the name and
      // are passed over, as are blocks outside the array.
      if (ParseBlockFileName(entry.path().filename().string(), &block) && InArray(block)) {
        with_file.insert(NandBlockIndex(flash_, block));
      }
    }
  }
  if (error) {
    fault_ = folder_ + ": " + error.message();
    return NandOutcome::kStorageFault;
  }
  const uint64_t per_chip = BlocksPerChip(flash_);
  // This is the size of the whole array, including blocks that are skipped below. The first factor
  // is widened so that the product does not wrap at 32 bits.
  if (blocks != nullptr) *blocks = uint64_t{flash_.channels} * flash_.chip_enables * per_chip;
  NandOutcome result = NandOutcome::kDone;
  for (uint32_t channel = 0; channel < flash_.channels; ++channel) {
    for (uint32_t chip_enable = 0; chip_enable < flash_.chip_enables; ++chip_enable) {
      for (uint32_t number = 0; number < per_chip; ++number) {
        const NandBlockAddress block{channel, chip_enable, number};
        // The controller reads a block's bad-block mark before it erases it; a block whose erase
        // will fail carries no mark, so it is tried like any other.
        if (IsFactoryBad(block) || (keep && keep(block))) continue;
        const bool has_file = with_file.count(NandBlockIndex(flash_, block)) != 0;
        const NandOutcome outcome = EraseKnown(block, has_file);
        // A storage fault ends the run at once, and the blocks before it stay erased and counted.
        // A failed erase is only remembered, so the remaining blocks still get their turn.
        if (outcome == NandOutcome::kStorageFault) return NandOutcome::kStorageFault;
        if (outcome == NandOutcome::kEraseFailed) result = NandOutcome::kEraseFailed;
      }
    }
  }
  return result;
}

// Returns nullopt when the program may go ahead, else the refusal, already counted. The callers
// have checked the page and sector range. It has to run before ProgramFails, since a refused
// program never reaches the cells and must not count as a failed one.
std::optional<NandOutcome> NandArray::CheckProgram(const NandPageAddress& page, NandBlockFile& file,
                                                   uint64_t first, uint64_t count) {
  const std::string where = "program of page " + FormatNandPageAddress(page);
  if (IsFactoryBad(page.block)) {
    return Refuse(NandRefusal::kBadBlock, where + ": the block is marked bad");
  }
  // The highest page itself passes, so a page can be programmed in several parts as long as each
  // part covers sectors that are still erased.
  if (std::optional<uint32_t> highest = file.HighestProgrammedPage();
      highest && page.page < *highest) {
    return Refuse(NandRefusal::kBelowHighestPage, where + ": below page " +
                                                      std::to_string(*highest) +
                                                      ", the highest programmed page of the block");
  }
  for (uint64_t sector = first; sector < first + count; ++sector) {
    if (file.IsProgrammed(page.page, sector)) {
      return Refuse(NandRefusal::kNotErased, where + ": sector " + std::to_string(sector) +
                                                 " not erased since it was programmed");
    }
  }
  return std::nullopt;
}

// Judges the program about to happen, hence the next count rather than the present one. It must be
// called before CountProgram, or the block would wear out one program early.
bool NandArray::ProgramFails(const NandPageAddress& page) const {
  const uint32_t count = NextCount(counters_->Programs(NandBlockIndex(flash_, page.block)));
  const uint32_t wear_out = WearOutOf(nand_.program_wear_out, page.block);
  return std::find(nand_.program_failures.begin(), nand_.program_failures.end(), page) !=
             nand_.program_failures.end() ||
         (wear_out != 0 && count >= wear_out);
}

// Failed programs go through here as well: the data crossed the bus and the block was worn, so
// only the failure total sets them apart.
void NandArray::CountProgram(const NandPageAddress& page, uint64_t bus_bytes, bool failed) {
  counters_->Add(NandTotal::kPrograms, 1);
  Account(nand_.timing.program_us, bus_bytes);
  counters_->CountProgram(NandBlockIndex(flash_, page.block));
  if (failed) counters_->Add(NandTotal::kProgramFailures, 1);
}

NandOutcome NandArray::Program(const NandPageAddress& page, uint64_t offset,
                               std::span<const uint8_t> data) {
  const uint64_t first = offset / kSector;
  // Rounds up, so a last sector that is only partly filled counts as programmed.
  const uint64_t count = (data.size() + kSector - 1) / kSector;
  // The offset must start a sector, and empty data is refused as out of range along with addresses
  // that do not exist.
  if (!InArray(page.block) || page.page >= flash_.pages_per_block || offset % kSector != 0 ||
      count == 0 || first + count > layout_.sectors_per_page) {
    return Refuse(NandRefusal::kOutOfRange,
                  "program of page " + FormatNandPageAddress(page) + " outside the array");
  }
  NandBlockFile* file = BlockOf(page.block);
  if (file == nullptr) return NandOutcome::kStorageFault;
  if (std::optional<NandOutcome> refused = CheckProgram(page, *file, first, count)) {
    return *refused;
  }
  if (ProgramFails(page)) {
    CountProgram(page, data.size(), true);
    return NandOutcome::kProgramFailed;
  }
  const uint64_t raw = layout_.raw_page_size;
  // Sectors can reach past the raw page; bytes there are dropped, though their sectors still count
  // as programmed. With a raw page of 18,048 bytes, 512 bytes at offset 17,920 store 128.
  const uint64_t stored = offset >= raw ? 0 : std::min<uint64_t>(data.size(), raw - offset);
  // An offset past the raw page is pulled back to its end, where the data to store is empty.
  if (!file->WriteBytes(page.page, std::min(offset, raw), data.first(stored), first, count,
                        &fault_)) {
    return NandOutcome::kStorageFault;
  }
  CountProgram(page, data.size(), false);
  return NandOutcome::kDone;
}

// Gives equal bytes the same number, so defining a pattern twice stores it once. Numbers are tried
// from 0 up, and the search ends at the first one PatternOf cannot supply.
bool NandArray::DefinePattern(std::span<const uint8_t> bytes, uint32_t* pattern) {
  if (bytes.empty()) {
    fault_ = "a pattern needs at least one byte";
    return false;
  }
  for (uint32_t number = 0;; ++number) {
    const std::vector<uint8_t>* known = PatternOf(number);
    if (known == nullptr) {
      // The first free number: keep the bytes under it.
      const std::string path = (std::filesystem::path(folder_) / PatternFileName(number)).string();
      if (const int error = WriteHostFile(path, bytes, false)) {
        fault_ = HostFailureText(path, HostOperation::kWrite, error);
        return false;
      }
      // Kept in memory only after the file was written, so a number handed out can be found again
      // in a later run.
      patterns_[number].assign(bytes.begin(), bytes.end());
      *pattern = number;
      return true;
    }
    if (std::equal(known->begin(), known->end(), bytes.begin(), bytes.end())) {
      *pattern = number;
      return true;
    }
  }
}

// Loads a pattern on first use and then serves it from memory. Null means the file is absent,
// cannot be read or is empty; failures are not remembered, so a later call looks again.
const std::vector<uint8_t>* NandArray::PatternOf(uint32_t pattern) {
  auto found = patterns_.find(pattern);
  if (found != patterns_.end()) return &found->second;
  const std::string path = (std::filesystem::path(folder_) / PatternFileName(pattern)).string();
  if (CheckHost(path, HostOperation::kRead) != 0) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // Read takes positions modulo the pattern's length, so an empty pattern must never get through.
  if (bytes.empty()) return nullptr;
  return &(patterns_[pattern] = std::move(bytes));
}

NandOutcome NandArray::ProgramPattern(const NandPageAddress& page, const PageRecipe& recipe) {
  if (!InArray(page.block) || page.page >= flash_.pages_per_block) {
    return Refuse(NandRefusal::kOutOfRange,
                  "program of page " + FormatNandPageAddress(page) + " outside the array");
  }
  // Checked before the block is touched, so that no page is left with a recipe whose bytes cannot
  // be found.
  if (PatternOf(recipe.pattern) == nullptr) {
    fault_ = "pattern " + std::to_string(recipe.pattern) + " is not kept in " + folder_;
    return NandOutcome::kStorageFault;
  }
  NandBlockFile* file = BlockOf(page.block);
  if (file == nullptr) return NandOutcome::kStorageFault;
  // A recipe fills the whole page, so a single programmed sector is enough to refuse it.
  if (std::optional<NandOutcome> refused = CheckProgram(page, *file, 0, layout_.sectors_per_page)) {
    return *refused;
  }
  // The controller moves the whole page to the chip, as it would host data.
  if (ProgramFails(page)) {
    CountProgram(page, layout_.raw_page_size, true);
    return NandOutcome::kProgramFailed;
  }
  // Only the recipe is stored; Read works out the bytes from the pattern each time.
  if (!file->WriteRecipe(page.page, recipe, &fault_)) return NandOutcome::kStorageFault;
  CountProgram(page, layout_.raw_page_size, false);
  return NandOutcome::kDone;
}

NandOutcome NandArray::Read(const NandPageAddress& page, uint64_t offset, bool raw,
                            std::span<uint8_t> out, std::vector<uint32_t>* failed_codewords) {
  // Whatever is not filled in below reads as erased: sectors never programmed, bytes past the raw
  // page, and bad blocks apart from their mark.
  std::fill(out.begin(), out.end(), uint8_t{0xFF});
  failed_codewords->clear();
  if (!InArray(page.block) || page.page >= flash_.pages_per_block) {
    return Refuse(NandRefusal::kOutOfRange,
                  "read of page " + FormatNandPageAddress(page) + " outside the array");
  }
  const uint64_t raw_size = layout_.raw_page_size;
  // A bad block is answered without its file, and neither bit errors nor bad columns apply to it.
  // The read still counts and takes time.
  if (IsFactoryBad(page.block)) {
    CountRead(out.size());
    // The mark sits in the first spare byte, right after the page's data, so a read shows it only
    // when its range covers that byte.
    const uint64_t mark = flash_.page_size;
    const bool first = page.page < choice::kNandBadBlockMarkedPages;
    // With 256 pages a block and 2 marked pages, this holds for pages 254 and 255. Adding on the
    // left avoids a subtraction that could wrap for very small blocks.
    const bool last = page.page + choice::kNandBadBlockMarkedPages >= flash_.pages_per_block;
    const bool marked =
        ((nand_.bad_block_mark_pages & choice::kNandMarkFirstPages) != 0 && first) ||
        ((nand_.bad_block_mark_pages & choice::kNandMarkLastPages) != 0 && last);
    if (marked && flash_.spare_size > 0 && mark >= offset && mark < offset + out.size()) {
      out[mark - offset] = choice::kNandBadBlockMark;
    }
    return NandOutcome::kDone;
  }
  // A read the host fails is no read of the cells: nothing is counted.
  NandBlockFile* file = BlockOf(page.block);
  if (file == nullptr) return NandOutcome::kStorageFault;
  if (std::optional<PageRecipe> recipe = file->RecipeOf(page.page)) {
    const std::vector<uint8_t>* pattern = PatternOf(recipe->pattern);
    if (pattern == nullptr) {
      fault_ = "pattern " + std::to_string(recipe->pattern) + " of page " +
               FormatNandPageAddress(page) + " is missing from " + folder_;
      return NandOutcome::kStorageFault;
    }
    const uint64_t end = std::min<uint64_t>(offset + out.size(), raw_size);
    const uint64_t length = pattern->size();
    uint64_t at = offset;
    while (at < end) {
      // Positions count from the start of the page, so a read from the middle sees the same bytes
      // as a full one. With a 10-byte pattern and recipe offset 7, the first run copies 3 bytes
      // from position 7, and the next starts at position 0.
      const uint64_t from = (recipe->offset + at) % length;
      const uint64_t run = std::min(end - at, length - from);
      std::copy_n(pattern->begin() + static_cast<std::ptrdiff_t>(from), run,
                  out.begin() + static_cast<std::ptrdiff_t>(at - offset));
      at += run;
    }
  } else {
    for (uint64_t at = offset; at < offset + out.size() && at < raw_size; at += kSector) {
      if (!file->IsProgrammed(page.page, at / kSector)) continue;
      // The piece ends with the sector, the raw page or the caller's buffer, whichever comes
      // first.
      const uint64_t length = std::min({kSector, raw_size - at, offset + out.size() - at});
      if (!file->ReadBytes(page.page, at, out.subspan(at - offset, length), &fault_)) {
        return NandOutcome::kStorageFault;
      }
    }
  }
  CountRead(out.size());
  // A raw read bypasses error correction: it shows the flipped bits and never reports a code word
  // as failed.
  if (raw) {
    ApplyBitErrors(page, offset, out);
    return NandOutcome::kDone;
  }
  for (const NandBitErrors& errors : nand_.bit_errors) {
    // Up to ecc_bits errors count as corrected, and the stored bytes go out unchanged. With a
    // limit of 40, a code word with 40 wrong bits passes and one with 41 fails.
    if (errors.page != page || errors.bits <= nand_.ecc_bits) continue;
    const uint64_t start = uint64_t{errors.codeword} * nand_.codeword_size;
    const uint64_t end = std::min<uint64_t>(start + nand_.codeword_size, raw_size);
    // Only code words the read touches are reported. With 1024-byte code words, number 2 covers
    // bytes 2048 to 3071, so a read of the first 2048 bytes does not list it.
    if (start < offset + out.size() && end > offset) failed_codewords->push_back(errors.codeword);
  }
  if (failed_codewords->empty()) return NandOutcome::kDone;
  counters_->Add(NandTotal::kUncorrectableReads, 1);
  // The buffer still holds the stored bytes here, without flipped bits; the caller learns of the
  // failure from the outcome and the list.
  return NandOutcome::kUncorrectable;
}

// The errors of a code word sit at fixed, evenly spread bits, so every read of the page shows
// the same ones.
void NandArray::ApplyBitErrors(const NandPageAddress& page, uint64_t offset,
                               std::span<uint8_t> out) const {
  const uint64_t raw_size = layout_.raw_page_size;
  for (const NandBitErrors& errors : nand_.bit_errors) {
    if (errors.page != page || errors.bits == 0) continue;
    const uint64_t start = uint64_t{errors.codeword} * nand_.codeword_size;
    // A code word beyond the raw page has no bits to flip, and the subtraction below would wrap.
    if (start >= raw_size) continue;
    const uint64_t bits = std::min<uint64_t>(nand_.codeword_size, raw_size - start) * 8;
    const uint64_t stride = bits / errors.bits;
    for (uint64_t k = 0; k < errors.bits; ++k) {
      // Each error sits in the middle of its stretch. Four errors in a 1024-byte code word give a
      // stride of 2048 bits and flip bits 1024, 3072, 5120 and 7168, counted from its start.
      const uint64_t bit = start * 8 + k * stride + stride / 2;
      const uint64_t byte = bit / 8;
      // Positions are worked out for the whole page first, so a partial read shows the same errors
      // as a full one.
      if (byte < offset || byte >= offset + out.size()) continue;
      out[byte - offset] = static_cast<uint8_t>(out[byte - offset] ^ (1u << (bit % 8)));
    }
  }
  // Bad columns belong to the plane, so they show on every page of the block, erased ones
  // included.
  for (uint64_t byte : BadColumnsOf(page.block)) {
    if (byte >= offset && byte < offset + out.size()) out[byte - offset] ^= kBadColumnBit;
  }
}

std::vector<uint64_t> NandArray::BadColumnsOf(const NandBlockAddress& block) const {
  std::vector<uint64_t> columns;
  // Both values are divisors below.
  if (flash_.planes == 0 || flash_.blocks == 0) return columns;
  // The block number runs on across the dies, so it is first brought back to its place within the
  // die. With 1001 blocks a die and 2 planes, block 1001 is block 0 of the second die and lies in
  // plane 0, not 1.
  const uint32_t plane = block.block % flash_.blocks % flash_.planes;
  for (const NandBadColumn& column : nand_.bad_columns) {
    if (column.channel == block.channel && column.chip_enable == block.chip_enable &&
        column.plane == plane) {
      columns.push_back(column.column);
    }
  }
  return columns;
}

}  // namespace sim
