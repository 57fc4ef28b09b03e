/*
 * Answers ID, part-number and vendor queries from two INI files. The part sections are read once,
 * at construction, into an index that serves ID lookups and vendor listings, while the "Vendor"
 * texts and everything from the part-number index are read through the profile functions at each
 * query. Both kinds of ID lookup take the longest matching prefix and treat an ID of zeros as no
 * flash.
 */
#include "database.h"

#include <algorithm>

#include "flash_info_record.h"
#include "platform/profile.h"

namespace hollin {

namespace {

constexpr size_t kHighestCeKey = 8;

// True for an empty ID as well, since nothing other than '0' is found in it; "2C00" is a real ID.
bool IsNoFlash(std::string_view flash_id) {
  return flash_id.find_first_not_of('0') == std::string_view::npos;
}

// Folds only A to Z, whatever the locale; other bytes must match exactly. The sizes are compared
// first because std::equal reads as many characters of `b` as `a` has.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The section names of a profile file; the buffer grows until the whole list fits.
std::vector<std::string> SectionNames(const std::string& path) {
  std::vector<char> buffer(4096);
  for (;;) {
    uint32_t size = static_cast<uint32_t>(buffer.size());
    uint32_t length = platform::GetPrivateProfileSectionNames(buffer.data(), size, path.c_str());
    // A length within two of the size means the list may have been cut: 4094 of 4096 retries with
    // 16384. Growth stops at 2^26 bytes, and the list is then used as it is.
    if (length + 2 < size || buffer.size() >= (1u << 26)) break;
    buffer.assign(buffer.size() * 4, '\0');
  }
  std::vector<std::string> names;
  // The names stand one after another, each zero-terminated, and an empty name ends the list; the
  // step skips the name and its zero.
  for (const char* at = buffer.data(); *at != '\0'; at += names.back().size() + 1) {
    names.emplace_back(at);
  }
  return names;
}

// `size` counts the terminating zero, so a longer value is cut to `size` - 1 characters. A missing
// key or section gives "".
std::string ReadText(const std::string& path, const std::string& section, const char* key,
                     size_t size) {
  std::string value(size, '\0');
  uint32_t length = platform::GetPrivateProfileString(section.c_str(), key, "", value.data(),
                                                      static_cast<uint32_t>(size), path.c_str());
  value.resize(length);
  return value;
}

}  // namespace

Database::Database(std::string database_path, std::string pn_index_path)
    : database_path_(std::move(database_path)), pn_index_path_(std::move(pn_index_path)) {
  // An unreadable file leaves the index empty, so lookups find nothing instead of failing.
  if (auto sections = ReadFlashDbSections(database_path_)) {
    index_ = FlashDbIndex(std::move(*sections));
  }
}

// The section returned belongs to index_, so the pointer must not outlive this object.
const FlashDbSection* Database::FindPart(std::string_view flash_id) const {
  if (IsNoFlash(flash_id)) return nullptr;
  return index_.FindByFlashId(flash_id);
}

// When no part matches, `info` is left as the caller passed it.
bool Database::GetFlashInfo(std::string_view flash_id, HLN_FLASH_INFO* info) const {
  const FlashDbSection* section = FindPart(flash_id);
  if (section == nullptr) return false;
  FillFlashInfo(database_path_, *section, info);
  return true;
}

std::string Database::PartNumber(std::string_view flash_id, unsigned ces_per_channel,
                                 std::string_view fallback) const {
  std::string best;
  if (!IsNoFlash(flash_id)) {
    for (const std::string& name : SectionNames(pn_index_path_)) {
      // For the ID "2C44A8", "2C" is taken first and then replaced by the longer "2C44", while
      // "2C64" does not match. A name longer than the ID can't match, as substr stops at the ID's
      // end.
      if (name.size() > best.size() && flash_id.substr(0, name.size()) == name) best = name;
    }
  }
  if (!best.empty()) {
    // A count of 0 or above 8 has no key and goes straight to "PartNumber", as does an empty "CE"
    // value.
    if (ces_per_channel >= 1 && ces_per_channel <= kHighestCeKey) {
      std::string key = "CE" + std::to_string(ces_per_channel);
      std::string number = ReadText(pn_index_path_, best, key.c_str(), HLN_PART_NUMBER_SIZE);
      if (!number.empty()) return number;
    }
    std::string number = ReadText(pn_index_path_, best, "PartNumber", HLN_PART_NUMBER_SIZE);
    if (!number.empty()) return number;
  }
  // Also reached for an ID of zeros; the cut leaves room for the zero in the caller's buffer.
  return std::string(fallback.substr(0, HLN_PART_NUMBER_SIZE - 1));
}

std::vector<std::string> Database::VendorParts(std::string_view vendor) const {
  std::vector<std::string> parts;
  for (const FlashDbSection& section : index_.sections()) {
    // A part without the key reads as "", so it is listed only for an empty `vendor`.
    std::string text = ReadText(database_path_, section.name, "Vendor", 1024);
    if (SameLetters(text, vendor)) parts.push_back(section.name);
  }
  return parts;
}

}  // namespace hollin
