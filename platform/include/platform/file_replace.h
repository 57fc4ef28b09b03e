#pragma once

#include <string>
#include <string_view>

#include "platform/api.h"

namespace platform {

// Replaces a file's whole content safely: the new content goes to a file of its own beside the old
// one, is flushed to disk and renamed over it. A crash, a full disk or a failed write leaves either
// the old file or the new one, never a mixture or a cut file, and readers never see half a file.
// The replacement keeps the old file's permissions; a link is followed, so the file it names is
// replaced rather than the link. A missing file is created (its folder must exist). False, with the
// last error kPathNotFound (no such folder, or a file where a folder should be), kDiskFull or
// kAccessDenied, when the file could not be replaced; the old file is then as it was.
PLATFORM_API bool ReplaceFileContent(const std::string& path, std::string_view content);

}  // namespace platform
