/*
 * Reads hand-written block and page lists from two text files and marks them bad in CE 0 of the
 * final table image. The parsers fill a DebugLists, which ApplyDebugLists then turns into map bits
 * and a smaller count of pages per block for page group 0. A missing or malformed file only
 * shortens the lists; it does not stop the build. The CE 0 descriptor, the final image and the
 * caller's page group count have to be filled in beforehand, because they bound what is marked.
 */
#include "groups/debug_marks.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "groups/group_buffer.h"
#include "tables/block_maps.h"

namespace preformat {

namespace {

constexpr uint16_t kEnd = 0xFFFF;
constexpr uint16_t kRangeToEnd = 0xFFFE;
constexpr size_t kPageListEntries = 1000;

// Reads the words and numbers of a debug file in order. A number is followed by one separator
// character, which is skipped.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool Word() {
    SkipSpace();
    const size_t start = at_;
    while (at_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    return at_ > start;
  }

  // False for anything but one to four hexadecimal digits.
  bool Hex(uint16_t* value) {
    SkipSpace();
    uint32_t v = 0;
    size_t digits = 0;
    while (at_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[at_]))) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[at_])));
      v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
      // A fifth digit is refused before it is consumed, so `v` cannot exceed 0xFFFF and the cast
      // below loses nothing.
      if (++digits > 4) return false;
      ++at_;
    }
    if (digits == 0) return false;
    // Any single character will do: "10-1F" reads as 0x10, then 0x1F. In "10 , 20" the blank is
    // the separator, so the comma makes the next read fail.
    if (at_ < text_.size()) ++at_;  // the separator
    *value = static_cast<uint16_t>(v);
    return true;
  }

 private:
  void SkipSpace() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// Values past the limit are dropped without an error, so that parsing goes on and still reaches
// the headings that follow.
void Add(std::vector<uint16_t>* list, size_t limit, uint16_t value) {
  if (list->size() < limit) list->push_back(value);
}

// One section: heading, single values to FFFF, heading, ranges. False when the text ended or
// broke off inside it.
bool ReadSection(Scanner& scan, size_t limit, std::vector<uint16_t>* list, BuildLog* log) {
  // Values stored before a failure stay in the list; the caller merely stops reading further
  // sections.
  if (!scan.Word()) return false;
  for (uint16_t value = 0;;) {
    if (!scan.Hex(&value)) return false;
    if (value == kEnd) break;
    if (log != nullptr) log->Detail("Address: %d", value);
    Add(list, limit, value);
  }
  if (!scan.Word()) return false;
  for (uint16_t start = 0, end = 0;;) {
    if (!scan.Hex(&start)) return false;
    if (start == kEnd) {
      // The result is ignored because the text may end right after the first FFFF.
      scan.Hex(&end);  // the pair's second half
      return true;
    }
    if (!scan.Hex(&end) || end < start) return false;
    if (log != nullptr) {
      log->Detail("Address: %x", start);
      log->Detail("to");
      log->Detail("%x", end);
    }
    // The end is cut to FFFD, so the two marker values are not listed: 10 to FFFE gives 0x10 to
    // 0xFFFD, and a start of FFFE adds nothing.
    const uint32_t last = std::min<uint32_t>(end, kRangeToEnd - 1);
    for (uint32_t v = start; v <= last && list->size() < limit; ++v)
      list->push_back(static_cast<uint16_t>(v));
    // Such a range closes the section by itself; a closing FFFF pair after it would be taken as
    // the next section's heading.
    if (end >= kRangeToEnd) return true;
  }
}

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

std::optional<uint16_t> ParseLdbtText(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string word;
  for (int i = 0; i < 4; ++i) {
    if (!(in >> word)) return std::nullopt;
  }
  // At most five digits reach stoul, so it can neither throw nor overflow: 99999 converts and is
  // then refused by the test against kEnd.
  if (!(in >> word) || word.empty() || word.size() > 5 ||
      !std::all_of(word.begin(), word.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  const unsigned long value = std::stoul(word);
  if (value >= kEnd) return std::nullopt;  // 0xFFFF ends a list: never a block
  return static_cast<uint16_t>(value);
}

void ParseDebugTestText(std::string_view text, size_t block_limit, size_t page_limit,
                        DebugLists* lists, BuildLog* log) {
  Scanner scan(text);
  if (log != nullptr) log->Detail("Mark Block table:");
  if (!ReadSection(scan, block_limit, &lists->blocks, log)) return;
  if (log != nullptr) log->Detail("Mark Page table:");
  ReadSection(scan, page_limit, &lists->pages, log);
}

DebugLists ReadDebugLists(BuildRun& run, const std::filesystem::path& folder) {
  DebugLists lists;
  // The block lists are cut at CE 0's block count, and entries from ldbt.txt use up part of that
  // room before dbgtest.txt is read.
  const size_t block_limit = run.context.Ces[0].descriptor.blockCount;
  if (std::optional<std::string> text = ReadFile(folder / "ldbt.txt")) {
    if (std::optional<uint16_t> block = ParseLdbtText(*text)) {
      run.log.Detail("Mark LDBT BLock Address: %d", *block);
      Add(&lists.blocks, block_limit, *block);
    } else {
      run.log.Detail("ldbt.txt gives no block number: nothing marked from it");
    }
  }
  run.log.Heading("[ ReadDbgTable ] \n");
  if (std::optional<std::string> text = ReadFile(folder / "dbgtest.txt"))
    ParseDebugTestText(*text, block_limit, kPageListEntries, &lists, &run.log);
  run.log.Heading("\n\n\n\n");
  return lists;
}

void ApplyDebugLists(BuildRun& run, const DebugLists& lists, int planes) {
  TableImage::Ce& image = run.imageFinal->ce[0];
  const IdbtDescriptor& d = run.context.Ces[0].descriptor;
  const uint32_t group = GroupStep(planes);
  // A count of 0 is treated as one page group, and the upper bound keeps `g` inside the group
  // arrays.
  const int groups = std::clamp<int>(run.callerState.numberOfPBD, 1, PREFORMAT_MAX_PAGE_GROUPS);
  const bool tlc_groups = run.info.isTlc != 0 && run.info.multiPageGroup != 0;
  for (uint16_t block : lists.blocks) {
    if (block >= d.blockCount) {
      run.log.Detail("Debug block %d lies past the %d blocks of CE 0: not marked", block,
                     d.blockCount);
      continue;
    }
    // The whole plane group goes bad together: with a group of two, block 7 rounds down to 6, and
    // blocks 6 and 7 are marked.
    const uint32_t first = block / group * group;
    for (uint32_t b = first; b < first + group; ++b) {
      MarkGroupBadEverywhere(image, d, 0, b, 1);
      // Page group 0 was handled by the call above, so this loop starts at 1.
      for (int g = 1; g < groups; ++g) MarkBlockBad(BmtBitmap(image, d, static_cast<size_t>(g)), b);
      if (tlc_groups) {
        GroupBufferView buffer(run.context.GroupBuffers[0]);
        if (buffer.Valid()) buffer.MarkBlock(b);
      }
    }
  }

  // The set removes repeats, since its size is subtracted from the pages per block below: pages 3,
  // 3 and 5 cost two pages, not three.
  std::set<uint16_t> pages;
  for (uint16_t page : lists.pages) {
    if (page >= d.pagesPerBlock) {
      run.log.Detail("Debug page %d lies past the %d pages of a block: not marked", page,
                     d.pagesPerBlock);
      continue;
    }
    pages.insert(page);
  }
  // Without a valid page, the page and sector counts stay as they were.
  if (pages.empty()) return;
  const std::span<uint8_t> map = GroupPageMap(image, d, 0);
  for (uint16_t page : pages) {
    if (page / 8u < map.size()) map[page / 8u] |= static_cast<uint8_t>(1u << (page % 8));
  }
  NftlPageGroup& state = run.callerState.pageGroup[0];
  // The SLC table's page count takes precedence when it is set; the state's own count is used
  // otherwise.
  const uint16_t base =
      image.slc.pagesPerBlock != 0 ? image.slc.pagesPerBlock : state.pagesPerBlock;
  // With 128 pages and 3 marked, 125 remain; marking as many as there are, or more, gives 0
  // instead of wrapping around.
  const uint16_t left = static_cast<uint16_t>(base > pages.size() ? base - pages.size() : 0);
  if (image.slc.pagesPerBlock != 0) image.slc.pagesPerBlock = left;
  // The SLC page record, the caller's state and the sectors per block must agree: 125 pages of 16
  // sectors make 2000 sectors.
  run.slcPages.slcPagesPerBlock[0] = left;
  state.pagesPerBlock = left;
  run.slcPages.sectorsPerBlock[0] = uint32_t{state.sectorsPerPage} * left;
}

bool ApplyDebugMarks(BuildRun& run) {
  const DebugLists lists = ReadDebugLists(run, ".");
  ApplyDebugLists(run, lists, run.info.numberOfPlanes);
  return true;
}

}  // namespace preformat
