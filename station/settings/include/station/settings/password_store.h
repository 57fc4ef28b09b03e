#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "brisa/fifobuffer.h"

namespace station {

// Where the engineer password is kept: the key store (value "Password" of key
// "SOFTWARE\ZEWKOstrel" under the local machine) or the ciphered file "Password" beside the
// program.
constexpr const char* kPasswordKeyPath = "SOFTWARE\\ZEWKOstrel";
constexpr const char* kPasswordValueName = "Password";
constexpr const char* kPasswordFileName = "Password";
constexpr const char* kPasswordFileKey = "qelvarn";
// The longest password a store accepts: longer ones are refused, never cut.
constexpr size_t kMaxPasswordLength = 255;

// The engineer password that guards the setting-file editor. Both dialogs set the flag from the
// station's PSType: 0 selects the key store, any other value the file.
class CPasswordStore {
 public:
  CPasswordStore() = default;
  virtual ~CPasswordStore() = default;

  // The stored password, byte for byte; empty when nothing is stored or it cannot be read.
  brisa::fifobuffer Get() const;
  // Stores the password as given. False, with LastError naming the cause, for a password over
  // kMaxPasswordLength characters or when the key store or the file cannot be written.
  bool Store(const std::string& password);
  void SetUseFile(bool use_file) { use_file_ = use_file ? 1 : 0; }
  bool UsesFile() const { return use_file_ != 0; }
  const std::string& LastError() const { return last_error_; }

  // The password file's path: the program folder + "Password".
  static std::string FilePath();

 private:
  brisa::fifobuffer ReadRegistry() const;
  bool WriteRegistry(const std::string& password);
  brisa::fifobuffer ReadFile() const;
  bool WriteFile(const std::string& password);

  uint8_t use_file_ = 1;
  std::string last_error_;
};

// The store as the station's PSType selects it.
CPasswordStore PasswordStoreFor(int32_t ps_type);

}  // namespace station
