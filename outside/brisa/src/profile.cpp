/*
 * Gives access to the settings in profile files. The text functions pass straight on to the
 * platform layer and differ only in how the file name is given, while wobGetPrivateProfileInt
 * fetches the text and turns it into a number itself.
 */
#include "brisa/profile.h"

#include "platform/profile.h"

namespace brisa {

uint32_t wobGetPrivateProfileString(const char* section, const char* key, const char* default_value,
                                    char* buffer, uint32_t size, const char* file) {
  return platform::GetPrivateProfileString(section, key, default_value, buffer, size, file);
}

uint32_t wobGetPrivateProfileString_fifo(const char* section, const char* key,
                                         const char* default_value, char* buffer, uint32_t size,
                                         const std::string& file) {
  return platform::GetPrivateProfileString(section, key, default_value, buffer, size, file.c_str());
}

uint32_t wobGetPrivateProfileString_fifo(const char* section, const char* key,
                                         const char* default_value, char* buffer, uint32_t size,
                                         const fifobuffer& file) {
  return platform::GetPrivateProfileString(section, key, default_value, buffer, size,
                                           file.getString());
}

bool wobWritePrivateProfileString(const char* section, const char* key, const char* value,
                                  const char* file) {
  return platform::WritePrivateProfileString(section, key, value, file);
}

// The default applies when section or key is null or the lookup returns no characters. Text
// without leading digits is still a value: abc gives 0, not the default, and -12ab gives -12.
int64_t wobGetPrivateProfileInt(const char* section, const char* key, int64_t default_value,
                                const char* file) {
  if (section == nullptr || key == nullptr) return default_value;
  char text[64];
  if (platform::GetPrivateProfileString(section, key, "", text, sizeof text, file) == 0) {
    return default_value;
  }
  const char* p = text;
  while (*p != '\0' && static_cast<unsigned char>(*p) <= ' ') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Unsigned arithmetic makes too many digits wrap modulo 2^64, where signed overflow would be
  // undefined. It also lets the lowest int64_t be read, as its magnitude does not fit the signed
  // type.
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint64_t>(*p - '0');
  return static_cast<int64_t>(negative ? 0u - value : value);
}

}  // namespace brisa
