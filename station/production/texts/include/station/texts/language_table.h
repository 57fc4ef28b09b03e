#pragma once

#include <cstdint>
#include <map>
#include <string>

// The production run's texts in the operator's language, from a folder of small INI files (the
// "Lang" folder beside the program). Each file names its language in section "LANG", key "ID"
// (the language id in hexadecimal, "0409" for US English, the fallback) and holds its texts in
// section "VALUE" under decimal ids; a backslash followed by 'n' in a text is a line break. The
// file names carry no meaning.
namespace station::texts {

inline constexpr uint16_t kDefaultLanguageId = 0x409;
inline constexpr const char* kLanguageFolderName = "Lang";

class CLanguageTable {
 public:
  CLanguageTable() = default;

  // Scans the folder's files in name order ("." and ".." by name left out) and maps each file's
  // language id to it; of two files with one id the first in name order wins. Files without an
  // id, or with one that is not a 16-bit hexadecimal number, are left out. True when a file for
  // 0409 was found. A missing or empty folder gives false and an empty map.
  bool Load(const std::string& folder);

  // The text of the id in the current language: the requested language, or the system's when
  // none is requested; a language without a file falls back to 0409. Empty when the id has no
  // text or no file serves.
  void GetText(std::string* text, int id) const;

  // The program's folder, ending in '/'.
  static std::string GetAppDir();

  // 0 asks for the system's language.
  void SetRequestedLanguage(uint32_t language) { requested_language_ = language; }
  uint32_t requested_language() const { return requested_language_; }
  uint16_t default_language() const { return default_language_; }
  const std::map<uint16_t, std::string>& files() const { return files_; }

  // The error functions of the run, with this table's language for the localised text.
  // The table of the "Lang" folder beside the program, with the requested language set.
  bool LoadLanguageText(uint32_t language);
  // The English text of an MpErrorCode (see mp_error_code.h).
  static bool ErrorText(uint32_t code, std::string* text);
  static uint32_t ErrorCategoryBase(uint32_t code);
  // The table's text for a text id, or empty.
  void GetLanguageString(int id, std::string* text) const;

 private:
  uint16_t default_language_ = kDefaultLanguageId;
  uint32_t requested_language_ = 0;
  std::map<uint16_t, std::string> files_;
};

}  // namespace station::texts
