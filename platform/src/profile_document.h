#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An INI file held as its lines, so that a change rewrites only the lines it touches and keeps
// every comment, blank line and spelling of the rest. The reading rules are those listed in
// profile.h.
namespace platform::profile {

// Blanks the profile functions ignore around names, values and lines.
bool IsProfileBlank(char c);
std::string_view Trim(std::string_view text);
bool NamesEqual(std::string_view a, std::string_view b);

struct Line {
  enum class Kind : uint8_t { kBlank, kComment, kSection, kKey };
  Kind kind = Kind::kBlank;
  std::string text;                  // as it stands in the file, without the line end
  std::string name;                  // section or key name, trimmed
  std::optional<std::string> value;  // trimmed; none for a key line without '='
};

class Document {
 public:
  static Document Parse(std::string_view content);
  std::string Serialize() const;

  // Names of all sections in file order, those with an empty name left out.
  std::vector<std::string> SectionNames() const;
  // The key lines of the first section with that name; none when there is no such section.
  std::optional<std::vector<const Line*>> SectionKeys(std::string_view section) const;
  // The first key of that name in the first section of that name, or null.
  const Line* FindKey(std::string_view section, std::string_view key) const;

  // Edits; each returns true when the document changed.
  bool SetValue(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view section, std::string_view key);
  bool DeleteSection(std::string_view section);

 private:
  struct Range {
    size_t header;  // index of the "[name]" line
    size_t end;     // one past the section's last line
  };
  std::optional<Range> FindSection(std::string_view section) const;
  std::optional<size_t> FindKeyLine(const Range& range, std::string_view key) const;

  std::vector<Line> lines_;
  std::string line_end_ = "\r\n";
  bool byte_order_mark_ = false;
};

}  // namespace platform::profile
