#pragma once

#include <string>

#include "platform/api.h"

// The machine folders the station writes into or offers to the operator.
namespace platform {

// The system folder, where installed drivers go ("<system folder>/DRIVERS/<name>.sys"). The host's
// own system folders are not the station's to change: this one lies in the key store's folder
// (key_store.h), "<key store folder>/system32", and is empty when no key store folder is set.
PLATFORM_API std::string SystemFolder();

// The user's profile folder: $HOME, or the account's home folder when HOME is not set; empty when
// neither is known.
PLATFORM_API std::string UserProfileFolder();

}  // namespace platform
