#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one reader of the part database file's layout, shared by the flash-part database library and
// the station's own part reader, so that an ID finds the same part through both. It finds the
// part sections; their keys are read with the profile functions.
//
// A header is a line whose first non-blank character is '[' and that holds a ']': the section
// name is the trimmed text between the '[' and the last ']' (the name the profile functions give
// the section). The part's ID prefix is the trimmed text after the name's last dash, so a part
// name may hold dashes ("My-Part-2C44" is the part "My-Part" with the ID prefix "2C44"). A
// header without a dash, with nothing after its last dash or with a zero byte in its name names a
// section of no part. Lines
// end in "\n" or "\r\n" and are read whole, however long; a UTF-8 byte-order mark is skipped.
namespace hollin {

struct FlashDbSection {
  std::string name;  // the whole section name, "<part name>-<ID prefix>"
  std::string id;    // the ID prefix, never empty
};

// The part sections of a file's text in file order; a later section with an ID prefix already
// listed is left out (the first one wins).
std::vector<FlashDbSection> ParseFlashDbSections(std::string_view text);

// The same for a file; none when it cannot be read.
std::optional<std::vector<FlashDbSection>> ReadFlashDbSections(const std::string& path);

// The part name of a section name: the text before its last dash ("" without a dash).
std::string_view FlashDbPartName(std::string_view section_name);

// The n-th item (n from 1) of a comma-separated list such as the "INT" key's, read as a decimal
// number: leading blanks, one sign, the digits up to the first other character (none gives 0).
// None for n below 1, an empty list or a list of fewer than n items.
std::optional<int64_t> FlashDbListItem(std::string_view list, int n);

// The sections sorted by ID prefix, longest first (file order among prefixes of one length), and
// the lookup of the longest prefix that begins an ID text.
class FlashDbIndex {
 public:
  FlashDbIndex() = default;
  explicit FlashDbIndex(std::vector<FlashDbSection> sections);

  // The section whose ID prefix stands at the start of `flash_id`, the longest one; null when none.
  const FlashDbSection* FindByFlashId(std::string_view flash_id) const;
  // The sections in file order.
  const std::vector<FlashDbSection>& sections() const { return sections_; }

 private:
  std::vector<FlashDbSection> sections_;
  std::vector<size_t> longest_first_;  // indexes into sections_
};

}  // namespace hollin
