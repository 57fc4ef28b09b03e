/*
 * Simulates the drive's flash array on disk, with one file for each block that holds data and a
 * map in it of the programmed sectors. Erasing removes the file, programming refuses a sector
 * already marked in the map, and reading gives 0xFF wherever nothing was programmed. Configured
 * bad blocks, erase and program failures and bit errors are laid over this without changing the
 * stored bytes. When the disk itself fails, the outcome is kStorageFault and fault_ holds the
 * reason.
 */
#include "nand_array.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "nand_geometry.h"

namespace sim {

namespace {

constexpr uint64_t kSector = choice::kNandSectorSize;

// The block of a file name "c<channel>-e<chip enable>-b<block>.blk"; false for any other name.
bool ParseBlockFileName(const std::string& name, NandBlockAddress* block) {
  unsigned channel = 0, chip_enable = 0, number = 0;
  int end = 0;
  // The %n is not counted in the result but tells how far the match went. "c0-e1-b5" yields three
  // numbers yet leaves end at 0, and "c0-e1-b5.blk.tmp" stops short of the name's end, so both are
  // rejected.
  if (std::sscanf(name.c_str(), "c%u-e%u-b%u.blk%n", &channel, &chip_enable, &number, &end) != 3 ||
      static_cast<size_t>(end) != name.size()) {
    return false;
  }
  *block = NandBlockAddress{channel, chip_enable, number};
  return true;
}

// Has to stay in step with ParseBlockFileName, or EraseAll would pass over the files named here.
std::string BlockFileName(const NandBlockAddress& block) {
  return "c" + std::to_string(block.channel) + "-e" + std::to_string(block.chip_enable) + "-b" +
         std::to_string(block.block) + ".blk";
}

}  // namespace

NandArray::NandArray(std::string folder, const FlashGeometry& flash, const NandConfig& nand)
    : folder_((std::filesystem::path(folder) / choice::kNandFolderName).string()),
      flash_(flash),
      nand_(nand),
      layout_(BlockLayoutOf(flash)) {}

NandBlockFile NandArray::FileOf(const NandBlockAddress& block) const {
  return NandBlockFile((std::filesystem::path(folder_) / BlockFileName(block)).string(), layout_);
}

bool NandArray::IsFactoryBad(const NandBlockAddress& block) const {
  return std::find(nand_.factory_bad_blocks.begin(), nand_.factory_bad_blocks.end(), block) !=
         nand_.factory_bad_blocks.end();
}

NandOutcome NandArray::Erase(const NandBlockAddress& block) {
  // A configured failure is reported before the file is touched, so the block keeps its contents.
  if (IsFactoryBad(block) || std::find(nand_.erase_failures.begin(), nand_.erase_failures.end(),
                                       block) != nand_.erase_failures.end()) {
    return NandOutcome::kEraseFailed;
  }
  return FileOf(block).Remove(&fault_) ? NandOutcome::kDone : NandOutcome::kStorageFault;
}

NandOutcome NandArray::EraseAll() {
  std::error_code error;
  // Without a folder no block was ever stored, so the array already counts as erased.
  if (!std::filesystem::exists(folder_, error)) return NandOutcome::kDone;
  // The addresses are gathered first so that no file is removed while the directory is being
  // walked.
  std::vector<NandBlockAddress> blocks;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    NandBlockAddress block;
    if (ParseBlockFileName(entry.path().filename().string(), &block)) blocks.push_back(block);
  }
  if (error) {
    fault_ = folder_ + ": " + error.message();
    return NandOutcome::kStorageFault;
  }
  for (const NandBlockAddress& block : blocks) {
    // Only a disk fault stops the run; a block that fails to erase is passed over and keeps its
    // data.
    if (Erase(block) == NandOutcome::kStorageFault) return NandOutcome::kStorageFault;
  }
  return NandOutcome::kDone;
}

NandOutcome NandArray::Program(const NandPageAddress& page, uint64_t offset,
                               std::span<const uint8_t> data) {
  if (IsFactoryBad(page.block) ||
      std::find(nand_.program_failures.begin(), nand_.program_failures.end(), page) !=
          nand_.program_failures.end()) {
    return NandOutcome::kProgramFailed;
  }
  const NandBlockFile file = FileOf(page.block);
  std::vector<uint8_t> map;
  if (!file.ReadMap(&map, &fault_)) return NandOutcome::kStorageFault;
  const uint64_t first = offset / kSector;
  // A partly filled last sector counts as a whole one: two and a half sectors of data mark three,
  // and the rest of the third cannot be programmed before an erase.
  const uint64_t count = (data.size() + kSector - 1) / kSector;
  // All sectors are checked before any is marked, so a refused program leaves the block as it was.
  for (uint64_t sector = first; sector < first + count; ++sector) {
    if (file.IsProgrammed(map, page.page, sector)) return NandOutcome::kProgramRefused;
  }
  for (uint64_t sector = first; sector < first + count; ++sector) {
    file.MarkProgrammed(&map, page.page, sector);
  }
  const uint64_t raw = layout_.raw_page_size;
  // Bytes past the raw page are dropped. With a raw page of 9216, 2048 bytes at offset 8192 store
  // only the first 1024, and an offset at or past the end stores none.
  const uint64_t stored = offset >= raw ? 0 : std::min<uint64_t>(data.size(), raw - offset);
  return file.WriteBytes(page.page, std::min(offset, raw), data.first(stored), map, &fault_)
             ? NandOutcome::kDone
             : NandOutcome::kStorageFault;
}

NandOutcome NandArray::Read(const NandPageAddress& page, uint64_t offset, bool raw,
                            std::span<uint8_t> out, std::vector<uint32_t>* failed_codewords) {
  // Sets the erased value for everything the code below does not fill, including sectors never
  // programmed and bytes past the raw page.
  std::fill(out.begin(), out.end(), uint8_t{0xFF});
  failed_codewords->clear();
  const uint64_t raw_size = layout_.raw_page_size;
  if (IsFactoryBad(page.block)) {
    // The mark sits in the first spare byte, at offset page_size, and only in the first pages of
    // the block. For a page size of 8192, a read of bytes 0 to 8191 misses it, while one starting
    // at 8192 has it in its first byte.
    const uint64_t mark = flash_.page_size;
    if (page.page < choice::kNandBadBlockMarkedPages && flash_.spare_size > 0 && mark >= offset &&
        mark < offset + out.size()) {
      out[mark - offset] = choice::kNandBadBlockMark;
    }
    return NandOutcome::kDone;
  }
  const NandBlockFile file = FileOf(page.block);
  std::vector<uint8_t> map;
  if (!file.ReadMap(&map, &fault_)) return NandOutcome::kStorageFault;
  for (uint64_t at = offset; at < offset + out.size() && at < raw_size; at += kSector) {
    if (!file.IsProgrammed(map, page.page, at / kSector)) continue;
    // The last piece is cut at the end of the raw page or of the output, whichever comes first.
    const uint64_t length = std::min({kSector, raw_size - at, offset + out.size() - at});
    if (!file.ReadBytes(page.page, at, out.subspan(at - offset, length), &fault_)) {
      return NandOutcome::kStorageFault;
    }
  }
  // A raw read shows the flipped bits. A corrected read returns the stored bytes and only reports
  // the code words with more errors than ecc_bits can mend.
  if (raw) {
    ApplyBitErrors(page, offset, out);
    return NandOutcome::kDone;
  }
  for (const NandBitErrors& errors : nand_.bit_errors) {
    if (errors.page != page || errors.bits <= nand_.ecc_bits) continue;
    const uint64_t start = uint64_t{errors.codeword} * nand_.codeword_size;
    const uint64_t end = std::min<uint64_t>(start + nand_.codeword_size, raw_size);
    // Counts only code words that overlap the bytes asked for. With code words of 1024 bytes,
    // number 2 covers 2048 to 3071, so a read of the first 2048 bytes is not failed by it.
    if (start < offset + out.size() && end > offset) failed_codewords->push_back(errors.codeword);
  }
  return failed_codewords->empty() ? NandOutcome::kDone : NandOutcome::kUncorrectable;
}

// The errors of a code word sit at fixed, evenly spread bits, so every read of the page shows
// the same ones.
void NandArray::ApplyBitErrors(const NandPageAddress& page, uint64_t offset,
                               std::span<uint8_t> out) const {
  const uint64_t raw_size = layout_.raw_page_size;
  for (const NandBitErrors& errors : nand_.bit_errors) {
    // Zero errors must be skipped here, as the count is a divisor below.
    if (errors.page != page || errors.bits == 0) continue;
    const uint64_t start = uint64_t{errors.codeword} * nand_.codeword_size;
    if (start >= raw_size) continue;
    const uint64_t bits = std::min<uint64_t>(nand_.codeword_size, raw_size - start) * 8;
    // Each error takes the middle of its own equal stretch. Four errors in 1024 bytes, or 8192
    // bits, give a stride of 2048 and flip bits 1024, 3072, 5120 and 7168, the lowest bit of bytes
    // 128, 384, 640 and 896.
    const uint64_t stride = bits / errors.bits;
    for (uint64_t k = 0; k < errors.bits; ++k) {
      const uint64_t bit = start * 8 + k * stride + stride / 2;
      const uint64_t byte = bit / 8;
      // Positions are counted from the start of the page, so reads of different windows agree on
      // which bits are wrong.
      if (byte < offset || byte >= offset + out.size()) continue;
      out[byte - offset] = static_cast<uint8_t>(out[byte - offset] ^ (1u << (bit % 8)));
    }
  }
}

}  // namespace sim
