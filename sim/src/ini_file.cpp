/*
 * Turns INI text into sections of key and value entries and back, and moves such documents between
 * memory and disk. Reading runs from the folder check through the file read to Parse, and a
 * failing step returns false with a text in reason. Parse and Set both keep section names unique,
 * and keys unique within a section, so a lookup has at most one match. Comments and blank lines
 * are not stored, so a document that is read and written back loses them.
 */
#include "ini_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

// The result points into the caller's characters and lives no longer than they do. The carriage
// return counts as a blank, which lets text with CRLF line ends parse.
std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Parse trims blanks and then takes off one pair of quotes, so a value with a space or tab at
// either end, or one already in quotes, needs an extra pair to come back unchanged. The value "a"
// is written as ""a"", and Parse strips just the outer pair.
bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return blank(value.front()) || blank(value.back()) ||
         (value.size() >= 2 && value.front() == '"' && value.back() == '"');
}

std::string LineError(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

bool IniDocument::Parse(std::string_view text, IniDocument* document, std::string* reason) {
  // Filled locally, so a failed parse leaves the caller's document untouched.
  IniDocument parsed;
  Section* current = nullptr;
  int line_number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // A last line without a newline leaves the rest empty, which ends the loop after that line.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++line_number;
    std::string_view line = Trim(raw);
    // A # or ; marks a comment only at the start of a line: in a = b # c the value is b # c.
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // A lone [ fails here too, so the substr below has at least two characters to cut.
      if (line.back() != ']') {
        *reason = LineError(line_number, "section header without ']'");
        return false;
      }
      std::string_view name = Trim(line.substr(1, line.size() - 2));
      if (name.empty()) {
        *reason = LineError(line_number, "empty section name");
        return false;
      }
      if (parsed.FindSection(name) != nullptr) {
        *reason = LineError(line_number, "section [" + std::string(name) + "] given twice");
        return false;
      }
      parsed.sections_.push_back(Section{std::string(name), {}, line_number});
      current = &parsed.sections_.back();
      continue;
    }
    // Splits at the first equals sign, so a value may hold more of them: a = b = c gives the key a
    // and the value b = c.
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      *reason =
          LineError(line_number, "expected \"key = value\", got \"" + std::string(line) + "\"");
      return false;
    }
    std::string_view key = Trim(line.substr(0, equals));
    std::string_view value = Trim(line.substr(equals + 1));
    if (key.empty()) {
      *reason = LineError(line_number, "entry without a key");
      return false;
    }
    if (current == nullptr) {
      *reason = LineError(line_number, "entry \"" + std::string(key) + "\" before any section");
      return false;
    }
    for (const Entry& entry : current->entries) {
      if (entry.key == key) {
        *reason = LineError(
            line_number, "key \"" + std::string(key) + "\" given twice in [" + current->name + "]");
        return false;
      }
    }
    // The size test keeps a single quote character as it is. Blanks inside the quotes survive
    // because the trim came first.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    current->entries.push_back(Entry{std::string(key), std::string(value), line_number});
  }
  *document = std::move(parsed);
  return true;
}

std::string IniDocument::Format() const {
  std::string out;
  for (const Section& section : sections_) {
    if (!out.empty()) out += '\n';
    out += '[' + section.name + "]\n";
    for (const Entry& entry : section.entries) {
      out += entry.key + " =";
      if (!entry.value.empty()) {
        out += ' ';
        out += NeedsQuotes(entry.value) ? '"' + entry.value + '"' : entry.value;
      }
      out += '\n';
    }
  }
  return out;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  Section& target = SectionNamed(section);
  for (Entry& entry : target.entries) {
    if (entry.key == key) {
      entry.value = std::string(value);
      return;
    }
  }
  target.entries.push_back(Entry{std::string(key), std::string(value), 0});
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
  for (const Section& section : sections_) {
    if (section.name == name) return &section;
  }
  return nullptr;
}

IniDocument::Section& IniDocument::SectionNamed(std::string_view name) {
  for (Section& section : sections_) {
    if (section.name == name) return section;
  }
  sections_.push_back(Section{std::string(name), {}, 0});
  return sections_.back();
}

bool ReadIniFile(const std::string& path, IniDocument* document, std::string* reason) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *reason = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (!IniDocument::Parse(text.str(), document, reason)) {
    *reason = path + ", " + *reason;
    return false;
  }
  return true;
}

// Writes a file beside the target and renames it into place, so a failed write leaves the old file
// as it was.
bool WriteIniFile(const std::string& path, const IniDocument& document, std::string* reason) {
  std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << document.Format();
    // Flushed before the test, so that an error in writing out buffered bytes is seen while it can
    // still be reported.
    out.flush();
    if (!out) {
      *reason = "cannot write " + temporary;
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *reason = "cannot replace " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool ReadFolderIniFile(const std::string& folder, std::string_view name, std::string_view what,
                       IniDocument* document, std::string* reason) {
  const std::string path = (std::filesystem::path(folder) / name).string();
  std::error_code error;
  // The error_code overload returns false when the status query fails, where the other one would
  // throw.
  if (!std::filesystem::is_regular_file(path, error)) {
    *reason = "no simulated " + std::string(what) + " in " + folder + " (" + std::string(name) +
              " is missing)";
    return false;
  }
  return ReadIniFile(path, document, reason);
}

}  // namespace sim
