#pragma once

#include <cstdint>

// The utility library's file helpers.
namespace brisa {

// True when the path names an existing file (not a folder).
bool FileExist(const char* path);

// The folder of the running program with a trailing '/' (platform::ProgramFolder, which tests
// may set), into a buffer of size bytes. False, with
// an empty text when size allows one, when the program's path cannot be read or does not fit.
bool GetExecutablePath(char* buffer, uint32_t size);

}  // namespace brisa
