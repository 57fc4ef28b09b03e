/*
 * Maps path prefixes to sets of backends and splits a path into its prefix and the target behind
 * it. Registration and matching share one process-wide map under a mutex, and a match carries
 * copies, so its result stays usable after the lock is released.
 */
#include "platform/backend_registry.h"

#include <map>
#include <mutex>

#include "platform/error_codes.h"
#include "platform/last_error.h"

namespace platform {

namespace {

class BackendRegistry {
 public:
  void Register(std::string_view prefix, const PathBackends& backends) {
    std::lock_guard lock(mutex_);
    // Registering a prefix again replaces its earlier backends.
    backends_[std::string(prefix)] = backends;
  }

  PathBackendMatch Match(std::string_view path) {
    PathBackendMatch match;
    std::lock_guard lock(mutex_);
    for (const auto& [prefix, backends] : backends_) {
      // The longest prefix wins whatever the map order: with "ab:" and "ab:c" registered, "ab:cd"
      // ends with prefix "ab:c" and target "d".
      if (path.starts_with(prefix) && prefix.size() > match.prefix.size()) {
        match.prefixed = true;
        match.registered = true;
        match.prefix = prefix;
        match.backends = backends;
      }
    }
    // A simulator path is recognised even with nothing registered for it, so callers can tell a
    // missing backend from an ordinary path.
    if (!match.prefixed && path.starts_with(kSimPathPrefix)) {
      match.prefixed = true;
      match.prefix = std::string(kSimPathPrefix);
    }
    if (match.prefixed) match.target = std::string(path.substr(match.prefix.size()));
    return match;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, PathBackends> backends_;
};

BackendRegistry& Registry() {
  static BackendRegistry registry;
  return registry;
}

}  // namespace

ControlPipe::~ControlPipe() = default;

bool RegisterPathBackends(std::string_view prefix, const PathBackends& backends) {
  if (prefix.empty()) {
    SetLastError(error::kInvalidParameter);
    return false;
  }
  Registry().Register(prefix, backends);
  return true;
}

PathBackendMatch MatchPathBackend(std::string_view path) {
  return Registry().Match(path);
}

std::string NoBackendText(std::string_view path) {
  PathBackendMatch match = MatchPathBackend(path);
  std::string prefix =
      match.prefixed ? match.prefix : std::string(path.substr(0, path.find(':') + 1));
  return "no backend is registered for \"" + prefix + "\" paths such as \"" + std::string(path) +
         "\": a program that works on simulated drives calls sim::RegisterPlatformBackends() "
         "at start";
}

}  // namespace platform
