#pragma once

#include <string>

// File helpers of the station program. Paths are the host's ('/' separated); a pattern may hold the
// wildcards '*' (any run of characters) and '?' (one character) in its last component, and matches
// names without regard to ASCII case; of several matches the first in case-blind name order counts.
namespace station {

// The running program's folder with a trailing '/', through the utility library's
// GetExecutablePath with a 512-byte buffer; empty when that fails.
std::string GetExeDirectory();

// The utility library's FileExist: an existing file that is not a folder.
bool FileExists(const std::string& path);

// False for an empty path. True when the path, or an entry matching the pattern, exists (files and
// folders alike). Otherwise, with create set, makes the file empty and gives true when that
// worked; without create, false.
bool FindFile(const std::string& path, bool create);

// The name of the first entry matching the pattern whose name contains name (case-sensitive), in
// name order, "." and ".." left out; stored in *file_name. False for an empty pattern, a null
// receiver or when nothing matches.
bool FindFileContaining(const std::string& pattern, const std::string& name,
                        std::string* file_name);

// When the file exists: marks it hidden (hidden true) or normal, and gives true when that worked;
// false for a missing file. The host has no hidden attribute: the mark is the extended attribute
// "user.hidden" ("1"), which file managers may honour and the station's own listings can test.
// Normal also makes the file writable for its owner, as the normal attribute clears read-only.
bool SetFileHidden(const std::string& path, bool hidden);
// True when the file carries the hidden mark.
bool IsFileHidden(const std::string& path);

// False when the file does not exist (a folder is no file); otherwise removes it and gives whether
// that worked.
bool DeleteFileIfExists(const std::string& path);

// The wide text in the host's narrow encoding (UTF-8), into *out. False for a null text or receiver
// and for a text that holds a character that is no Unicode scalar value (out untouched then).
bool WideToAnsi(const wchar_t* text, std::string* out);

// The user's profile folder with a trailing '/'; empty when it is not known.
std::string GetUserProfileDirectory();

}  // namespace station
