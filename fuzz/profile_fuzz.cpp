// The INI profile functions on a file holding the input. Invariants: every value listed in the
// file, written with the writer into a new file, reads back the same; the same values written as
// one batch onto the input give the file the single writes give; a list cut to a small buffer ends
// in its zeros inside the buffer and never writes past it.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/profile.h"

namespace {

constexpr uint32_t kBufferSize = 1 << 16;

// The zero-separated list in a buffer the function filled with `length` characters.
std::vector<std::string> ListOf(const std::vector<char>& buffer, uint32_t length) {
  FUZZ_CHECK(length + 1 < buffer.size());
  FUZZ_CHECK(buffer[length] == '\0');
  std::vector<std::string> items;
  for (size_t at = 0; at < length;) {
    const std::string item(&buffer[at]);
    items.push_back(item);
    at += item.size() + 1;
  }
  return items;
}

// A value the format can carry as it stands: the writer drops leading blanks, the reader trims
// both ends and takes a pair of quotes off, as the profile functions have always done. A value
// read from quotes can hold what falls outside, and is not expected to come back whole.
bool Carried(const std::string& value) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f\x1a";
  if (value.empty()) return true;
  if (kBlanks.find(value.front()) != std::string_view::npos ||
      kBlanks.find(value.back()) != std::string_view::npos) {
    return false;
  }
  return !(value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front());
}

std::string ReadFile(const std::string& path) {
  std::string content;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) content.append(chunk, n);
    std::fclose(f);
  }
  return content;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool Seen(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& seen : names) {
    if (EqualNoCase(seen, name)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Scratch& scratch = fuzz::Scratch::Get();
  const std::string source = scratch.Path("source.ini");
  const std::string copy = scratch.Path("copy.ini");
  const std::string singles = scratch.Path("singles.ini");
  const std::string batched = scratch.Path("batched.ini");
  fuzz::WriteFile(source, {data, size});
  fuzz::WriteFile(singles, {data, size});
  fuzz::WriteFile(batched, {data, size});
  std::remove(copy.c_str());
  // Names with a zero byte cannot travel through the zero-separated lists; the reading must
  // still hold, the round trip is checked on the rest.
  const bool has_zero = std::memchr(data, 0, size) != nullptr;

  std::vector<char> buffer(kBufferSize);
  const uint32_t names_length =
      platform::GetPrivateProfileSectionNames(buffer.data(), kBufferSize, source.c_str());
  const std::vector<std::string> sections = ListOf(buffer, names_length);
  std::vector<std::string> done_sections;
  struct Written {
    std::string section, key, value;
  };
  std::vector<Written> written;
  for (const std::string& section : sections) {
    if (section.empty() || Seen(done_sections, section)) continue;
    done_sections.push_back(section);
    const uint32_t keys_length = platform::GetPrivateProfileString(
        section.c_str(), nullptr, "", buffer.data(), kBufferSize, source.c_str());
    const std::vector<std::string> keys = ListOf(buffer, keys_length);
    std::vector<std::string> done_keys;
    for (const std::string& key : keys) {
      if (key.empty() || Seen(done_keys, key)) continue;
      done_keys.push_back(key);
      std::vector<char> value(kBufferSize);
      const uint32_t value_length = platform::GetPrivateProfileString(
          section.c_str(), key.c_str(), "\x01", value.data(), kBufferSize, source.c_str());
      FUZZ_CHECK(value_length < kBufferSize && value[value_length] == '\0');
      if (has_zero || std::strcmp(value.data(), "\x01") == 0 || !Carried(value.data())) continue;
      if (!platform::WritePrivateProfileString(section.c_str(), key.c_str(), value.data(),
                                               copy.c_str())) {
        continue;  // a name or value the writer refuses (a line break in it)
      }
      std::vector<char> back(kBufferSize);
      platform::GetPrivateProfileString(section.c_str(), key.c_str(), "\x01", back.data(),
                                        kBufferSize, copy.c_str());
      FUZZ_CHECK(std::strcmp(back.data(), value.data()) == 0);
      written.push_back({section, key, value.data()});
    }
  }
  // The values written one by one onto the input, and as one batch: the same file.
  std::vector<platform::ProfileValue> batch;
  for (const Written& entry : written) {
    FUZZ_CHECK(platform::WritePrivateProfileString(entry.section.c_str(), entry.key.c_str(),
                                                   entry.value.c_str(), singles.c_str()));
    batch.push_back({entry.section, entry.key, entry.value});
  }
  FUZZ_CHECK(platform::WritePrivateProfileStrings(batch, batched.c_str()));
  FUZZ_CHECK(ReadFile(singles) == ReadFile(batched));
  // No later write disturbed an earlier one.
  for (const Written& entry : written) {
    std::vector<char> back(kBufferSize);
    platform::GetPrivateProfileString(entry.section.c_str(), entry.key.c_str(), "\x01", back.data(),
                                      kBufferSize, copy.c_str());
    FUZZ_CHECK(entry.value == back.data());
  }
  // A list cut to a small buffer still ends in two zeros inside it.
  for (uint32_t small : {1u, 2u, 3u, 7u}) {
    std::vector<char> tight(small + 1, 'x');
    const uint32_t length =
        platform::GetPrivateProfileSectionNames(tight.data(), small, source.c_str());
    FUZZ_CHECK(length < small);
    FUZZ_CHECK(tight[length] == '\0');
    FUZZ_CHECK(tight[small] == 'x');
  }
  return 0;
}
