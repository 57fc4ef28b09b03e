/*
 * Finds per-user folders as plain strings, where an empty result means that none was found.
 */
#include "platform/system_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/key_store.h"

namespace platform {

std::string SystemFolder() {
  std::string folder = KeyStoreFolder();
  if (folder.empty()) return folder;
  return (std::filesystem::path(folder) / "system32").string();
}

// HOME wins when it is set and not empty; otherwise the password entry of the real user id gives
// the folder.
std::string UserProfileFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  passwd account{};
  passwd* found = nullptr;
  char text[4096];
  if (getpwuid_r(getuid(), &account, text, sizeof text, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return std::string();
}

}  // namespace platform
