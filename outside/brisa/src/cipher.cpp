#include "brisa/cipher.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "platform/byte_order.h"
#include "platform/file_replace.h"

namespace brisa {

namespace {

// File layout (ours): magic "BRC1", an 8-byte salt, the data length (32-bit little-endian), the
// enciphered data, and an 8-byte check value of key, salt and plain data (two 32-bit little-endian
// halves, low first). The key stream and the check come from a key-and-salt seeded mixing
// function: enough to keep the text out of plain sight and to tell a wrong key or a damaged file,
// not to withstand anyone who reads this code.
constexpr char kMagic[4] = {'B', 'R', 'C', '1'};
constexpr size_t kSaltOffset = 4;
constexpr size_t kSaltSize = 8;
constexpr size_t kLengthOffset = kSaltOffset + kSaltSize;
constexpr size_t kHeaderSize = kLengthOffset + 4;
constexpr size_t kCheckSize = 8;
static_assert(kHeaderSize == 16, "header: magic, salt, length");

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A keyed hash of bytes: FNV-1a steps, each state mixed again.
uint64_t Absorb(uint64_t state, std::string_view bytes) {
  for (unsigned char c : bytes) state = Mix((state ^ c) * 0x100000001B3ull);
  return state;
}

uint64_t Seed(std::string_view key, const uint8_t* salt) {
  uint64_t state = Absorb(0xCBF29CE484222325ull, key);
  return Absorb(state, std::string_view(reinterpret_cast<const char*>(salt), kSaltSize));
}

// XORs the data with the key stream of the seed.
void Apply(uint64_t seed, uint8_t* data, size_t size) {
  uint64_t counter = seed;
  for (size_t i = 0; i < size; i += 8) {
    uint64_t block = Mix(counter++);
    for (size_t j = 0; j < 8 && i + j < size; ++j)
      data[i + j] ^= static_cast<uint8_t>(block >> (8 * j));
  }
}

uint64_t Check(uint64_t seed, std::string_view plain) {
  uint64_t state = Absorb(Mix(seed ^ 0x5A5A5A5A5A5A5A5Aull), plain);
  return Mix(state ^ plain.size());
}

bool ValidKey(const char* key) {
  return key != nullptr && *key != '\0';
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool ReadFile(const char* path, std::string* content) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rb"));
  if (!f) return false;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) content->append(chunk, n);
  return !std::ferror(f.get());
}

}  // namespace

bool CipherBuffertoFile(const fifobuffer& buffer, const char* path, const char* key) {
  if (!ValidKey(key) || path == nullptr || *path == '\0') return false;
  const std::string_view plain = buffer.view();
  std::array<uint8_t, kSaltSize> salt;
  std::random_device random;
  for (size_t i = 0; i < kSaltSize; i += 4) platform::PutLe32(salt.data() + i, random());
  const uint64_t seed = Seed(key, salt.data());

  std::string file(kHeaderSize + plain.size() + kCheckSize, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(file.data());
  std::memcpy(p, kMagic, sizeof kMagic);
  std::memcpy(p + kSaltOffset, salt.data(), kSaltSize);
  platform::PutLe32(p + kLengthOffset, static_cast<uint32_t>(plain.size()));
  if (!plain.empty()) std::memcpy(p + kHeaderSize, plain.data(), plain.size());
  Apply(seed, p + kHeaderSize, plain.size());
  const uint64_t check = Check(seed, plain);
  platform::PutLe32(p + kHeaderSize + plain.size(), static_cast<uint32_t>(check));
  platform::PutLe32(p + kHeaderSize + plain.size() + 4, static_cast<uint32_t>(check >> 32));
  return platform::ReplaceFileContent(path, file);
}

bool DecipherFiletoBuffer(const char* path, fifobuffer& buffer, const char* key) {
  buffer.clearDataLength();
  if (!ValidKey(key) || path == nullptr || *path == '\0') return false;
  std::string file;
  if (!ReadFile(path, &file)) return false;
  if (file.size() < kHeaderSize + kCheckSize ||
      std::memcmp(file.data(), kMagic, sizeof kMagic) != 0) {
    return false;
  }
  uint8_t* p = reinterpret_cast<uint8_t*>(file.data());
  const uint32_t length = platform::GetLe32(p + kLengthOffset);
  // The stated length must account for the whole file: a cut or lengthened file is refused.
  if (file.size() - kHeaderSize - kCheckSize != length) return false;
  const uint64_t seed = Seed(key, p + kSaltOffset);
  Apply(seed, p + kHeaderSize, length);
  const std::string_view plain(file.data() + kHeaderSize, length);
  const uint64_t stored = uint64_t{platform::GetLe32(p + kHeaderSize + length)} |
                          uint64_t{platform::GetLe32(p + kHeaderSize + length + 4)} << 32;
  if (stored != Check(seed, plain)) return false;
  buffer = fifobuffer();
  buffer.write(plain.data(), length);
  return true;
}

}  // namespace brisa
