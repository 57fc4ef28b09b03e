#pragma once

#include <cstdint>
#include <string>

#include "brisa/fifobuffer.h"

// The utility library's profile helpers: INI access with the platform's profile rules
// (platform/profile.h), which the settings, the part database and the viewer rely on.
namespace brisa {

// GetPrivateProfileString: the value (quotes removed, cut to size - 1), the default, or a list.
uint32_t wobGetPrivateProfileString(const char* section, const char* key, const char* default_value,
                                    char* buffer, uint32_t size, const char* file);
// The same with the file name held in a text buffer.
uint32_t wobGetPrivateProfileString_fifo(const char* section, const char* key,
                                         const char* default_value, char* buffer, uint32_t size,
                                         const std::string& file);
uint32_t wobGetPrivateProfileString_fifo(const char* section, const char* key,
                                         const char* default_value, char* buffer, uint32_t size,
                                         const fifobuffer& file);
// WritePrivateProfileString: writes, or deletes with a null value or key.
bool wobWritePrivateProfileString(const char* section, const char* key, const char* value,
                                  const char* file);
// GetPrivateProfileInt widened to 64 bits: the default when the value's text is empty or missing;
// otherwise leading blanks, one '+' or '-' and the decimal digits up to the first other character,
// wrapping modulo 2^64 ("0x10" and "abc" give 0).
int64_t wobGetPrivateProfileInt(const char* section, const char* key, int64_t default_value,
                                const char* file);

}  // namespace brisa
