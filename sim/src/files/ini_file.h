#pragma once

#include <string>
#include <string_view>
#include <vector>

// The simple INI dialect of the drive folder: "[section]" lines, "key = value" lines, full-line
// comments starting with '#' or ';'. A value keeps its inner blanks; a value that must keep
// leading or trailing blanks is written between double quotes.
namespace sim {

class IniDocument {
 public:
  struct Entry {
    std::string key;
    std::string value;
    int line = 0;  // where it was read; 0 for entries set in code
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
    int line = 0;
  };

  // False with "line N: ..." in reason for a line that is neither section, entry nor comment, an
  // entry before any section, or a key or section given twice.
  static bool Parse(std::string_view text, IniDocument* document, std::string* reason);
  std::string Format() const;

  // Adds the section at the end when it is new; the entry replaces a value already set.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  const Section* FindSection(std::string_view name) const;
  const std::vector<Section>& sections() const { return sections_; }

 private:
  Section& SectionNamed(std::string_view name);
  std::vector<Section> sections_;
};

// Whole-file helpers. The writer fills a temporary file of a name of its own and replaces the file
// in one rename, so a reader never sees half; a read-modify-write also holds the folder's lock
// (folder_lock.h).
bool ReadIniFile(const std::string& path, IniDocument* document, std::string* reason);
bool WriteIniFile(const std::string& path, const IniDocument& document, std::string* reason);
// Reads the record file `name` of a folder that should hold a simulated `what` ("drive",
// "station"): a missing file says that the folder holds none; a file without sections or cut
// short (its last line unfinished) is refused, never read as a record of defaults.
bool ReadFolderIniFile(const std::string& folder, std::string_view name, std::string_view what,
                       IniDocument* document, std::string* reason);

}  // namespace sim
