#include "station/texts/language_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/system_language.h"
#include "station/texts/mp_error_code.h"

namespace station::texts {
namespace {

constexpr uint32_t kProfileBufferSize = 1024;

std::string ReadProfileText(const char* section, const std::string& key, const std::string& file) {
  std::vector<char> buffer(kProfileBufferSize, '\0');
  const uint32_t length = platform::GetPrivateProfileString(section, key.c_str(), "", buffer.data(),
                                                            kProfileBufferSize, file.c_str());
  return std::string(buffer.data(), length);
}

// The id as "%X" reads it (blanks, an optional "0x", hex digits up to the first other character);
// false when there are no digits or the value needs more than 16 bits, so that a file naming
// "10409" cannot stand in for 0409.
bool ParseLanguageId(const std::string& text, uint16_t* id) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  if (*begin == '-' || *begin == '+') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(begin, &end, 16);
  if (end == begin || errno != 0 || value > 0xFFFF) return false;
  *id = static_cast<uint16_t>(value);
  return true;
}

std::string WithLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

bool CLanguageTable::Load(const std::string& folder) {
  files_.clear();
  const std::string separator = !folder.empty() && folder.back() == '/' ? "" : "/";
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
  }
  // The listing's order is the file system's: name order makes "the first file of an id" the
  // same on every host.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + separator + name;
    const std::string id_text = ReadProfileText("LANG", "ID", path);
    uint16_t id = 0;
    if (id_text.empty() || !ParseLanguageId(id_text, &id)) continue;
    files_.emplace(id, path);  // the first file of an id stays
  }
  return files_.count(default_language_) != 0;
}

void CLanguageTable::GetText(std::string* text, int id) const {
  if (text == nullptr) return;
  text->clear();
  const uint16_t language = requested_language_ != 0 ? static_cast<uint16_t>(requested_language_)
                                                     : platform::SystemLanguageId();
  auto file = files_.find(language);
  if (file == files_.end()) file = files_.find(default_language_);
  if (file == files_.end()) return;
  *text = WithLineBreaks(ReadProfileText("VALUE", std::to_string(id), file->second));
}

std::string CLanguageTable::GetAppDir() {
  return platform::ProgramFolder();
}

bool CLanguageTable::LoadLanguageText(uint32_t language) {
  const bool found = Load(GetAppDir() + kLanguageFolderName);
  requested_language_ = language;
  return found;
}

bool CLanguageTable::ErrorText(uint32_t code, std::string* text) {
  return texts::ErrorText(code, text);
}

uint32_t CLanguageTable::ErrorCategoryBase(uint32_t code) {
  return texts::ErrorCategoryBase(code);
}

void CLanguageTable::GetLanguageString(int id, std::string* text) const {
  GetText(text, id);
}

}  // namespace station::texts
