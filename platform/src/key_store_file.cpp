/*
 * Converts the key store between its text form and a map of keys. Parse reads line by line, with a
 * bracketed header choosing the key that the following value lines go to, and Serialize writes the
 * same forms back. Keys are found by their lower-case full path while the first spelling is kept
 * for output. Paths pass through NormalizePath before a lookup, so stray backslashes and letter
 * case do not create second keys.
 */
#include "key_store_file.h"

#include <algorithm>
#include <cstdio>

namespace platform::keystore {

namespace {

constexpr std::string_view kLocalMachine = "HKEY_LOCAL_MACHINE";
constexpr std::string_view kCurrentUser = "HKEY_CURRENT_USER";

// Folds A to Z alone, independent of the locale; other bytes, including those of UTF-8 sequences,
// stay as they are. Map keys depend on this result, so a different folding would change which
// names count as equal.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool NamesEqual(std::string_view a, std::string_view b) {
  return Lower(a) == Lower(b);
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The carriage return is removed at the end because Serialize ends lines with CR LF and Parse
  // splits at LF.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Escaping these two characters is enough for Unquote to find the real closing quote: a"b is
    // written as "a\"b".
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Reads a quoted text at the start of text; on success text is left after the closing quote.
std::optional<std::string> Unquote(std::string_view& text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\') {
      // A backslash as the last character has nothing to escape, so the text counts as
      // unterminated.
      if (++i == text.size()) return std::nullopt;
      c = text[i];
    }
    out += c;
  }
  return std::nullopt;
}

bool IsPrintableText(const std::vector<uint8_t>& data) {
  // Demands a final zero, and the test below refuses any other zero or control character, such as
  // a line break that would split the value's line. A lone zero passes and is written as "". Bytes
  // from 0x80 up pass too.
  if (data.empty() || data.back() != 0) return false;
  return std::all_of(data.begin(), data.end() - 1,
                     [](uint8_t b) { return b >= 0x20 && b != 0x7F; });
}

std::string FormatData(const RegistryValue& value) {
  char text[16];
  // A kDword of any other size falls through to the hex(T) form, which keeps its bytes exactly.
  if (value.type == RegistryType::kDword && value.data.size() == 4) {
    // The stored bytes are little-endian: 02 01 00 00 becomes dword:00000102.
    uint32_t v = uint32_t{value.data[0]} | uint32_t{value.data[1]} << 8 |
                 uint32_t{value.data[2]} << 16 | uint32_t{value.data[3]} << 24;
    std::snprintf(text, sizeof text, "%08x", v);
    return std::string("dword:") + text;
  }
  if (value.type == RegistryType::kString && IsPrintableText(value.data)) {
    return Quote(std::string(value.data.begin(), value.data.end() - 1));
  }
  std::string out;
  if (value.type == RegistryType::kBinary) {
    out = "hex:";
  } else {
    std::snprintf(text, sizeof text, "hex(%x):", static_cast<uint32_t>(value.type));
    out = text;
  }
  for (size_t i = 0; i < value.data.size(); ++i) {
    std::snprintf(text, sizeof text, i == 0 ? "%02x" : ",%02x", value.data[i]);
    out += text;
  }
  return out;
}

std::optional<uint64_t> ParseHex(std::string_view text, size_t max_digits) {
  // The digit limit also rules out overflow, as callers ask for 8 digits at most and v holds 16.
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = v << 4 | static_cast<uint64_t>(digit);
  }
  return v;
}

// Empty text gives an empty list, which is how a value without data reads back. A trailing comma
// is accepted, but an empty item between two commas fails the whole list.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  text = TrimBlanks(text);
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::optional<uint64_t> byte = ParseHex(TrimBlanks(text.substr(0, comma)), 2);
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(*byte));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return bytes;
}

std::optional<RegistryValue> ParseData(std::string_view text) {
  RegistryValue value;
  if (text.starts_with("dword:")) {
    std::optional<uint64_t> v = ParseHex(text.substr(6), 8);
    if (!v) return std::nullopt;
    value.type = RegistryType::kDword;
    for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<uint8_t>(*v >> (8 * i)));
    return value;
  }
  if (text.starts_with("\"")) {
    std::optional<std::string> s = Unquote(text);
    // Unquote has moved text past the closing quote, so anything but blanks left there makes the
    // line invalid.
    if (!s || !TrimBlanks(text).empty()) return std::nullopt;
    value.type = RegistryType::kString;
    value.data.assign(s->begin(), s->end());
    value.data.push_back(0);
    return value;
  }
  if (text.starts_with("hex:")) {
    value.type = RegistryType::kBinary;
    text.remove_prefix(4);
  } else if (text.starts_with("hex(")) {
    size_t close = text.find("):");
    if (close == std::string_view::npos) return std::nullopt;
    // For "hex(1):61,62" close is 5, so the type is the one character at index 4, and removing 7
    // characters leaves "61,62".
    std::optional<uint64_t> type = ParseHex(text.substr(4, close - 4), 8);
    if (!type) return std::nullopt;
    // The number is not checked against the named types, so a value of another type survives a
    // read and a rewrite.
    value.type = static_cast<RegistryType>(*type);
    text.remove_prefix(close + 2);
  } else {
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(text);
  if (!bytes) return std::nullopt;
  value.data = std::move(*bytes);
  return value;
}

}  // namespace

// The pointer refers into the values vector and is good until a value is added or removed.
NamedValue* Key::Find(std::string_view name) {
  for (NamedValue& v : values) {
    if (NamesEqual(v.name, name)) return &v;
  }
  return nullptr;
}

// Splits at backslashes and drops empty components: "\A\\B\" becomes "A\B", and a path of
// backslashes alone becomes empty.
std::string NormalizePath(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    size_t slash = path.find('\\');
    std::string_view part = path.substr(0, slash);
    if (!part.empty()) {
      if (!out.empty()) out += '\\';
      out += part;
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::string FullPath(RegistryRoot root, std::string_view path) {
  std::string out(root == RegistryRoot::kLocalMachine ? kLocalMachine : kCurrentUser);
  std::string rest = NormalizePath(path);
  if (!rest.empty()) out += '\\' + rest;
  return out;
}

StoreData::StoreData() {
  Create(kLocalMachine);
  Create(kCurrentUser);
}

StoreData StoreData::Parse(std::string_view text) {
  StoreData data;
  Key* current = nullptr;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = TrimBlanks(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // Cleared before the header is checked, so the values below a malformed or unknown header
      // are dropped and do not land in the previous key.
      current = nullptr;
      if (line.back() != ']') continue;
      std::string path = NormalizePath(line.substr(1, line.size() - 2));
      std::string_view root = std::string_view(path).substr(0, path.find('\\'));
      if (NamesEqual(root, kLocalMachine) || NamesEqual(root, kCurrentUser)) {
        // The pointer stays good while later headers add keys, because std::map does not move its
        // elements.
        current = &data.Create(path);
      }
      continue;
    }
    if (current == nullptr) continue;
    std::optional<std::string> name;
    if (line.front() == '@') {
      name = "";
      line.remove_prefix(1);
    } else {
      name = Unquote(line);
      if (!name) continue;
    }
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '=') continue;
    std::optional<RegistryValue> value = ParseData(TrimBlanks(line.substr(1)));
    if (!value) continue;
    // When a name occurs twice in a key, the later line's value wins and keeps the earlier one's
    // place and spelling.
    if (NamedValue* existing = current->Find(*name)) {
      existing->value = std::move(*value);
    } else {
      current->values.push_back({std::move(*name), std::move(*value)});
    }
  }
  return data;
}

std::string StoreData::Serialize() const {
  std::string out = "; key store of the station\r\n";
  // The map's order puts a parent ahead of its subkeys, since a path sorts before any longer path
  // that begins with it.
  for (const auto& [lower, key] : keys_) {
    out += "\r\n[" + key.path + "]\r\n";
    for (const NamedValue& v : key.values) {
      out += v.name.empty() ? std::string("@") : Quote(v.name);
      out += "=" + FormatData(v.value) + "\r\n";
    }
  }
  return out;
}

Key* StoreData::Find(std::string_view full_path) {
  auto it = keys_.find(Lower(NormalizePath(full_path)));
  return it == keys_.end() ? nullptr : &it->second;
}

Key& StoreData::Create(std::string_view full_path) {
  std::string path = NormalizePath(full_path);
  Key* key = nullptr;
  size_t at = 0;
  while (true) {
    size_t slash = path.find('\\', at);
    std::string prefix = path.substr(0, slash);
    // Each turn handles a longer prefix: for "HKEY_CURRENT_USER\A\B" it is the root, then "...\A",
    // then the whole path. Existing keys are kept with their values and spelling.
    auto [it, inserted] = keys_.try_emplace(Lower(prefix));
    if (inserted) it->second.path = prefix;
    key = &it->second;
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return *key;
}

bool StoreData::Delete(std::string_view full_path) {
  std::string lower = Lower(NormalizePath(full_path));
  if (keys_.erase(lower) == 0) return false;
  // The added backslash keeps siblings out: deleting "a" must remove "a\b" but not "ab". Keys
  // sharing this prefix are adjacent in the map, so the loop can stop at the first that lacks it.
  std::string below = lower + '\\';
  for (auto it = keys_.lower_bound(below); it != keys_.end() && it->first.starts_with(below);) {
    it = keys_.erase(it);
  }
  return true;
}

}  // namespace platform::keystore
