#include "platform/profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_codes.h"
#include "platform/file_replace.h"
#include "platform/last_error.h"
#include "profile_document.h"

namespace platform {

namespace {

using profile::Document;
using profile::Line;

// Port workers and the dialog write settings files concurrently; a change is a read-modify-write of
// the whole file, so the calls of this process take turns.
std::mutex& ProfileMutex() {
  static std::mutex mutex;
  return mutex;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The file's content; none when it cannot be read. missing tells a file that is not there (which
// reads as empty and may be created) from one that exists but cannot be read (which must not be
// overwritten).
std::optional<std::string> ReadWholeFile(const char* path, bool* missing = nullptr) {
  if (missing) *missing = false;
  if (path == nullptr || *path == '\0') return std::nullopt;
  File f(std::fopen(path, "rb"));
  if (!f) {
    if (missing) *missing = errno == ENOENT || errno == ENOTDIR;
    return std::nullopt;
  }
  std::string content;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) content.append(chunk, n);
  if (std::ferror(f.get())) return std::nullopt;  // a folder, or unreadable
  return content;
}

std::optional<Document> LoadDocument(const char* file) {
  std::optional<std::string> content = ReadWholeFile(file);
  if (!content) return std::nullopt;
  return Document::Parse(*content);
}

// Copies at most size - 1 characters and a zero; the result is the number of characters copied.
uint32_t CopyText(char* buffer, uint32_t size, std::string_view text) {
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

// A value in a matching pair of quotes is given without them.
uint32_t CopyValue(char* buffer, uint32_t size, std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return CopyText(buffer, size, value);
}

// Lists: see profile.h. room counts the characters left before the list's closing zero.
uint32_t PackList(const std::vector<std::string>& texts, char* buffer, uint32_t size) {
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  if (texts.empty()) {
    buffer[0] = buffer[1] = '\0';
    return 0;
  }
  size_t room = size - 1;
  char* p = buffer;
  for (const std::string& text : texts) {
    size_t needed = text.size() + 1;
    if (needed >= room) {
      std::memcpy(p, text.data(), room - 1);
      p += room - 1;
      *p++ = '\0';
      *p = '\0';
      return size - 2;
    }
    std::memcpy(p, text.data(), needed);  // with the text's zero
    p += needed;
    room -= needed;
  }
  *p = '\0';
  return static_cast<uint32_t>(p - buffer);
}

std::vector<std::string> KeyNames(const std::vector<const Line*>& keys) {
  std::vector<std::string> names;
  for (const Line* line : keys) {
    // An empty name would end the list early.
    if (line->value && !line->name.empty()) names.push_back(line->name);
  }
  return names;
}

std::string_view DefaultWithoutTrailingSpaces(const char* default_value) {
  std::string_view text = default_value ? default_value : "";
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool HasLineBreak(const char* text) {
  return text != nullptr && std::strpbrk(text, "\r\n") != nullptr;
}

}  // namespace

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* default_value,
                                 char* buffer, uint32_t size, const char* file) {
  if (buffer == nullptr || size == 0) return 0;
  std::string_view fallback = DefaultWithoutTrailingSpaces(default_value);
  std::optional<Document> doc;
  {
    std::lock_guard lock(ProfileMutex());
    doc = LoadDocument(file);
  }
  if (!doc) {
    SetLastError(error::kFileNotFound);
    return CopyText(buffer, size, fallback);
  }
  if (section == nullptr) return PackList(doc->SectionNames(), buffer, size);
  if (key == nullptr) {
    std::optional<std::vector<const Line*>> keys = doc->SectionKeys(section);
    if (keys) {
      uint32_t n = PackList(KeyNames(*keys), buffer, size);
      if (buffer[0] != '\0') return n;
    }
    SetLastError(error::kFileNotFound);
    return CopyText(buffer, size, fallback);
  }
  const Line* line = profile::Trim(key).empty() ? nullptr : doc->FindKey(section, key);
  if (line == nullptr || !line->value) {
    SetLastError(error::kFileNotFound);
    return CopyText(buffer, size, fallback);
  }
  SetLastError(error::kSuccess);
  return CopyValue(buffer, size, *line->value);
}

uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t default_value,
                              const char* file) {
  if (section == nullptr || key == nullptr) return static_cast<uint32_t>(default_value);
  char text[30];
  if (GetPrivateProfileString(section, key, "", text, sizeof text, file) == 0) {
    return static_cast<uint32_t>(default_value);
  }
  const char* p = text;
  while (*p != '\0' && static_cast<unsigned char>(*p) <= ' ') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  return negative ? 0u - value : value;
}

namespace {

// The checks a value passes before the file is read: see profile.h.
bool CheckWrite(const char* section, const char* key, const char* value, const char* file) {
  if (file == nullptr || *file == '\0' || HasLineBreak(section) || HasLineBreak(key) ||
      HasLineBreak(value) || (key != nullptr && value != nullptr && profile::Trim(key).empty())) {
    SetLastError(error::kInvalidParameter);
    return false;
  }
  if (section == nullptr) {
    SetLastError(error::kFileNotFound);
    return false;
  }
  return true;
}

// The file as a document to change; none (last error set) when it exists but cannot be read, which
// must not be overwritten. A missing file is an empty document.
std::optional<Document> LoadForChange(const char* file) {
  bool missing = false;
  std::optional<std::string> content = ReadWholeFile(file, &missing);
  if (!content && !missing) {
    SetLastError(error::kAccessDenied);
    return std::nullopt;
  }
  return content ? Document::Parse(*content) : Document();
}

// Applies one write or delete; true when the document changed.
bool Apply(Document& doc, const char* section, const char* key, const char* value) {
  if (key == nullptr) return doc.DeleteSection(section);
  if (value == nullptr) return doc.DeleteKey(section, key);
  std::string_view text = value;
  while (!text.empty() && profile::IsProfileBlank(text.front())) text.remove_prefix(1);
  return doc.SetValue(section, key, text);
}

}  // namespace

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
  if (section == nullptr && key == nullptr && value == nullptr) return false;
  if (!CheckWrite(section, key, value, file)) return false;
  std::lock_guard lock(ProfileMutex());
  std::optional<Document> doc = LoadForChange(file);
  if (!doc) return false;
  if (Apply(*doc, section, key, value) && !ReplaceFileContent(file, doc->Serialize())) return false;
  SetLastError(error::kSuccess);
  return true;
}

bool WritePrivateProfileStrings(const std::vector<ProfileValue>& values, const char* file) {
  if (file == nullptr || *file == '\0') {
    SetLastError(error::kInvalidParameter);
    return false;
  }
  for (const ProfileValue& v : values) {
    if (!CheckWrite(v.section.c_str(), v.key.c_str(), v.value.c_str(), file)) return false;
  }
  if (values.empty()) {
    SetLastError(error::kSuccess);
    return true;
  }
  std::lock_guard lock(ProfileMutex());
  std::optional<Document> doc = LoadForChange(file);
  if (!doc) return false;
  bool changed = false;
  for (const ProfileValue& v : values) {
    changed = Apply(*doc, v.section.c_str(), v.key.c_str(), v.value.c_str()) || changed;
  }
  if (changed && !ReplaceFileContent(file, doc->Serialize())) return false;
  SetLastError(error::kSuccess);
  return true;
}

uint32_t GetPrivateProfileSection(const char* section, char* buffer, uint32_t size,
                                  const char* file) {
  if (section == nullptr || buffer == nullptr) {
    SetLastError(error::kInvalidParameter);
    return 0;
  }
  if (size == 0) return 0;
  std::optional<Document> doc;
  {
    std::lock_guard lock(ProfileMutex());
    doc = LoadDocument(file);
  }
  std::vector<std::string> entries;
  if (doc) {
    if (std::optional<std::vector<const Line*>> keys = doc->SectionKeys(section)) {
      for (const Line* line : *keys) {
        entries.push_back(line->value ? line->name + "=" + *line->value : line->name);
      }
    }
  }
  return PackList(entries, buffer, size);
}

uint32_t GetPrivateProfileSectionNames(char* buffer, uint32_t size, const char* file) {
  if (buffer == nullptr || size == 0) return 0;
  std::optional<Document> doc;
  {
    std::lock_guard lock(ProfileMutex());
    doc = LoadDocument(file);
  }
  if (!doc) {
    SetLastError(error::kFileNotFound);
    return 0;
  }
  return PackList(doc->SectionNames(), buffer, size);
}

}  // namespace platform
