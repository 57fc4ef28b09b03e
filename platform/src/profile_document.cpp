/*
 * Turns INI text into a list of classified lines, edits that list in place and writes it back.
 * Parse fills lines_ through ParseLine; a lookup first asks FindSection for a range of indices and
 * then searches inside it, and the edits find their place the same way. Serialize writes only the
 * text of a line, while lookups use only its kind, name and value, so an edit has to keep these in
 * step, which is what KeyLine is for.
 */
#include "profile_document.h"

#include <algorithm>

namespace platform::profile {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first non-blank character decides the kind, while text keeps the raw line with its blanks. A
// line of blanks leaves with the default kind, kBlank.
Line ParseLine(std::string_view raw) {
  Line line;
  line.text = std::string(raw);
  std::string_view text = Trim(raw);
  if (text.empty()) return line;
  if (text.front() == '[') {
    // The last ']' closes the name, so "[a]b] x" gives "a]b", and the rest stays in text only.
    // Without a ']' the line falls through and is read as a key.
    size_t close = text.rfind(']');
    if (close != std::string_view::npos) {
      line.kind = Line::Kind::kSection;
      line.name = std::string(Trim(text.substr(1, close - 1)));
      return line;
    }
  }
  if (text.front() == ';') {
    line.kind = Line::Kind::kComment;
    return line;
  }
  line.kind = Line::Kind::kKey;
  // The first '=' splits the line, so "a = b = c" gives the name "a" and the value "b = c". "a="
  // has an empty value but "a" has none, a difference SetValue relies on.
  size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    line.name = std::string(text);
  } else {
    line.name = std::string(Trim(text.substr(0, equals)));
    line.value = std::string(Trim(text.substr(equals + 1)));
  }
  return line;
}

Line KeyLine(std::string_view key, std::string_view value) {
  Line line;
  line.kind = Line::Kind::kKey;
  line.name = std::string(key);
  line.value = std::string(value);
  line.text = line.name + "=" + *line.value;
  return line;
}

}  // namespace

bool IsProfileBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

// The result is a view into the caller's characters and lives no longer than they do.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsProfileBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsProfileBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The size check has to come first, because std::equal reads as many characters of b as a has.
// Only A to Z are folded; other bytes must match exactly.
bool NamesEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

Document Document::Parse(std::string_view content) {
  Document doc;
  // The mark has to go before the lines are read, or a first line "[x]" would not start with '['
  // and would be taken for a key.
  if (content.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    doc.byte_order_mark_ = true;
    content.remove_prefix(kByteOrderMark.size());
  }
  // The first line break sets the line end for the whole document, so a file with mixed ends comes
  // out uniform. Without a break the default of line_end_ stays.
  size_t first_break = content.find('\n');
  if (first_break != std::string_view::npos) {
    doc.line_end_ = (first_break > 0 && content[first_break - 1] == '\r') ? "\r\n" : "\n";
  }
  while (!content.empty()) {
    size_t end = content.find('\n');
    std::string_view raw = content.substr(0, end);
    // Every carriage return at the end goes, not only the one of a "\r\n": they are blanks to the
    // reader, and one left in the text would come back as a line end of its own after a rewrite,
    // so that each rewrite changed the file again.
    while (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    doc.lines_.push_back(ParseLine(raw));
    // A last line without '\n' ends the loop here; Serialize still gives it a line end. Content
    // that ends in '\n' adds no blank line after it.
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return doc;
}

std::string Document::Serialize() const {
  std::string out;
  if (byte_order_mark_) out += kByteOrderMark;
  for (const Line& line : lines_) {
    out += line.text;
    out += line_end_;
  }
  return out;
}

std::vector<std::string> Document::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (line.kind == Line::Kind::kSection && !line.name.empty()) names.push_back(line.name);
  }
  return names;
}

// The first section of that name wins, and its range runs to the next header of whatever name:
// headers at 2 and 5 give {2, 5}. Lines before the first header belong to no range, so no lookup
// reaches them.
std::optional<Document::Range> Document::FindSection(std::string_view section) const {
  section = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Line::Kind::kSection || !NamesEqual(lines_[i].name, section)) continue;
    size_t end = i + 1;
    while (end < lines_.size() && lines_[end].kind != Line::Kind::kSection) ++end;
    return Range{i, end};
  }
  return std::nullopt;
}

std::optional<size_t> Document::FindKeyLine(const Range& range, std::string_view key) const {
  key = Trim(key);
  for (size_t i = range.header + 1; i < range.end; ++i) {
    if (lines_[i].kind == Line::Kind::kKey && NamesEqual(lines_[i].name, key)) return i;
  }
  return std::nullopt;
}

// The pointers refer to elements of lines_, so an edit of the document may leave them dangling.
std::optional<std::vector<const Line*>> Document::SectionKeys(std::string_view section) const {
  std::optional<Range> range = FindSection(section);
  if (!range) return std::nullopt;
  std::vector<const Line*> keys;
  for (size_t i = range->header + 1; i < range->end; ++i) {
    if (lines_[i].kind == Line::Kind::kKey) keys.push_back(&lines_[i]);
  }
  return keys;
}

const Line* Document::FindKey(std::string_view section, std::string_view key) const {
  std::optional<Range> range = FindSection(section);
  if (!range) return nullptr;
  std::optional<size_t> index = FindKeyLine(*range, key);
  return index ? &lines_[*index] : nullptr;
}

bool Document::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  key = Trim(key);
  std::optional<Range> range = FindSection(section);
  if (!range) {
    Line header;
    header.kind = Line::Kind::kSection;
    header.name = std::string(Trim(section));
    header.text = "[" + header.name + "]";
    lines_.push_back(std::move(header));
    lines_.push_back(KeyLine(key, value));
    return true;
  }
  if (std::optional<size_t> index = FindKeyLine(*range, key)) {
    Line& line = lines_[*index];
    // The stored value is trimmed, so setting "1" on "key = 1" counts as no change and keeps the
    // spacing. A key without '=' has no value and is rewritten even for an empty one.
    if (line.value && *line.value == value) return false;
    // Passing line.name keeps the file's spelling of the key when the caller's differs in case.
    line = KeyLine(line.name, value);
    return true;
  }
  // After the section's last non-blank line, so that blank lines before the next section stay
  // there.
  size_t at = range->end;
  while (at > range->header + 1 && lines_[at - 1].kind == Line::Kind::kBlank) --at;
  // With the header at 0, a key at 1 and blanks at 2 and 3, end is 4 and the new key goes in at 2.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), KeyLine(key, value));
  return true;
}

bool Document::DeleteKey(std::string_view section, std::string_view key) {
  std::optional<Range> range = FindSection(section);
  if (!range) return false;
  std::optional<size_t> index = FindKeyLine(*range, key);
  if (!index) return false;
  // Only the first key of that name goes; a later duplicate in the section is then the one FindKey
  // returns.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*index));
  return true;
}

bool Document::DeleteSection(std::string_view section) {
  std::optional<Range> range = FindSection(section);
  if (!range) return false;
  // Comments and blank lines up to the next header go with the section.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
               lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
  return true;
}

}  // namespace platform::profile
