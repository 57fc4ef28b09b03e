#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api.h"

// A registry-like persistent key store: keys named by paths such as "SOFTWARE\ZEWKOstrel" under a
// root, each holding named, typed values. The station keeps its own values here ("language",
// "ConfigHubType", "Password") and so do the machine settings it changes while it runs (AutoPlay
// switches, the USB lower-filter entry, services). On this platform those machine settings are only
// values in the store: they change no behaviour of the host.
//
// The store is one text file, "keystore.reg" in a folder the station chooses at start-up (beside
// the program; tests use a temporary folder). Until a folder is set every key fails to open. Every
// change is written to the file at once (through a temporary file and a rename), so a second
// process or a later run sees it. Key paths and value names compare without regard to ASCII letter
// case; empty path components are ignored ("A\\B\\" is "A\B").
namespace platform {

enum class RegistryRoot : uint8_t { kLocalMachine, kCurrentUser };

// Value types, with the numbers the registry gives them.
enum class RegistryType : uint32_t {
  kNone = 0,
  kString = 1,
  kBinary = 3,
  kDword = 4,
  kMultiString = 7,
};

struct RegistryValue {
  RegistryType type = RegistryType::kNone;
  std::vector<uint8_t> data;
  bool operator==(const RegistryValue&) const = default;
};

// The folder of the process's key store; empty for none.
PLATFORM_API void SetKeyStoreFolder(std::string folder);
PLATFORM_API std::string KeyStoreFolder();
// The store's file in that folder; empty when no folder is set.
PLATFORM_API std::string KeyStoreFile();

// Puts a key store folder in place for the lifetime of this object and restores the previous one.
class PLATFORM_API ScopedKeyStoreFolder {
 public:
  explicit ScopedKeyStoreFolder(std::string folder);
  ~ScopedKeyStoreFolder();
  ScopedKeyStoreFolder(const ScopedKeyStoreFolder&) = delete;
  ScopedKeyStoreFolder& operator=(const ScopedKeyStoreFolder&) = delete;

 private:
  std::string previous_;
};

// An opened key. Operations fail (false or none) with the last error set: kFileNotFound for a
// missing value, kKeyDeleted when the key was deleted after it was opened, kPathNotFound without a
// store, kAccessDenied when the store file cannot be written.
class PLATFORM_API RegistryKey {
 public:
  // The key when it exists (the root itself, path "", always does).
  static std::optional<RegistryKey> Open(RegistryRoot root, std::string_view path);
  // The key, created with its missing parents when it does not exist.
  static std::optional<RegistryKey> Create(RegistryRoot root, std::string_view path);

  RegistryRoot root() const { return root_; }
  // Normalised: components joined by '\', no empty ones.
  const std::string& path() const { return path_; }

  std::optional<RegistryValue> Query(std::string_view name) const;
  // A kDword value of 4 bytes, little-endian.
  std::optional<uint32_t> QueryDword(std::string_view name) const;
  // A kString value's text up to its first zero.
  std::optional<std::string> QueryString(std::string_view name) const;
  // A kMultiString value's texts, up to the empty text that ends the list (or the data's end).
  std::optional<std::vector<std::string>> QueryMultiString(std::string_view name) const;
  // Names of the key's values in the order they were first written.
  std::optional<std::vector<std::string>> ValueNames() const;

  bool Set(std::string_view name, const RegistryValue& value);
  bool SetDword(std::string_view name, uint32_t value);
  // The text and one terminating zero.
  bool SetString(std::string_view name, std::string_view text);
  // Each text with its zero, then one more zero.
  bool SetMultiString(std::string_view name, const std::vector<std::string>& texts);
  bool SetBinary(std::string_view name, std::span<const uint8_t> bytes);
  // False (kFileNotFound) when there is no such value.
  bool DeleteValue(std::string_view name);
  // Every change is already in the file: true while the key exists.
  bool Flush() const;

 private:
  RegistryKey(RegistryRoot root, std::string path) : root_(root), path_(std::move(path)) {}
  RegistryRoot root_;
  std::string path_;
};

// Deletes a key with its values and every key below it; false (kFileNotFound) when it does not
// exist. The root itself cannot be deleted (kAccessDenied).
PLATFORM_API bool DeleteRegistryKey(RegistryRoot root, std::string_view path);

namespace error {
// The key was deleted while it was open.
inline constexpr uint32_t kKeyDeleted = 1018;
}  // namespace error

}  // namespace platform
