/*
 * Reads small files and folders for code that walks a sysfs tree, and reports what cannot be read
 * as an empty result. Numbers are parsed from trimmed text, while binary attributes are read raw
 * and must have the full length. The mount lookup scans its table line by line and undoes the
 * escapes in the target.
 */
#include "sysfs_files.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::sysfs {

namespace fs = std::filesystem;

std::optional<std::string> ReadText(const std::string& dir, const std::string& name) {
  std::ifstream in(fs::path(dir) / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  std::string value = text.str();
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  size_t first = value.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : value.substr(first);
}

std::optional<uint32_t> ReadNumber(const std::string& dir, const std::string& name, bool hex) {
  std::optional<std::string> text = ReadText(dir, name);
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  int base = hex ? 16 : 10;
  // from_chars takes no "0x", so the prefix is cut off here and forces base 16 even without hex:
  // "0x1d6b" gives 7531.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // The whole text must be a number that fits 32 bits; empty text, trailing characters and
  // overflow give none, not a partial value.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::vector<uint8_t>> ReadBytes(const std::string& dir, const std::string& name,
                                              size_t length) {
  std::ifstream in(fs::path(dir) / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes(length);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  if (static_cast<size_t>(in.gcount()) != length) return std::nullopt;
  return bytes;
}

std::vector<std::string> List(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified; callers that take the first entry rely on this sort for a
  // stable choice.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> Resolve(const std::string& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  if (error) return std::nullopt;
  return resolved.string();
}

namespace {

// Mount tables write blanks and a few other characters as "\ooo".
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    auto octal = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '7'; };
    // An escape that is cut off stays plain text; a full \040 gives 0 * 64 + 4 * 8 + 0 = 32, a
    // blank.
    if (text[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                               (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string FindMountPoint(const std::string& mounts_file,
                           const std::vector<std::string>& sources) {
  std::ifstream in(mounts_file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string source, target;
    if (!(fields >> source >> target)) continue;
    // The first matching line of the table wins, whatever the order of sources.
    if (std::find(sources.begin(), sources.end(), source) != sources.end()) {
      return Unescape(target);
    }
  }
  return {};
}

}  // namespace platform::sysfs
