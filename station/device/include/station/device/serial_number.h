#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace station {

// Expands a serial-number template: fixed characters, date and time fields (YY or YYYY, MM, DD,
// HH, mm, ss; case matters) filled from the local time, and one run of '#' filled with the
// counter of the current serial. The counter is a decimal number of as many digits as the run;
// the range runs up to the last serial's counter, which is still issued. `next` (may be null)
// gets the current serial with its counter one higher, the characters around it kept: the
// serial to pass as current for the following drive. After the last serial it lies past the
// range (or is one digit longer), so the following call fails.
// False when `output` is null, a text is not `length` long, a field is malformed (a letter in
// more than one run or a run of another length, '#' in more than one run), the counter is not
// decimal, or the current counter lies beyond the last. On failure the output holds at least the
// template and `next` the current serial.
bool FormatSerialNumber(const std::string& current, const std::string& last,
                        const std::string& format, uint32_t length, std::string* output,
                        std::string* next);
// The same with the local time given.
bool FormatSerialNumberAt(const std::string& current, const std::string& last,
                          const std::string& format, uint32_t length, const std::tm& now,
                          std::string* output, std::string* next);

}  // namespace station
