/*
 * Keeps service definitions as registry keys below kServicesKey; it neither starts nor stops a
 * service. ServiceExists is the test the other operations share: creation requires that it fails,
 * deletion and query that it succeeds. Refusals are reported through the last error.
 */
#include "platform/service_control.h"

#include <string>

#include "platform/error_codes.h"
#include "platform/key_store.h"
#include "platform/last_error.h"

namespace platform {

namespace {

std::string ServiceKeyPath(std::string_view name) {
  return std::string(kServicesKey) + "\\" + std::string(name);
}

// A service name is one key name: empty or with a path separator it would name another key.
bool ValidName(std::string_view name) {
  if (name.empty() || name.find('\\') != std::string_view::npos) {
    SetLastError(error::kInvalidParameter);
    return false;
  }
  return true;
}

}  // namespace

bool ServiceExists(std::string_view name) {
  if (!ValidName(name)) return false;
  std::optional<RegistryKey> key =
      RegistryKey::Open(RegistryRoot::kLocalMachine, ServiceKeyPath(name));
  // A key without a "Type" value does not count as a service.
  return key && key->QueryDword("Type").has_value();
}

bool CreateService(std::string_view name, const ServiceConfig& config) {
  if (!ValidName(name)) return false;
  if (ServiceExists(name)) {
    SetLastError(error::kServiceExists);
    return false;
  }
  std::optional<RegistryKey> key =
      RegistryKey::Create(RegistryRoot::kLocalMachine, ServiceKeyPath(name));
  // The chain stops at the first write that fails. Type is written last, so a new key left
  // incomplete is not taken for a service by ServiceExists.
  return key && key->SetString("DisplayName", config.display_name) &&
         key->SetDword("ErrorControl", config.error_control) &&
         key->SetString("Group", config.load_order_group) &&
         key->SetString("ImagePath", config.binary_path) && key->SetDword("Start", config.start) &&
         key->SetDword("Type", config.type);
}

bool DeleteService(std::string_view name) {
  // ServiceExists checks the name too, but its plain false would turn a bad name into
  // kServiceDoesNotExist here.
  if (!ValidName(name)) return false;
  if (!ServiceExists(name)) {
    SetLastError(error::kServiceDoesNotExist);
    return false;
  }
  return DeleteRegistryKey(RegistryRoot::kLocalMachine, ServiceKeyPath(name));
}

std::optional<ServiceConfig> QueryServiceConfig(std::string_view name) {
  if (!ServiceExists(name)) {
    SetLastError(error::kServiceDoesNotExist);
    return std::nullopt;
  }
  std::optional<RegistryKey> key =
      RegistryKey::Open(RegistryRoot::kLocalMachine, ServiceKeyPath(name));
  if (!key) return std::nullopt;
  ServiceConfig config;
  // A value that cannot be read becomes empty or 0 rather than failing the query.
  config.display_name = key->QueryString("DisplayName").value_or("");
  config.type = key->QueryDword("Type").value_or(0);
  config.start = key->QueryDword("Start").value_or(0);
  config.error_control = key->QueryDword("ErrorControl").value_or(0);
  config.binary_path = key->QueryString("ImagePath").value_or("");
  config.load_order_group = key->QueryString("Group").value_or("");
  return config;
}

}  // namespace platform
