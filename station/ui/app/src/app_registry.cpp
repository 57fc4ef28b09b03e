// The application object's own values in the key store: the operator language and the
// port-numbering scheme, read at start-up and written back at shutdown.
#include <cstdio>
#include <optional>

#include "platform/key_store.h"
#include "platform/system_language.h"
#include "station/ui/ostrel_app.h"

namespace station::ui {
namespace {

constexpr const char* kLanguageValue = "language";
constexpr const char* kConfigHubTypeValue = "ConfigHubType";

std::optional<platform::RegistryKey> OpenStationKey() {
  return platform::RegistryKey::Open(platform::RegistryRoot::kLocalMachine, kStationKeyPath);
}

// Opens the key, creating it when it is missing, and writes one DWORD. A failure leaves the store
// as it was; the operator's value is lost for the next start, so it is said on stderr.
void WriteStationDword(const char* name, uint32_t value) {
  std::optional<platform::RegistryKey> key = OpenStationKey();
  if (!key)
    key = platform::RegistryKey::Create(platform::RegistryRoot::kLocalMachine, kStationKeyPath);
  if (!key) {
    std::fprintf(stderr, "cannot open or create the key store's key %s to write \"%s\"\n",
                 kStationKeyPath, name);
    return;
  }
  if (!key->SetDword(name, value)) {
    std::fprintf(stderr, "cannot write \"%s\" to the key store's key %s\n", name, kStationKeyPath);
  }
}

}  // namespace

void COstrelApp::GetLanguage() {
  language_.store(platform::LanguageIndexOf(services_.UserLanguageId()));
  const std::optional<platform::RegistryKey> key = OpenStationKey();
  if (!key) return;
  if (const std::optional<uint32_t> stored = key->QueryDword(kLanguageValue)) {
    language_.store(*stored);
  }
}

void COstrelApp::GetConfigHubType() {
  const std::optional<platform::RegistryKey> key = OpenStationKey();
  if (!key) return;
  hub_type_.store(key->QueryDword(kConfigHubTypeValue).value_or(1));
}

void COstrelApp::SetLanguage() {
  WriteStationDword(kLanguageValue, language_.load());
}

void COstrelApp::SetConfigHubType() {
  WriteStationDword(kConfigHubTypeValue, hub_type_.load());
}

}  // namespace station::ui
