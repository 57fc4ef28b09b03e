/*
 * Keeps one flash block in one host file: a head, a bit map of programmed sectors, one recipe
 * entry a page, then the raw pages. Load brings the map and recipes into memory and works out the
 * highest programmed page; IsProgrammed and RecipeOf answer from that copy, while ReadBytes goes
 * to the file. A write puts its bytes or recipe in the file first and the map last, through
 * Commit, so an interrupted change leaves sectors the map does not list. Erase removes the file,
 * and the next write makes it again through EnsureFile. A descriptor of -1 stands for a block
 * without a file.
 */
#include "nand_block_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "host_files.h"
#include "nand_geometry.h"
#include "platform/byte_order.h"

namespace sim {

namespace {

constexpr char kMagic[8] = {'S', 'I', 'M', 'N', 'A', 'N', 'D', 'B'};
// Load compares the whole head, so a file written under another number is refused, not converted.
constexpr uint32_t kVersion = 2;
constexpr size_t kHeadSize = 32;
constexpr size_t kVersionOffset = 8;
constexpr size_t kPagesOffset = 12;
constexpr size_t kRawPageSizeOffset = 16;
constexpr size_t kSectorsOffset = 20;
constexpr size_t kMapSizeOffset = 24;
constexpr size_t kDataOffsetOffset = 28;
static_assert(kDataOffsetOffset + 4 == kHeadSize);

// A recipe entry: kind (0 none, 1 pattern), pattern number, offset; little-endian.
constexpr size_t kRecipeSize = 16;
constexpr size_t kRecipeKindOffset = 0;
constexpr size_t kRecipePatternOffset = 4;
constexpr size_t kRecipeOffsetOffset = 8;
constexpr uint32_t kRecipeKindPattern = 1;
static_assert(kRecipeOffsetOffset + 8 == kRecipeSize);

using Head = std::array<uint8_t, kHeadSize>;

// The head depends on the layout alone: EnsureFile writes it and Load expects the very same bytes.
// The magic and six 4-byte fields fill it without a gap, 8 + 6 * 4 = 32.
Head HeadOf(const NandBlockLayout& layout) {
  Head head{};
  std::memcpy(head.data(), kMagic, sizeof(kMagic));
  platform::PutLe32(&head[kVersionOffset], kVersion);
  platform::PutLe32(&head[kPagesOffset], layout.pages);
  platform::PutLe32(&head[kRawPageSizeOffset], layout.raw_page_size);
  platform::PutLe32(&head[kSectorsOffset], layout.sectors_per_page);
  platform::PutLe32(&head[kMapSizeOffset], layout.map_size);
  platform::PutLe32(&head[kDataOffsetOffset], static_cast<uint32_t>(layout.data_offset));
  return head;
}

// The constant false lets callers fail in one return statement. `reason` is written unchecked, so
// it must not be null.
bool Fail(std::string* reason, const std::string& text) {
  *reason = text;
  return false;
}

uint64_t AlignToSector(uint64_t value) {
  return (value + choice::kNandSectorSize - 1) / choice::kNandSectorSize * choice::kNandSectorSize;
}

// 0 when `out` was read whole, -1 when the file ends first, else the errno.
int ReadAll(int fd, uint64_t position, std::span<uint8_t> out) {
  // A read may return fewer bytes than asked for, so the loop goes on from what has arrived. Errno
  // values are positive, which keeps -1 free for a file that ends early.
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t got =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return -1;
    done += static_cast<size_t>(got);
  }
  return 0;
}

}  // namespace

NandBlockLayout BlockLayoutOf(const FlashGeometry& flash) {
  NandBlockLayout layout;
  layout.pages = flash.pages_per_block;
  layout.raw_page_size = static_cast<uint32_t>(RawPageSize(flash));
  layout.sectors_per_page = static_cast<uint32_t>(SectorsPerPage(flash));
  const uint64_t bits = uint64_t{layout.pages} * layout.sectors_per_page;
  // One bit a sector, rounded up to whole bytes: 3 pages of 3 sectors need 9 bits, so 2 bytes.
  // With 128 pages of 4 sectors the map takes 64 bytes, the recipes start at 32 + 64 = 96 and end
  // at 96 + 128 * 16 = 2144, which is then rounded up for page 0.
  layout.map_size = static_cast<uint32_t>((bits + 7) / 8);
  layout.recipes_offset = kHeadSize + uint64_t{layout.map_size};
  // The pages start on a sector boundary after the head, the map and the recipes.
  layout.data_offset = AlignToSector(layout.recipes_offset + uint64_t{layout.pages} * kRecipeSize);
  return layout;
}

bool NandBlockFile::Load(std::string path, const NandBlockLayout& layout, NandBlockFile* block,
                         std::string* reason) {
  // Everything is built in a local object and moved out only on success: a failed load leaves
  // `*block` untouched, and the local's destructor closes the descriptor.
  NandBlockFile loaded;
  loaded.path_ = std::move(path);
  loaded.layout_ = layout;
  // Zeros are the erased state an absent file needs, and the sizes set here tell ReadAll how much
  // to read.
  loaded.map_.assign(layout.map_size, 0);
  loaded.recipes_.assign(size_t{layout.pages} * kRecipeSize, 0);
  if (const int error = CheckHost(loaded.path_, HostOperation::kRead)) {
    return Fail(reason, HostFailureText(loaded.path_, HostOperation::kRead, error));
  }
  // Opened for writing too, as later programs use the same descriptor. Without O_CREAT, loading an
  // erased block makes no file.
  loaded.fd_ = ::open(loaded.path_.c_str(), O_RDWR | O_CLOEXEC);
  if (loaded.fd_ < 0) {
    if (errno == ENOENT) {
      *block = std::move(loaded);
      return true;
    }
    return loaded.HostFailed(HostOperation::kRead, errno, reason);
  }
  Head head{};
  int read = ReadAll(loaded.fd_, 0, head);
  // An errno is a failure of the host and is noted through HostFailed; a file that is too short is
  // only reported in the reason.
  if (read > 0) return loaded.HostFailed(HostOperation::kRead, read, reason);
  if (read < 0) return Fail(reason, loaded.path_ + ": the block head cannot be read");
  // Another geometry would put the sector bits and the pages at other positions, so any difference
  // in the head ends the load.
  if (head != HeadOf(layout)) {
    return Fail(reason, loaded.path_ + ": the block head does not match the flash geometry");
  }
  read = ReadAll(loaded.fd_, kHeadSize, loaded.map_);
  if (read == 0) read = ReadAll(loaded.fd_, layout.recipes_offset, loaded.recipes_);
  if (read > 0) return loaded.HostFailed(HostOperation::kRead, read, reason);
  if (read < 0) {
    return Fail(reason, loaded.path_ + ": the sector map or the page recipes are cut short");
  }
  // The highest page is not stored in the file, so it is found from the map, last page first. The
  // test comes before the decrement, so the unsigned counter ends cleanly after page 0: 4 pages
  // are visited as 3, 2, 1, 0.
  for (uint32_t page = layout.pages; page-- > 0;) {
    bool programmed = false;
    for (uint64_t sector = 0; sector < layout.sectors_per_page && !programmed; ++sector) {
      programmed = loaded.IsProgrammed(page, sector);
    }
    if (programmed) {
      loaded.highest_ = page;
      break;
    }
  }
  *block = std::move(loaded);
  return true;
}

bool NandBlockFile::HostFailed(HostOperation operation, int error, std::string* reason) const {
  NoteHostFailure(path_, operation, error);
  return Fail(reason, HostFailureText(path_, operation, error));
}

NandBlockFile::~NandBlockFile() {
  Close();
}

// The member initializers have set the descriptor to -1 by now, so the Close in the assignment has
// nothing to close.
NandBlockFile::NandBlockFile(NandBlockFile&& other) noexcept {
  *this = std::move(other);
}

NandBlockFile& NandBlockFile::operator=(NandBlockFile&& other) noexcept {
  if (this != &other) {
    // The own descriptor would leak if it were overwritten while open. The source gets -1 below,
    // so its destructor does not close the descriptor taken over here.
    Close();
    path_ = std::move(other.path_);
    layout_ = other.layout_;
    fd_ = std::exchange(other.fd_, -1);
    map_ = std::move(other.map_);
    recipes_ = std::move(other.recipes_);
    highest_ = other.highest_;
  }
  return *this;
}

void NandBlockFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool NandBlockFile::IsProgrammed(uint32_t page, uint64_t sector) const {
  // Bits run sector by sector through the pages, lowest bit of a byte first: with 4 sectors a
  // page, page 3 sector 1 is bit 13, which is bit 5 of byte 1. A sector number past the page would
  // land on the next page's bits, so callers keep it in range.
  const uint64_t bit = uint64_t{page} * layout_.sectors_per_page + sector;
  return bit / 8 < map_.size() && ((map_[bit / 8] >> (bit % 8)) & 1) != 0;
}

// Changes the map in memory only; it reaches the file through Commit.
void NandBlockFile::MarkProgrammed(uint32_t page, uint64_t sector) {
  const uint64_t bit = uint64_t{page} * layout_.sectors_per_page + sector;
  if (bit / 8 < map_.size()) map_[bit / 8] = static_cast<uint8_t>(map_[bit / 8] | 1u << (bit % 8));
}

std::optional<PageRecipe> NandBlockFile::RecipeOf(uint32_t page) const {
  // A recipe counts only with the page's sectors programmed: an entry whose map write failed
  // is no data.
  if (page >= layout_.pages || !IsProgrammed(page, 0)) return std::nullopt;
  const uint8_t* entry = &recipes_[size_t{page} * kRecipeSize];
  // A page written as host bytes has its sectors programmed but its entry still at kind 0, so it
  // has no recipe.
  if (platform::GetLe32(entry + kRecipeKindOffset) != kRecipeKindPattern) return std::nullopt;
  const uint64_t offset = uint64_t{platform::GetLe32(entry + kRecipeOffsetOffset)} |
                          uint64_t{platform::GetLe32(entry + kRecipeOffsetOffset + 4)} << 32;
  return PageRecipe{platform::GetLe32(entry + kRecipePatternOffset), offset};
}

// Callers run this before they touch the map or the recipes, so a new file starts out as an erased
// block. They use `made` to take the file away if a later step fails.
bool NandBlockFile::EnsureFile(bool* made, std::string* reason) {
  *made = false;
  if (fd_ >= 0) return true;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);
  if (error) return HostFailed(HostOperation::kWrite, error.value(), reason);
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return HostFailed(HostOperation::kWrite, errno, reason);
  *made = true;
  const Head head = HeadOf(layout_);
  if (WriteAt(0, head, reason) && WriteAt(kHeadSize, map_, reason) &&
      WriteAt(layout_.recipes_offset, recipes_, reason)) {
    return true;
  }
  // A file with only part of its head, map or recipes would make the next Load fail, whereas an
  // absent one loads as erased.
  DropMadeFile();
  return false;
}

// Only for a file made by the change in progress; an older file holds earlier pages that would be
// lost.
void NandBlockFile::DropMadeFile() {
  Close();
  ::unlink(path_.c_str());
}

bool NandBlockFile::WriteAt(uint64_t position, std::span<const uint8_t> bytes,
                            std::string* reason) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(position + done));
    if (put < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as a full disk instead of being retried
    // forever.
    if (put <= 0) return HostFailed(HostOperation::kWrite, put < 0 ? errno : ENOSPC, reason);
    done += static_cast<size_t>(put);
  }
  return true;
}

// Writing the map is the step that makes a change count. `map_before` and `highest_before` must be
// copies taken before the first MarkProgrammed.
bool NandBlockFile::Commit(bool made, const std::vector<uint8_t>& map_before,
                           std::optional<uint32_t> highest_before, std::string* reason) {
  if (WriteAt(kHeadSize, map_, reason)) return true;
  // The page stays unprogrammed: in memory, and in the file as far as it can be put back.
  map_ = map_before;
  highest_ = highest_before;
  if (made) {
    DropMadeFile();
  } else {
    // Part of the new map may have reached the file, so the old one is written over it. The
    // separate string keeps the first failure's text in `reason`.
    std::string ignored;
    WriteAt(kHeadSize, map_, &ignored);
  }
  return false;
}

bool NandBlockFile::WriteBytes(uint32_t page, uint64_t offset, std::span<const uint8_t> data,
                               uint64_t first, uint64_t count, std::string* reason) {
  // The byte range and the sector range are checked separately and not against each other: the
  // caller makes them agree.
  if (page >= layout_.pages || offset + data.size() > layout_.raw_page_size ||
      first + count > layout_.sectors_per_page) {
    return Fail(reason, path_ + ": write outside the page");
  }
  if (const int error = CheckHost(path_, HostOperation::kWrite)) {
    return Fail(reason, HostFailureText(path_, HostOperation::kWrite, error));
  }
  bool made = false;
  if (!EnsureFile(&made, reason)) return false;
  // Past the end of the file the write leaves a hole: unwritten pages take no space. Bytes that
  // reach the file before a failure are no data: the map does not list their sectors.
  if (!WriteAt(layout_.data_offset + uint64_t{page} * layout_.raw_page_size + offset, data,
               reason)) {
    if (made) DropMadeFile();
    return false;
  }
  const std::vector<uint8_t> map_before = map_;
  const std::optional<uint32_t> highest_before = highest_;
  for (uint64_t sector = first; sector < first + count; ++sector) MarkProgrammed(page, sector);
  if (!highest_ || page > *highest_) highest_ = page;
  return Commit(made, map_before, highest_before, reason);
}

bool NandBlockFile::WriteRecipe(uint32_t page, const PageRecipe& recipe, std::string* reason) {
  if (page >= layout_.pages) return Fail(reason, path_ + ": write outside the block");
  if (const int error = CheckHost(path_, HostOperation::kWrite)) {
    return Fail(reason, HostFailureText(path_, HostOperation::kWrite, error));
  }
  bool made = false;
  if (!EnsureFile(&made, reason)) return false;
  // The entry is changed in memory first and written from there, so each failure below has to put
  // the old 16 bytes back. No page bytes are written.
  uint8_t* entry = &recipes_[size_t{page} * kRecipeSize];
  std::array<uint8_t, kRecipeSize> before{};
  std::copy_n(entry, kRecipeSize, before.begin());
  platform::PutLe32(entry + kRecipeKindOffset, kRecipeKindPattern);
  platform::PutLe32(entry + kRecipePatternOffset, recipe.pattern);
  platform::PutLe32(entry + kRecipeOffsetOffset, static_cast<uint32_t>(recipe.offset));
  platform::PutLe32(entry + kRecipeOffsetOffset + 4, static_cast<uint32_t>(recipe.offset >> 32));
  if (!WriteAt(layout_.recipes_offset + size_t{page} * kRecipeSize,
               std::span<const uint8_t>(entry, kRecipeSize), reason)) {
    std::copy(before.begin(), before.end(), entry);
    if (made) DropMadeFile();
    return false;
  }
  const std::vector<uint8_t> map_before = map_;
  const std::optional<uint32_t> highest_before = highest_;
  for (uint64_t sector = 0; sector < layout_.sectors_per_page; ++sector) {
    MarkProgrammed(page, sector);
  }
  if (!highest_ || page > *highest_) highest_ = page;
  if (Commit(made, map_before, highest_before, reason)) return true;
  // Commit restores the map and the highest page but knows nothing of the recipe.
  std::copy(before.begin(), before.end(), entry);
  return false;
}

bool NandBlockFile::ReadBytes(uint32_t page, uint64_t offset, std::span<uint8_t> out,
                              std::string* reason) const {
  // An erased block has no descriptor and fails here. Neither the map nor the recipe is looked at:
  // an unwritten page inside the file is a hole that reads as zeros, so callers ask IsProgrammed
  // and RecipeOf first.
  if (page >= layout_.pages || offset + out.size() > layout_.raw_page_size || fd_ < 0) {
    return Fail(reason, path_ + ": read outside the page");
  }
  if (const int error = CheckHost(path_, HostOperation::kRead)) {
    return Fail(reason, HostFailureText(path_, HostOperation::kRead, error));
  }
  const int read =
      ReadAll(fd_, layout_.data_offset + uint64_t{page} * layout_.raw_page_size + offset, out);
  if (read > 0) return HostFailed(HostOperation::kRead, read, reason);
  if (read < 0) return Fail(reason, path_ + ": a programmed sector is missing from the file");
  return true;
}

bool NandBlockFile::Erase(std::string* reason) {
  if (const int error = CheckHost(path_, HostOperation::kRemove)) {
    return Fail(reason, HostFailureText(path_, HostOperation::kRemove, error));
  }
  // The file goes first: a block whose file stays keeps its pages, in memory too.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    return HostFailed(HostOperation::kRemove, errno, reason);
  }
  // The path, the layout and the sizes of both vectors stay, so the block can be programmed again
  // without another Load.
  Close();
  std::fill(map_.begin(), map_.end(), uint8_t{0});
  std::fill(recipes_.begin(), recipes_.end(), uint8_t{0});
  highest_.reset();
  return true;
}

}  // namespace sim
