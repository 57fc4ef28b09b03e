/*
 * Finds, creates, hides and deletes files, and turns wide text into UTF-8. Both FindFile and
 * FindFileContaining get their candidates from FindEntries, which applies wildcards to the last
 * path component only and returns the matches sorted. The hidden mark is an extended attribute
 * that SetFileHidden writes or removes and IsFileHidden reads.
 */
#include "station/device/file_helpers.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "brisa/file_util.h"
#include "platform/system_folders.h"

namespace station {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHiddenAttribute = "user.hidden";

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

char FoldCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// '*' matches any run of characters, '?' exactly one; every other character itself, regardless of
// ASCII case: the firmware folders shipped beside the programs were named on a case-blind file
// system, and their files' case varies from release to release.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // The latest star first takes nothing; on a mismatch the match goes back to just after it and
  // lets it take one character more. With "*.bin" and "a.b.bin", the first dot matches up to ".b"
  // and fails at the second dot, so the star grows to "a.b" and the rest matches.
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Names of the entries the path or pattern finds, in name order.
std::vector<std::string> FindEntries(const std::string& pattern) {
  std::vector<std::string> names;
  fs::path path(pattern);
  std::string last = path.filename().string();
  std::error_code ec;
  if (!HasWildcard(last)) {
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // entry. A path ending in a slash has no last component and finds nothing.
    if (!last.empty() && fs::exists(fs::symlink_status(path, ec))) names.push_back(last);
    return names;
  }
  // A bare pattern has an empty parent path, which cannot be iterated, so the current folder
  // stands in for it.
  fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (WildcardMatch(last, name)) names.push_back(name);
  }
  // The first match a lookup takes is the first in case-blind order, as on the file systems the
  // firmware folders come from; names differing only in case keep byte order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const auto folded_less = [](char x, char y) { return FoldCase(x) < FoldCase(y); };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded_less)) {
      return true;
    }
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded_less)) {
      return false;
    }
    // Reached only when the names are equal apart from case. "FW.bin" then comes before "fw.bin",
    // which keeps the order the same whatever order the directory lists them in.
    return a < b;
  });
  return names;
}

// Appends one code point as one to four bytes: 0x20AC becomes E2 82 AC. Surrogates and values
// above 0x10FFFF have no UTF-8 form and return false with nothing appended.
bool AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string GetExeDirectory() {
  char buffer[512];
  if (!brisa::GetExecutablePath(buffer, sizeof buffer)) return std::string();
  return buffer;
}

bool FileExists(const std::string& path) {
  return brisa::FileExist(path.c_str());
}

bool FindFile(const std::string& path, bool create) {
  if (path.empty()) return false;
  if (!FindEntries(path).empty()) return true;
  if (!create || HasWildcard(path)) return false;
  // Append mode creates a missing file but does not empty one that has appeared since the lookup.
  std::ofstream file(path, std::ios::binary | std::ios::app);
  file.flush();
  return file.good();
}

// The pattern ignores case, but the search for name inside an entry does not. An empty name
// accepts the first entry. The result is the entry's name without its folder.
bool FindFileContaining(const std::string& pattern, const std::string& name,
                        std::string* file_name) {
  if (pattern.empty() || file_name == nullptr) return false;
  for (const std::string& entry : FindEntries(pattern)) {
    if (entry == "." || entry == "..") continue;
    if (entry.find(name) != std::string::npos) {
      *file_name = entry;
      return true;
    }
  }
  return false;
}

bool SetFileHidden(const std::string& path, bool hidden) {
  std::error_code ec;
  if (path.empty() || !fs::exists(path, ec)) return false;
  if (hidden) return setxattr(path.c_str(), kHiddenAttribute, "1", 1, 0) == 0;
  // ENODATA means the mark was not there, which counts as success. Unhiding also gives the owner
  // write permission, though hiding does not take it away.
  if (removexattr(path.c_str(), kHiddenAttribute) != 0 && errno != ENODATA) return false;
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
  return !ec;
}

bool IsFileHidden(const std::string& path) {
  // The buffer has room for one byte more than the mark, so a longer value returns another length
  // or an error and is not taken for the mark.
  char value[2] = {};
  return getxattr(path.c_str(), kHiddenAttribute, value, sizeof value) == 1 && value[0] == '1';
}

bool DeleteFileIfExists(const std::string& path) {
  std::error_code ec;
  // The status is that of a link itself, not its target, so a dangling link can be deleted and a
  // link to a directory is removed without touching the directory.
  fs::file_status status = fs::symlink_status(path, ec);
  if (path.empty() || !fs::exists(status) || fs::is_directory(status)) return false;
  return fs::remove(path, ec) && !ec;
}

bool WideToAnsi(const wchar_t* text, std::string* out) {
  if (text == nullptr || out == nullptr) return false;
  // Built aside so that out stays unchanged when a character cannot be encoded.
  std::string narrow;
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    if (!AppendUtf8(narrow, static_cast<uint32_t>(*p))) return false;
  }
  *out = std::move(narrow);
  return true;
}

std::string GetUserProfileDirectory() {
  std::string folder = platform::UserProfileFolder();
  // An empty result is returned before the slash is added; otherwise an unknown profile would turn
  // into the root folder.
  if (folder.empty()) return folder;
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace station
