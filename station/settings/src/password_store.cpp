/*
 * Keeps one password either as a registry value under the local-machine root or as a ciphered file
 * in the program folder. PasswordStoreFor sets a flag on the store from a numeric type, and Get
 * and Store both branch on that flag, so reading and writing use the same place. A read that finds
 * nothing usable returns an empty buffer, while a failed write returns false and leaves a message
 * in last_error_.
 */
#include "station/settings/password_store.h"

#include <optional>
#include <vector>

#include "brisa/cipher.h"
#include "platform/key_store.h"
#include "platform/program_folder.h"

namespace station {
namespace {

brisa::fifobuffer BufferOf(const uint8_t* bytes, size_t count) {
  brisa::fifobuffer buffer;
  buffer.write(bytes, static_cast<uint32_t>(count));
  return buffer;
}

}  // namespace

std::string CPasswordStore::FilePath() {
  return platform::ProgramFolder() + kPasswordFileName;
}

CPasswordStore PasswordStoreFor(int32_t ps_type) {
  CPasswordStore store;
  // Zero selects the registry; any other number, negative ones included, selects the file.
  store.SetUseFile(ps_type != 0);
  return store;
}

brisa::fifobuffer CPasswordStore::Get() const {
  return use_file_ ? ReadFile() : ReadRegistry();
}

bool CPasswordStore::Store(const std::string& password) {
  // Cleared first so that a successful call does not leave the message of an earlier failure
  // behind.
  last_error_.clear();
  // The size counts bytes, and a password of exactly kMaxPasswordLength still passes, as does an
  // empty one.
  if (password.size() > kMaxPasswordLength) {
    last_error_ =
        "the new password is longer than " + std::to_string(kMaxPasswordLength) + " characters";
    return false;
  }
  return use_file_ ? WriteFile(password) : WriteRegistry(password);
}

brisa::fifobuffer CPasswordStore::ReadRegistry() const {
  const auto key =
      platform::RegistryKey::Open(platform::RegistryRoot::kLocalMachine, kPasswordKeyPath);
  if (!key) return {};
  const std::optional<platform::RegistryValue> value = key->Query(kPasswordValueName);
  // A value of another type is treated like a missing one: the caller gets an empty buffer in both
  // cases.
  if (!value || value->type != platform::RegistryType::kString) return {};
  // The value is the text without a terminating zero; a value some other writer ended with one
  // reads as the same text.
  size_t length = value->data.size();
  while (length > 0 && value->data[length - 1] == 0) --length;
  return BufferOf(value->data.data(), length);
}

bool CPasswordStore::WriteRegistry(const std::string& password) {
  auto key = platform::RegistryKey::Create(platform::RegistryRoot::kLocalMachine, kPasswordKeyPath);
  if (!key) {
    last_error_ = "the key store key \"" + std::string(kPasswordKeyPath) +
                  "\" can be neither opened nor created";
    return false;
  }
  platform::RegistryValue value;
  value.type = platform::RegistryType::kString;
  value.data.assign(password.begin(), password.end());
  if (!key->Set(kPasswordValueName, value)) {
    last_error_ =
        "the key store value \"" + std::string(kPasswordValueName) + "\" cannot be written";
    return false;
  }
  return true;
}

brisa::fifobuffer CPasswordStore::ReadFile() const {
  brisa::fifobuffer buffer;
  // The early return hands out a fresh empty buffer, so nothing a failed read may have left in the
  // local one reaches the caller.
  if (!brisa::DecipherFiletoBuffer(FilePath().c_str(), buffer, kPasswordFileKey)) return {};
  return buffer;
}

bool CPasswordStore::WriteFile(const std::string& password) {
  const brisa::fifobuffer buffer =
      BufferOf(reinterpret_cast<const uint8_t*>(password.data()), password.size());
  // The key and path must stay the same as in ReadFile, or a stored password can no longer be read
  // back.
  if (!brisa::CipherBuffertoFile(buffer, FilePath().c_str(), kPasswordFileKey)) {
    last_error_ = "the password file \"" + FilePath() + "\" cannot be written";
    return false;
  }
  return true;
}

}  // namespace station
