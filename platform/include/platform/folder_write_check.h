#pragma once

#include <string>

#include "platform/api.h"

namespace platform {

// Why a program cannot write in `folder`, found by writing: a file of its own is made there and
// taken away again. The folder's permission bits alone do not tell (a privileged program writes
// past them, a read-only mount refuses everyone). Empty when the write went through; else the
// system's reason ("Read-only file system", "Permission denied", "No space left on device",
// "No such file or directory").
PLATFORM_API std::string FolderWriteProblem(const std::string& folder);

}  // namespace platform
