/*
 * Turns the text of a part database into a list of sections and finds the one that fits a flash
 * ID. Reading a file leads to the parser, which keeps only headers of the form [name-ID], and the
 * resulting list is handed to the index, which answers lookups by longest matching prefix. Two
 * helpers take apart a section name and a comma-separated list value; they need no index.
 */
#include "hollin/flash_db_index.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace hollin {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The blanks the profile functions trim around lines and names.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The section name of a header line, or none for any other line.
std::optional<std::string_view> HeaderName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  // The last bracket counts, so a name may contain brackets itself. As the line starts with '[',
  // close is at least 1 and close - 1 cannot wrap.
  size_t close = line.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

}  // namespace

std::vector<FlashDbSection> ParseFlashDbSections(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  std::vector<FlashDbSection> sections;
  std::set<std::string, std::less<>> seen;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line end gives npos, and npos + 1 would wrap to 0: nothing would be
    // removed and the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::optional<std::string_view> name = HeaderName(line);
    // A zero byte would cut the name short wherever it travels as a text.
    if (!name || name->find('\0') != std::string_view::npos) continue;
    size_t dash = name->rfind('-');
    if (dash == std::string_view::npos) continue;
    std::string_view id = Trim(name->substr(dash + 1));
    // The first section with an ID wins, so the IDs in the list are unique.
    if (id.empty() || seen.count(id) != 0) continue;
    seen.emplace(id);
    sections.push_back(FlashDbSection{std::string(*name), std::string(id)});
  }
  return sections;
}

std::optional<std::vector<FlashDbSection>> ReadFlashDbSections(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return ParseFlashDbSections(text);
}

std::string_view FlashDbPartName(std::string_view section_name) {
  size_t dash = section_name.rfind('-');
  if (dash == std::string_view::npos) return {};
  return Trim(section_name.substr(0, dash));
}

// Items count from 1. No value means that the list is empty or has too few items; an item that
// exists but has no digits gives 0, as the second one of "1,,3" does.
std::optional<int64_t> FlashDbListItem(std::string_view list, int n) {
  if (n < 1 || list.empty()) return std::nullopt;
  for (int item = 1; item < n; ++item) {
    size_t comma = list.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    list.remove_prefix(comma + 1);
  }
  list = list.substr(0, list.find(','));
  while (!list.empty() && IsBlank(list.front())) list.remove_prefix(1);
  bool negative = false;
  if (!list.empty() && (list.front() == '+' || list.front() == '-')) {
    negative = list.front() == '-';
    list.remove_prefix(1);
  }
  // Wraps like the profile functions' numbers instead of overflowing.
  uint64_t value = 0;
  for (char c : list) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  // Two's complement negation done on the unsigned value, which is defined for every input.
  if (negative) value = ~value + 1;
  return static_cast<int64_t>(value);
}

FlashDbIndex::FlashDbIndex(std::vector<FlashDbSection> sections) : sections_(std::move(sections)) {
  longest_first_.resize(sections_.size());
  for (size_t i = 0; i < sections_.size(); ++i) longest_first_[i] = i;
  // Sorts positions rather than sections, so sections_ stays in file order; the stable sort keeps
  // that order among IDs of equal length.
  std::stable_sort(longest_first_.begin(), longest_first_.end(), [this](size_t a, size_t b) {
    return sections_[a].id.size() > sections_[b].id.size();
  });
}

const FlashDbSection* FlashDbIndex::FindByFlashId(std::string_view flash_id) const {
  for (size_t index : longest_first_) {
    const FlashDbSection& section = sections_[index];
    // An ID shorter than the section's yields a shorter substring and so cannot match: "98D" does
    // not find 98DE. The pointer returned refers into sections_ and is valid only as long as that
    // vector is.
    if (flash_id.substr(0, section.id.size()) == section.id) return &section;
  }
  return nullptr;
}

}  // namespace hollin
