#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brisa {

// A byte and text buffer: a capacity (`size`) and the length of the data it holds (`dataLength`).
// The bytes from 0 to the capacity may be written through getBuffer or operator[]; only the first
// dataLength of them are data (the bytes past them may change). Every operation that reads stays
// within the data: a search, a token, a bit or a read past the data finds nothing instead of
// reading on. The storage always holds one byte more than the capacity, so getString is a
// terminated text even when the data fill it. Operations that add data (printf, write, +=, replace)
// grow the capacity as needed.
class fifobuffer {
 public:
  fifobuffer();
  fifobuffer(const char* text);  // NOLINT(google-explicit-constructor): the callers pass texts
  fifobuffer(const fifobuffer& other);
  fifobuffer(fifobuffer&& other) noexcept;
  // Capacity bytes of zero, no data.
  explicit fifobuffer(uint32_t capacity);
  // Capacity bytes of the fill byte, all of them data.
  fifobuffer(uint32_t capacity, uint8_t fill);
  ~fifobuffer();

  fifobuffer& operator=(const fifobuffer& other);
  fifobuffer& operator=(fifobuffer&& other) noexcept;
  fifobuffer& operator=(const char* text);

  uint32_t size() const { return capacity_; }
  uint32_t dataLength() const { return data_length_; }

  // Replaces the content with the formatted text; an argument may point into this buffer's own
  // text. The result is the text's length, or -1 when the format fails (the content is then empty).
  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The data as a terminated text (it ends at the first zero byte of the data, if any).
  const char* getString() const;
  char* getBuffer() { return reinterpret_cast<char*>(storage_.data()); }
  const char* getBuffer() const { return reinterpret_cast<const char*>(storage_.data()); }
  uint8_t* getuBuffer() { return storage_.data(); }
  const uint8_t* getuBuffer() const { return storage_.data(); }
  std::string_view view() const { return {getBuffer(), data_length_}; }

  // One byte of the capacity. Past the capacity the read gives 0 and a write goes to a scratch
  // byte that is never read back.
  uint8_t& operator[](uint32_t index);
  uint8_t operator[](uint32_t index) const;

  // Sets the capacity; the data are kept up to the new capacity, new bytes are zero.
  void resize(uint32_t capacity);
  // False (nothing changed) when the length is larger than the capacity.
  bool setDataLength(uint32_t length);
  void clearDataLength();
  // The data length becomes the length of the text in the capacity (up to its first zero byte).
  void autoSetStrLength();
  // Fills the whole capacity with the byte and makes it all data.
  void fillFull(uint8_t fill);

  // Index of the first match at or after start within the data; -1 when absent. An empty text
  // matches nothing.
  int32_t find(const char* text, uint32_t start = 0) const;
  int32_t find(const fifobuffer& bytes, uint32_t start = 0) const;
  int32_t find(char c, uint32_t start = 0) const;

  // count bytes from start, cut at the end of the data; empty when start lies past it.
  fifobuffer mid(uint32_t start, uint32_t count) const;
  // The text before the first separator (the whole data when there is none).
  fifobuffer tokenLeft(const char* separator) const;
  // The text after the first separator (empty when there is none).
  fifobuffer tokenRight(const char* separator) const;
  // Field `index` (from 0) of the data split at every separator; empty when there are fewer.
  fifobuffer tokenMid(uint32_t index, const char* separator) const;

  // ASCII letters of the data to upper case.
  void makeUpper();
  // Replaces every non-overlapping match, left to right; the number of replacements.
  uint32_t replaceAll(const char* from, const char* to);
  // Replaces the first match at or after start; false when there is none.
  bool replace(const char* from, const char* to, uint32_t start = 0);

  // How often the byte occurs in the data.
  uint32_t charCount(char c) const;
  // The content becomes count copies of the byte.
  void charRepeat(char c, uint32_t count);

  // Bits of the data, bit 0 the lowest of byte 0. Past the data nothing is written and the value
  // is false; the setters then answer false.
  bool bitSet(uint32_t bit);
  bool bitReset(uint32_t bit);
  bool bitSetValue(uint32_t bit, bool value);
  bool bitValue(uint32_t bit) const;

  // Reads up to count data bytes from the read position on and moves it; the number read.
  uint32_t read(void* destination, uint32_t count);
  // Appends count bytes to the data; the number written.
  uint32_t write(const void* source, uint32_t count);
  // False (position kept) past the end of the data.
  bool seekReadPtr(uint32_t position);
  uint32_t readPtr() const { return read_position_; }

  // The data as a number: leading blanks, a sign, then digits of the base (0: a "0x" prefix makes
  // it hexadecimal, a leading 0 octal, else decimal; 16 allows the prefix), up to the first other
  // character; 0 when there are none. The value wraps modulo 2^32, a negative one too.
  int32_t toI32(int base = 10) const;
  uint32_t touI32(int base = 10) const;

  // Byte-wise comparison of the data; a prefix orders before the longer buffer.
  bool operator==(const fifobuffer& other) const;
  bool operator!=(const fifobuffer& other) const { return !(*this == other); }
  bool operator<(const fifobuffer& other) const;
  bool operator>(const fifobuffer& other) const { return other < *this; }

  fifobuffer operator+(const fifobuffer& other) const;
  fifobuffer operator+(const char* text) const;
  fifobuffer& operator+=(const fifobuffer& other);
  fifobuffer& operator+=(const char* text);
  fifobuffer& operator+=(char c);

 private:
  void Assign(const void* bytes, uint32_t length);
  void Reserve(uint32_t capacity);
  void Terminate() const;

  // capacity_ + 1 bytes; the last one is always zero.
  mutable std::vector<uint8_t> storage_;
  uint32_t capacity_ = 0;
  uint32_t data_length_ = 0;
  uint32_t read_position_ = 0;
  uint8_t scratch_ = 0;
};

}  // namespace brisa
