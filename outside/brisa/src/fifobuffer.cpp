/*
 * Keeps a growable run of bytes that serves as a C string, a byte array and a queue. Storage holds
 * capacity_ + 1 bytes, so a closing zero fits even behind a full buffer, and read_position_ <=
 * data_length_ <= capacity_ holds between calls. Writers such as Assign and write grow the storage
 * through Reserve, set the length and then call Terminate. read only moves read_position_ forward
 * and leaves the bytes where they are, while a new content set by Assign starts reading from the
 * beginning again. Searches, tokens and comparisons work on view() and build their results in
 * separate buffers.
 */
#include "brisa/fifobuffer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "digit_value.h"

namespace brisa {

namespace {

uint32_t TextLength(const char* text) {
  return text == nullptr ? 0u : static_cast<uint32_t>(std::strlen(text));
}

// Index of the first occurrence of needle in haystack at or after start; -1 when absent or when
// the needle is empty.
int32_t FindIn(std::string_view haystack, std::string_view needle, uint32_t start) {
  if (needle.empty() || start > haystack.size()) return -1;
  size_t at = haystack.find(needle, start);
  return at == std::string_view::npos ? -1 : static_cast<int32_t>(at);
}

}  // namespace

// The single zero byte lets getString return an empty string even at capacity 0.
fifobuffer::fifobuffer() : storage_(1, 0) {}

fifobuffer::fifobuffer(const char* text) : storage_(1, 0) {
  Assign(text, TextLength(text));
}

fifobuffer::fifobuffer(const fifobuffer& other)
    : storage_(other.storage_),
      capacity_(other.capacity_),
      data_length_(other.data_length_),
      read_position_(other.read_position_) {}

// The source gets a fresh one-byte storage along with its zeroed counters, because Terminate on it
// would otherwise write into an empty vector.
fifobuffer::fifobuffer(fifobuffer&& other) noexcept
    : storage_(std::exchange(other.storage_, std::vector<uint8_t>(1, 0))),
      capacity_(std::exchange(other.capacity_, 0)),
      data_length_(std::exchange(other.data_length_, 0)),
      read_position_(std::exchange(other.read_position_, 0)) {}

fifobuffer::fifobuffer(uint32_t capacity)
    : storage_(size_t{capacity} + 1, 0), capacity_(capacity) {}

fifobuffer::fifobuffer(uint32_t capacity, uint8_t fill)
    : storage_(size_t{capacity} + 1, fill), capacity_(capacity), data_length_(capacity) {
  // The fill also covered the extra byte behind the data, so it is set back to zero.
  storage_[capacity] = 0;
}

fifobuffer::~fifobuffer() = default;

fifobuffer& fifobuffer::operator=(const fifobuffer& other) {
  if (this != &other) {
    storage_ = other.storage_;
    capacity_ = other.capacity_;
    data_length_ = other.data_length_;
    read_position_ = other.read_position_;
  }
  return *this;
}

fifobuffer& fifobuffer::operator=(fifobuffer&& other) noexcept {
  if (this != &other) {
    storage_ = std::exchange(other.storage_, std::vector<uint8_t>(1, 0));
    capacity_ = std::exchange(other.capacity_, 0);
    data_length_ = std::exchange(other.data_length_, 0);
    read_position_ = std::exchange(other.read_position_, 0);
  }
  return *this;
}

fifobuffer& fifobuffer::operator=(const char* text) {
  // The text may lie in this buffer: copy it out before the storage changes.
  std::string copy(text == nullptr ? "" : text);
  Assign(copy.data(), static_cast<uint32_t>(copy.size()));
  return *this;
}

// Only grows and leaves the length, the read position and the existing bytes alone. Growth may
// move the storage, so pointers and views taken earlier no longer hold.
void fifobuffer::Reserve(uint32_t capacity) {
  if (capacity <= capacity_) return;
  storage_.resize(size_t{capacity} + 1, 0);
  capacity_ = capacity;
}

// Replaces the content and rewinds reading. The bytes may overlap this storage only if length fits
// the present capacity; otherwise Reserve can move them away before the memmove, which is why
// callers copy such a source out first.
void fifobuffer::Assign(const void* bytes, uint32_t length) {
  Reserve(length);
  if (length > 0) std::memmove(storage_.data(), bytes, length);
  data_length_ = length;
  read_position_ = 0;
  Terminate();
}

// Const so that getString can call it, yet it does write to the storage. The index stays in range
// because data_length_ is at most capacity_ and the storage has one byte more.
void fifobuffer::Terminate() const {
  storage_[data_length_] = 0;
}

// Returns the number of bytes stored, without the closing zero. A null format or a formatting
// error empties the buffer and returns -1.
int fifobuffer::printf(const char* format, ...) {
  if (format == nullptr) {
    clearDataLength();
    return -1;
  }
  // Formatted into a text of its own first: an argument may point into this buffer's storage,
  // which must stay as it is until the formatting is done.
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the second pass needs a list of its own.
  va_copy(again, args);
  int needed = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (needed < 0) {
    va_end(again);
    clearDataLength();
    return -1;
  }
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  Assign(text.data(), static_cast<uint32_t>(needed));
  return needed;
}

const char* fifobuffer::getString() const {
  Terminate();
  return reinterpret_cast<const char*>(storage_.data());
}

// The bound is the capacity, not the data length, and writing through the reference does not
// change the length. Beyond the capacity the caller gets scratch_, cleared on each such call so
// that an earlier stray write is not read back.
uint8_t& fifobuffer::operator[](uint32_t index) {
  if (index < capacity_) return storage_[index];
  scratch_ = 0;
  return scratch_;
}

uint8_t fifobuffer::operator[](uint32_t index) const {
  return index < capacity_ ? storage_[index] : 0;
}

// Unlike Reserve this can shrink and cut data off. With 10 bytes of data, 7 of them read,
// resize(4) leaves a length of 4 and a read position of 4; the length must be limited first
// because the position is limited by it.
void fifobuffer::resize(uint32_t capacity) {
  storage_.resize(size_t{capacity} + 1, 0);
  storage_[capacity] = 0;
  capacity_ = capacity;
  data_length_ = std::min(data_length_, capacity);
  read_position_ = std::min(read_position_, data_length_);
}

// Changes no bytes, so data put in through operator[] can be counted in afterwards. The closing
// zero is left to getString.
bool fifobuffer::setDataLength(uint32_t length) {
  if (length > capacity_) return false;
  data_length_ = length;
  read_position_ = std::min(read_position_, data_length_);
  return true;
}

void fifobuffer::clearDataLength() {
  data_length_ = 0;
  read_position_ = 0;
  Terminate();
}

// Takes the length from the first zero byte within the capacity: a capacity of 8 that holds abc
// and then a zero gives 3. Without a zero the whole capacity counts as data.
void fifobuffer::autoSetStrLength() {
  const void* zero = std::memchr(storage_.data(), 0, capacity_);
  data_length_ = zero == nullptr
                     ? capacity_
                     : static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - storage_.data());
  read_position_ = std::min(read_position_, data_length_);
}

void fifobuffer::fillFull(uint8_t fill) {
  std::fill(storage_.begin(), storage_.begin() + capacity_, fill);
  data_length_ = capacity_;
}

int32_t fifobuffer::find(const char* text, uint32_t start) const {
  return FindIn(view(), text == nullptr ? std::string_view() : std::string_view(text), start);
}

int32_t fifobuffer::find(const fifobuffer& bytes, uint32_t start) const {
  return FindIn(view(), bytes.view(), start);
}

int32_t fifobuffer::find(char c, uint32_t start) const {
  return FindIn(view(), std::string_view(&c, 1), start);
}

// Subtracting start from the length, rather than adding count to start, cannot overflow. On
// abcdef, mid(4, 10) gives ef; a start at or past the end gives an empty buffer.
fifobuffer fifobuffer::mid(uint32_t start, uint32_t count) const {
  fifobuffer out;
  if (start >= data_length_) return out;
  uint32_t n = std::min(count, data_length_ - start);
  out.Assign(storage_.data() + start, n);
  return out;
}

// Without the separator the result is a full copy, read position included. For a=b=c and the
// separator = this gives a, and tokenRight gives b=c.
fifobuffer fifobuffer::tokenLeft(const char* separator) const {
  int32_t at = find(separator);
  return at < 0 ? *this : mid(0, static_cast<uint32_t>(at));
}

// A missing separator gives an empty buffer here, where tokenLeft gives everything.
fifobuffer fifobuffer::tokenRight(const char* separator) const {
  int32_t at = find(separator);
  if (at < 0) return fifobuffer();
  uint32_t from = static_cast<uint32_t>(at) + TextLength(separator);
  return mid(from, data_length_ - std::min(from, data_length_));
}

// Counts tokens from 0 by stepping over index separators. In a,b,c with index 1 the first comma is
// at 1, so from is 2, the next comma is at 3 and the result is b. Too high an index gives an empty
// buffer, and an empty separator makes the whole data token 0.
fifobuffer fifobuffer::tokenMid(uint32_t index, const char* separator) const {
  const uint32_t step = TextLength(separator);
  if (step == 0) return index == 0 ? mid(0, data_length_) : fifobuffer();
  uint32_t from = 0;
  for (uint32_t i = 0; i < index; ++i) {
    int32_t at = find(separator, from);
    if (at < 0) return fifobuffer();
    from = static_cast<uint32_t>(at) + step;
  }
  int32_t end = find(separator, from);
  uint32_t to = end < 0 ? data_length_ : static_cast<uint32_t>(end);
  return mid(from, to - from);
}

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
void fifobuffer::makeUpper() {
  for (uint32_t i = 0; i < data_length_; ++i) {
    uint8_t& c = storage_[i];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
  }
}

// Returns the number of replacements. Inserted text is not searched again, so replacing a with aa
// ends after one pass. Without a match the buffer and its read position stay untouched; a null
// replacement deletes the matches.
uint32_t fifobuffer::replaceAll(const char* from, const char* to) {
  const std::string_view needle = from == nullptr ? std::string_view() : std::string_view(from);
  if (needle.empty()) return 0;
  const std::string_view with = to == nullptr ? std::string_view() : std::string_view(to);
  const std::string_view data = view();
  // The result is collected apart because data looks into the storage that Assign overwrites.
  std::string out;
  uint32_t count = 0;
  size_t pos = 0;
  for (size_t at; (at = data.find(needle, pos)) != std::string_view::npos;
       pos = at + needle.size()) {
    out.append(data.substr(pos, at - pos));
    out.append(with);
    ++count;
  }
  if (count == 0) return 0;
  out.append(data.substr(pos));
  Assign(out.data(), static_cast<uint32_t>(out.size()));
  return count;
}

// Replaces only the first match at or after start, and rewinds reading when it does.
bool fifobuffer::replace(const char* from, const char* to, uint32_t start) {
  int32_t at = find(from, start);
  if (at < 0) return false;
  const std::string_view data = view();
  std::string out(data.substr(0, static_cast<size_t>(at)));
  out.append(to == nullptr ? "" : to);
  out.append(data.substr(static_cast<size_t>(at) + TextLength(from)));
  Assign(out.data(), static_cast<uint32_t>(out.size()));
  return true;
}

uint32_t fifobuffer::charCount(char c) const {
  const std::string_view data = view();
  return static_cast<uint32_t>(std::count(data.begin(), data.end(), c));
}

void fifobuffer::charRepeat(char c, uint32_t count) {
  Reserve(count);
  std::memset(storage_.data(), static_cast<unsigned char>(c), count);
  data_length_ = count;
  read_position_ = 0;
  Terminate();
}

// Bits count from the lowest of each byte: bit 10 is in byte 1 under mask 4. A bit beyond the data
// is refused rather than growing the buffer.
bool fifobuffer::bitSetValue(uint32_t bit, bool value) {
  if (bit / 8 >= data_length_) return false;
  const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  uint8_t& byte = storage_[bit / 8];
  byte = value ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
  return true;
}

bool fifobuffer::bitSet(uint32_t bit) {
  return bitSetValue(bit, true);
}

bool fifobuffer::bitReset(uint32_t bit) {
  return bitSetValue(bit, false);
}

bool fifobuffer::bitValue(uint32_t bit) const {
  if (bit / 8 >= data_length_) return false;
  return (storage_[bit / 8] >> (bit % 8) & 1u) != 0;
}

// Hands out at most the unread bytes and returns how many; 0 means a null destination, a count of
// 0 or nothing left.
uint32_t fifobuffer::read(void* destination, uint32_t count) {
  if (destination == nullptr) return 0;
  uint32_t n = std::min(count, data_length_ - read_position_);
  if (n > 0) std::memcpy(destination, storage_.data() + read_position_, n);
  read_position_ += n;
  return n;
}

// Appends behind the data and keeps the read position, so read delivers the new bytes after the
// older unread ones. It stores all of count or nothing: a total length past 32 bits returns 0.
uint32_t fifobuffer::write(const void* source, uint32_t count) {
  if (source == nullptr || count == 0) return 0;
  if (count > std::numeric_limits<uint32_t>::max() - data_length_) return 0;
  // The source may lie in this buffer; growing it would move the bytes.
  std::vector<uint8_t> copy(static_cast<const uint8_t*>(source),
                            static_cast<const uint8_t*>(source) + count);
  Reserve(data_length_ + count);
  std::memcpy(storage_.data() + data_length_, copy.data(), count);
  data_length_ += count;
  Terminate();
  return count;
}

bool fifobuffer::seekReadPtr(uint32_t position) {
  if (position > data_length_) return false;
  read_position_ = position;
  return true;
}

int32_t fifobuffer::toI32(int base) const {
  return static_cast<int32_t>(touI32(base));
}

// Reads leading digits and stops at the first character that is no digit of the base; no digits
// give 0. Base 0 goes by the prefix: 0x1F gives 31, 017 gives 15 and 17 gives 17.
uint32_t fifobuffer::touI32(int base) const {
  if (base != 0 && (base < 2 || base > 36)) return 0;
  const std::string_view text = view();
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex_prefix =
      i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
  if (base == 0) base = hex_prefix ? 16 : (i < text.size() && text[i] == '0') ? 8 : 10;
  if (base == 16 && hex_prefix) i += 2;
  // Wraps modulo 2^32 rather than stopping at the largest value, like the profile numbers.
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    int digit = DigitValue(text[i]);
    if (digit < 0 || digit >= base) break;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  // Negation wraps too: -1 becomes 4294967295, which toI32 turns back into -1.
  return negative ? 0u - value : value;
}

bool fifobuffer::operator==(const fifobuffer& other) const {
  return view() == other.view();
}

bool fifobuffer::operator<(const fifobuffer& other) const {
  // Bytes compare unsigned, as memcmp does.
  const std::string_view a = view();
  const std::string_view b = other.view();
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  // When the common part is equal the shorter one comes first, so ab is less than abc.
  return c < 0 || (c == 0 && a.size() < b.size());
}

fifobuffer fifobuffer::operator+(const fifobuffer& other) const {
  fifobuffer out(*this);
  out += other;
  return out;
}

fifobuffer fifobuffer::operator+(const char* text) const {
  fifobuffer out(*this);
  out += text;
  return out;
}

// Adding a buffer to itself doubles it, since write copies the source before growing.
fifobuffer& fifobuffer::operator+=(const fifobuffer& other) {
  write(other.storage_.data(), other.data_length_);
  return *this;
}

fifobuffer& fifobuffer::operator+=(const char* text) {
  write(text, TextLength(text));
  return *this;
}

fifobuffer& fifobuffer::operator+=(char c) {
  write(&c, 1);
  return *this;
}

}  // namespace brisa
