#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_store.h"

// The key store's file: text in the style of a registry export, one "[ROOT\path]" line per key and
// one line per value below it:
//   [HKEY_LOCAL_MACHINE\SOFTWARE\ZEWKOstrel]
//   "language"=dword:00000001
//   "Password"=hex(1):61,62,63
//   "Title"="text with \"quotes\" and \\ backslashes"
// dword:XXXXXXXX for a kDword of 4 bytes, "..." for a kString whose data is printable text and one
// terminating zero, hex:.. for kBinary and hex(T):.. (T the type in hex) for everything else. "@"
// names the value with the empty name. Lines that do not parse are skipped when the file is read.
namespace platform::keystore {

struct NamedValue {
  std::string name;
  RegistryValue value;
};

struct Key {
  std::string path;  // with the root's name first, as first spelled
  std::vector<NamedValue> values;

  NamedValue* Find(std::string_view name);
};

// "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER", then the path's components.
std::string FullPath(RegistryRoot root, std::string_view path);
// The path's components joined by '\', empty ones dropped.
std::string NormalizePath(std::string_view path);

class StoreData {
 public:
  static StoreData Parse(std::string_view text);
  std::string Serialize() const;

  // Both roots always exist.
  Key* Find(std::string_view full_path);
  // Creates the key and its missing parents.
  Key& Create(std::string_view full_path);
  // Removes the key and every key below it; false when it does not exist.
  bool Delete(std::string_view full_path);

 private:
  StoreData();
  std::map<std::string, Key> keys_;  // by lower-case full path
};

}  // namespace platform::keystore
