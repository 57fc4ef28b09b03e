/*
 * Parses INI text into an IniDocument, formats it back, and moves such documents between memory
 * and disk. Reading goes from ReadText through Parse; the folder readers add checks for missing,
 * empty and cut files, and LoadFolderIniRecord passes the document on to the caller's converter.
 * Writing formats the whole document into a temporary file and renames it over the target. Apart
 * from LoadFolderIniRecord, the functions that report a reason write straight through the pointer,
 * so it must not be null.
 */
#include "ini_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "host_files.h"
#include "ini_record.h"
#include "reason.h"

namespace sim {

namespace {

// Carriage returns count as blanks here, so a file with CRLF line ends parses like one with plain
// line feeds.
std::string_view TrimBlanksAndReturns(std::string_view text) {
  const char* blanks = " \t\r";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Tells which values Parse would change if written bare: it trims outer blanks and strips one
// outer pair of quotes. A lone quote character is shorter than a pair and needs none.
bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return blank(value.front()) || blank(value.back()) ||
         (value.size() >= 2 && value.front() == '"' && value.back() == '"');
}

std::string LineError(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

bool ReadText(const std::string& path, std::string* text, std::string* reason) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *reason = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream read;
  // An empty file sets the fail bit on `read`, not on `in`, and leaves the text empty, so it
  // counts as read; ReadFolderIniFile refuses it later.
  read << in.rdbuf();
  *text = read.str();
  return true;
}

}  // namespace

// Works on a local document, so the caller's one stays as it was when a line is refused. Comments
// and blank lines are not stored, and a later Format cannot bring them back.
bool IniDocument::Parse(std::string_view text, IniDocument* document, std::string* reason) {
  IniDocument parsed;
  // Points into `parsed.sections_`, whose growth can move the sections, so it must be set again
  // after each push_back.
  Section* current = nullptr;
  int line_number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++line_number;
    std::string_view line = TrimBlanksAndReturns(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') {
        *reason = LineError(line_number, "section header without ']'");
        return false;
      }
      // The line starts with '[' and ends with ']', so it has at least two characters and the
      // length cannot wrap below zero.
      std::string_view name = TrimBlanksAndReturns(line.substr(1, line.size() - 2));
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
    // The first '=' splits the line, so "a = b=c" gives key "a" and value "b=c". A '#' after the
    // value is part of it, not a comment.
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      *reason =
          LineError(line_number, "expected \"key = value\", got \"" + std::string(line) + "\"");
      return false;
    }
    std::string_view key = TrimBlanksAndReturns(line.substr(0, equals));
    std::string_view value = TrimBlanksAndReturns(line.substr(equals + 1));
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
    // Takes off a single pair and only after trimming, so the blanks inside the quotes survive.
    // The length test keeps a lone quote from counting as both ends.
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
      // An empty value is written as "key =" without a trailing blank, and Parse reads it back as
      // empty.
      if (!entry.value.empty()) {
        out += ' ';
        // A value that has quotes of its own gets a second pair, of which Parse removes just the
        // outer one.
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

// The reference is valid only until another section is added, since the vector may then move its
// elements.
IniDocument::Section& IniDocument::SectionNamed(std::string_view name) {
  for (Section& section : sections_) {
    if (section.name == name) return section;
  }
  sections_.push_back(Section{std::string(name), {}, 0});
  return sections_.back();
}

// Accepts an empty file as an empty document and does not look for a missing last line end;
// ReadFolderIniFile is the stricter reader.
bool ReadIniFile(const std::string& path, IniDocument* document, std::string* reason) {
  std::string text;
  if (!ReadText(path, &text, reason)) return false;
  if (!IniDocument::Parse(text, document, reason)) {
    *reason = path + ", " + *reason;
    return false;
  }
  return true;
}

bool WriteIniFile(const std::string& path, const IniDocument& document, std::string* reason) {
  // A name of its own for every write: two writers never share the file they fill, and a rename
  // never moves a file that another writer is still filling.
  std::string temporary = path + ".XXXXXX";
  // Does not create the folder: when it is missing, mkstemp fails and the write ends here.
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) {
    // Copied at once, because the calls that follow may change errno before the message is built.
    const int error = errno;
    NoteHostFailure(path, HostOperation::kWrite, error);
    *reason = "cannot make a temporary file beside " + path + ": " + std::strerror(error);
    return false;
  }
  const std::string text = document.Format();
  bool written = ::fchmod(descriptor, 0644) == 0;
  // Carries on after a short write from the bytes already done; a result of 0 or an error other
  // than EINTR clears `written` and ends the loop.
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t count = ::write(descriptor, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    written = count > 0;
    if (written) done += static_cast<size_t>(count);
  }
  const int write_error = errno;
  // close stands first in the condition so that the descriptor is released even when writing
  // failed.
  written = ::close(descriptor) == 0 && written;
  if (!written) {
    NoteHostFailure(path, HostOperation::kWrite, write_error);
    *reason = "cannot write " + temporary + ": " + std::strerror(write_error);
    ::unlink(temporary.c_str());
    return false;
  }
  // Reached only with a completely written and closed file, so `path` goes from the old content to
  // the new in one step.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    NoteHostFailure(path, HostOperation::kWrite, error);
    *reason = "cannot replace " + path + ": " + std::strerror(error);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool ReadFolderIniFile(const std::string& folder, std::string_view name, std::string_view what,
                       IniDocument* document, std::string* reason) {
  const std::string path = (std::filesystem::path(folder) / name).string();
  std::error_code error;
  // With the error_code overload a failed lookup does not throw; like a folder of that name, it
  // counts as no record file.
  if (!std::filesystem::is_regular_file(path, error)) {
    *reason = "no simulated " + std::string(what) + " in " + folder + " (" + std::string(name) +
              " is missing)";
    return false;
  }
  std::string text;
  if (!ReadText(path, &text, reason)) return false;
  // Every writer ends the file with a line end; a file without one was cut short, and a file
  // without content would silently stand for a record of defaults.
  IniDocument parsed;
  if (!IniDocument::Parse(text, &parsed, reason)) {
    *reason = path + ", " + *reason;
    return false;
  }
  // This also refuses a file that holds nothing but comments. A parsed section proves that the
  // text is not empty, which makes text.back() below valid.
  if (parsed.sections().empty()) {
    *reason = path + " is empty: a simulated " + std::string(what) + " needs its sections";
    return false;
  }
  if (text.back() != '\n') {
    const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
    *reason =
        path + " ends in the middle of line " + std::to_string(lines) + ": the file was cut short";
    return false;
  }
  *document = std::move(parsed);
  return true;
}

// Finds a file cut exactly at a line break, which still ends in a line feed and so passes
// ReadFolderIniFile. Only names are compared, not values, and sections or keys that only `read`
// has are accepted. If `written` has x and y in [a] and `read` only x, the reason names y.
bool CheckIniComplete(const IniDocument& read, const IniDocument& written, std::string* reason) {
  for (const IniDocument::Section& expected : written.sections()) {
    const IniDocument::Section* found = read.FindSection(expected.name);
    if (found == nullptr) {
      *reason = "section [" + expected.name + "] is missing (the file lost its end?)";
      return false;
    }
    for (const IniDocument::Entry& entry : expected.entries) {
      auto same_key = [&](const IniDocument::Entry& given) { return given.key == entry.key; };
      if (std::none_of(found->entries.begin(), found->entries.end(), same_key)) {
        *reason = "line " + std::to_string(found->line) + ": [" + expected.name + "] lacks \"" +
                  entry.key + "\" (the file lost its end?)";
        return false;
      }
    }
  }
  return true;
}

bool LoadFolderIniRecord(const std::string& folder, std::string_view name, std::string_view what,
                         const std::function<bool(const IniDocument&, std::string*)>& from_document,
                         std::string* reason_out) {
  Reason reason(reason_out);
  IniDocument document;
  // These reasons already name the folder or path, so they pass unchanged; the converter sees only
  // the document, so its reason gets the path below.
  if (!ReadFolderIniFile(folder, name, what, &document, reason)) return false;
  if (!from_document(document, reason)) {
    return reason.FailIn((std::filesystem::path(folder) / name).string());
  }
  return true;
}

}  // namespace sim
