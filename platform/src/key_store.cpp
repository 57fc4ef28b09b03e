/*
 * Offers registry-style keys and values kept in a single text file. The process shares just a
 * folder name and a mutex; no content is cached, so an operation takes the lock, parses the file,
 * works on the parsed copy and writes it back if something changed. A RegistryKey is a root and a
 * normalised path, looked up afresh each time, and its typed getters and setters convert to and
 * from raw bytes around Query and Set. A folder must be set first, or operations fail with
 * kPathNotFound.
 */
#include "platform/key_store.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <utility>

#include "key_store_file.h"
#include "platform/byte_order.h"
#include "platform/error_codes.h"
#include "platform/file_replace.h"
#include "platform/last_error.h"

namespace platform {

namespace {

using keystore::Key;
using keystore::NamedValue;
using keystore::StoreData;

constexpr const char* kFileName = "keystore.reg";

// The store's folder and the turns the process's calls take on its file: each call reads the file,
// and a change rewrites it before the next call reads.
struct StoreState {
  std::mutex mutex;
  std::string folder;
};

// A function-local static is built on first use, so the state is ready even for callers that run
// during static initialisation.
StoreState& State() {
  static StoreState state;
  return state;
}

// An empty folder gives an empty file name, which Load takes as "no store configured" instead of
// looking in the working directory.
std::string FileIn(const std::string& folder) {
  return folder.empty() ? std::string() : (std::filesystem::path(folder) / kFileName).string();
}

std::optional<StoreData> Load(const std::string& file) {
  if (file.empty()) {
    SetLastError(error::kPathNotFound);
    return std::nullopt;
  }
  std::error_code ec;
  // A store that has not been written yet is not an error: parsing empty text yields the two root
  // keys with no values, and the first change creates the file.
  if (!std::filesystem::exists(file, ec)) return StoreData::Parse("");
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    SetLastError(error::kAccessDenied);
    return std::nullopt;
  }
  std::ostringstream content;
  content << in.rdbuf();
  return StoreData::Parse(content.str());
}

bool Save(const std::string& file, const StoreData& data) {
  std::error_code ec;
  // The error code is not looked at here; whether the save worked is decided by the replacement
  // alone.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  return ReplaceFileContent(file, data.Serialize());
}

// Runs one operation on the opened key under the store's lock; a change is saved when the
// operation reports one. The result is false when the store or the key is gone or the save failed.
bool WithKey(RegistryRoot root, const std::string& path,
             const std::function<bool(Key&, bool& changed)>& operation) {
  // The mutex is not recursive and stays held while the operation runs, so an operation must not
  // call anything that takes it again, such as Query or KeyStoreFolder.
  StoreState& state = State();
  std::lock_guard lock(state.mutex);
  std::string file = FileIn(state.folder);
  std::optional<StoreData> data = Load(file);
  if (!data) return false;
  Key* key = data->Find(keystore::FullPath(root, path));
  if (key == nullptr) {
    SetLastError(error::kKeyDeleted);
    return false;
  }
  bool changed = false;
  // An operation that returns false sets the last error itself; it is left untouched below.
  bool ok = operation(*key, changed);
  // The key lives in the local copy, so a change that is not flagged is lost when data goes out of
  // scope.
  if (changed && !Save(file, *data)) return false;
  if (ok) SetLastError(error::kSuccess);
  return ok;
}

// The key's normalised path when it exists or was created.
std::optional<std::string> OpenOrCreate(RegistryRoot root, std::string_view path, bool create) {
  StoreState& state = State();
  std::lock_guard lock(state.mutex);
  std::string file = FileIn(state.folder);
  std::optional<StoreData> data = Load(file);
  if (!data) return std::nullopt;
  // The normalised path is what the caller keeps, so "A\\B\" and "A\B" lead to the same stored
  // path.
  std::string normal = keystore::NormalizePath(path);
  std::string full = keystore::FullPath(root, normal);
  if (data->Find(full) == nullptr) {
    if (!create) {
      SetLastError(error::kFileNotFound);
      return std::nullopt;
    }
    // Missing parents are created too, and one save covers them all. An existing key skips this
    // block, so creating it again does not rewrite the file.
    data->Create(full);
    if (!Save(file, *data)) return std::nullopt;
  }
  SetLastError(error::kSuccess);
  return normal;
}

}  // namespace

void SetKeyStoreFolder(std::string folder) {
  std::lock_guard lock(State().mutex);
  State().folder = std::move(folder);
}

std::string KeyStoreFolder() {
  std::lock_guard lock(State().mutex);
  return State().folder;
}

std::string KeyStoreFile() {
  return FileIn(KeyStoreFolder());
}

// The initialiser reads the old folder before the body replaces it. Nested scopes must end in
// reverse order, or an outer folder is restored too early.
ScopedKeyStoreFolder::ScopedKeyStoreFolder(std::string folder) : previous_(KeyStoreFolder()) {
  SetKeyStoreFolder(std::move(folder));
}

ScopedKeyStoreFolder::~ScopedKeyStoreFolder() {
  SetKeyStoreFolder(std::move(previous_));
}

std::optional<RegistryKey> RegistryKey::Open(RegistryRoot root, std::string_view path) {
  std::optional<std::string> normal = OpenOrCreate(root, path, false);
  if (!normal) return std::nullopt;
  return RegistryKey(root, std::move(*normal));
}

std::optional<RegistryKey> RegistryKey::Create(RegistryRoot root, std::string_view path) {
  std::optional<std::string> normal = OpenOrCreate(root, path, true);
  if (!normal) return std::nullopt;
  return RegistryKey(root, std::move(*normal));
}

std::optional<RegistryValue> RegistryKey::Query(std::string_view name) const {
  std::optional<RegistryValue> result;
  WithKey(root_, path_, [&](Key& key, bool&) {
    if (NamedValue* v = key.Find(name)) {
      // The value is copied out, because the key it belongs to is destroyed with the parsed store
      // when WithKey returns.
      result = v->value;
      return true;
    }
    SetLastError(error::kFileNotFound);
    return false;
  });
  return result;
}

std::optional<uint32_t> RegistryKey::QueryDword(std::string_view name) const {
  std::optional<RegistryValue> v = Query(name);
  if (!v) return std::nullopt;
  // Query has just set the last error to success, so a value of the wrong type or size has to
  // replace it.
  if (v->type != RegistryType::kDword || v->data.size() != 4) {
    SetLastError(error::kInvalidParameter);
    return std::nullopt;
  }
  return GetLe32(v->data.data());
}

std::optional<std::string> RegistryKey::QueryString(std::string_view name) const {
  std::optional<RegistryValue> v = Query(name);
  if (!v) return std::nullopt;
  if (v->type != RegistryType::kString) {
    SetLastError(error::kInvalidParameter);
    return std::nullopt;
  }
  std::string text(v->data.begin(), v->data.end());
  // The text ends at its first zero: the bytes 61 62 00 63 give "ab". Data without a zero is taken
  // whole, since substr accepts npos as "to the end".
  return text.substr(0, text.find('\0'));
}

std::optional<std::vector<std::string>> RegistryKey::QueryMultiString(std::string_view name) const {
  std::optional<RegistryValue> v = Query(name);
  if (!v) return std::nullopt;
  if (v->type != RegistryType::kMultiString) {
    SetLastError(error::kInvalidParameter);
    return std::nullopt;
  }
  std::vector<std::string> texts;
  std::string current;
  for (uint8_t b : v->data) {
    if (b != 0) {
      current += static_cast<char>(b);
      continue;
    }
    // An empty text marks the end of the list. The bytes 61 00 62 63 00 00 give "a" and "bc", and
    // the last zero returns here; anything after it is ignored.
    if (current.empty()) return texts;
    texts.push_back(std::move(current));
    current.clear();
  }
  // Data that stops without its terminating zero still yields its last text.
  if (!current.empty()) texts.push_back(std::move(current));
  return texts;
}

std::optional<std::vector<std::string>> RegistryKey::ValueNames() const {
  std::optional<std::vector<std::string>> names;
  WithKey(root_, path_, [&](Key& key, bool&) {
    // Creates the list before filling it, so a key without values returns an empty list while a
    // missing key returns nullopt.
    names.emplace();
    for (const NamedValue& v : key.values) names->push_back(v.name);
    return true;
  });
  return names;
}

bool RegistryKey::Set(std::string_view name, const RegistryValue& value) {
  return WithKey(root_, path_, [&](Key& key, bool& changed) {
    if (NamedValue* v = key.Find(name)) {
      // Storing an equal value reports no change, which spares the rewrite of the file. The
      // comparison has to come before the assignment.
      changed = !(v->value == value);
      v->value = value;
    } else {
      key.values.push_back({std::string(name), value});
      changed = true;
    }
    return true;
  });
}

bool RegistryKey::SetDword(std::string_view name, uint32_t value) {
  RegistryValue v{RegistryType::kDword, std::vector<uint8_t>(4)};
  PutLe32(v.data.data(), value);
  return Set(name, v);
}

bool RegistryKey::SetString(std::string_view name, std::string_view text) {
  RegistryValue v{RegistryType::kString, std::vector<uint8_t>(text.begin(), text.end())};
  v.data.push_back(0);
  return Set(name, v);
}

bool RegistryKey::SetMultiString(std::string_view name, const std::vector<std::string>& texts) {
  RegistryValue v{RegistryType::kMultiString, {}};
  for (const std::string& text : texts) {
    v.data.insert(v.data.end(), text.begin(), text.end());
    v.data.push_back(0);
  }
  // The extra zero closes the list: "a" and "b" become 61 00 62 00 00, and an empty list becomes a
  // single 00. An empty text inside the list looks like this end mark when read back.
  v.data.push_back(0);
  return Set(name, v);
}

bool RegistryKey::SetBinary(std::string_view name, std::span<const uint8_t> bytes) {
  return Set(name, RegistryValue{RegistryType::kBinary, {bytes.begin(), bytes.end()}});
}

bool RegistryKey::DeleteValue(std::string_view name) {
  return WithKey(root_, path_, [&](Key& key, bool& changed) {
    NamedValue* v = key.Find(name);
    if (v == nullptr) {
      SetLastError(error::kFileNotFound);
      return false;
    }
    // Find returns a pointer into the vector; subtracting the start of its storage gives the index
    // that erase needs as an iterator.
    key.values.erase(key.values.begin() + (v - key.values.data()));
    changed = true;
    return true;
  });
}

bool RegistryKey::Flush() const {
  // Changes are saved before the call that made them returns, so nothing is pending here; the
  // result tells whether the store can be read and the key still exists.
  return WithKey(root_, path_, [](Key&, bool&) { return true; });
}

bool DeleteRegistryKey(RegistryRoot root, std::string_view path) {
  std::string normal = keystore::NormalizePath(path);
  // An empty path names the root itself, which StoreData::Delete would remove with everything
  // below it, so it is refused before the store is loaded.
  if (normal.empty()) {
    SetLastError(error::kAccessDenied);
    return false;
  }
  StoreState& state = State();
  std::lock_guard lock(state.mutex);
  std::string file = FileIn(state.folder);
  std::optional<StoreData> data = Load(file);
  if (!data) return false;
  if (!data->Delete(keystore::FullPath(root, normal))) {
    SetLastError(error::kFileNotFound);
    return false;
  }
  if (!Save(file, *data)) return false;
  SetLastError(error::kSuccess);
  return true;
}

}  // namespace platform
