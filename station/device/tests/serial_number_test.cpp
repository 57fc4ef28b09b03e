/*
 * Checks how a template and the current serial give the serial to issue and the one to follow.
 * Runs of Y, M, D, H, m and s in the template are filled from the time, # marks the counter digits
 * taken from the current serial, and other characters are copied. The next serial is the current
 * one with its counter raised, so a caller passes it back in until it lies beyond the last. A
 * fixed time keeps the expected dates stable.
 */
#include "station/device/serial_number.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/testing/fake_clock.h"

namespace station {
namespace {

// 9 March 2026, 14:05:37.
std::tm FixedTime() {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so month 2 is March.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 9;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 37;
  return t;
}

struct Issued {
  bool ok;
  std::string output;
  std::string next;
};

// Takes the length from the template itself so that the two agree; the case of a wrong length
// calls FormatSerialNumberAt directly.
Issued Format(const std::string& current, const std::string& last, const std::string& format) {
  Issued issued;
  issued.ok = FormatSerialNumberAt(current, last, format, static_cast<uint32_t>(format.size()),
                                   FixedTime(), &issued.output, &issued.next);
  return issued;
}

TEST(SerialNumber, IssuesTheCurrentCounterAndMovesTheNextOn) {
  struct Case {
    const char* current;
    const char* last;
    const char* format;
    const char* output;
    const char* next;
  };
  // With "YYMMDD##" and 00000012, the output is the date 260309 followed by 12, while the next
  // serial is 00000013: the date never enters it. Upper-case MM is the month and lower-case mm the
  // minute, as the 14 date characters of the long row show.
  for (const Case& c : {
           Case{"AB07", "AB09", "AB##", "AB07", "AB08"},
           // Decimal, never octal: 08 and 09 are numbers like any other.
           Case{"AB08", "AB09", "AB##", "AB08", "AB09"},
           Case{"X0099Z", "X0500Z", "X####Z", "X0099Z", "X0100Z"},
           // Characters after the counter stay in the next serial.
           Case{"S12-Q", "S99-Q", "S##-Q", "S12-Q", "S13-Q"},
           Case{"00000012", "00000099", "YYMMDD##", "26030912", "00000013"},
           Case{"000000000000000", "000000000000000", "YYYYMMDDHHmmss#", "202603091405370",
                "000000000000001"},
           // No counter: the template with its date, the next serial unchanged.
           Case{"QQQQQQ", "QQQQQQ", "K-DDMM", "K-0903", "QQQQQQ"},
       }) {
    const Issued issued = Format(c.current, c.last, c.format);
    EXPECT_TRUE(issued.ok) << c.format << " " << c.current;
    EXPECT_EQ(issued.output, c.output) << c.format << " " << c.current;
    EXPECT_EQ(issued.next, c.next) << c.format << " " << c.current;
  }
}

// The last serial of the range is issued once; the serial after it is refused.
TEST(SerialNumber, TheLastSerialIsIssuedThenTheRangeIsUsedUp) {
  // Issuing AB09 succeeds although the next serial, AB10, is already past the range. The refusal
  // comes only when AB10 is passed in as the current serial.
  Issued last = Format("AB09", "AB09", "AB##");
  ASSERT_TRUE(last.ok);
  EXPECT_EQ(last.output, "AB09");
  EXPECT_EQ(last.next, "AB10");
  EXPECT_FALSE(Format(last.next, "AB09", "AB##").ok);

  // A full counter has no next serial of its length: the following call fails too.
  Issued full = Format("AB99", "AB99", "AB##");
  ASSERT_TRUE(full.ok);
  EXPECT_EQ(full.output, "AB99");
  EXPECT_FALSE(Format(full.next, "AB99", "AB##").ok);
}

TEST(SerialNumber, RefusesMalformedTemplatesAndTexts) {
  struct Case {
    const char* name;
    const char* current;
    const char* last;
    const char* format;
  };
  // Except in the last two rows, the serials have the template's length, so a length mismatch
  // cannot be what refuses them.
  for (const Case& c : {
           Case{"run of three Y", "00000000", "00000099", "YYYMMD##"},
           Case{"two MM runs", "00000000", "00000099", "MMDDMM##"},
           Case{"single D", "0000000", "0000099", "YYMMD##"},
           Case{"split counter", "A00B00", "A99B99", "A##B##"},
           Case{"counter not decimal", "ABx7", "AB99", "AB##"},
           Case{"current beyond last", "AB10", "AB09", "AB##"},
           Case{"current too short", "AB7", "AB09", "AB##"},
           Case{"last too long", "AB07", "AB099", "AB##"},
       }) {
    const Issued issued = Format(c.current, c.last, c.format);
    EXPECT_FALSE(issued.ok) << c.name;
    // A refused call hands the current serial back as the next, so no number is used up.
    EXPECT_EQ(issued.next, c.current) << c.name;
  }
  std::string next;
  EXPECT_FALSE(FormatSerialNumberAt("AB07", "AB09", "AB##", 4, FixedTime(), nullptr, &next));
  std::string output;
  // The stated length of 5 does not match the four characters of the template. The call fails, and
  // the output holds the template unfilled.
  EXPECT_FALSE(FormatSerialNumberAt("AB07", "AB09", "AB##", 5, FixedTime(), &output, &next));
  EXPECT_EQ(output, "AB##");
}

TEST(SerialNumber, UsesTheProcessClockWithoutAGivenTime) {
  platform::testing::InstalledFakeClock clock;
  // The month here counts from 1, unlike tm_mon: 7 comes out as 07 in 310704, followed by the
  // counter 07.
  clock->SetLocalTime(2031, 7, 4, 9, 8, 7);
  std::string output;
  std::string next;
  ASSERT_TRUE(FormatSerialNumber("00000007", "00000009", "YYMMDD##", 8, &output, &next));
  EXPECT_EQ(output, "31070407");
  EXPECT_EQ(next, "00000008");
}

}  // namespace
}  // namespace station
