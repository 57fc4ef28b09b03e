/*
 * Exercises a byte buffer that keeps three things apart: its capacity (size), the length of the
 * data in it (dataLength) and a read position. Most checks build a buffer, apply one operation and
 * compare the data through Data, often from a table of cases. WithBytesBeyond supplies buffers
 * whose storage goes on after the data, which exposes an operation that runs to the capacity or to
 * a terminating zero instead of stopping at the data length.
 */
#include "brisa/fifobuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace brisa {
namespace {

using namespace std::string_literals;

std::string Data(const fifobuffer& b) {
  return std::string(b.view());
}

// A buffer whose data are `data` and whose capacity holds `beyond` after them: what lies past the
// data must never be found, read or counted.
fifobuffer WithBytesBeyond(const std::string& data, const std::string& beyond) {
  // The constructor takes a text without a length, so neither part may contain a zero byte. For
  // "ab" and "cd" the capacity is 4; the next step lowers the data length to 2 and leaves "cd" in
  // the storage.
  fifobuffer b((data + beyond).c_str());
  EXPECT_TRUE(b.setDataLength(static_cast<uint32_t>(data.size())));
  return b;
}

TEST(Fifobuffer, ConstructorsSetCapacityDataAndBytes) {
  struct Case {
    const char* what;
    fifobuffer buffer;
    uint32_t size;
    std::string data;
  };
  fifobuffer original("copied");
  // An append may grow the capacity by more than one byte, so the copy below is compared with
  // original.size() and not with 7.
  original += "!";
  const std::vector<Case> cases = {
      {"empty", fifobuffer(), 0, ""},
      {"from a text", fifobuffer("abc"), 3, "abc"},
      {"from a null text", fifobuffer(static_cast<const char*>(nullptr)), 0, ""},
      {"a copy", fifobuffer(original), original.size(), "copied!"},
      {"a capacity", fifobuffer(8u), 8, ""},
      {"a capacity and a fill byte", fifobuffer(4u, 0xA5), 4, "\xA5\xA5\xA5\xA5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.buffer.size(), c.size);
    EXPECT_EQ(c.buffer.dataLength(), c.data.size());
    EXPECT_EQ(Data(c.buffer), c.data);
    // None of these data hold a zero, so find gives npos and substr keeps the whole text.
    EXPECT_EQ(std::string(c.buffer.getString()), c.data.substr(0, c.data.find('\0')));
  }
  fifobuffer zeros(8u);
  EXPECT_EQ(std::string(zeros.getBuffer(), 8), std::string(8, '\0'));
}

TEST(Fifobuffer, PrintfMayTakeItsOwnTextAsAnArgument) {
  fifobuffer b("abc");
  // The arguments point into the buffer being overwritten, so the result must be formatted before
  // the old text is touched. The length is 3 + 1 + 2 + 1 + 2 = 9.
  EXPECT_EQ(b.printf("%s-%s-%d", b.getString(), b.getString() + 1, 42), 9);
  EXPECT_EQ(Data(b), "abc-bc-42");
  EXPECT_EQ(b.dataLength(), 9u);
  // Growing past the capacity while reading the old text.
  const uint32_t before = b.size();
  // Four times 9 characters need 36 bytes. The old storage has to stay alive until the formatting
  // is done, or the four pointers would dangle.
  b.printf("%s%s%s%s", b.getString(), b.getString(), b.getString(), b.getString());
  EXPECT_EQ(Data(b), "abc-bc-42abc-bc-42abc-bc-42abc-bc-42");
  EXPECT_GT(b.size(), before);
  // A shorter text leaves no trace of the longer one.
  b.printf("%c", 'z');
  EXPECT_EQ(Data(b), "z");
  EXPECT_STREQ(b.getString(), "z");
}

TEST(Fifobuffer, SearchesAndTokensStayWithinTheData) {
  // The data are 13 bytes, indexes 0 to 12, with '=' at 3 and 11 and ';' at 9. The bytes beyond
  // start with another ';' at 13, so "1;" would match at 12 if a search looked past the data.
  const fifobuffer b = WithBytesBeyond("key=value;x=1", ";hidden=2");
  const fifobuffer needle("value");
  struct FindCase {
    const char* what;
    int32_t found;
    int32_t expected;
  };
  const std::vector<FindCase> finds = {
      {"text", b.find("value"), 4},
      {"text from a start", b.find("=", 4), 11},
      {"buffer", b.find(needle), 4},
      {"character", b.find(';'), 9},
      {"absent text", b.find("nothing"), -1},
      {"empty text", b.find(""), -1},
      {"null text", b.find(static_cast<const char*>(nullptr)), -1},
      {"start past the data", b.find('k', 100), -1},
      {"text past the data", b.find("hidden"), -1},
      {"text across the end of the data", b.find("1;"), -1},
      {"character past the data", b.find('h'), -1},
  };
  for (const FindCase& c : finds) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.found, c.expected);
  }

  struct TextCase {
    const char* what;
    fifobuffer result;
    std::string expected;
  };
  // Without the separator tokenLeft gives the whole data and tokenRight gives nothing. For "e;",
  // found at 8, the right part starts at 8 + 2 = 10. tokenMid counts fields from 0 and counts
  // empty ones too: "a,,b" has the fields "a", "" and "b".
  const std::vector<TextCase> texts = {
      {"mid", b.mid(4, 5), "value"},
      {"mid cut at the end of the data", b.mid(10, 100), "x=1"},
      {"mid past the data", b.mid(13, 4), ""},
      {"tokenLeft", b.tokenLeft("="), "key"},
      {"tokenLeft without the separator", b.tokenLeft("#"), "key=value;x=1"},
      {"tokenRight", b.tokenRight("="), "value;x=1"},
      {"tokenRight without the separator", b.tokenRight("#"), ""},
      {"tokenRight of a longer separator", b.tokenRight("e;"), "x=1"},
      {"tokenMid first", b.tokenMid(0, ";"), "key=value"},
      {"tokenMid last", b.tokenMid(1, ";"), "x=1"},
      {"tokenMid past the fields", b.tokenMid(2, ";"), ""},
      {"tokenMid of empty fields", fifobuffer("a,,b").tokenMid(1, ","), ""},
      {"tokenMid after empty fields", fifobuffer("a,,b").tokenMid(2, ","), "b"},
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Data(c.result), c.expected);
  }
  EXPECT_EQ(b.charCount('='), 2u) << "the '=' past the data is not counted";
}

TEST(Fifobuffer, EditsReplaceUpperCaseAndRepeat) {
  struct Case {
    const char* what;
    std::string start;
    // A plain function pointer is enough because the lambdas capture nothing; each one checks the
    // return value of its own edit.
    void (*edit)(fifobuffer&);
    std::string expected;
  };
  // Replacing "a" with "aa" must continue after the inserted text, or it would find its own output
  // again without end. In "aaaa" the matches for "aa" start at 0 and 2, so the count is 2 and not
  // 3. The search from 2 in "a.b.c" skips the dot at 1 and takes the one at 3.
  const std::vector<Case> cases = {
      {"makeUpper changes ASCII letters only", "ab-Z\xE4z", [](fifobuffer& b) { b.makeUpper(); },
       "AB-Z\xE4Z"},
      {"replaceAll, every match", "a.b.c",
       [](fifobuffer& b) { EXPECT_EQ(b.replaceAll(".", "::"), 2u); }, "a::b::c"},
      {"replaceAll, matches do not overlap", "aaaa",
       [](fifobuffer& b) { EXPECT_EQ(b.replaceAll("aa", "b"), 2u); }, "bb"},
      {"replaceAll with a text holding the match", "ab",
       [](fifobuffer& b) { EXPECT_EQ(b.replaceAll("a", "aa"), 1u); }, "aab"},
      {"replaceAll without a match", "abc",
       [](fifobuffer& b) { EXPECT_EQ(b.replaceAll("x", "y"), 0u); }, "abc"},
      {"replace, the first match", "a.b.c", [](fifobuffer& b) { EXPECT_TRUE(b.replace(".", "")); },
       "ab.c"},
      {"replace from a start", "a.b.c", [](fifobuffer& b) { EXPECT_TRUE(b.replace(".", "+", 2)); },
       "a.b+c"},
      {"replace without a match", "abc", [](fifobuffer& b) { EXPECT_FALSE(b.replace("x", "y")); },
       "abc"},
      {"charRepeat", "abc", [](fifobuffer& b) { b.charRepeat('#', 5); }, "#####"},
      {"charRepeat zero times", "abc", [](fifobuffer& b) { b.charRepeat('#', 0); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fifobuffer b(c.start.c_str());
    c.edit(b);
    EXPECT_EQ(Data(b), c.expected);
    EXPECT_EQ(std::string(b.getString()), c.expected);
  }
  // Only the data are upper-cased.
  fifobuffer b = WithBytesBeyond("ab", "cd");
  b.makeUpper();
  EXPECT_EQ(std::string(b.getBuffer(), 4), "ABcd");
}

TEST(Fifobuffer, LengthsAndCapacity) {
  fifobuffer b(8u);
  // Writing through getBuffer bypasses the length, which stays 0 until autoSetStrLength counts up
  // to the first zero, here at index 4.
  std::memcpy(b.getBuffer(), "text", 4);
  EXPECT_EQ(b.dataLength(), 0u);
  b.autoSetStrLength();
  EXPECT_EQ(Data(b), "text");
  EXPECT_TRUE(b.setDataLength(8));
  EXPECT_EQ(b.dataLength(), 8u);
  // One more than the capacity is refused, and the length set before stays in force.
  EXPECT_FALSE(b.setDataLength(9));
  EXPECT_EQ(b.dataLength(), 8u);
  b.clearDataLength();
  EXPECT_EQ(b.dataLength(), 0u);
  EXPECT_STREQ(b.getString(), "");

  // A capacity full of text with no zero: the length is the capacity, the text still ends.
  b.fillFull('x');
  EXPECT_EQ(b.dataLength(), 8u);
  b.autoSetStrLength();
  EXPECT_EQ(b.dataLength(), 8u);
  EXPECT_STREQ(b.getString(), "xxxxxxxx");

  // Shrinking cuts the data length from 8 to 3. Growing again must not bring the cut bytes back:
  // the three new ones read as zero and the length stays 3.
  b.resize(3);
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(Data(b), "xxx");
  b.resize(6);
  EXPECT_EQ(Data(b), "xxx");
  EXPECT_EQ(std::string(b.getBuffer(), 6), "xxx\0\0\0"s);
}

TEST(Fifobuffer, ByteAccessStopsAtTheCapacity) {
  fifobuffer b(4u, 0x11);
  b[3] = 0x7F;
  EXPECT_EQ(b[3], 0x7F);
  b[4] = 0x55;  // past the capacity: nowhere
  b[1000] = 0x55;
  EXPECT_EQ(b[4], 0);
  // Reads one byte past the capacity of 4 on purpose: the zero kept there must have survived the
  // write to b[4].
  EXPECT_EQ(std::string(b.getBuffer(), 5), "\x11\x11\x11\x7F\0"s);
  const fifobuffer& constant = b;
  EXPECT_EQ(constant[1000], 0);
}

TEST(Fifobuffer, BitsOfTheData) {
  fifobuffer b(2u, 0x00);
  EXPECT_TRUE(b.bitSet(0));
  EXPECT_TRUE(b.bitSet(9));
  EXPECT_TRUE(b.bitSetValue(15, true));
  // Bit n lies in byte n / 8 at weight 1 << (n % 8). Bit 0 gives 0x01 in the first byte; bits 9
  // and 15 give 0x02 and 0x80 in the second, together 0x82.
  EXPECT_EQ(std::string(b.getBuffer(), 2), "\x01\x82"s);
  EXPECT_TRUE(b.bitValue(9));
  EXPECT_FALSE(b.bitValue(8));
  EXPECT_TRUE(b.bitReset(9));
  EXPECT_TRUE(b.bitSetValue(0, false));
  EXPECT_EQ(std::string(b.getBuffer(), 2), "\x00\x80"s);

  // Bits past the data are neither read nor written, even within the capacity.
  fifobuffer partial = WithBytesBeyond("\x01", "\xFF");
  // One data byte covers bits 0 to 7. Bit 8 is set in the 0xFF that follows, so a read past the
  // data would return true here.
  EXPECT_FALSE(partial.bitValue(8));
  EXPECT_FALSE(partial.bitSet(8));
  EXPECT_FALSE(partial.bitReset(15));
  EXPECT_EQ(std::string(partial.getBuffer(), 2), "\x01\xFF");
}

TEST(Fifobuffer, ReadAndWriteLikeAQueue) {
  fifobuffer b;
  EXPECT_EQ(b.write("hello", 5), 5u);
  EXPECT_EQ(b.write(" world", 6), 6u);
  char out[16] = {};
  EXPECT_EQ(b.read(out, 4), 4u);
  EXPECT_EQ(std::string(out, 4), "hell");
  EXPECT_EQ(b.readPtr(), 4u);
  EXPECT_EQ(b.read(out, 16), 7u) << "no more than the data";
  EXPECT_EQ(std::string(out, 7), "o world");
  EXPECT_EQ(b.read(out, 1), 0u);
  EXPECT_TRUE(b.seekReadPtr(6));
  EXPECT_EQ(b.read(out, 5), 5u);
  EXPECT_EQ(std::string(out, 5), "world");
  // A position may be at most the data length, 11. The refused seek leaves the reader where the
  // last read ended.
  EXPECT_FALSE(b.seekReadPtr(12));
  EXPECT_EQ(b.readPtr(), 11u);

  // Writing the buffer's own bytes into it, across a growth of its storage.
  fifobuffer self("abc");
  // The source lies in the storage that may be replaced while growing, so its bytes must be copied
  // before the old storage goes. The length runs from 3 to 6 to 12.
  self.write(self.getBuffer(), self.dataLength());
  self += self;
  EXPECT_EQ(Data(self), "abcabcabcabc");
}

TEST(Fifobuffer, NumbersFromTheText) {
  struct Case {
    const char* text;
    int base;
    int32_t signed_value;
    uint32_t unsigned_value;
  };
  // Parsing stops at the first character that is no digit of the base, so "0x1F" in base 10 gives
  // 0. Base 0 takes the base from the prefix. Values wrap at 32 bits: 4294967297 is 2^32 + 1 and
  // gives 1, and -17 read unsigned is 2^32 - 17.
  const std::vector<Case> cases = {
      {"42", 10, 42, 42u},   {"  -17xyz", 10, -17, 0xFFFFFFEFu},
      {"+8", 10, 8, 8u},     {"4294967297", 10, 1, 1u},
      {"ff", 16, 255, 255u}, {"0x1F", 16, 31, 31u},
      {"0x1F", 0, 31, 31u},  {"017", 0, 15, 15u},
      {"17", 0, 17, 17u},    {"0x1F", 10, 0, 0u},
      {"abc", 10, 0, 0u},    {"", 10, 0, 0u},
      {"-", 10, 0, 0u},      {"12", 1, 0, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
    fifobuffer b(c.text);
    EXPECT_EQ(b.toI32(c.base), c.signed_value);
    EXPECT_EQ(b.touI32(c.base), c.unsigned_value);
  }
  // Digits past the data do not count.
  EXPECT_EQ(WithBytesBeyond("12", "34").toI32(), 12);
}

TEST(Fifobuffer, ComparisonsAndJoining) {
  struct Case {
    fifobuffer a, b;
    bool equal, less;
  };
  // A prefix sorts before the longer text. The last case has capacities 3 and 2 but equal data, so
  // capacity must not count.
  const std::vector<Case> cases = {
      {"abc", "abc", true, false},
      {"abc", "abd", false, true},
      {"ab", "abc", false, true},
      {"abc", "ab", false, false},
      {"", "", true, false},
      {"\x7F", "\x80", false, true},  // bytes compare unsigned
      {WithBytesBeyond("ab", "c"), "ab", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Data(c.a) + " vs " + Data(c.b));
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
    EXPECT_EQ(c.a < c.b, c.less);
    EXPECT_EQ(c.a > c.b, !c.equal && !c.less);
  }
  fifobuffer a("SN");
  const fifobuffer joined = a + "_" + fifobuffer("0001");
  EXPECT_EQ(Data(joined), "SN_0001");
  a += '-';
  a += "x";
  EXPECT_EQ(Data(a), "SN-x");
  // Source and target overlap: the text "N-x" has to be taken over before the old "SN-x" is
  // cleared or released.
  a = a.getString() + 1;  // assigning a text from inside the buffer
  EXPECT_EQ(Data(a), "N-x");
}

}  // namespace
}  // namespace brisa
