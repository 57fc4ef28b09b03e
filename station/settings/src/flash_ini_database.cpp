/*
 * Looks up flash parts in an ini-style database file and serves the values of their sections. Load
 * keeps only an index in memory, the part ids and the section name of each; the values themselves
 * are read from the file on each request, so the file has to stay in place afterwards. A part
 * becomes current through SetCurrentPart or a successful MatchFlashId, and GetInt, GetDieCount,
 * GetIntListItem and GetDieStartBlock then answer from its section. GetPartInfo and
 * GetPartInfoByFlashId take their own id and neither use nor change the current part.
 */
#include "station/settings/flash_ini_database.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "brisa/profile.h"
#include "hollin/flash_db_index.h"

namespace station {

namespace {

using brisa::fifobuffer;

constexpr uint32_t kTextSize = 1024;
constexpr uint32_t kListSize = 256;
// The default of a number read: a value whose low 32 bits equal it was not in the file.
constexpr int64_t kAbsent = 0x80000000;

std::string_view View(const char* text) {
  return text == nullptr ? std::string_view() : std::string_view(text);
}

// A missing key gives an empty text through the "" default. The profile call fills the raw buffer,
// so the length has to be set afterwards.
fifobuffer ReadText(const fifobuffer& section, const char* key, uint32_t size,
                    const fifobuffer& path) {
  fifobuffer value(size);
  brisa::wobGetPrivateProfileString(section.getString(), key, "", value.getBuffer(), size,
                                    path.getString());
  value.autoSetStrLength();
  return value;
}

// The highest set bit doubled, for a value that is not a power of two.
int64_t NextPowerOfTwo(int64_t value) {
  // For 1000 the loop stops at 512 and the result is 1024; 1024 gives itself. 0 would give 2, so
  // callers handle it first.
  int64_t power = 1;
  while (power <= value / 2) power *= 2;
  return power == value ? value : power * 2;
}

}  // namespace

CFlashIniDatabase::CFlashIniDatabase() = default;
CFlashIniDatabase::~CFlashIniDatabase() = default;

bool CFlashIniDatabase::PathExists() const {
  std::error_code error;
  return path_.dataLength() != 0 && std::filesystem::exists(path_.getString(), error);
}

// A null, empty or missing path leaves the loaded database as it was. From the assignment of path_
// on, a failure leaves the new path with an empty index.
bool CFlashIniDatabase::Load(const char* path) {
  std::error_code error;
  if (path == nullptr || *path == '\0' || !std::filesystem::exists(path, error)) return false;
  path_ = path;
  ids_.clear();
  sections_.clear();
  if (std::filesystem::is_directory(path, error)) return false;
  auto sections = hollin::ReadFlashDbSections(path);
  if (!sections) return false;
  for (const hollin::FlashDbSection& section : *sections) {
    ids_.emplace_back(section.id.c_str());
    sections_.emplace(fifobuffer(section.id.c_str()), fifobuffer(section.name.c_str()));
  }
  // Longest ids first, because FindId takes the first prefix that fits: with "98D7" and "98D798"
  // loaded, "98D79892" must find the longer one. Ids of equal length keep the order they were read
  // in.
  std::stable_sort(ids_.begin(), ids_.end(), [](const fifobuffer& a, const fifobuffer& b) {
    return a.dataLength() > b.dataLength();
  });
  return true;
}

// The id is not checked against the index; an unknown one is accepted here and makes the later
// reads return false.
bool CFlashIniDatabase::SetCurrentPart(const char* id) {
  current_id_ = id != nullptr ? id : "";
  return current_id_.dataLength() != 0;
}

bool CFlashIniDatabase::FindId(const char* flash_id, fifobuffer* id) const {
  std::string_view text = View(flash_id);
  for (const fifobuffer& candidate : ids_) {
    if (text.substr(0, candidate.dataLength()) == candidate.view()) {
      if (id != nullptr) id->printf("%s", candidate.getString());
      return true;
    }
  }
  return false;
}

// The record holds chips per group, group count and id length in its first three bytes, then one
// byte per group that is skipped, then the ids group by group. All recognised ids must name the
// same part. The current part changes only on success.
bool CFlashIniDatabase::MatchFlashId(const uint8_t* record, size_t length, fifobuffer* part_id,
                                     int* chips, int* groups) {
  if (record == nullptr || part_id == nullptr || chips == nullptr || groups == nullptr ||
      !PathExists()) {
    return false;
  }
  *chips = 0;
  *groups = 0;
  *part_id = "";
  if (length < 3) return false;
  const size_t per_group = record[0];
  const size_t group_count = record[1];
  const size_t id_length = record[2];
  const size_t first_id = 3 + group_count;
  // With 2 chips, 2 groups and 6-byte ids, the ids start at 5 and the record needs 29 bytes.
  if (first_id + group_count * per_group * id_length > length) return false;

  fifobuffer matched;
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t g = 0; g < group_count; ++g) {
    for (size_t i = 0; i < per_group; ++i) {
      const uint8_t* id = record + first_id + (g * per_group + i) * id_length;
      std::string text;
      for (size_t j = 0; j < id_length; ++j) {
        text += kHex[id[j] >> 4];
        text += kHex[id[j] & 0x0F];
      }
      fifobuffer part;
      // An unrecognised id is passed over and does not fail the match.
      if (!FindId(text.c_str(), &part)) continue;
      if (matched.dataLength() == 0) {
        matched = part;
        ++*chips;
      } else if (part == matched) {
        // Chips are counted in the first group only, apart from the very first match, which counts
        // wherever it stands. A full 2 by 2 record gives 2 chips, not 4.
        if (g == 0) ++*chips;
      } else {
        *part_id = "";
        return false;
      }
      // A group counts only when its first chip is recognised.
      if (i == 0) ++*groups;
    }
  }
  *part_id = matched;
  if (matched.dataLength() == 0 || *chips == 0 || *groups == 0) return false;
  current_id_ = matched;
  return true;
}

const fifobuffer* CFlashIniDatabase::CurrentSection() const {
  if (current_id_.dataLength() == 0) return nullptr;
  auto found = sections_.find(current_id_);
  return found == sections_.end() ? nullptr : &found->second;
}

bool CFlashIniDatabase::GetInt(const char* key, int64_t* value) const {
  const fifobuffer* section = CurrentSection();
  if (section == nullptr || key == nullptr || value == nullptr) return false;
  int64_t read =
      brisa::wobGetPrivateProfileInt(section->getString(), key, kAbsent, path_.getString());
  // Comparing the low 32 bits catches the default whether it comes back as 2147483648 or
  // sign-extended as -2147483648. *value stays untouched then.
  if ((static_cast<uint64_t>(read) & 0xFFFFFFFFu) == static_cast<uint64_t>(kAbsent)) return false;
  *value = read;
  return true;
}

// A stored 0 counts as one die, while a missing key is a failure.
bool CFlashIniDatabase::GetDieCount(int64_t* count) const {
  int64_t dies = 0;
  if (count == nullptr || !GetInt("Die", &dies)) return false;
  *count = dies == 0 ? 1 : dies;
  return true;
}

bool CFlashIniDatabase::GetListItem(const char* list, int n, int64_t* value) const {
  if (value == nullptr) return false;
  std::optional<int64_t> item = hollin::FlashDbListItem(View(list), n);
  if (!item) return false;
  *value = *item;
  return true;
}

bool CFlashIniDatabase::GetIntListItem(int n, int64_t* value) const {
  const fifobuffer* section = CurrentSection();
  if (section == nullptr) return false;
  fifobuffer list = ReadText(*section, "INT", kListSize, path_);
  return GetListItem(list.getString(), n, value);
}

bool CFlashIniDatabase::GetDieStartBlock(int die, int64_t* block) const {
  int64_t blocks = 0;
  // Dies are numbered from 1 and each starts on a power-of-two boundary: with Blocks 1000, die 3
  // starts at 1024 * 2 = 2048.
  if (block == nullptr || die < 1 || !GetInt("Blocks", &blocks) || blocks < 0) return false;
  if (blocks != 0) blocks = NextPowerOfTwo(blocks);
  *block = blocks * (die - 1);
  return true;
}

// True does not mean the part was found: an unknown id resets *info and still returns true, and a
// null info skips the lookup.
bool CFlashIniDatabase::GetPartInfo(const char* id, FlashPartInfo* info) const {
  if (id == nullptr || *id == '\0') return false;
  if (info == nullptr) return true;
  auto found = sections_.find(fifobuffer(id));
  if (found == sections_.end()) {
    *info = FlashPartInfo{};
    return true;
  }
  const fifobuffer& section = found->second;
  info->sectionName = section;
  struct Field {
    const char* key;
    fifobuffer FlashPartInfo::*member;
  };
  static const Field kFields[] = {
      {"Vendor", &FlashPartInfo::vendor},
      {"FlashID", &FlashPartInfo::flashId},
      {"Feature", &FlashPartInfo::feature},
      {"MLC", &FlashPartInfo::mlc},
      {"Planes", &FlashPartInfo::planes},
      {"PageSize", &FlashPartInfo::pageSize},
      {"Blocks", &FlashPartInfo::blocks},
      {"Die", &FlashPartInfo::die},
      {"Pagesperblock", &FlashPartInfo::pagesPerBlock},
      {"Sparesize", &FlashPartInfo::spareSize},
      {"ColumnAddrCycles", &FlashPartInfo::columnAddrCycles},
      {"RowAddrCycles", &FlashPartInfo::rowAddrCycles},
      {"CacheSupport", &FlashPartInfo::cacheSupport},
      {"CopyBackSupport", &FlashPartInfo::copyBackSupport},
      {"MultiPlane", &FlashPartInfo::multiPlane},
      {"deviceReadyStatusBit", &FlashPartInfo::deviceReadyStatusBit},
      {"cmdPassFailStatusBit", &FlashPartInfo::cmdPassFailStatusBit},
      {"Interface", &FlashPartInfo::interfaceKind},
      {"TimingSet", &FlashPartInfo::timingSet},
      {"SetTiming", &FlashPartInfo::setTiming},
      {"PLM", &FlashPartInfo::plm},
      {"INT", &FlashPartInfo::intList},
      {"PJM", &FlashPartInfo::pjm},
  };
  for (const Field& field : kFields)
    info->*field.member = ReadText(section, field.key, kTextSize, path_);
  return true;
}

bool CFlashIniDatabase::GetPartInfoByFlashId(const char* flash_id, FlashPartInfo* info) const {
  fifobuffer id;
  return FindId(flash_id, &id) && GetPartInfo(id.getString(), info);
}

}  // namespace station
