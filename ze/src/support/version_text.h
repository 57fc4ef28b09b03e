#pragma once

#include <string>

namespace ze {

// "%d.%d.%d.%d" from the fixed version block of the first version record ("VS_VERSION_INFO") in
// a module file: file version, most significant high and low word, then least significant high
// and low word. A file without a version record, or one that cannot be read, gives "0.0.0.0".
// Result 1; 0 for a null path or text.
int GetFileVersionText(const char* path, std::string* text);

// The file of the device library itself, for the version line of the log header; empty when the
// system cannot tell.
std::string LibraryFilePath();
// The folder the library's own files go beside (its "log" folder): the station's program folder
// while a run has put one in place, else the library file's folder; with a trailing '/'.
std::string LibraryFilesFolder();

}  // namespace ze
