#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/api.h"

// INI ("profile") files with the behaviour the station's settings were written against: every
// setting, map and part database of the station is read and written through these five functions,
// so their rules are those of the Windows profile functions of the same names, rule for rule.
//
// The file, as read:
// - Lines end in "\r\n" or "\n"; leading and trailing blanks (space, tab, line-end characters,
//   vertical tab, form feed, Ctrl-Z) of every line are ignored. A UTF-8 byte-order mark is skipped.
// - "[name]" starts a section; the name is the trimmed text up to the last ']'; text after it is
//   ignored. Lines before the first section belong to no section and are never read.
// - A line starting with ';' is a comment. Any other line is a key: "name=value" with name and
// value
//   trimmed, or a bare "name" without '=', which has no value (read as absent, listed only by
//   GetPrivateProfileSection).
// - Section and key names compare without regard to ASCII letter case, after trimming the names the
//   caller gives. When a name occurs twice, the first section and, in it, the first key count.
// - A file name is used as given (relative to the working directory); a null or missing file reads
// as
//   an empty file.
//
// Lists (section names, key names, section contents) are written as zero-terminated texts one after
// the other with one more zero at the end. When the buffer cannot hold the whole list, the text
// that does not fit is cut so that the buffer ends in two zeros, and the result is size - 2. A list
// that needs exactly size characters counts as not fitting (the result is size - 2 then, too). A
// buffer of size 1 gets one zero and the result 0.
//
// The functions may be called from any thread; each call reads (and, writing, rewrites) the whole
// file.
namespace platform {

// Reads one value, or a list:
// - buffer null or size 0: nothing is written, the result is 0.
// - The default (null is "") loses its trailing spaces (only ' '); it is copied when the file is
//   missing, the section or key is not there, the key has no '=', or the key name is empty.
// - section null: the list of section names (the default only when the file is missing).
// - key null: the list of the names of the keys with '=' in the section; the default when the
// section
//   is missing or lists nothing.
// - A value enclosed in a matching pair of double or single quotes is returned without them.
// - A text longer than size - 1 is cut to size - 1 characters; the result is the number of
// characters
//   copied, without the terminating zero.
PLATFORM_API uint32_t GetPrivateProfileString(const char* section, const char* key,
                                              const char* default_value, char* buffer,
                                              uint32_t size, const char* file);

// Reads a number: the value's text as GetPrivateProfileString gives it into a 30-character buffer;
// when that text is empty (key missing, no '=', or an empty value) the default comes back, cast to
// unsigned. Otherwise leading blanks, one '+' or '-' and the decimal digits up to the first other
// character are read, wrapping modulo 2^32 ("-1" gives 0xFFFFFFFF, "4294967297" gives 1, "42A"
// gives 42, "B1" and "0x10" give 0). A null section or key gives the default.
PLATFORM_API uint32_t GetPrivateProfileInt(const char* section, const char* key,
                                           int32_t default_value, const char* file);

// Writes or deletes:
// - value null deletes the key (the first one in the first matching section); key null deletes the
//   first matching section with everything in it. Both succeed when there is nothing to delete, and
//   neither creates the file.
// - Otherwise the value, without its leading blanks, replaces the key's value (the key keeps its
// name
//   as the file spells it); a new key goes after the last non-blank line of its section, a new
//   section at the end of the file. A missing file is created (its folder must exist).
// - Writing a value that the key already holds leaves the file untouched.
// - section, key and value all null is the cache flush of the original: nothing to do here, and the
//   result is false as it is there. section null alone fails (last error kFileNotFound).
// - A line break in a name or value, an empty key name or a null file fails (last error
//   kInvalidParameter): written out it would make other keys or sections.
// - Untouched lines keep their text; a new file gets "\r\n" line ends, an existing one keeps the
// kind
//   of its first line.
// - The new content goes to a temporary file beside the old one, is flushed to disk and renamed
// over
//   it: a failed write (false, last error kPathNotFound or kAccessDenied) leaves the old file
//   whole, and a reader never sees half a file.
PLATFORM_API bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                                            const char* file);

// One value for WritePrivateProfileStrings.
struct ProfileValue {
  std::string section;
  std::string key;
  std::string value;
};

// Writes many values in one rewrite of the file: each as WritePrivateProfileString would write it,
// in order, then one flushed rename. Nothing is written when any value is refused (an empty key
// name or a line break) or the write fails; the old file then stays as it was. An empty list
// succeeds without touching the file.
PLATFORM_API bool WritePrivateProfileStrings(const std::vector<ProfileValue>& values,
                                             const char* file);

// The section's lines as a list of "name=value" texts (the value as the file has it, quotes kept)
// and bare "name" texts, comments and blank lines left out; an empty list and 0 when the section or
// file is missing. A null section or buffer gives 0 (last error kInvalidParameter).
PLATFORM_API uint32_t GetPrivateProfileSection(const char* section, char* buffer, uint32_t size,
                                               const char* file);

// The list of section names in file order; 0 and nothing written when the file is missing.
PLATFORM_API uint32_t GetPrivateProfileSectionNames(char* buffer, uint32_t size, const char* file);

}  // namespace platform
